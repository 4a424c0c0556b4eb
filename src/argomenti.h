// The command line: the options the program takes before a run.

#ifndef CERCA_ARGOMENTI_H_
#define CERCA_ARGOMENTI_H_

#include <iosfwd>
#include <optional>
#include <span>
#include <string_view>

namespace cerca {

// Handles the command-line arguments, the program's name left out. With none returns nullopt,
// and the run goes on. When every argument is "-h", "--help" or "--version", acts on the first:
// prints the usage text, or "cerca X.Y.Z" as a line, on `out` and returns 0 (1, after a line on
// `err` with the reason, when `out` cannot be written). Otherwise prints one line on `err`
// naming the first other argument, with a hint to "--help", and returns 2, touching no file.
std::optional<int> argomenti(std::span<const std::string_view> parametri, std::ostream& out,
                             std::ostream& err);

}  // namespace cerca

#endif  // CERCA_ARGOMENTI_H_
