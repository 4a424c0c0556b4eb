// The command line: the options, the words, help and version, and the refusal of an unknown
// option.

#include "argomenti.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <ostream>
#include <string>

#include "console.h"

#ifndef CERCA_VERSIONE
#error "the build passes the program's version as CERCA_VERSIONE"
#endif

namespace cerca {

namespace {

constexpr std::string_view uso =
    "Uso: cerca [OPZIONE]... [PAROLA]...\n"
    "\n"
    "cerca indicizza le pagine web elencate nel file elenco.txt della cartella corrente.\n"
    "Senza PAROLE chiede poi una parola alla volta e risponde con le pagine in cui\n"
    "compare; con una o più PAROLE risponde subito a ciascuna, nell'ordine, ed esce.\n"
    "Senza opzioni le parole si confrontano esattamente, maiuscole e minuscole comprese.\n"
    "\n"
    "File, nella cartella corrente:\n"
    "  elenco.txt      i nomi delle pagine da indicizzare, separati da spazi o a capo\n"
    "  dizionario.txt  le parole da non indicizzare (articoli, preposizioni...)\n"
    "  sito.txt        file di lavoro, scritto durante l'indicizzazione e poi cancellato\n"
    "\n"
    "Le pagine, il dizionario e le parole cercate possono essere in UTF-8 o in\n"
    "Windows-1252.\n"
    "\n"
    "Opzioni, prima, dopo o tra le parole:\n"
    "  -t, --all-text        tutto il testo visibile, non solo titolo e paragrafi\n"
    "  -i, --ignore-case     ignora maiuscole e minuscole (Anguille trova anguille)\n"
    "  -a, --ignore-accents  ignora gli accenti (perche trova perché)\n"
    "  -s, --stem            radici italiane (pescatori trova pescatore); comprende -i\n"
    "  -h, --help            mostra questo aiuto ed esce\n"
    "  --version             mostra la versione ed esce\n"
    "  --                    ciò che segue è una parola, anche se comincia con -\n"
    "Le opzioni brevi si possono unire: -ia vale -i -a.\n"
    "\n"
    "Stato d'uscita: con PAROLE 0 se almeno una pagina è stata nominata, 1 se\n"
    "nessuna, 2 per un errore, il cui messaggio va sullo standard error; nel\n"
    "dialogo 0 alla fine normale, 1 dopo un arresto per errore. Un'opzione\n"
    "sconosciuta dà 2.\n"
    "\n"
    "Esempi, in una cartella di pagine .htm:\n"
    "  ls *.htm > elenco.txt\n"
    "  cerca\n"
    "  cerca anguille lago\n"
    "  cerca -i lago >/dev/null && echo trovata\n"
    "  cerca -t -ias Perche\n"
    "\n"
    "Altre informazioni: man cerca\n";

constexpr std::string_view versione = "cerca " CERCA_VERSIONE "\n";

// An option that sets a flag of the request's options.
struct opzione {
  char breve;               // the letter after '-'
  std::string_view lunga;   // the name after "--"
  void (*metti)(opzioni&);  // sets its flag
};

constexpr std::array<opzione, 4> tutte = {{
    {.breve = 't', .lunga = "all-text", .metti = [](opzioni& o) { o.tutto_testo = true; }},
    {.breve = 'i', .lunga = "ignore-case", .metti = [](opzioni& o) { o.parole.maiuscole = true; }},
    {.breve = 'a', .lunga = "ignore-accents", .metti = [](opzioni& o) { o.parole.accenti = true; }},
    {.breve = 's', .lunga = "stem", .metti = [](opzioni& o) { o.parole.radici = true; }},
}};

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

// Prints the refusal of the unknown option `nome`, found in the argument `argomento`, and
// returns the status of a usage error.
int sconosciuta(std::string_view nome, std::string_view argomento, std::ostream& err) {
  err << "cerca: opzione sconosciuta '" << nome << "'";
  if (argomento != nome) {
    err << " in '" << argomento << "'";
  }
  err << "; per l'aiuto: cerca --help\n" << std::flush;
  return 2;
}

}  // namespace

std::variant<richiesta, int> argomenti(std::span<const std::string_view> parametri,
                                       std::ostream& out, std::ostream& err) {
  richiesta r;
  // The first of help and version, acted on once every argument has been read.
  std::optional<std::string_view> subito;
  bool solo_parole = false;
  for (const std::string_view a : parametri) {
    if (solo_parole || a.size() < 2 || a.front() != '-') {
      r.parole.emplace_back(a);
    } else if (a == "--") {
      solo_parole = true;
    } else if (a.starts_with("--")) {
      const std::string_view nome = a.substr(2);
      if (nome == "help" || nome == "version") {
        subito = subito.value_or(nome == "help" ? uso : versione);
        continue;
      }
      const auto o = std::find_if(tutte.begin(), tutte.end(),
                                  [&](const opzione& x) { return x.lunga == nome; });
      if (o == tutte.end()) {
        return sconosciuta(a, a, err);
      }
      o->metti(r.scelte);
    } else {
      for (std::size_t k = 1; k < a.size(); ++k) {
        if (a[k] == 'h') {
          subito = subito.value_or(uso);
          continue;
        }
        const auto o = std::find_if(tutte.begin(), tutte.end(),
                                    [&](const opzione& x) { return x.breve == a[k]; });
        if (o == tutte.end()) {
          // A letter is named alone; a byte of a longer character, with its whole argument.
          const bool ascii = static_cast<unsigned char>(a[k]) < 0x80;
          return sconosciuta(ascii ? "-" + std::string(1, a[k]) : std::string(a), a, err);
        }
        o->metti(r.scelte);
      }
    }
  }
  if (subito) {
    return stampa(*subito, out, err);
  }
  return r;
}

}  // namespace cerca
