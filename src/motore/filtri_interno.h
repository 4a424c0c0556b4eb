// The split of the table of a page's distinct words, with the hash its caller gives: for the
// rooms that hash words their own way, as the tests do with hashes that collide. Not for other
// rooms: the others call `dividi_a_pezzi` with a key.

#ifndef CERCA_FILTRI_INTERNO_H_
#define CERCA_FILTRI_INTERNO_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <string_view>

#include "dividi_interno.h"
#include "filtri.h"
#include "tabella.h"

namespace cerca {
namespace dettaglio {

// The slots of the table of distinct words. A probe that meets another word's slot walks on, which
// costs a wrong guess of the branch that ends the walk: small tables are kept at most an eighth
// full, so that the first slot nearly always tells, and past `molti_posti` slots (512 KiB) they
// fill up to half, so that a page of millions of distinct words takes no more memory than its words
// need.
constexpr std::size_t rado = 8;
constexpr std::size_t molti_posti = std::size_t{1} << 16;

// The slots that `parole` words want.
constexpr std::size_t posti_per(std::size_t parole) noexcept {
  return rado * parole <= molti_posti ? rado * parole : std::max(molti_posti, 2 * parole);
}

// The most words that `posti` slots (a power of two) hold: `posti_per(parole) <= posti` just
// when `parole <= parole_in(posti)`.
constexpr std::size_t parole_in(std::size_t posti) noexcept {
  return posti < molti_posti ? posti / rado : posti / 2;
}

}  // namespace dettaglio

template <impronte_di_parole H>
void tabella_distinte::dividi_a_pezzi(std::string_view testo, const H& impronte,
                                      const parole_vuote* stop, bool unicode, misura_pezzi misura,
                                      destinazione_pezzi d) {
  // The places of the tokens cost a write for each: only the runs that ask for them pay it.
  const bool con_gettoni = misura.gettoni != 0;
  if (unicode && con_gettoni) {
    dividi_in<dettaglio::regola_unicode, true>(testo, impronte, stop, misura, d);
  } else if (unicode) {
    dividi_in<dettaglio::regola_unicode, false>(testo, impronte, stop, misura, d);
  } else if (con_gettoni) {
    dividi_in<dettaglio::regola_separatori, true>(testo, impronte, stop, misura, d);
  } else {
    dividi_in<dettaglio::regola_separatori, false>(testo, impronte, stop, misura, d);
  }
}

template <typename R, bool con_gettoni, typename H>
void tabella_distinte::dividi_in(std::string_view testo, const H& impronte,
                                 const parole_vuote* stop, misura_pezzi misura,
                                 destinazione_pezzi d) {
  if (nuova_pagina(testo, stop)) {
    metti_stop(stop);
    for (std::size_t n = 0; n < per_stop_; ++n) {
      viste_[n].impronta = impronte(viste_[n].testo);
    }
  }
  const std::size_t per_stop = prepara(testo);
  if constexpr (con_gettoni) {
    gettoni_.clear();
  }

  // The words found so far are `viste_[per_stop…quante)`, after the stop words. Each token is
  // written in the place after them before it is looked up, and that place is taken only when the
  // token is new, so that the two ways after a probe differ in no branch: repeats, stop words and
  // new words come in no order a branch could guess.
  std::size_t quante = per_stop;
  std::uint32_t gen = generazione_;
  if (viste_.size() == quante) {
    viste_.resize(std::max<std::size_t>(64, 2 * quante));
  }
  // Where a token must wait for more than its probe: a full piece, a table to grow, or no
  // place after the words for the next token. One compare for them all.
  const auto limite_di = [&] {
    const std::size_t pezzo_pieno =
        per_stop + std::min(misura.parole, std::numeric_limits<std::size_t>::max() - per_stop);
    return std::min({pezzo_pieno, dettaglio::parole_in(posti_.size()) + 1, viste_.size()});
  };
  std::size_t limite = limite_di();
  // The slots and places as the loop sees them, taken again whenever they may move: views held
  // in registers, with no load of the vectors' bounds for each token.
  std::span<std::uint64_t> posti = posti_;
  std::span<parola_con_impronta> viste = viste_;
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
    const std::uint64_t h = in_testo ? impronte.in_testo(parola) : impronte(parola);
    // Masks, not branches: a branch here would be guessed wrong for a token in three or so.
    std::uint64_t s = 0;
    std::uint64_t trovata = 0;  // all ones when the token is the word of slot `i`
    const std::size_t i =
        sonda(posti, static_cast<std::size_t>(h >> 32), [&](std::uint64_t slot) CERCA_IN_LINEA {
          s = slot;
          const auto di = static_cast<std::uint32_t>(s >> 32);
          const std::uint64_t viva = dettaglio::tutti_se((di == gen) | (di == sempre_));
          // A slot of an older generation may name a place that is no longer a word's.
          const std::size_t n = static_cast<std::uint32_t>(s) & viva;
          const std::uint64_t stessa_impronta = viva & dettaglio::tutti_se(viste[n].impronta == h);
          const std::string_view altra = dettaglio::scegli(stessa_impronta, viste[n].testo, parola);
          trovata =
              stessa_impronta & dettaglio::tutti_se(in_testo ? stesse_parole_in_testo(altra, parola)
                                                             : stesse_parole(altra, parola));
          return (trovata | ~viva) != 0;
        });
    viste[quante] = {.testo = parola, .impronta = h};
    if constexpr (con_gettoni) {
      gettoni_.push_back(static_cast<std::uint32_t>((static_cast<std::uint32_t>(s) & trovata) |
                                                    (quante & ~trovata)));
    }
    posti[i] = (s & trovata) | (((std::uint64_t{gen} << 32) | quante) & ~trovata);
    quante += 1 + trovata;
    if (quante >= limite || (con_gettoni && gettoni_.size() == misura.gettoni)) [[unlikely]] {
      if (quante - per_stop == misura.parole ||
          (con_gettoni && gettoni_.size() == misura.gettoni)) {
        // A full piece: given, and its words forgotten.
        consegna();
        nuova_generazione();
        gen = generazione_;
        quante = per_stop;
        if constexpr (con_gettoni) {
          gettoni_.clear();
        }
      }
      if (dettaglio::posti_per(quante) > posti_.size()) {
        rifai(2 * posti_.size(),
              std::span<const parola_con_impronta>(viste_).subspan(per_stop, quante - per_stop),
              per_stop);
      }
      if (quante == viste_.size()) {
        // A slot holds a place in 32 bits.
        if (quante >= UINT32_MAX) {
          throw std::bad_alloc();
        }
        viste_.resize(2 * quante);
      }
      limite = limite_di();
      posti = posti_;
      viste = viste_;
    }
  };
  const char* const fine = testo.data() + testo.size();
  dettaglio::per_ogni_token<R>(testo, [&](std::string_view parola) CERCA_IN_LINEA {
    if (fine - parola.data() >= 16) [[likely]] {
      prendi.template operator()<true>(parola);
    } else {
      prendi.template operator()<false>(parola);
    }
  });
  consegna();
}

}  // namespace cerca

#endif  // CERCA_FILTRI_INTERNO_H_
