// The filters of a page's words: its repeats and its stop words left out, by the table that
// each thread keeps from page to page and that finds both in one probe as the text is split,
// and by the plain stages it stands for.

#ifndef CERCA_FILTRI_H_
#define CERCA_FILTRI_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dividi.h"
#include "dizionario.h"
#include "impronta.h"

namespace cerca {

// The table with which `parole_distinte` finds a page's repeats, kept from page to page by one
// thread: a page then costs no allocation and no clearing, only one probe for each token, and
// that probe also finds the stop words. Each page is a new generation of the slots, and a slot
// of an older one is empty; the stop words are in all of them.
class tavola_distinte {
 public:
  // As `parole_distinte(testo, chiave, impronte)`, into `parole`, whose content it replaces;
  // with `stop`, of key `chiave`, the words it holds are left out as well, as `togli_stop`
  // would leave them. The table keeps the stop words it was given last: a set given to it
  // must stay, unchanged, for as long as it is given (another set is told by its address).
  // With `posti` not null, it also receives each token's place, in order: a stop word's
  // number in `stop` for a stop word, else the stop words' count plus the word's index in
  // `parole`. With `unicode`, the tokens are those of `dividi_parole(testo, true)`.
  void dividi(std::string_view testo, const chiave_impronta& chiave, const dizionario* stop,
              lista_parole& parole, std::vector<std::uint64_t>& impronte,
              std::vector<std::uint32_t>* posti = nullptr, bool unicode = false);

  // Keeps each distinct word of `parole` once, at its first occurrence, as `togli_ripetute`
  // does, given the hash of each (with any one key), `impronte[k]` that of `parole[k]`, and
  // keeps the hashes in step. Stop words stay.
  void tieni_distinte(lista_parole& parole, std::vector<std::uint64_t>& impronte);

 private:
  // The generation of the stop words, which no page takes.
  static constexpr std::uint32_t sempre_ = UINT32_MAX;

  // `dividi`, with each token's place written to `posti` when `con_posti`, split by the rule
  // `R`.
  template <bool con_posti, typename R>
  void dividi_in(std::string_view testo, const chiave_impronta& chiave, const dizionario* stop,
                 lista_parole& parole, std::vector<std::uint64_t>& impronte,
                 std::vector<std::uint32_t>* posti);

  // Makes `posti` slots (a power of two) with the stop words and the page's words whose
  // hashes are `di_pagina`, the first one at place `primo`.
  void rifai(std::size_t posti, std::span<const std::uint64_t> di_pagina, std::size_t primo);

  // Each slot is empty (0), or holds a generation (high 32 bits) and the place of its word
  // (low 32 bits); the stop words have the generation `sempre_`.
  std::vector<std::uint64_t> posti_;
  std::uint32_t generazione_ = 0;
  const dizionario* stop_ = nullptr;  // the stop words in `viste_`
  std::size_t per_stop_ = 0;          // how many
  std::string testo_stop_;            // the stop words, and room to read 16 bytes from each
  // The places of the words: the stop words first, as views of `testo_stop_`, then, while
  // `dividi` runs, the page's words; and their hashes.
  lista_parole viste_;
  std::vector<std::uint64_t> impronte_;
};

}  // namespace cerca

#endif  // CERCA_FILTRI_H_
