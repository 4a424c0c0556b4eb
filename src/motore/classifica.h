// The pages that match a ranked query: those that hold its terms and none it excludes, in the
// order of how many terms they hold and of their BM25 score, with the bonus of a page the
// query names.
//
// Pure functions and plain containers: the pages are given, as the lists of their forms and
// what each keeps, and the answer is a value.

#ifndef CERCA_CLASSIFICA_H_
#define CERCA_CLASSIFICA_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "domanda.h"
#include "pagina.h"
#include "pagina_classificata.h"
#include "parole_vuote.h"
#include "posizioni.h"

namespace cerca {

// The pages a ranked answer stands on: the lists of their forms, and what each page keeps, page
// n being `pagine[n - 1]`.
struct raccolta {
  const posizioni& posti;
  std::span<const pagina_classificata> pagine;
  // The sum of the pages' lengths, for their mean.
  std::uint64_t parole = 0;
};

// A page that matches a query, its score, and how many of the query's positive terms it holds.
struct risultato {
  std::uint32_t pagina;  // from 1
  std::uint32_t termini;
  double punteggio;
};

// The answer to a query: how many pages match, how many of them hold every positive term (the
// first ones), the first of them in order, and how many pages hold each term, in the order of
// the terms.
struct classificati {
  std::size_t totale = 0;
  std::size_t complete = 0;
  std::vector<risultato> risultati;
  std::vector<std::size_t> per_termine;
};

// The pages that hold at least one positive term of `termini` and no excluded one, ordered by
// how many of the positive terms they hold, most first (a group counting as one term, held
// when any of its terms is), then by their score, highest first, then in list order; the first
// `quanti` of them, or all when `quanti` is 0. The score is the sum over the terms a page holds
// of their BM25 (k1 = 1.2, b = 0.75; a term counted in the text plus twice in the title; the
// length of a page its words that are not stop words; each term's idf from the pages that hold
// it), plus, on a page that the query names, the sum of every positive term's idf: when every
// positive term is a word term outside any group and the set of their keys is the page's
// `chiavi_del_titolo` (with `l` and `stop`, as the pages were folded), which is never empty.
// Each positive term counts once. A word term is held, and counted, only where it stands as a
// word that is not a stop word (with stems, `dall` is not held by `dalla`, a stop word of that
// stem); a prefix, likewise, where any of its forms stands, its count the sum of theirs; a
// phrase wherever its words stand, stop words included. A query with no positive term matches
// no page.
classificati classifica(std::span<const termine> termini, const raccolta& r, filiera& l,
                        const parole_vuote& stop, std::size_t quanti);

}  // namespace cerca

#endif  // CERCA_CLASSIFICA_H_
