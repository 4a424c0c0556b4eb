// The follower of a server: what an index stands on, and its rebuild.

#include "ricostruzione.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <new>
#include <set>
#include <system_error>
#include <vector>

#include "console.h"
#include "corsa.h"
#include "messaggi.h"
#include "ricerca.h"
#include "stampa.h"
#include "testo.h"

namespace cerca {

namespace {

// `testo` without its newlines, for a line of the server's log.
std::string senza_a_capo(std::string testo) {
  std::erase(testo, '\n');
  return testo;
}

}  // namespace

// Walks ".", and `cartella` serves only to name that folder in messages: an entry of `illeggibili`
// with an empty name is told under the name the user gave.
std::optional<pagine_trovate> pagine_della_cartella(std::string_view cartella, unsigned fili,
                                                    std::ostream& err) {
  pagine_trovate trovate = pagine_web(".", fili);
  for (const guasto& c : trovate.illeggibili) {
    err << "cerca: " << leggibile(c.nome.empty() ? cartella : std::string_view(c.nome)) << ": "
        << std::generic_category().message(c.errore) << "\n";
  }
  err << std::flush;
  // Tested after the unreadable folders are told, so their reasons come out even when no page is
  // left.
  if (trovate.nomi.empty()) {
    err << testi::nessuna_pagina_web(cartella) << std::flush;
    return std::nullopt;
  }
  return trovate;
}

da_osservare osservabili_albero(const pagine_trovate& trovate) {
  da_osservare d;
  for (const std::string& c : trovate.cartelle) {
    cartella_osservata o{.percorso = c.empty() ? std::string(".") : c,
                         .nomi = {},
                         .altri = [](std::string_view nome, bool cartella) {
                           // A folder counts whatever its name, since pages may appear in it; a
                           // file counts only when `nome_di_pagina` accepts it. A leading dot
                           // rules out both, so ".bozze" is ignored.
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

da_osservare osservabili_elenco(const elenco_nomi& pagine) {
  std::map<std::string, std::set<std::string, std::less<>>> cartelle;
  // Entered before any page, so that even an empty `pagine`, which `ricostruisci` passes when the
  // list can't be read, leaves the list itself watched and its return can start a rebuild.
  cartelle["."] = {std::string(nome_elenco), std::string(nome_dizionario)};
  da_osservare d;
  struct stat qui {};
  const bool qui_nota = ::stat(".", &qui) == 0;
  for (const std::string_view nome : pagine) {
    const std::size_t barra = nome.rfind('/');
    // "a/b.html" splits into "a" and "b.html", "/b.html" into "/" and "b.html", and a bare
    // "b.html" belongs to ".".
    std::string cartella = barra == std::string_view::npos ? std::string(".")
                           : barra == 0                    ? std::string("/")
                                                           : std::string(nome.substr(0, barra));
    std::string base(nome.substr(barra == std::string_view::npos ? 0 : barra + 1));
    // An empty name, or one that ends in a slash such as "a/", names no file in its folder.
    if (base.empty()) {
      continue;
    }
    struct stat st {};
    // Device and inode tell the current folder however the list spells it, by an absolute path for
    // instance. If either `stat` fails, the name stays watched.
    if (base == nome_lavoro && qui_nota && ::stat(cartella.c_str(), &st) == 0 &&
        st.st_dev == qui.st_dev && st.st_ino == qui.st_ino) {
      continue;
    }
    // `lstat` looks at the link itself, where `stat` would describe its target. The copy gives the
    // call the final NUL that a view doesn't promise.
    if (const std::string percorso(nome);
        ::lstat(percorso.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      d.file.push_back(percorso);
    }
    // The set takes a page listed twice once, and pages whose folder is spelled alike share one
    // entry.
    cartelle[std::move(cartella)].insert(std::move(base));
  }
  for (auto& [percorso, nomi] : cartelle) {
    d.cartelle.push_back({.percorso = percorso, .nomi = std::move(nomi), .altri = {}});
  }
  return d;
}

std::string testo_elenco_mancante(const guasto& g) {
  return g.errore != 0 ? testi::illeggibile(nome_elenco, std::generic_category().message(g.errore))
                       : std::string(testi::manca_elenco);
}

// `osservare` is filled before indexing starts, so a run that then fails still tells the caller
// what to watch for the next try. A null `r` marks failure, with the reason in `perche`.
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
      const esito<std::string> elenco = leggi_elenco();
      if (!elenco) {
        fatto.osservare = osservabili_elenco({});
        fatto.perche = senza_a_capo(testo_elenco_mancante(elenco.errore()));
        return fatto;
      }
      pagine = parole_file(senza_bom(*elenco));
      // Must come before `indicizza`, which is given the names by move.
      fatto.osservare = osservabili_elenco(*pagine);
    }
    // The run fills this through a plain pointer, so it's owned here until the run ends; the
    // finished `ricerca` then takes it along with the index.
    auto classificate = std::make_unique<per_classifica>();
    std::vector<pagina_saltata> illeggibili;
    esito<indice> fatta = indicizza(std::move(*pagine), {.segnali = nullptr,
                                                         .fili = fili,
                                                         .scelte = chiesta.scelte,
                                                         .classificate = classificate.get(),
                                                         .limite_proprio = limite_proprio,
                                                         .saltate = &illeggibili,
                                                         .esporta = nullptr,
                                                         .fermo = std::move(fermo)});
    if (!fatta) {
      fatto.perche = in_una_riga(fatta.errore());
      return fatto;
    }
    fatto.r = std::make_shared<const ricerca>(std::move(fatta).valore(), std::move(classificate),
                                              chiesta.scelte.tutto_testo);
  } catch (const std::bad_alloc&) {
    // `fatto` lives outside the `try`, so what was already noted in `osservare` survives the
    // exception.
    fatto.r.reset();
    fatto.perche = senza_a_capo(std::string(memoria_indice));
  }
  return fatto;
}

}  // namespace cerca
