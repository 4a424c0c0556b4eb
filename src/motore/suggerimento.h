// The query spelt otherwise ("Forse cercavi"): each word that no page holds replaced by the
// nearest form of the pages' vocabulary, when every page so found holds the query so spelt.
//
// Pure functions: the query, its terms and the vocabulary are given, and the spelling is a
// value.

#ifndef CERCA_SUGGERIMENTO_H_
#define CERCA_SUGGERIMENTO_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "classifica.h"
#include "domanda.h"
#include "pagina.h"
#include "parole_vuote.h"
#include "vocabolario.h"

namespace cerca {

// True when `t` is a positive word term outside a phrase that no page holds, `pagine` being
// how many do: a term whose spelling is looked for.
bool da_correggere(const termine& t, std::size_t pagine) noexcept;

// How many words of a query a spelling is looked for, at most.
inline constexpr std::size_t massime_correzioni = 8;

// The query `q` spelt otherwise, given its terms `termini` (`leggi_domanda`, prefixes
// expanded) and how many pages hold each (`classificati::per_termine`): each positive word
// term outside a phrase that no page holds (the first `massime_correzioni` of them) has the
// characters of its words in the query (in its internal form) replaced by the form of `v`
// nearest to its own (`vocabolario::vicina`, at most 1 away for a form of up to 4 characters,
// else 2); nullopt when there is no such term, when one has no form so near, or when no page
// holds every term of the query so spelt.
std::optional<std::string> suggerisci(std::string_view q, std::span<const termine> termini,
                                      std::span<const std::size_t> per_termine,
                                      const vocabolario& v, const raccolta& r, filiera& l,
                                      const parole_vuote& stop);

}  // namespace cerca

#endif  // CERCA_SUGGERIMENTO_H_
