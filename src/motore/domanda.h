// A ranked query cut into terms: words, prefixes, phrases, excluded pieces and OR groups, each
// word folded as the pages' words are.
//
// Pure functions and plain containers: the query is given as typed, and its terms are values.

#ifndef CERCA_DOMANDA_H_
#define CERCA_DOMANDA_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pagina.h"
#include "parole_vuote.h"
#include "vocabolario.h"

namespace cerca {

// One term of a query: a word, a prefix, or a phrase of two words or more, which a page must
// hold, or must not hold when `escluso`; positive terms joined by `OR` make a group, which a
// page holds when it holds any of them.
struct termine {
  std::vector<std::string> forme;       // its words' forms, in order; a prefix's folded text
  std::vector<std::uint64_t> impronte;  // their hashes, with the run's key; a prefix's forms'
  std::vector<bool> di_stop;            // which of them are stop words (only in a phrase)
  bool frase = false;
  bool escluso = false;
  // A prefix: `forme` holds its text, folded but not stemmed, and `impronte` the hashes of the
  // forms it expands to (none until `espandi_prefissi`).
  bool prefisso = false;
  // The group it belongs to, from 1, the same for each term of a group; 0 when in none.
  std::uint32_t gruppo = 0;
  // For a word term, the byte ranges [start, end) of its words in the query, in its internal
  // form (`testo_interno`): where a suggestion puts another spelling.
  std::vector<std::pair<std::size_t, std::size_t>> dove;

  friend bool operator==(const termine& a, const termine& b) {
    return a.frase == b.frase && a.escluso == b.escluso && a.prefisso == b.prefisso &&
           a.gruppo == b.gruppo && a.forme == b.forme;
  }
};

// The terms of the query `q`, typed in UTF-8 or Windows-1252. Cut at whitespace: a piece that
// begins with '"' is a phrase up to the next '"' (or the end), any other piece runs to the next
// whitespace or '"'; a '-' before a piece, with something after it, excludes it. Each piece is
// split into words as page text is, and each word folded by `l` as the pages' words are. A phrase
// of two words or more is one term, and so is an excluded piece of two or more; a phrase of
// one word is a word; a piece neither quoted nor excluded that ends in '*', where what stands
// before the '*' is one word of at least two characters, is a prefix, that word folded for case
// and accents as `l` folds but never stemmed; any other piece gives a word term for each of
// its words. Word terms that are stop words are left out, a phrase keeps its stop words. Then
// the piece `OR` (neither quoted nor excluded), between two positive terms that are not such a
// piece either, joins the term before it and the one after it into a group (`a OR b OR c` is
// one); any other `OR` is read as a word. A repeated term counts once, and a group left with one
// term is that term alone.
std::vector<termine> leggi_domanda(std::string_view q, filiera& l, const parole_vuote& stop);

// Each prefix of `termini` given the forms it expands to in `v` (`vocabolario::espandi`).
void espandi_prefissi(std::span<termine> termini, const vocabolario& v);

}  // namespace cerca

#endif  // CERCA_DOMANDA_H_
