// cerca: indexes the pages named in "elenco.txt", then answers the words of the command line
// at once, or one-word queries at the console.

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "argomenti.h"
#include "console.h"
#include "corsa.h"
#include "dividi.h"
#include "file.h"
#include "messaggi.h"
#include "parole_vuote.h"
#include "ricerca.h"
#include "segnali.h"
#include "servizio.h"
#include "testo.h"

using namespace cerca;

namespace {

// The options of a run as their letters, for the search page: "-t -i", or "" for none.
std::string lettere_opzioni(const opzioni& o) {
  std::string s;
  for (const auto& [si, lettera] : {std::pair{o.tutto_testo, "-t"},
                                    {o.parole.maiuscole, "-i"},
                                    {o.parole.accenti, "-a"},
                                    {o.parole.radici, "-s"},
                                    {o.parole.unicode, "-u"}}) {
    if (si) {
      s += (s.empty() ? "" : " ") + std::string(lettera);
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (!apri_standard_chiusi()) {
    std::cerr << "cerca: impossibile aprire /dev/null\n";
    return EXIT_FAILURE;
  }
  const std::vector<std::string_view> parametri(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::variant<richiesta, int> letta = argomenti(parametri, std::cout, std::cerr);
  if (const int* fine = std::get_if<int>(&letta)) {
    return *fine;
  }
  const richiesta& chiesta = std::get<richiesta>(letta);
  if (chiesta.cartella && ::chdir(chiesta.cartella->c_str()) != 0) {
    std::cerr << "cerca: impossibile entrare nella cartella " << *chiesta.cartella << ": "
              << std::generic_category().message(errno) << "\n";
    return 2;
  }
  // The server's address is bound before anything else is done, so that one in use ends the
  // run at once; its signals, blocked now, are waited for once the pages are indexed.
  std::optional<ascolto> in_ascolto;
  if (chiesta.servi) {
    std::variant<ascolto, std::string> aperto = ascolto::apri(*chiesta.servi);
    if (const std::string* perche = std::get_if<std::string>(&aperto)) {
      std::cerr << "cerca: impossibile ascoltare su " << host_e_porta(*chiesta.servi) << ": "
                << *perche << "\n";
      return 2;
    }
    in_ascolto.emplace(std::move(std::get<ascolto>(aperto)));
    if (!in_ascolto->locale()) {
      std::cerr << "cerca: attenzione: " << chiesta.servi->host
                << " non è un indirizzo locale: le pagine si possono leggere da altre macchine\n";
    }
    blocca_segnali_di_fine();
  }
  const modo_corsa modo =
      chiesta.parole.empty() && !chiesta.json && !chiesta.servi && !chiesta.esporta
          ? modo_corsa::dialogo
          : modo_corsa::riga;
  console con{
      .in = std::cin, .out = std::cout, .err = std::cerr, .tasti = STDIN_FILENO, .modo = modo};
  // Past the machine's memory an allocation fails, and the run makes its memory stop, rather
  // than being killed by the system with the scratch file left behind.
  const std::optional<std::uint64_t> limite_proprio = limita_alla_macchina();
  std::set_new_handler(gestore_memoria_indice(modo));
  // Whether the pages are indexed and the queries answered: a memory stop says which.
  bool cercando = false;
  try {
    int errore_elenco = 0;
    const std::optional<std::string> elenco = leggi_elenco(errore_elenco);
    if (!elenco) {
      if (errore_elenco != 0) {
        avvisa(con,
               testi::illeggibile(nome_elenco, std::generic_category().message(errore_elenco)));
      } else {
        avvisa(con, testi::manca_elenco);
      }
    }
    // Before any other thread, which then inherits the blocked signals.
    std::optional<guardia_segnali> segnali(std::in_place);
    con.segnali = &*segnali;
    if (!elenco) {
      ferma(con, {}, attesa::tasto);
    }
    auto classificate = std::make_unique<per_classifica>();
    // The export is written while the pages are indexed: a closed pipe ends the run only once
    // the scratch file is gone.
    std::optional<sigpipe_trattenuto> sigpipe;
    std::optional<esportazione> esporta;
    if (chiesta.esporta) {
      sigpipe.emplace();
      esporta.emplace(con);
    }
    std::variant<indice, arresto_corsa> fatto =
        indicizza(parole_file(senza_bom(*elenco)), &*segnali, fili_predefiniti(), chiesta.scelte,
                  classificate.get(), limite_proprio, esporta ? &*esporta : nullptr);
    if (const arresto_corsa* a = std::get_if<arresto_corsa>(&fatto)) {
      ferma_corsa(con, *a);
    }
    if (esporta) {
      esporta->fine();
      return EXIT_SUCCESS;
    }
    const ricerca r(std::move(std::get<indice>(fatto)), std::move(classificate),
                    chiesta.scelte.tutto_testo);
    std::set_new_handler(gestore_memoria_ricerca(modo));
    cercando = true;
    if (chiesta.scelte.classifica) {
      if (in_ascolto) {
        // The scratch file is gone: the server waits for its signals itself.
        con.segnali = nullptr;
        segnali.reset();
        const regole_servizio regole{.silenzioso = chiesta.silenzioso,
                                     .opzioni = lettere_opzioni(chiesta.scelte),
                                     .fili = fili_predefiniti()};
        return servi(std::move(*in_ascolto), r, regole, std::cout, std::cerr);
      }
      const char* no_color = std::getenv("NO_COLOR");
      const vista_classificata v{
          .massimo = chiesta.massimo,
          .colori = chiesta.colori == quando_colori::sempre ||
                    (chiesta.colori == quando_colori::automatico && ::isatty(STDOUT_FILENO) == 1 &&
                     (no_color == nullptr || *no_color == '\0'))};
      if (modo == modo_corsa::riga) {
        return rispondi_classificate(r, v, chiesta.parole, chiesta.json, con);
      }
      dialogo_classificato(r, v, con);
      return EXIT_SUCCESS;
    }
    if (modo == modo_corsa::riga) {
      return rispondi_parole(r, chiesta.parole, con);
    }
    dialogo(r, con);
    return EXIT_SUCCESS;
  } catch (const arresto& a) {
    return a.stato;
  } catch (const uscita_fallita& u) {
    // SIGPIPE, held back until here, has ended the run unless it is ignored.
    std::cerr << guasto_uscita(u.errore) << std::flush;
    return stato_arresto(modo);
  } catch (const std::bad_alloc&) {
    esci_senza_memoria(cercando ? memoria_ricerca : memoria_indice, modo);
  } catch (const std::exception& e) {
    // What no room expects: a library that fails in a way it does not document.
    std::cout.flush();
    std::cerr << "cerca: errore interno: " << e.what() << "\n" << std::flush;
    return stato_arresto(modo);
  }
}
