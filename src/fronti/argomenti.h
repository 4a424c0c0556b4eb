// The command line: the options of a run and the words it answers at once.

#ifndef CERCA_ARGOMENTI_H_
#define CERCA_ARGOMENTI_H_

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "opzioni.h"

namespace cerca {

// When ranked answers are coloured: never, always, or when standard output is a terminal and
// NO_COLOR is unset or empty.
enum class quando_colori { mai, sempre, automatico };

// Where --serve listens: a numeric address or host name, and a port (0: any free one).
struct indirizzo {
  std::string host = "127.0.0.1";
  std::uint16_t porta = 8080;
};

// What the command line asks of a run.
struct richiesta {
  // Which pages, how they are read and words compare: -R, --recursive; -t, --all-text;
  // -i, --ignore-case; -a, --ignore-accents; -s, --stem; and -r, --rank (set by --json too):
  // ranked answers.
  opzioni scelte;
  // The words to answer at once, in the order given, each as its bytes stand (with -r, each
  // a whole query); empty: the dialogue, or with --json the queries of standard input.
  std::vector<std::string> parole;
  // --json: each answer one line of JSON.
  bool json = false;
  // -n, --max: how many pages a ranked answer shows at most; 0: all.
  std::size_t massimo = 10;
  // --color[=WHEN].
  quando_colori colori = quando_colori::automatico;
  // -C, --directory: the folder to work in, or nullopt for the current one.
  std::optional<std::string> cartella;
  // --serve[=[HOST:]PORT]: the search page in the browser, served from this address.
  std::optional<indirizzo> servi;
  // --quiet: the server logs no request.
  bool silenzioso = false;
  // --export: each page indexed written as one line of JSON, and no query answered.
  bool esporta = false;
};

// How an option takes its value: none; always, from the rest of its bundle or the next argument
// (a long one also after '='); or optionally, and only after '='.
enum class modo_valore { nessuno, richiesto, facoltativo };

// What an option does.
enum class effetto {
  ricorsiva,
  tutto_testo,
  maiuscole,
  maiuscole_esatte,
  accenti,
  radici,
  unicode,
  classifica,
  json,
  massimo,
  colori,
  cartella,
  servi,
  silenzioso,
  esporta,
  aiuto,
  versione,
  solo_parole,
};

// One option of the command line, as the parser reads it and the usage text, the manual pages
// and the shell completion show it.
struct opzione_riga {
  char breve;                    // the letter after '-', or 0 when there is none
  std::string_view lunga;        // the name after "--"; empty only for "--" itself
  modo_valore prende;            // how it takes its value
  std::string_view nome_valore;  // the value's name in the usage text ("N", "[HOST:]PORTA")
  effetto fa;
  // Its lines in the usage text after the names, joined by '\n'.
  std::string_view aiuto;
};

// Every option, in the order the usage text lists them. "--" is the last one.
std::span<const opzione_riga> opzioni_riga();

// The usage text that --help prints.
std::string testo_uso();

// Reads the command-line arguments, the program's name left out. An argument is an option when
// it starts with '-' and is not "-" itself, until one is "--": every argument after it is a
// word, and so is every other argument, wherever it stands. Short options may be bundled
// ("-ia"); one that takes a value (-n, -C) takes the rest of its bundle or the next argument
// ("-rn5", "-n 5", "-Csito"), a long one the text after '=' or the next argument (--color and
// --serve take only "=VALUE"). The options are those of `opzioni_riga()`: --color takes
// never, always or auto, --serve [HOST:]PORT (HOST a name, an IPv4 address or an IPv6 one in
// brackets); --serve with
// words or with --json, and --export with words, -r, --json or --serve, are usage errors (2,
// after one line on `err` naming the clash, with a hint to "--help"). Returns the request, or
// the run's exit status when it ends here: for an unknown option, a value of -n that is not a
// whole number, a missing value or an unknown --color value, 2 after one line on `err` naming
// it, with a hint to "--help"; else, when "-h", "--help" or "--version" stands among the
// options, the first of them is acted on: the usage text, or "cerca X.Y.Z" as a line, is
// printed on `out` and the status is 0 (1, after a line on `err` with the reason, when `out`
// cannot be written). Touches no file.
std::variant<richiesta, int> argomenti(std::span<const std::string_view> parametri,
                                       std::ostream& out, std::ostream& err);

}  // namespace cerca

#endif  // CERCA_ARGOMENTI_H_
