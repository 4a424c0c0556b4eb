// The printers: the words a person reads of an answer: the lines of a one-word answer, and a
// ranked answer as text lines (with colours or without) or as one line of JSON. They take the
// answer's values and know nothing of how they were found.

#ifndef CERCA_STAMPA_H_
#define CERCA_STAMPA_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "classifica.h"

namespace cerca {

// The answer to the one-word query `q` (as typed) held by the pages `pagine`, ascending:
// "Nella pagina %s compare la parola \"%s\"\n" for each, from the last page of the list to the
// first, with the page's name (page n is `nomi[n - 1]`) and `q`; or, when there is none, "La
// parola \"%s\" non compare in nessuna pagina\n" with `q`.
std::string testo_parola(std::string_view q, std::span<const std::uint32_t> pagine,
                         std::span<const std::string_view> nomi);

// The same answer, made in `s` (which it replaces), so that a buffer kept from one answer to
// the next is not allocated and faulted in again for each.
void testo_parola(std::string& s, std::string_view q, std::span<const std::uint32_t> pagine,
                  std::span<const std::string_view> nomi);

// What a printer needs besides the answer: the page names (page n is `nomi[n - 1]`), what
// each page keeps (for its title), and how many pages were asked for at most (0: all).
struct pagine_nominate {
  std::span<const std::string_view> nomi;
  std::span<const pagina_classificata> pagine;
};

// The ranked answer `a` to the query `q` (as typed) in text lines: "N pagine per \"Q\"" (or
// "1 pagina per", or "Nessuna pagina per"), then for each page "R. NAME — TITLE" (or
// "R. NAME") and "   EXCERPT" when it has one; when fewer pages are shown than match,
// "Mostrate K di N pagine (-n 0 le mostra tutte)". With `colori`, the name is wrapped in
// ESC[35m … ESC[0m, the title in ESC[1m … ESC[0m and each marked word in ESC[1;31m … ESC[0m.
std::string testo_classificato(std::string_view q, const risposta_classificata& a,
                               const pagine_nominate& p, bool colori);

// The ranked answer `a` to the query `q` as one line of JSON, newline included: an object with
// "query", "total" and "results", each result an object with "rank", "page", "title" ("" when
// none), "score", "excerpt" ("" when none) and "highlights", the [start, end) byte offsets of
// the marked words in the UTF-8 excerpt. The query and the names are given in UTF-8, read as
// Windows-1252 when they are not valid UTF-8.
std::string json_classificato(std::string_view q, const risposta_classificata& a,
                              const pagine_nominate& p);

// `testo` with & < > " and ' written as character references, safe anywhere in HTML text and
// in a quoted attribute.
std::string html_sicuro(std::string_view testo);

// `byte` percent-encoded for a URL: every byte but the unreserved ones (letters, digits,
// - . _ ~) and, unless `barre` is false, '/' becomes %XX.
std::string per_url(std::string_view byte, bool barre = true);

// What the search page shows: the query typed (nullopt: none yet), its answer, the place of
// the first page shown among those that match, how many a screen shows, the options of the
// run, as their letters ("-t -i"), and each page's link (page n's is `collegamenti[n - 1]`), a
// path under the server's root, percent-encoded ("/sub/a.htm"), or empty for a page that is
// not served.
struct pagina_ricerca {
  std::optional<std::string_view> q;
  const risposta_classificata* risposta = nullptr;
  std::size_t da = 0;
  std::size_t per_schermata = 10;
  std::string_view opzioni;
  std::span<const std::string> collegamenti;
};

// The search page in HTML, Italian and UTF-8, with no script: a form with one field `q`, the
// options beside it, and with a query its answer as `testo_classificato` gives it (the count
// line; each page's title, or its name, as its link, or as text for a page without one or
// beyond `collegamenti`, then its name and its excerpt with the marked words in <mark>), with
// links to the screens before and after. Every text of a query, a
// name, a title or an excerpt is escaped.
std::string html_ricerca(const pagina_ricerca& pr, const pagine_nominate& p);

// The page that says that what was asked is not here, in HTML.
std::string html_non_trovato();

// One page of an export as one line of JSON, without its "\n", into `riga`, whose content it
// replaces: an object with "id" (`numero`), "page" (`nome` in UTF-8, read as Windows-1252 when
// it is not valid UTF-8), "title" (`titolo`, "" when there is none), "text" (`testo` with each
// run of whitespace made one space and none at either end) and "words" (`parole`, an array in
// their order), in that order, with no space between the parts.
void json_esportata(std::string& riga, std::uint32_t numero, std::string_view nome,
                    const std::optional<std::string>& titolo, std::string_view testo,
                    std::span<const std::string_view> parole);

}  // namespace cerca

#endif  // CERCA_STAMPA_H_
