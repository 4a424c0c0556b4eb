// cerca: indexes the pages named in "elenco.txt", or with -R the folder's web pages, then
// answers the words of the command line at once, or one-word queries at the console.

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
#include "stampa.h"
#include "testo.h"

using namespace cerca;

namespace {

// With -R, the web pages of the current folder, which the user named `cartella`: each folder
// that cannot be read is told on `err` with its reason and left out, and `saltate` says whether
// one was. Nullopt after the line that says there is no page.
std::optional<elenco_nomi> pagine_della_cartella(std::string_view cartella, std::ostream& err,
                                                 bool& saltate) {
  const pagine_trovate trovate = pagine_web(".", fili_predefiniti());
  for (const cartella_illeggibile& c : trovate.illeggibili) {
    err << "cerca: " << leggibile(c.percorso.empty() ? cartella : std::string_view(c.percorso))
        << ": " << std::generic_category().message(c.errore) << "\n";
  }
  err << std::flush;
  saltate = !trovate.illeggibili.empty();
  if (trovate.nomi.empty()) {
    err << testi::nessuna_pagina_web(cartella) << std::flush;
    return std::nullopt;
  }
  return nomi_terminati(trovate.nomi);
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
    // The pages: with -R the folder's, where a folder left out makes the words' status 2;
    // else those the page list names.
    std::optional<elenco_nomi> pagine;
    bool saltate = false;
    std::optional<std::string> elenco;
    int errore_elenco = 0;
    if (chiesta.scelte.ricorsiva) {
      pagine = pagine_della_cartella(chiesta.cartella.value_or("."), std::cerr, saltate);
      if (!pagine) {
        return 2;
      }
    } else if (!(elenco = leggi_elenco(errore_elenco))) {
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
    if (!pagine && !elenco) {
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
    std::vector<pagina_saltata> illeggibili;
    std::variant<indice, arresto_corsa> fatto =
        indicizza(pagine ? std::move(*pagine) : parole_file(senza_bom(*elenco)), &*segnali,
                  fili_predefiniti(), chiesta.scelte, classificate.get(), limite_proprio,
                  &illeggibili, esporta ? &*esporta : nullptr);
    if (const arresto_corsa* a = std::get_if<arresto_corsa>(&fatto)) {
      ferma_corsa(con, *a);
    }
    // With -R a page that could not be read is left out, as a folder is.
    for (const pagina_saltata& p : illeggibili) {
      std::cerr << "cerca: " << leggibile(p.nome) << ": "
                << std::generic_category().message(p.errore) << "\n";
    }
    std::cerr << std::flush;
    saltate = saltate || !illeggibili.empty();
    if (esporta) {
      esporta->fine();
      return saltate ? 2 : EXIT_SUCCESS;
    }
    const ricerca r(std::move(std::get<indice>(fatto)), std::move(classificate),
                    chiesta.scelte.tutto_testo);
    // A server fails only the request that ran out; the other queries make the memory stop.
    std::set_new_handler(in_ascolto ? gestore_memoria_servizio() : gestore_memoria_ricerca(modo));
    cercando = true;
    if (chiesta.scelte.classifica) {
      if (in_ascolto) {
        // The scratch file is gone: the server waits for its signals itself.
        con.segnali = nullptr;
        segnali.reset();
        const regole_servizio regole{
            .silenzioso = chiesta.silenzioso, .scelte = chiesta.scelte, .fili = fili_predefiniti()};
        return servi(std::move(*in_ascolto), r, regole, std::cout, std::cerr);
      }
      const char* no_color = std::getenv("NO_COLOR");
      const vista_classificata v{
          .massimo = chiesta.massimo,
          .colori = chiesta.colori == quando_colori::sempre ||
                    (chiesta.colori == quando_colori::automatico && ::isatty(STDOUT_FILENO) == 1 &&
                     (no_color == nullptr || *no_color == '\0'))};
      if (modo == modo_corsa::riga) {
        const int stato = rispondi_classificate(r, v, chiesta.parole, chiesta.json, con);
        return saltate && !chiesta.parole.empty() ? 2 : stato;
      }
      dialogo_classificato(r, v, con);
      return EXIT_SUCCESS;
    }
    if (modo == modo_corsa::riga) {
      const int stato = rispondi_parole(r, chiesta.parole, con);
      return saltate ? 2 : stato;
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
