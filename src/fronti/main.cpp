// cerca: indexes the pages named in "elenco.txt", or with -R the folder's web pages, then
// answers the words of the command line at once, or one-word queries at the console.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "argomenti.h"
#include "cartelle.h"
#include "console.h"
#include "corsa.h"
#include "dividi.h"
#include "file.h"
#include "memoria.h"
#include "messaggi.h"
#include "osserva.h"
#include "parole_vuote.h"
#include "ricerca.h"
#include "ricostruzione.h"
#include "segnali.h"
#include "servizio.h"
#include "stampa.h"
#include "testo.h"

using namespace cerca;

namespace {

// Binds the server's address, when one is asked for, into `in_ascolto`, before anything else
// is done, so that one in use ends the run at once; its signals, blocked now, are waited for
// once the pages are indexed. False, told on standard error, when it cannot listen.
bool ascolta_subito(const richiesta& chiesta, std::optional<ascolto>& in_ascolto) {
  if (!chiesta.servi) {
    return true;
  }
  esito<ascolto> aperto = ascolto::apri(*chiesta.servi);
  if (!aperto) {
    std::cerr << "cerca: impossibile ascoltare su " << host_e_porta(*chiesta.servi) << ": "
              << perche_non_ascolta(aperto.errore()) << "\n";
    return false;
  }
  in_ascolto.emplace(std::move(aperto).valore());
  if (!in_ascolto->locale()) {
    std::cerr << "cerca: attenzione: " << chiesta.servi->host
              << " non è un indirizzo locale: le pagine si possono leggere da altre macchine\n";
  }
  blocca_segnali_di_fine();
  return true;
}

// A server of ranked answers follows its folder from before the first run, so that a change
// made while it runs makes a rebuild as soon as it serves: what it watches first, the pages
// of `trovate` (with -R) or of the list `pagine`, and how it builds the index again. Nullopt,
// with a warning, when the system gives no watcher.
std::optional<segui_indice> segui_la_cartella(const richiesta& chiesta,
                                              const std::optional<pagine_trovate>& trovate,
                                              const elenco_nomi& pagine, unsigned fili,
                                              std::optional<std::uint64_t> limite_proprio) {
  esito<std::unique_ptr<osservatore>> o = osservatore_inotify();
  if (!o) {
    std::cerr << "cerca: attenzione: l'indice non seguirà le modifiche della cartella: "
              << std::generic_category().message(o.errore().errore) << "\n";
    return std::nullopt;
  }
  std::optional<segui_indice> segui(
      segui_indice{.osserva = std::move(o).valore(),
                   .primo = trovate ? osservabili_albero(*trovate) : osservabili_elenco(pagine),
                   .ricostruisci = [&chiesta, fili, limite_proprio](std::stop_token fermo) {
                     return ricostruisci(chiesta, fili, limite_proprio, std::move(fermo));
                   }});
  segui->osserva->osserva(segui->primo);
  return segui;
}

// Tells each page of a -R run that could not be read, with its reason, as a folder is told.
void di_le_saltate(const std::vector<pagina_saltata>& illeggibili) {
  for (const pagina_saltata& p : illeggibili) {
    std::cerr << "cerca: " << leggibile(p.nome) << ": " << std::generic_category().message(p.errore)
              << "\n";
  }
  std::cerr << std::flush;
}

// The ranked answers' view: how many, and whether in colour (`--color`, the terminal and
// NO_COLOR).
vista_classificata vista_di(const richiesta& chiesta) {
  const char* no_color = std::getenv("NO_COLOR");
  return {.massimo = chiesta.massimo,
          .colori = chiesta.colori == quando_colori::sempre ||
                    (chiesta.colori == quando_colori::automatico && ::isatty(STDOUT_FILENO) == 1 &&
                     (no_color == nullptr || *no_color == '\0'))};
}

// The answers of an index once made, the way `chiesta` asks for them: the dialogue, the words
// of the command line at once, or ranked; `saltate` (a page or folder left out) makes the
// words' status 2. Returns the exit status.
int rispondi(const richiesta& chiesta, const ricerca& r, console& con, bool saltate) {
  if (chiesta.scelte.classifica) {
    if (con.modo == modo_corsa::riga) {
      const int stato =
          rispondi_classificate(r, vista_di(chiesta), chiesta.parole, chiesta.json, con);
      return saltate && !chiesta.parole.empty() ? 2 : stato;
    }
    dialogo_classificato(r, vista_di(chiesta), con);
    return EXIT_SUCCESS;
  }
  if (con.modo == modo_corsa::riga) {
    const int stato = rispondi_parole(r, chiesta.parole, con);
    return saltate ? 2 : stato;
  }
  dialogo(r, con);
  return EXIT_SUCCESS;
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
  std::optional<ascolto> in_ascolto;
  if (!ascolta_subito(chiesta, in_ascolto)) {
    return 2;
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
  std::set_new_handler(gestore_che_riprova<testi::memoria_indice>(modo));
  // Whether the pages are indexed and the queries answered: a memory stop says which.
  bool cercando = false;
  try {
    // The pages: with -R the folder's, where a folder left out makes the words' status 2;
    // else those the page list names.
    std::optional<pagine_trovate> trovate;
    bool saltate = false;
    std::optional<std::string> elenco;
    if (chiesta.scelte.ricorsiva) {
      trovate =
          pagine_della_cartella(chiesta.cartella.value_or("."), fili_predefiniti(), std::cerr);
      if (!trovate) {
        return 2;
      }
      saltate = !trovate->illeggibili.empty();
    } else if (esito<std::string> letto = leggi_elenco()) {
      elenco = std::move(letto).valore();
    } else {
      avvisa(con, testo_elenco_mancante(letto.errore()));
    }
    // Before any other thread, which then inherits the blocked signals.
    std::optional<guardia_segnali> segnali(std::in_place);
    con.segnali = &*segnali;
    if (!trovate && !elenco) {
      ferma(con, {}, attesa::tasto);
    }
    elenco_nomi pagine = trovate ? nomi_terminati(trovate->nomi) : parole_file(senza_bom(*elenco));
    const unsigned fili = fili_predefiniti();
    std::optional<segui_indice> segui;
    if (in_ascolto && chiesta.scelte.classifica) {
      segui = segui_la_cartella(chiesta, trovate, pagine, fili, limite_proprio);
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
    esito<indice> fatto = indicizza(std::move(pagine), {.segnali = &*segnali,
                                                        .fili = fili,
                                                        .scelte = chiesta.scelte,
                                                        .classificate = classificate.get(),
                                                        .limite_proprio = limite_proprio,
                                                        .saltate = &illeggibili,
                                                        .esporta = esporta ? &*esporta : nullptr,
                                                        .fermo = {}});
    if (!fatto) {
      ferma_corsa(con, fatto.errore());
    }
    di_le_saltate(illeggibili);
    saltate = saltate || !illeggibili.empty();
    if (esporta) {
      esporta->fine();
      return saltate ? 2 : EXIT_SUCCESS;
    }
    auto condivisa = std::make_shared<const ricerca>(
        std::move(fatto).valore(), std::move(classificate), chiesta.scelte.tutto_testo);
    // A server fails only the request that ran out; the other queries make the memory stop.
    std::set_new_handler(in_ascolto ? &gestore_che_riprova<testi::memoria_ricerca, modo_corsa::riga>
                                    : gestore_che_ferma<testi::memoria_ricerca>(modo));
    cercando = true;
    if (in_ascolto && chiesta.scelte.classifica) {
      // The scratch file is gone: the server waits for its signals itself.
      con.segnali = nullptr;
      segnali.reset();
      const regole_servizio regole{
          .silenzioso = chiesta.silenzioso, .scelte = chiesta.scelte, .fili = fili_predefiniti()};
      return servi(std::move(*in_ascolto), std::move(condivisa), regole, std::cout, std::cerr,
                   segui ? &*segui : nullptr);
    }
    return rispondi(chiesta, *condivisa, con, saltate);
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
