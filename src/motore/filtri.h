// The filters of a page's words: its repeats and its stop words left out, by the table that
// each thread keeps from page to page and that finds both in one probe as the text is split,
// and where the words then go, the whole page at once or a piece at a time.

#ifndef CERCA_FILTRI_H_
#define CERCA_FILTRI_H_

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dividi.h"
#include "impronta.h"
#include "parole_vuote.h"

namespace cerca {

// A piece of a page's words on its way to the index, valid during the call it is given to
// only: the words of a piece are distinct, but a word may come again in a later piece of the
// same page.
struct pezzo {
  // The piece's words, each once, in the order they first occur, with their hashes.
  std::span<const parola_con_impronta> parole = {};
  // When the tokens are asked for, each token of the piece in order, as its code: `primo` plus
  // the number of its word in `parole`, or, below `primo`, the number of the stop word it is,
  // among the stop words the split was given. Else empty.
  std::span<const std::uint32_t> gettoni = {};
  // How many codes name stop words: 0 when the stop words are not among the tokens' codes.
  std::uint32_t primo = 0;
  // The words are the page's own bytes, folded in no way: their texts are the page's words.
  bool come_scritte = true;
};

class destinazione_pezzi;

// A function that takes pieces, other than a `destinazione_pezzi`.
template <typename F>
concept funzione_dei_pezzi = !std::is_same_v<std::remove_cvref_t<F>, destinazione_pezzi> &&
                             std::is_invocable_v<F&, const pezzo&>;

// Where a page's pieces go, in page order: a function of a `pezzo`, seen by reference. A
// parameter's type, as std::function_ref is: the function must outlive the call it is given
// to, which any function written in the call does.
class destinazione_pezzi {
 public:
  template <funzione_dei_pezzi F>
  destinazione_pezzi(F&& f) noexcept
      : funzione_(static_cast<const void*>(std::addressof(f))),
        chiama_([](const void* g, const pezzo& p) {
          (*static_cast<std::remove_reference_t<F>*>(const_cast<void*>(g)))(p);
        }) {}

  // Gives `p` to the function.
  void operator()(const pezzo& p) const { chiama_(funzione_, p); }

 private:
  const void* funzione_;
  void (*chiama_)(const void*, const pezzo&);
};

// How many distinct words a piece of a page holds at most, when the page is given to the index
// in pieces: enough that nearly every page is one piece, few enough that the tables of a piece
// fit in the nearest caches and a page of millions of distinct words takes no table of them all.
inline constexpr std::size_t parole_per_pezzo = std::size_t{1} << 12;

// How many tokens a piece holds at most, when its tokens go with it: a page of one word
// repeated millions of times then takes no list of all its tokens either.
inline constexpr std::size_t gettoni_per_pezzo = std::size_t{1} << 16;

// How a page is cut into pieces: at most `parole` distinct words a piece (from 1), and, when
// `gettoni` is not 0, each piece given with its tokens, at most `gettoni` of them.
struct misura_pezzi {
  std::size_t parole = parole_per_pezzo;
  std::size_t gettoni = 0;
};

// Pieces of the usual size, with their tokens.
inline constexpr misura_pezzi pezzi_con_gettoni{.gettoni = gettoni_per_pezzo};

// How a split hashes the words it finds: `impronte(parola)` for any word, and
// `impronte.in_testo(parola)`, equal to it, for a word with 16 bytes readable from its first.
template <typename H>
concept impronte_di_parole = requires(const H& impronte, std::string_view parola) {
  { impronte(parola) } -> std::same_as<std::uint64_t>;
  { impronte.in_testo(parola) } -> std::same_as<std::uint64_t>;
};

// The hash that every word table takes: `impronta` with the key `chiave`.
struct impronte_con_chiave {
  const chiave_impronta& chiave;
  std::uint64_t operator()(std::string_view parola) const noexcept {
    return impronta(parola, chiave);
  }
  std::uint64_t in_testo(std::string_view parola) const noexcept {
    return impronta_in_testo(parola, chiave);
  }
};

// The table with which a page's repeats are found as its text is split, kept from page to page
// by one thread: a page then costs no allocation and no clearing, only one probe for each token,
// and that probe also finds the stop words. Each page is a new generation of the slots, and a slot
// of an older one is empty; the stop words are in all of them.
class tabella_distinte {
 public:
  // The distinct tokens of `dividi_parole(testo)` (with `unicode`, of `dividi_parole(testo,
  // true)`), each once, at its first occurrence, in order, each with its hash (`impronta` with
  // `chiave`), given to `d`; with `stop`, of key `chiave`, every token it holds is left out as
  // well. Repeats are dropped as the tokens are found, so that the memory taken grows with the
  // distinct words only. The table keeps the stop words it was given last: a set given to it
  // must stay, unchanged, for as long as it is given (another set is told by its address). The
  // words come in pieces as `misura` says, in page order: each piece holds the distinct words
  // of the tokens after the piece before, so that a word may come again in a later piece. The
  // last piece, maybe empty, is always given. With tokens, a piece's `primo` is the count of
  // the stop words `stop` (0 with none).
  void dividi_a_pezzi(std::string_view testo, const chiave_impronta& chiave,
                      const parole_vuote* stop, bool unicode, misura_pezzi misura,
                      destinazione_pezzi d);

  // The same with the hashes of `impronte`, the stop words' hashes too: with stop words, the
  // hash must be the same for as long as the same set is given. Defined in filtri_interno.h,
  // for the rooms that hash words their own way.
  template <impronte_di_parole H>
  void dividi_a_pezzi(std::string_view testo, const H& impronte, const parole_vuote* stop,
                      bool unicode, misura_pezzi misura, destinazione_pezzi d);

  // Keeps each distinct word of `parole` once, at its first occurrence, the order unchanged,
  // given the hash of each (with any one key). Stop words stay.
  void tieni_distinte(parole_con_impronte& parole);

 private:
  // The generation of the stop words, which no page takes.
  static constexpr std::uint32_t sempre_ = UINT32_MAX;

  // `dividi_a_pezzi` into `d`, split by the rule `R`, each piece given with its tokens when
  // `con_gettoni`.
  template <typename R, bool con_gettoni, typename H>
  void dividi_in(std::string_view testo, const H& impronte, const parole_vuote* stop,
                 misura_pezzi misura, destinazione_pezzi d);

  // Starts a generation of the slots, in which only the stop words stand.
  void nuova_generazione();

  // Makes the table hold the stop words `stop` (none when null) and nothing else; their
  // hashes are for the caller to give.
  void metti_stop(const parole_vuote* stop);

  // Starts a new generation for the words of `testo`, with the stop words `stop`. True when
  // the stop words must be put in again (`metti_stop`): they are others, or the places left
  // by a page of many words are given back.
  bool nuova_pagina(std::string_view testo, const parole_vuote* stop);

  // Makes the table ready for the words of `testo`, once its stop words are in: room for the
  // page, no more than a page of its size wants. Returns how many stop words there are.
  std::size_t prepara(std::string_view testo);

  // Makes `posti` slots (a power of two) with the stop words and the page's words
  // `di_pagina`, the first one at place `primo`.
  void rifai(std::size_t posti, std::span<const parola_con_impronta> di_pagina, std::size_t primo);

  // Each slot is empty (0), or holds a generation (high 32 bits) and the place of its word
  // (low 32 bits); the stop words have the generation `sempre_`.
  std::vector<std::uint64_t> posti_;
  std::uint32_t generazione_ = 0;
  const parole_vuote* stop_ = nullptr;  // the stop words in `viste_`
  std::size_t per_stop_ = 0;            // how many
  std::string testo_stop_;              // the stop words, and room to read 16 bytes from each
  // The places of the words, with their hashes: the stop words first, as views of
  // `testo_stop_`, then, while `dividi` runs, the page's words.
  parole_con_impronte viste_;
  std::vector<std::uint32_t> gettoni_;  // the tokens of a piece, when they go with it
};

}  // namespace cerca

#endif  // CERCA_FILTRI_H_
