// The filters of a page's words: its repeats and its stop words left out, by the table that
// each thread keeps from page to page and that finds both in one probe as the text is split,
// and where the words then go, the whole page at once or a piece at a time.

#ifndef CERCA_FILTRI_H_
#define CERCA_FILTRI_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dividi.h"
#include "impronta.h"
#include "parole_vuote.h"

namespace cerca {

// Where a page's words go, a piece at a time: the words of a piece are distinct, but a word may
// come again in a later piece of the same page. The views given are valid during the call only.
class destinazione_parole {
 public:
  // Takes the words `parole` of a piece, with their hashes.
  virtual void ricevi(std::span<const parola_con_impronta> parole) = 0;

 protected:
  ~destinazione_parole() = default;
};

// Where a page's words go with its tokens, a piece at a time: the words of a piece are
// distinct, but a word may come again in a later piece of the same page. The views given are
// valid during the call only.
class destinazione_gettoni {
 public:
  // Takes the words `parole` of a piece, with their hashes, and the piece's tokens in order
  // `posti`: for each, a stop word's number among the stop words, else the stop words' count
  // plus its word's index in `parole`.
  virtual void ricevi(std::span<const parola_con_impronta> parole,
                      std::span<const std::uint32_t> posti) = 0;

 protected:
  ~destinazione_gettoni() = default;
};

// How many distinct words a piece of a page holds at most, when the page is given to the index
// in pieces: enough that nearly every page is one piece, few enough that the tables of a piece
// fit in the nearest caches and a page of millions of distinct words takes no table of them all.
inline constexpr std::size_t parole_per_pezzo = std::size_t{1} << 12;

// How many tokens a piece holds at most, when its tokens go with it: a page of one word
// repeated millions of times then takes no list of all its tokens either.
inline constexpr std::size_t gettoni_per_pezzo = std::size_t{1} << 16;

// The table with which a page's repeats are found as its text is split, kept from page to page
// by one thread: a page then costs no allocation and no clearing, only one probe for each token,
// and that probe also finds the stop words. Each page is a new generation of the slots, and a slot
// of an older one is empty; the stop words are in all of them.
class tavola_distinte {
 public:
  // The distinct tokens of `dividi_parole(testo)`, each once, at its first occurrence, in
  // order, each with its hash (`impronta` with `chiave`), given to `d`; with `stop`, of key
  // `chiave`, every token it holds is left out as well. Repeats are dropped as the tokens are
  // found, so that the memory taken grows with the distinct words only. The table keeps the
  // stop words it was given last: a set given to it must stay, unchanged, for as long as it is
  // given (another set is told by its address). With `unicode`, the tokens are those of
  // `dividi_parole(testo, true)`. The words come a piece of at most `per_pezzo` (from 1)
  // distinct words at a time, in page order: each piece holds the distinct words of the tokens
  // after the piece before, so that a word may come again in a later piece. The last piece,
  // maybe empty, is always given.
  void dividi_a_pezzi(std::string_view testo, const chiave_impronta& chiave,
                      const parole_vuote* stop, destinazione_parole& d, bool unicode = false,
                      std::size_t per_pezzo = parole_per_pezzo);

  // As that `dividi_a_pezzi`, each piece given with its tokens, and of at most `gettoni`
  // (from 1) tokens as well.
  void dividi_a_pezzi(std::string_view testo, const chiave_impronta& chiave,
                      const parole_vuote* stop, destinazione_gettoni& d, bool unicode = false,
                      std::size_t per_pezzo = parole_per_pezzo,
                      std::size_t gettoni = gettoni_per_pezzo);

  // Keeps each distinct word of `parole` once, at its first occurrence, the order unchanged,
  // given the hash of each (with any one key). Stop words stay.
  void tieni_distinte(parole_con_impronte& parole);

 private:
  // The generation of the stop words, which no page takes.
  static constexpr std::uint32_t sempre_ = UINT32_MAX;

  // `dividi_a_pezzi` into `d`, split by the rule `R`; a `destinazione_gettoni` is given each
  // piece's tokens, of at most `gettoni`.
  template <typename R, typename D>
  void dividi_in(std::string_view testo, const chiave_impronta& chiave, const parole_vuote* stop,
                 D& d, std::size_t per_pezzo, std::size_t gettoni);

  // Starts a generation of the slots, in which only the stop words stand.
  void nuova_generazione();

  // Makes the table hold the stop words `stop` (none when null) and nothing else.
  void metti_stop(const parole_vuote* stop);

  // Makes the table ready for the words of `testo`, with the stop words `stop`: a new
  // generation, the stop words again when they are others, and room for the page, no more
  // than a page of its size wants. Returns how many stop words there are.
  std::size_t prepara(std::string_view testo, const parole_vuote* stop);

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
  // `testo_stop_`, then, while a page is split, its words.
  parole_con_impronte viste_;
  std::vector<std::uint32_t> gettoni_;  // the tokens of a piece, when they go with it
};

}  // namespace cerca

#endif  // CERCA_FILTRI_H_
