// What a page keeps for the ranked answers beside the lists of its forms, and what a run keeps
// of all its pages: the page's forms written into the lists, a stop word's apart, its length,
// and the words that name it.
//
// Pure functions and plain containers: the page is given, already read, as its title and its
// indexed text.

#ifndef CERCA_PAGINA_CLASSIFICATA_H_
#define CERCA_PAGINA_CLASSIFICATA_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pagina.h"
#include "parole_vuote.h"
#include "posizioni.h"

namespace cerca {

// The hash under which the lists keep the form of hash `h` where a stop word stands (or a word
// that folds to nothing): apart from the form's own list, which holds the other words of that
// form. With stems the two meet (`dalla`, a stop word, and `dall` both stem to `dall`): a word
// term reads the form's own list alone, a phrase both. The flip touches bits that
// `chiave_forma` keeps, so that, the key being secret, it makes a collision no likelier.
constexpr std::uint64_t forma_di_stop(std::uint64_t h) noexcept {
  return h ^ 0x9E3779B97F4A7C00;
}

// One page as the ranked answers need it beside the lists of its forms (`posizioni`): where
// those lists are, its length, the title's words its text starts with, the words that name it,
// its title, and what tells a text made again from its file to be the one indexed.
struct pagina_classificata {
  // The part of the store whose lists hold the page's forms, or null for a page added to none.
  const posizioni::parte* parte = nullptr;
  // How many of the words are not stop words.
  std::uint32_t lunghezza = 0;
  // How many words the text starts with that are the title's words: the title's count when the
  // text starts with them, twice that when the words right after them are the title's again,
  // in the same order (a heading that repeats the title), else 0.
  std::uint32_t salta = 0;
  // How many words (tokens) the text has, stop words included.
  std::uint32_t gettoni = 0;
  // The page's number, from 1, which its forms' lists know it by.
  std::uint32_t numero = 0;
  // The words that name the page (`chiavi_del_titolo`): how many distinct keys, 0 when none,
  // and the hash of their set (`impronta_del_nome`), so that a query that names it is told in
  // one compare, and checked exactly only then. Beside the length, which ranking reads too.
  std::uint32_t parole_nome = 0;
  std::uint64_t nome = 0;
  // The text of the page's first <title> element, in UTF-8, or nullopt when it has none or
  // it is empty.
  std::optional<std::string> titolo;
  // The hash and the length of the text, so that a text made again from the page's file can be
  // told to be the one indexed.
  std::uint64_t impronta_testo = 0;
  std::size_t byte_testo = 0;
};

// The keys of the words that name a page whose title is `titolo`, ascending and distinct: its
// words, split as the text is (`-u` included), without the stop words of `stop` and the words
// that fold to nothing, folded by `l` (their hashes, as word terms have them), and without the
// words made only of the digits 0-9 that lead the rest (a section number, `3.7.`).
std::vector<std::uint64_t> chiavi_del_titolo(std::string_view titolo, filiera& l,
                                             const parole_vuote& stop);

// The hash of the set of keys `chiavi`, ascending and distinct, that a page keeps of its name.
std::uint64_t impronta_del_nome(std::span<const std::uint64_t> chiavi) noexcept;

// What the page `numero` (from 1) keeps for the ranked answers, given its title `titolo` (as
// `titolo_pagina` finds it) and its indexed text `testo` (as `testo_pagina` makes it with `l`'s
// options): the forms of its tokens, as `filiera::parole_del_testo` gives them with their
// tokens, in pieces as `misura` says (with `misura.gettoni` from 1), and those of its title,
// split as the text is and folded by `l`, go into the lists of `posti` (which must be past every
// page it added before), compared with `stop` (whose key hashes the forms): where a stop word
// stands, its form goes into a list apart from the one of the other words of that form (with
// stems the two meet), so that only a phrase finds it; the words that name it are those of
// `chiavi_del_titolo`. When an allocation fails, throws std::bad_alloc, as
// `posizioni::scrittura` does.
pagina_classificata classifica_pagina(std::optional<std::string> titolo, std::string_view testo,
                                      filiera& l, const parole_vuote& stop,
                                      posizioni::scrittura& posti, std::uint32_t numero,
                                      misura_pezzi misura = pezzi_con_gettoni);

// What a run keeps for the ranked answers beside the index: the lists of the pages' forms, each
// page as `classifica_pagina` makes it, page n being `pagine[n - 1]`, and the stop words the
// queries are compared with (empty when there was no page to index).
struct per_classifica {
  posizioni posti;
  std::vector<pagina_classificata> pagine;
  std::optional<parole_vuote> stop;
  // The sum of the pages' lengths (`parole_di`), once they are all in.
  std::uint64_t parole = 0;
};

// The sum of the lengths of `pagine`, which a `raccolta` of them holds.
std::uint64_t parole_di(std::span<const pagina_classificata> pagine) noexcept;

}  // namespace cerca

#endif  // CERCA_PAGINA_CLASSIFICATA_H_
