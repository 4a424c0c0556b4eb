// The stop words: the words of the stop-word file, as they are or folded as the pages' words
// are, found by the hash each page word already has.

#ifndef CERCA_PAROLE_VUOTE_H_
#define CERCA_PAROLE_VUOTE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "impronta.h"
#include "tabella.h"

namespace cerca {

class piegatore;

// The stop words: the whitespace-separated words of the stop-word file, read as
// `testo_interno` reads a page (a byte-order mark at its start is skipped), matched character
// for character, or folded. The words of pages are hashed with its key, so that the stop words
// are looked up by the hash each page word already has.
class parole_vuote {
 public:
  // The stop words of the file content `byte`, hashed with `chiave`.
  parole_vuote(std::string_view byte, const chiave_impronta& chiave);
  // The same, each stop word folded by `piega` without its stem (`piega_senza_radice`), as the
  // words of the pages are before they are compared with it. When `piega` has `unicode`, the
  // stop words are the tokens of the file as `dividi_parole(…, true)` splits a page.
  parole_vuote(std::string_view byte, const chiave_impronta& chiave, piegatore& piega);
  parole_vuote(const parole_vuote&) = delete;
  parole_vuote& operator=(const parole_vuote&) = delete;

  // The key of the hashes that `contiene` takes.
  const chiave_impronta& chiave() const noexcept { return chiave_; }

  // True when `parola`, whose hash (`impronta` with `chiave()`) is `h`, is a stop word.
  bool contiene(std::string_view parola, std::uint64_t h) const {
    return parole_.trova(parola, h).has_value();
  }

  // How many distinct stop words there are, and stop word `n` (from 0).
  std::size_t size() const noexcept { return parole_.size(); }
  std::string_view operator[](std::uint32_t n) const { return parole_[n]; }

 private:
  chiave_impronta chiave_;
  std::string testo_;                // the file's text in UTF-8, which `parole_` views
  std::deque<std::string> piegate_;  // the stop words that folding changed, which it views too
  insieme_parole parole_;
};

}  // namespace cerca

#endif  // CERCA_PAROLE_VUOTE_H_
