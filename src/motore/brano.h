// The excerpt of a page for a ranked query: a window of at most 20 words of its text made
// again, where the query's terms stand in it, and where a link to the page lands on them.
//
// Pure functions and plain containers: the page's text is given, already read again, and the
// excerpt is a value, which the printers turn into words for a person.

#ifndef CERCA_BRANO_H_
#define CERCA_BRANO_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domanda.h"
#include "impronta.h"
#include "pagina_classificata.h"

namespace cerca {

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

}  // namespace cerca

#endif  // CERCA_BRANO_H_
