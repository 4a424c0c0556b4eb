// Ranked answers: what a page keeps for them, the query cut into terms, the pages that match
// it ordered by BM25, and the excerpt that shows where its words stand.
//
// Pure functions and plain containers: the pages are given, already read, and the answers are
// values (pages, scores, excerpt texts and the byte ranges of their marked words), which the
// printers turn into words for a person.

#ifndef CERCA_CLASSIFICA_H_
#define CERCA_CLASSIFICA_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dividi.h"
#include "impronta.h"
#include "pagina.h"
#include "parole_vuote.h"
#include "posizioni.h"
#include "vocabolario.h"

namespace cerca {

/*** What a page keeps ***/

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

/*** The query ***/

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

/*** Ranking ***/

// The pages a ranked answer stands on: the lists of their forms, and what each page keeps, page
// n being `pagine[n - 1]`.
struct raccolta {
  const posizioni& posti;
  std::span<const pagina_classificata> pagine;
  // The sum of the pages' lengths, for their mean.
  std::uint64_t parole = 0;
};

// The sum of the lengths of `pagine`, which a `raccolta` of them holds.
std::uint64_t parole_di(std::span<const pagina_classificata> pagine) noexcept;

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

/*** Excerpts ***/

// A window of a page's text, the byte ranges [start, end) of its marked words in it, and
// where a link to the page lands on them.
struct estratto {
  std::string testo;
  std::vector<std::pair<std::size_t, std::size_t>> segnate;
  // The value of the page's last anchor (`testo_con_ancore`) placed at or before the first
  // marked word, or nullopt when none is or nothing is marked.
  std::optional<std::string> ancora;
  // The range of `testo` from the first marked word through the last marked word among the 8
  // words that follow it: the words a link quotes. Empty when nothing is marked.
  std::pair<std::size_t, std::size_t> citazione{0, 0};
};

// How many words an excerpt shows at most.
inline constexpr std::size_t parole_estratto = 20;

// The excerpt of page `p` for `termini`, cut from `testo`, the page's text made again, or
// nullopt when it has none: when `testo` is not the text indexed (the file changed since), or
// when nothing follows the title's words that the text starts with (and their repeat, as
// `p.salta` counts them). Where the terms stand comes from the lists of the page's forms
// (`p.parte`). The window of at most 20 words starts, past those words (`p.salta`), 4 words
// before a marked word (a word of a word term that is not a stop word, any word a prefix
// holds, or a word of a phrase occurrence that lies wholly in the window); the start that
// holds the most distinct terms wins, the earliest of those. Each run of whitespace in it
// (`lunghezza_spazio`, the no-break space among it, whatever `unicode` says) is made one
// space; "… " and " …" stand where words come before or after it. The text is split as
// `unicode` says (`dividi_parole`), as the page was. Its anchor is the last of `ancore` (the
// page's, ascending, as `testo_e_ancore` places them in `testo`) placed at or before the first
// marked word's first byte.
std::optional<estratto> estrai(std::span<const termine> termini, const pagina_classificata& p,
                               std::string_view testo, const chiave_impronta& chiave,
                               bool unicode = false,
                               std::span<const std::pair<std::size_t, std::string>> ancore = {});

/*** The whole answer ***/

// A page of a ranked answer: its number (from 1), its score and its excerpt.
struct voce_classificata {
  std::uint32_t pagina;
  double punteggio;
  std::optional<estratto> brano;
};

// A ranked answer: how many pages match, how many of them hold every positive term (the first
// ones), those shown, in order, and the query spelt otherwise, when a word of it is on no page
// and another spelling is (`suggerimento`).
struct risposta_classificata {
  std::size_t totale = 0;
  std::size_t complete = 0;
  std::vector<voce_classificata> voci;
  std::optional<std::string> suggerimento;
};

// The text of page n (from 1) made again from its file, as `testo_pagina` makes it, with its
// anchors (`testo_e_ancore`), or nullopt when it cannot be read again.
using rilettura = std::function<std::optional<testo_con_ancore>(std::uint32_t)>;

// The vocabulary of the pages, made when first asked for; empty when there is none.
using a_vocabolario = std::function<const vocabolario&()>;

// The vocabulary of the pages of `posti`: the words its writers recorded, each folded by `l`
// (compared with `stop`) as the pages were, without the stop words. Throws std::bad_alloc.
vocabolario vocabolario_di(const posizioni& posti, filiera& l, const parole_vuote& stop);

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

// The ranked answer to the query `q`: its terms (`leggi_domanda`, with `l` and `stop`, its
// prefixes expanded in the vocabulary `voc` gives, and to nothing without one), how many pages
// match and how many of them hold every positive term, the `quanti` pages of `classifica` (all
// when 0) that follow the first `da`, the excerpt of each, with its anchor, from the text that
// `rileggi` gives of it, and with `voc` the query spelt otherwise (`suggerisci`). The
// vocabulary is asked for only when the query has a prefix or a word that no page holds.
risposta_classificata rispondi(std::string_view q, const raccolta& r, filiera& l,
                               const parole_vuote& stop, std::size_t quanti,
                               const rilettura& rileggi, std::size_t da = 0,
                               const a_vocabolario& voc = {});

}  // namespace cerca

#endif  // CERCA_CLASSIFICA_H_
