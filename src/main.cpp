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
#include "messaggi.h"
#include "osserva.h"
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
std::optional<pagine_trovate> pagine_della_cartella(std::string_view cartella, std::ostream& err,
                                                    bool& saltate) {
  pagine_trovate trovate = pagine_web(".", fili_predefiniti());
  for (const guasto& c : trovate.illeggibili) {
    err << "cerca: " << leggibile(c.nome.empty() ? cartella : std::string_view(c.nome)) << ": "
        << std::generic_category().message(c.errore) << "\n";
  }
  err << std::flush;
  saltate = !trovate.illeggibili.empty();
  if (trovate.nomi.empty()) {
    err << testi::nessuna_pagina_web(cartella) << std::flush;
    return std::nullopt;
  }
  return trovate;
}

// What an index made from the folder's own pages (-R) stands on, for the server to watch:
// every folder walked, where the name of a web page or of a folder counts, neither hidden, and
// the stop words in the folder itself.
da_osservare osservabili_albero(const pagine_trovate& trovate) {
  da_osservare d;
  for (const std::string& c : trovate.cartelle) {
    cartella_osservata o{.percorso = c.empty() ? std::string(".") : c,
                         .nomi = {},
                         .altri = [](std::string_view nome, bool cartella) {
                           return !nome.empty() && nome.front() != '.' &&
                                  (cartella || nome_di_pagina(nome));
                         }};
    if (c.empty()) {
      o.nomi.insert(std::string(nome_dizionario));
    }
    d.cartelle.push_back(std::move(o));
  }
  return d;
}

// `testo` without its newlines, for a line of the server's log.
std::string senza_a_capo(std::string testo) {
  std::erase(testo, '\n');
  return testo;
}

// What an index made from the page list `pagine` stands on, for the server to watch: the page
// list and the stop words in the current folder, each page by its name in its folder, and a
// page whose name is a symbolic link by itself too, since its file changes nothing in the
// link's folder. The scratch file is left out, so that a rebuild, which writes it, makes no
// other.
da_osservare osservabili_elenco(const elenco_nomi& pagine) {
  std::map<std::string, std::set<std::string, std::less<>>> cartelle;
  cartelle["."] = {std::string(nome_elenco), std::string(nome_dizionario)};
  da_osservare d;
  struct stat qui {};
  const bool qui_nota = ::stat(".", &qui) == 0;
  for (const std::string_view nome : pagine) {
    const std::size_t barra = nome.rfind('/');
    std::string cartella = barra == std::string_view::npos ? std::string(".")
                           : barra == 0                    ? std::string("/")
                                                           : std::string(nome.substr(0, barra));
    std::string base(nome.substr(barra == std::string_view::npos ? 0 : barra + 1));
    if (base.empty()) {
      continue;
    }
    struct stat st {};
    if (base == nome_lavoro && qui_nota && ::stat(cartella.c_str(), &st) == 0 &&
        st.st_dev == qui.st_dev && st.st_ino == qui.st_ino) {
      continue;
    }
    if (const std::string percorso(nome);
        ::lstat(percorso.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      d.file.push_back(percorso);
    }
    cartelle[std::move(cartella)].insert(std::move(base));
  }
  for (auto& [percorso, nomi] : cartelle) {
    d.cartelle.push_back({.percorso = percorso, .nomi = std::move(nomi), .altri = {}});
  }
  return d;
}

// The index built again as the first run of `chiesta` built it, with `fili` threads and the
// limit `limite_proprio`, for a server that follows its folder: a stop, or memory that runs
// out, is told in one line instead; `fermo` gives the run up.
ricostruito ricostruisci(const richiesta& chiesta, unsigned fili,
                         std::optional<std::uint64_t> limite_proprio, std::stop_token fermo) {
  ricostruito fatto;
  try {
    std::optional<elenco_nomi> pagine;
    if (chiesta.scelte.ricorsiva) {
      // The folder walked again: what cannot be read is left out, as at the start, unsaid.
      const pagine_trovate trovate = pagine_web(".", fili);
      fatto.osservare = osservabili_albero(trovate);
      if (trovate.nomi.empty()) {
        fatto.perche = senza_a_capo(testi::nessuna_pagina_web(chiesta.cartella.value_or(".")));
        return fatto;
      }
      pagine = nomi_terminati(trovate.nomi);
    } else {
      int errore = 0;
      const std::optional<std::string> elenco = leggi_elenco(errore);
      if (!elenco) {
        fatto.osservare = osservabili_elenco({});
        fatto.perche = senza_a_capo(
            errore != 0 ? testi::illeggibile(nome_elenco, std::generic_category().message(errore))
                        : std::string(testi::manca_elenco));
        return fatto;
      }
      pagine = parole_file(senza_bom(*elenco));
      fatto.osservare = osservabili_elenco(*pagine);
    }
    auto classificate = std::make_unique<per_classifica>();
    std::vector<pagina_saltata> illeggibili;
    std::variant<indice, arresto_corsa> fatta =
        indicizza(std::move(*pagine), nullptr, fili, chiesta.scelte, classificate.get(),
                  limite_proprio, &illeggibili, nullptr, std::move(fermo));
    if (const arresto_corsa* a = std::get_if<arresto_corsa>(&fatta)) {
      fatto.perche = in_una_riga(*a);
      return fatto;
    }
    fatto.r = std::make_shared<const ricerca>(std::move(std::get<indice>(fatta)),
                                              std::move(classificate), chiesta.scelte.tutto_testo);
  } catch (const std::bad_alloc&) {
    fatto.r.reset();
    fatto.perche = senza_a_capo(std::string(memoria_indice));
  }
  return fatto;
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
    esito<ascolto> aperto = ascolto::apri(*chiesta.servi);
    if (!aperto) {
      std::cerr << "cerca: impossibile ascoltare su " << host_e_porta(*chiesta.servi) << ": "
                << perche_non_ascolta(aperto.errore()) << "\n";
      return 2;
    }
    in_ascolto.emplace(std::move(aperto).valore());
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
    std::optional<pagine_trovate> trovate;
    bool saltate = false;
    std::optional<std::string> elenco;
    int errore_elenco = 0;
    if (chiesta.scelte.ricorsiva) {
      trovate = pagine_della_cartella(chiesta.cartella.value_or("."), std::cerr, saltate);
      if (!trovate) {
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
    if (!trovate && !elenco) {
      ferma(con, {}, attesa::tasto);
    }
    elenco_nomi pagine = trovate ? nomi_terminati(trovate->nomi) : parole_file(senza_bom(*elenco));
    const unsigned fili = fili_predefiniti();
    // A server follows its folder from before the first run, so that a change made while it
    // runs makes a rebuild as soon as it serves.
    std::optional<segui_indice> segui;
    if (in_ascolto && chiesta.scelte.classifica) {
      esito<std::unique_ptr<osservatore>> o = osservatore_inotify();
      if (!o) {
        std::cerr << "cerca: attenzione: l'indice non seguirà le modifiche della cartella: "
                  << std::generic_category().message(o.errore().errore) << "\n";
      } else {
        segui.emplace(segui_indice{
            .osserva = std::move(o).valore(),
            .primo = trovate ? osservabili_albero(*trovate) : osservabili_elenco(pagine),
            .ricostruisci = [&chiesta, fili, limite_proprio](std::stop_token fermo) {
              return ricostruisci(chiesta, fili, limite_proprio, std::move(fermo));
            }});
        segui->osserva->osserva(segui->primo);
      }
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
        indicizza(std::move(pagine), &*segnali, fili, chiesta.scelte, classificate.get(),
                  limite_proprio, &illeggibili, esporta ? &*esporta : nullptr);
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
    auto condivisa = std::make_shared<const ricerca>(
        std::move(std::get<indice>(fatto)), std::move(classificate), chiesta.scelte.tutto_testo);
    const ricerca& r = *condivisa;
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
        return servi(std::move(*in_ascolto), std::move(condivisa), regole, std::cout, std::cerr,
                     segui ? &*segui : nullptr);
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
