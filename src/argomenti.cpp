// The command line: help, version, and the refusal of anything else.

#include "argomenti.h"

#include <cerrno>
#include <ostream>
#include <string>

#include "console.h"

#ifndef CERCA_VERSIONE
#error "the build passes the program's version as CERCA_VERSIONE"
#endif

namespace cerca {

namespace {

constexpr std::string_view uso =
    "Uso: cerca [-h | --help | --version]\n"
    "\n"
    "cerca indicizza le pagine web elencate nel file elenco.txt della cartella corrente,\n"
    "poi chiede una parola alla volta e risponde con le pagine in cui compare.\n"
    "Le parole si confrontano esattamente, maiuscole e minuscole comprese.\n"
    "\n"
    "File, nella cartella corrente:\n"
    "  elenco.txt      i nomi delle pagine da indicizzare, separati da spazi o a capo\n"
    "  dizionario.txt  le parole da non indicizzare (articoli, preposizioni...)\n"
    "  sito.txt        file di lavoro, scritto durante l'indicizzazione e poi cancellato\n"
    "\n"
    "Le pagine, il dizionario e le parole cercate possono essere in UTF-8 o in\n"
    "Windows-1252.\n"
    "\n"
    "Esempio, in una cartella di pagine .htm:\n"
    "  ls *.htm > elenco.txt\n"
    "  cerca\n"
    "\n"
    "Opzioni:\n"
    "  -h, --help  mostra questo aiuto ed esce\n"
    "  --version   mostra la versione ed esce\n"
    "\n"
    "Altre informazioni: man cerca\n";

constexpr std::string_view versione = "cerca " CERCA_VERSIONE "\n";

// Writes `testo` to `out` and flushes it: 0 when that worked, otherwise 1 after a line on `err`
// with the reason.
int stampa(std::string_view testo, std::ostream& out, std::ostream& err) {
  errno = 0;
  out << testo << std::flush;
  if (out) {
    return 0;
  }
  err << guasto_uscita(errno) << std::flush;
  return 1;
}

}  // namespace

std::optional<int> argomenti(std::span<const std::string_view> parametri, std::ostream& out,
                             std::ostream& err) {
  for (const std::string_view a : parametri) {
    if (a == "-h" || a == "--help" || a == "--version") {
      continue;
    }
    if (a.size() > 1 && a.front() == '-') {
      err << "cerca: opzione sconosciuta '" << a << "'; per l'aiuto: cerca --help\n";
    } else {
      err << "cerca: argomento inatteso '" << a
          << "' (le pagine vanno elencate in elenco.txt); per l'aiuto: cerca --help\n";
    }
    err << std::flush;
    return 2;
  }
  if (parametri.empty()) {
    return std::nullopt;
  }
  return stampa(parametri.front() == "--version" ? versione : uso, out, err);
}

}  // namespace cerca
