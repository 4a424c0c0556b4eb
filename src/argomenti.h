// The command line: the options of a run and the words it answers at once.

#ifndef CERCA_ARGOMENTI_H_
#define CERCA_ARGOMENTI_H_

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pagina.h"

namespace cerca {

// What the command line asks of a run.
struct richiesta {
  // How pages are read and words compare: -t, --all-text; -i, --ignore-case;
  // -a, --ignore-accents; -s, --stem.
  opzioni scelte;
  // The words to answer at once, in the order given, each as its bytes stand; empty: the
  // dialogue.
  std::vector<std::string> parole;
};

// Reads the command-line arguments, the program's name left out. An argument is an option when
// it starts with '-' and is not "-" itself, until one is "--": every argument after it is a
// word, and so is every other argument, wherever it stands. Short options may be bundled
// ("-ia"). The options are -t/--all-text, -i/--ignore-case, -a/--ignore-accents, -s/--stem,
// -h/--help and --version. Returns the request, or the run's exit status when it ends here:
// for an unknown option, 2 after one line on `err` naming it, with a hint to "--help"; else,
// when "-h", "--help" or "--version" stands among the options, the first of them is acted on:
// the usage text, or "cerca X.Y.Z" as a line, is printed on `out` and the status is 0 (1,
// after a line on `err` with the reason, when `out` cannot be written). Touches no file.
std::variant<richiesta, int> argomenti(std::span<const std::string_view> parametri,
                                       std::ostream& out, std::ostream& err);

}  // namespace cerca

#endif  // CERCA_ARGOMENTI_H_
