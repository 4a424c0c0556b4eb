// The filters of a page's words: the table of each thread.

#include "filtri.h"

#include <algorithm>
#include <new>

#include "dividi_interno.h"
#include "tavola.h"

namespace cerca {

using namespace dettaglio;

// A probe that meets another word's slot walks on, which costs a wrong guess of the branch
// that ends the walk: small tables are kept at most an eighth full, so that the first slot
// nearly always tells, and past `molti_posti` slots (512 KiB) they fill up to half, so that a
// page of millions of distinct words takes no more memory than its words need.
namespace {

constexpr std::size_t rado = 8;
constexpr std::size_t molti_posti = std::size_t{1} << 16;

// The slots that `parole` words want.
constexpr std::size_t posti_per(std::size_t parole) noexcept {
  return rado * parole <= molti_posti ? rado * parole : std::max(molti_posti, 2 * parole);
}

}  // namespace

void tavola_distinte::rifai(std::size_t posti, std::span<const parola_con_impronta> di_pagina,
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

void tavola_distinte::nuova_generazione() {
  if (++generazione_ == sempre_) {
    generazione_ = 1;
    if (!posti_.empty()) {
      rifai(posti_.size(), {}, per_stop_);
    }
  }
}

void tavola_distinte::metti_stop(const parole_vuote* stop) {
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
    viste_.push_back({.testo = std::string_view(testo_stop_).substr(da, parola.size()),
                      .impronta = impronta(parola, stop->chiave())});
    da += parola.size();
  }
  posti_.clear();
}

std::size_t tavola_distinte::prepara(std::string_view testo, const parole_vuote* stop) {
  // A page's text holds a distinct word for every eight bytes or more, and at most one token
  // for every two. Slots and places left many by a page of many words are given back when a
  // page much smaller comes: the slots, so that the probes stay in the nearest cache.
  const std::size_t per_stop = stop == nullptr ? 0 : stop->size();
  const std::size_t posti_attesi = posti_per(per_stop + testo.size() / 8 + 16);
  const bool troppi_posti = posti_.size() > 4 * posti_attesi && posti_.size() > 1024;
  const bool troppe_viste =
      viste_.size() > 4 * (per_stop + testo.size() / 2 + 16) && viste_.size() > 4096;
  // The stop words stand in every generation; other ones, for this thread's stop words, and a
  // new generation, which empties every other slot, all make the table again.
  nuova_generazione();
  if (stop != stop_ || troppe_viste) {
    metti_stop(stop);
  }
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

void tavola_distinte::dividi_a_pezzi(std::string_view testo, const chiave_impronta& chiave,
                                     const parole_vuote* stop, bool unicode, misura_pezzi misura,
                                     destinazione_pezzi d) {
  // The places of the tokens cost a write for each: only the runs that ask for them pay it.
  const bool con_gettoni = misura.gettoni != 0;
  if (unicode && con_gettoni) {
    dividi_in<regola_unicode, true>(testo, chiave, stop, misura, d);
  } else if (unicode) {
    dividi_in<regola_unicode, false>(testo, chiave, stop, misura, d);
  } else if (con_gettoni) {
    dividi_in<regola_separatori, true>(testo, chiave, stop, misura, d);
  } else {
    dividi_in<regola_separatori, false>(testo, chiave, stop, misura, d);
  }
}

template <typename R, bool con_gettoni>
void tavola_distinte::dividi_in(std::string_view testo, const chiave_impronta& chiave,
                                const parole_vuote* stop, misura_pezzi misura,
                                destinazione_pezzi d) {
  const std::size_t per_stop = prepara(testo, stop);
  if constexpr (con_gettoni) {
    gettoni_.clear();
  }

  // The words found so far are `viste_[per_stop…quante)`, after the stop words. Each token is
  // written in the place after them before it is looked up, and that place is taken only when the
  // token is new, so that the two ways after a probe differ in no branch: repeats, stop words and
  // new words come in no order a branch could guess.
  std::size_t quante = per_stop;
  std::uint32_t gen = generazione_;
  // The piece so far, given to `d`.
  const auto consegna = [&] {
    const auto parole =
        std::span<const parola_con_impronta>(viste_).subspan(per_stop, quante - per_stop);
    if constexpr (con_gettoni) {
      d({.parole = parole, .gettoni = gettoni_, .primo = static_cast<std::uint32_t>(per_stop)});
    } else {
      d({.parole = parole});
    }
  };
  const auto prendi = [&]<bool in_testo>(std::string_view parola) CERCA_IN_LINEA {
    if (quante == viste_.size()) {
      // A slot holds a place in 32 bits.
      if (quante >= UINT32_MAX) {
        throw std::bad_alloc();
      }
      viste_.resize(std::max<std::size_t>(64, 2 * quante));
    }
    const std::uint64_t h = in_testo ? impronta_in_testo(parola, chiave) : impronta(parola, chiave);
    // Masks, not branches: a branch here would be guessed wrong for a token in three or so.
    std::uint64_t s = 0;
    std::uint64_t trovata = 0;  // all ones when the token is the word of slot `i`
    const std::size_t i =
        sonda(posti_, static_cast<std::size_t>(h >> 32), [&](std::uint64_t slot) CERCA_IN_LINEA {
          s = slot;
          const auto di = static_cast<std::uint32_t>(s >> 32);
          const std::uint64_t viva = tutti_se((di == gen) | (di == sempre_));
          // A slot of an older generation may name a place that is no longer a word's.
          const std::size_t n = static_cast<std::uint32_t>(s) & viva;
          const std::uint64_t stessa_impronta = viva & tutti_se(viste_[n].impronta == h);
          const std::string_view altra = scegli(stessa_impronta, viste_[n].testo, parola);
          trovata = stessa_impronta & tutti_se(in_testo ? stesse_parole_in_testo(altra, parola)
                                                        : stesse_parole(altra, parola));
          return (trovata | ~viva) != 0;
        });
    viste_[quante] = {.testo = parola, .impronta = h};
    if constexpr (con_gettoni) {
      gettoni_.push_back(static_cast<std::uint32_t>((static_cast<std::uint32_t>(s) & trovata) |
                                                    (quante & ~trovata)));
    }
    posti_[i] = (s & trovata) | (((std::uint64_t{gen} << 32) | quante) & ~trovata);
    quante += 1 + trovata;
    if (quante - per_stop == misura.parole || (con_gettoni && gettoni_.size() == misura.gettoni))
        [[unlikely]] {
      // A full piece: given, and its words forgotten.
      consegna();
      nuova_generazione();
      gen = generazione_;
      quante = per_stop;
      if constexpr (con_gettoni) {
        gettoni_.clear();
      }
    }
    if (posti_per(quante) > posti_.size()) {
      rifai(2 * posti_.size(),
            std::span<const parola_con_impronta>(viste_).subspan(per_stop, quante - per_stop),
            per_stop);
    }
  };
  const char* const fine = testo.data() + testo.size();
  per_ogni_token<R>(testo, [&](std::string_view parola) CERCA_IN_LINEA {
    if (fine - parola.data() >= 16) [[likely]] {
      prendi.template operator()<true>(parola);
    } else {
      prendi.template operator()<false>(parola);
    }
  });
  consegna();
}

void tavola_distinte::tieni_distinte(parole_con_impronte& parole) {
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
