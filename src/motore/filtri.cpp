// The filters of a page's words: the table of each thread.

#include "filtri.h"

#include <algorithm>
#include <new>

#include "filtri_interno.h"

namespace cerca {

using namespace dettaglio;

void tabella_distinte::rifai(std::size_t posti, std::span<const parola_con_impronta> di_pagina,
                             std::size_t primo) {
  posti_.assign(posti, 0);
  const auto metti = [&](std::uint64_t h, std::uint64_t segno) {
    posti_[primo_vuoto(posti_, static_cast<std::size_t>(h >> 32))] = segno;
  };
  const std::uint64_t sempre = std::uint64_t{sempre_} << 32;
  for (std::size_t n = 0; n < per_stop_; ++n) {
    metti(viste_[n].impronta, sempre | n);
  }
  const std::uint64_t gen = std::uint64_t{generazione_} << 32;
  for (std::size_t n = 0; n < di_pagina.size(); ++n) {
    metti(di_pagina[n].impronta, gen | (primo + n));
  }
}

void tabella_distinte::nuova_generazione() {
  if (++generazione_ == sempre_) {
    generazione_ = 1;
    if (!posti_.empty()) {
      rifai(posti_.size(), {}, per_stop_);
    }
  }
}

void tabella_distinte::metti_stop(const parole_vuote* stop) {
  // The stop words one after another, and 16 bytes after the last, so that each is compared by
  // blocks as the page's words are.
  stop_ = stop;
  per_stop_ = stop == nullptr ? 0 : stop->size();
  testo_stop_.clear();
  for (std::size_t n = 0; n < per_stop_; ++n) {
    testo_stop_.append((*stop)[static_cast<std::uint32_t>(n)]);
  }
  testo_stop_.append(16, ' ');
  viste_.clear();
  viste_.shrink_to_fit();
  for (std::size_t n = 0, da = 0; n < per_stop_; ++n) {
    const std::string_view parola = (*stop)[static_cast<std::uint32_t>(n)];
    viste_.push_back(
        {.testo = std::string_view(testo_stop_).substr(da, parola.size()), .impronta = 0});
    da += parola.size();
  }
  posti_.clear();
}

bool tabella_distinte::nuova_pagina(std::string_view testo, const parole_vuote* stop) {
  // A page's text holds at most one token for every two bytes. Places left many by a page of
  // many words are given back when a page much smaller comes.
  const std::size_t per_stop = stop == nullptr ? 0 : stop->size();
  const bool troppe_viste =
      viste_.size() > 4 * (per_stop + testo.size() / 2 + 16) && viste_.size() > 4096;
  // The stop words stand in every generation; other ones, for this thread's stop words, and a
  // new generation, which empties every other slot, all make the table again.
  nuova_generazione();
  return stop != stop_ || troppe_viste;
}

std::size_t tabella_distinte::prepara(std::string_view testo) {
  // A page's text holds a distinct word for every eight bytes or more. Slots left many by a
  // page of many words are given back when a page much smaller comes, so that the probes stay
  // in the nearest cache.
  const std::size_t per_stop = per_stop_;
  const std::size_t posti_attesi = posti_per(per_stop + testo.size() / 8 + 16);
  const bool troppi_posti = posti_.size() > 4 * posti_attesi && posti_.size() > 1024;
  if (posti_.empty() || troppi_posti) {
    std::size_t posti = 64;
    // No more than a small table at first: a page of a few words repeated, however long,
    // then takes no more slots than its words need. But every table holds the stop words, and
    // a probe ends only at a free slot: the table starts with room for them all at the load
    // it keeps, however many there are, as it grows to keep it after each new word.
    while (posti < std::max(std::min(posti_attesi, molti_posti), posti_per(per_stop))) {
      posti *= 2;
    }
    rifai(posti, {}, per_stop);
  }
  return per_stop;
}

void tabella_distinte::dividi_a_pezzi(std::string_view testo, const chiave_impronta& chiave,
                                      const parole_vuote* stop, bool unicode, misura_pezzi misura,
                                      destinazione_pezzi d) {
  dividi_a_pezzi(testo, impronte_con_chiave{chiave}, stop, unicode, misura, d);
}

void tabella_distinte::tieni_distinte(parole_con_impronte& parole) {
  nuova_generazione();
  std::size_t posti = std::max<std::size_t>(64, posti_.size());
  while (posti < 2 * (parole.size() + per_stop_)) {
    posti *= 2;
  }
  if (posti != posti_.size()) {
    rifai(posti, {}, 0);
  }
  // The words kept move only towards the front, to their places, which the table names.
  const std::uint64_t gen = std::uint64_t{generazione_} << 32;
  std::size_t tenute = 0;
  for (std::size_t k = 0; k < parole.size(); ++k) {
    const parola_con_impronta p = parole[k];
    bool ripetuta = false;
    // A slot of this page's generation holding the word stops the walk, and so does one of
    // neither this generation nor the stop words': a free one.
    const std::size_t i =
        sonda(posti_, static_cast<std::size_t>(p.impronta >> 32), [&](std::uint64_t s) {
          if ((s & ~0xFFFFFFFFull) != gen) {
            return s == 0 || (s >> 32) != sempre_;
          }
          const parola_con_impronta& altra = parole[static_cast<std::uint32_t>(s)];
          ripetuta = altra.impronta == p.impronta && stesse_parole(altra.testo, p.testo);
          return ripetuta;
        });
    if (!ripetuta) {
      posti_[i] = gen | tenute;
      parole[tenute++] = p;
    }
  }
  parole.resize(tenute);
}

}  // namespace cerca
