// The printers: the words a person reads of an answer: the lines of a one-word answer, and a
// ranked answer as text lines (with colours or without) or as one line of JSON. They take the
// answer's values and know nothing of how they were found.
//
// What the text and HTML printers write of a page or a query (its name, title, excerpt, the
// query) is shown without its control characters, so that a page cannot move a terminal's
// cursor, clear its screen or retitle its window: in a text of valid UTF-8, each C0 control (tab
// and newline too), DEL and each C1 control (U+0080–U+009F) is shown as U+FFFD. A text that is
// not valid UTF-8 stands for Windows-1252: it is written as its bytes when none is a control
// there (C0, DEL and the five bytes Windows-1252 leaves undefined, 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D) and no two of them make a C1 control in UTF-8; else in UTF-8, each byte as its
// Windows-1252 character and each of those controls as U+FFFD. A text with no control character
// is written as it is.

#ifndef CERCA_STAMPA_H_
#define CERCA_STAMPA_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "opzioni.h"
#include "risposta_classificata.h"

namespace cerca {

// `byte`, a page's name, title or text or a query, as the text printers write it: without its
// control characters, as told above.
std::string leggibile(std::string_view byte);

// The answer to the one-word query `q` (as typed) held by the pages `pagine`, ascending, made
// in `s` (which it replaces), so that a buffer kept from one answer to the next is not
// allocated and faulted in again for each: "Nella pagina %s compare la parola \"%s\"\n" for
// each, from the last page of the list to the first, with the page's name (page n is
// `nomi[n - 1]`) and `q`; or, when there is none, "La parola \"%s\" non compare in nessuna
// pagina\n" with `q`; names and `q` without their control characters, as told above.
void testo_parola(std::string& s, std::string_view q, std::span<const std::uint32_t> pagine,
                  std::span<const std::string_view> nomi);

// What a printer needs besides the answer: the page names (page n is `nomi[n - 1]`), what
// each page keeps (for its title), and how many pages were asked for at most (0: all).
struct pagine_nominate {
  std::span<const std::string_view> nomi;
  std::span<const pagina_classificata> pagine;
};

// The ranked answer `a` to the query `q` (as typed) in text lines: "N pagine per \"Q\"" (or
// "1 pagina per", or "Nessuna pagina per"), followed, when only C of them hold every word, by
// " (C con tutte le parole)" (or " (nessuna con tutte le parole)"), then, when the query has
// another spelling, "Forse cercavi: \"SUGGESTION\"", then for each page "R. NAME —
// TITLE" (or "R. NAME") and "   EXCERPT" when it has one; when fewer pages are shown than match,
// "Mostrate K di N pagine (-n 0 le mostra tutte)"; the query, names, titles and excerpts
// without their control characters, as told above. With `colori`, the name is wrapped in
// ESC[35m … ESC[0m, the title in ESC[1m … ESC[0m and each marked word in ESC[1;31m … ESC[0m.
std::string testo_classificato(std::string_view q, const risposta_classificata& a,
                               const pagine_nominate& p, bool colori);

// The ranked answer `a` to the query `q` as one line of JSON, newline included: an object with
// "query", "total", "complete" (how many of the pages hold every word: the first ones),
// "suggestion" (the query spelt otherwise, or null) and "results", each result an object with
// "rank", "page", "title" ("" when none), "score", "excerpt" ("" when none) and "highlights", the
// [start, end) byte offsets of the marked words in the UTF-8 excerpt. The query and the names are
// given in UTF-8, read as Windows-1252 when they are not valid UTF-8. Control characters are
// escaped as the JSON library writes them: C0 as \u00XX (or \t, \n…), DEL and C1 as they are, as
// JSON allows.
std::string json_classificato(std::string_view q, const risposta_classificata& a,
                              const pagine_nominate& p);

// `testo` with & < > " and ' written as character references, safe anywhere in HTML text and
// in a quoted attribute, and without its control characters, as told above: HTML has no
// reference for them.
std::string html_sicuro(std::string_view testo);

// `byte` percent-encoded for a URL: every byte but the unreserved ones (letters, digits,
// - . _ ~) and, unless `barre` is false, '/' becomes %XX.
std::string per_url(std::string_view byte, bool barre = true);

// What the search page shows: the query typed (nullopt: none yet, or an empty or blank one),
// its answer, the place of the first page shown among those that match, how many a screen
// shows, the longest query in bytes (the field's bound), whether the query is longer than
// that (then it has no answer), the options of the run, and each page's link (page n's is
// `collegamenti[n - 1]`), a path under the server's root, percent-encoded ("/sub/a.htm"), or
// empty for a page that is not served.
struct pagina_ricerca {
  std::optional<std::string_view> q;
  const risposta_classificata* risposta = nullptr;
  std::size_t da = 0;
  std::size_t per_schermata = 10;
  std::size_t massima_domanda = 1000;
  bool troppo_lunga = false;
  opzioni scelte;
  std::span<const std::string> collegamenti;
};

// The search page in HTML, Italian and UTF-8, with no script, its icon `percorso_icona`: a
// form with one field `q` (at most `massima_domanda` long) and the options beside it in words
// ("maiuscole e minuscole insieme" with -i or -s, else "maiuscole e minuscole distinte", then
// "accenti ignorati", "radici italiane", "tutto il testo", "parole Unicode" for those of -a,
// -s, -t, -u that are set, joined by ", "). With a query too long, the field keeps it and a
// message says so ("La domanda è troppo lunga: ha N byte, se ne cercano al più M."). With a
// query, its answer as `testo_classificato` gives it: the count line; "Forse cercavi: " and
// the other spelling as the link to its own search, when there is one; "Risultati A–B di N"
// when the screen shows some; the line "Con parte delle parole" before the first page, if
// shown, that holds only part of the words, where the list breaks; each page's title, or its
// name, as its link, or as text for a page without one or beyond `collegamenti`, then its name
// and its excerpt with the marked words in <mark>; links to the screens before and after. A
// page's link lands on its excerpt's words: the page's path, then "#ANCHOR:~:text=WORDS" (or
// "#:~:text=WORDS" when the excerpt has no anchor), ANCHOR and WORDS (`estratto::citazione`,
// without its control characters) percent-encoded as `per_url` encodes them without '/', and
// '-' too; the path alone when there is no excerpt or it marks nothing. Every text of a query,
// a name, a title or an excerpt is escaped.
std::string html_ricerca(const pagina_ricerca& pr, const pagine_nominate& p);

// The path of the search page's icon, a route of the server's: its first name begins with
// '.', which no file the server gives can have.
inline constexpr std::string_view percorso_icona = "/.cerca/icona.svg";

// The search page's icon, a magnifier, in SVG.
std::string_view icona_svg() noexcept;

// The page that says that what was asked is not here, in HTML, with the same head and icon.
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
