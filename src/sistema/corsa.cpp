// The indexing run: the page list, the seed of the word hash, and the run's attempts.

#include "corsa.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "file.h"
#include "fusione.h"
#include "lavoro.h"
#include "memoria.h"
#include "piattaforma.h"

namespace cerca {

esito<std::string> leggi_elenco() {
  esito<std::string> elenco = leggi_file(std::string(nome_elenco));
  if (!elenco) {
    const int errore = elenco.errore().errore;
    return fallimento(causa::non_aperto, std::string(nome_elenco), non_esiste(errore) ? 0 : errore);
  }
  return std::move(elenco).valore();
}

namespace {

// A seed for the word hash that no one can know in advance: from the system's random source,
// which needs no descriptor; should that fail, from the clock and the addresses the system
// chose for this process.
std::uint64_t seme_casuale() noexcept {
  std::uint64_t seme = 0;
  if (seme_dal_sistema(seme)) {
    return seme;
  }
  timespec ora{};
  ::clock_gettime(CLOCK_MONOTONIC, &ora);
  return static_cast<std::uint64_t>(ora.tv_nsec) ^ (static_cast<std::uint64_t>(ora.tv_sec) << 32) ^
         reinterpret_cast<std::uintptr_t>(&ora) ^ static_cast<std::uint64_t>(::getpid());
}

// One attempt at indexing `pagine` with what `con` says. When memory runs out while several
// threads run, no pipe has been read and no page has gone to the export, gives `pagine` back
// and returns nullopt: the run can then be made again from its start on one thread, with the
// memory the threads held freed and no heap cut up by them, which is what a run on one thread
// has. Every other failure stops the run as `indicizza` says.
std::optional<esito<indice>> prova_corsa(elenco_nomi& pagine, const per_fondere& con) {
  indice ind(std::move(pagine), con.chiave, con.scelte.parole);
  bool riprova = false;
  if (con.saltate != nullptr) {
    con.saltate->clear();
  }
  {
    fusione corsa(ind, con);
    try {
      if (esito<void> fatta = corsa.corri(); !fatta) {
        return esito<indice>(fatta.errore());
      }
    } catch (const std::bad_alloc&) {
      if (con.piano.fili <= 1 || corsa.irripetibile()) {
        throw;
      }
      riprova = true;
    }
  }
  if (riprova) {
    pagine = std::move(ind).lascia_pagine();
    return std::nullopt;
  }
  return esito<indice>(std::move(ind));
}

// The run of `indicizza` once the scratch file `lavoro` is made.
esito<indice> corri_con(elenco_nomi& pagine, file_lavoro& lavoro, const opzioni_corsa& come,
                        const chiave_impronta& chiave, std::optional<parole_vuote>& stop) {
  // Pages keep what the ranked answers need only when there are ranked answers.
  per_classifica* const pagine_classificate =
      come.classificate != nullptr && come.scelte.classifica ? come.classificate : nullptr;
  piano_fili piano = fissa_piano_dei_fili(come.fili, come.limite_proprio);
  if (come.esporta != nullptr) {
    // A page made for an export holds its line beside its text, twice the memory: half as
    // many batches ahead keep what the pages waiting for the merge take.
    piano.lotti_avanti = std::max<std::size_t>(piano.lotti_avanti / 2, piano.fili);
  }
  std::optional<esito<indice>> ind;
  while (!(ind = prova_corsa(pagine, {.lavoro = lavoro,
                                      .scelte = come.scelte,
                                      .chiave = chiave,
                                      .stop = stop,
                                      .piano = piano,
                                      .classificate = pagine_classificate,
                                      .saltate = come.saltate,
                                      .esporta = come.esporta,
                                      .fermo = come.fermo}))) {
    if (pagine_classificate != nullptr) {
      pagine_classificate->pagine.clear();
      pagine_classificate->posti.svuota();
    }
    piano = piano_di_ripiego();
  }
  if (!*ind) {
    return std::move(*ind);
  }
  if (come.classificate != nullptr) {
    come.classificate->parole = parole_di(come.classificate->pagine);
  }
  if (esito<void> tolto = lavoro.togli(); !tolto) {
    return tolto.errore();
  }
  return std::move(*ind);
}

}  // namespace

esito<indice> indicizza(elenco_nomi pagine, const opzioni_corsa& come) {
  const chiave_impronta chiave(seme_casuale());
  std::optional<parole_vuote> stop_qui;
  std::optional<parole_vuote>& stop =
      come.classificate != nullptr ? come.classificate->stop : stop_qui;
  if (pagine.empty()) {
    if (!come.scelte.ricorsiva) {
      togli_lavoro_vecchio();
    }
    stop.emplace(std::string_view{}, chiave);
    return indice({}, chiave, come.scelte.parole);
  }
  file_lavoro lavoro;
  if (!come.scelte.ricorsiva) {
    if (esito<void> aperto = lavoro.apri(come.segnali); !aperto) {
      return aperto.errore();
    }
  }
  try {
    esito<indice> fatto = corri_con(pagine, lavoro, come, chiave, stop);
    if (!fatto && fatto.errore().perche == causa::interrotto) {
      // A run given up leaves nothing behind, whatever its close gives.
      static_cast<void>(lavoro.togli());
    } else if (!fatto) {
      // After any other stop the file stays as the stop left it, and a signal during the wait
      // that follows still removes it.
      lavoro.resta_custodito();
    }
    return fatto;
  } catch (const dalla_destinazione& d) {
    // The export ends the run, as its end would: no scratch file is left behind.
    static_cast<void>(lavoro.togli());
    std::rethrow_exception(d.errore);
  }
}

}  // namespace cerca
