// The command line: the options, the words, help and version, and the refusal of an unknown
// option.

#include "argomenti.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "messaggi.h"

#ifndef CERCA_VERSIONE
#error "the build passes the program's version as CERCA_VERSIONE"
#endif

namespace cerca {

namespace {

constexpr std::string_view uso =
    "Uso: cerca [OPZIONE]... [PAROLA]...\n"
    "  o: cerca [OPZIONE]... --serve[=[HOST:]PORTA]\n"
    "  o: cerca [OPZIONE]... --export\n"
    "\n"
    "cerca indicizza le pagine web elencate nel file elenco.txt della cartella corrente,\n"
    "o con -R tutte le pagine web (.html, .htm, .xhtml) che stanno sotto di essa.\n"
    "Senza PAROLE chiede poi una parola alla volta e risponde con le pagine in cui\n"
    "compare; con una o più PAROLE risponde subito a ciascuna, nell'ordine, ed esce.\n"
    "Senza opzioni le parole si confrontano esattamente, maiuscole e minuscole comprese.\n"
    "\n"
    "Con -r (o --json) ogni domanda è una riga intera nel dialogo, o un argomento\n"
    "sulla riga di comando, e può avere più parole, \"frasi\" tra virgolette e parole\n"
    "o frasi escluse (-Garda, -\"lago di Como\"). Rispondono le pagine che hanno\n"
    "almeno una delle parole o delle frasi e nessuna esclusa: prima quelle che le\n"
    "hanno tutte, poi quelle che ne hanno meno, in ciascun gruppo le più pertinenti\n"
    "prima (BM25, il titolo conta di più, e di più ancora se è proprio la domanda),\n"
    "ciascuna con il titolo e un brano di al più 20 parole.\n"
    "Una parola seguita da * è un prefisso (ritagl* trova ritagliare e ritaglio),\n"
    "e OR tra parole, prefissi o frasi ne vuole una qualsiasi (salvare OR esportare).\n"
    "Per una parola che nessuna pagina ha, \"Forse cercavi\" ne propone una vicina.\n"
    "Queste risposte ignorano maiuscole e minuscole, se non con --no-ignore-case.\n"
    "Senza -r il dialogo legge una parola alla volta anche da una riga di più parole.\n"
    "\n"
    "Con --serve, indicizzate le pagine, cerca risponde al browser su\n"
    "http://HOST:PORTA/ (127.0.0.1:8080 se non dati; PORTA 0 ne sceglie una libera):\n"
    "la pagina di ricerca su /, il JSON di una domanda su /api?q=DOMANDA[&n=N] e\n"
    "altrove le pagine elencate e i file web della cartella, e nient'altro.\n"
    "Risponde solo a chi lo chiama HOST:PORTA o localhost:PORTA; scrive una riga per\n"
    "richiesta sullo standard error; si ferma con Ctrl-C (SIGINT) o SIGTERM.\n"
    "\n"
    "File, nella cartella corrente:\n"
    "  elenco.txt      i nomi delle pagine da indicizzare, separati da spazi o a capo\n"
    "  dizionario.txt  le parole da non indicizzare (articoli, preposizioni...)\n"
    "  sito.txt        file di lavoro, scritto durante l'indicizzazione e poi cancellato\n"
    "Con -R elenco.txt non si legge, dizionario.txt può mancare e sito.txt non si\n"
    "scrive: la cartella può essere di sola lettura.\n"
    "\n"
    "Le pagine, il dizionario e le parole cercate possono essere in UTF-8 o in\n"
    "Windows-1252.\n"
    "\n"
    "Opzioni, prima, dopo o tra le parole:\n"
    "  -R, --recursive       le pagine web della cartella a ogni profondità, in ordine\n"
    "                        di percorso; salta i nomi che cominciano con . e non\n"
    "                        segue i collegamenti simbolici\n"
    "  -t, --all-text        tutto il testo visibile, non solo titolo e paragrafi\n"
    "  -i, --ignore-case     ignora maiuscole e minuscole (Anguille trova anguille)\n"
    "  -a, --ignore-accents  ignora gli accenti (perche trova perché)\n"
    "  -s, --stem            radici italiane (pescatori trova pescatore); comprende -i\n"
    "  -u, --unicode-words   parole fatte solo di lettere, segni e cifre: ogni altro\n"
    "                        carattere le separa (org/tdg, \\relative, [Indice])\n"
    "  -r, --rank            risposte in ordine di pertinenza, con titolo e brano\n"
    "  --no-ignore-case      con -r, --json e --serve, maiuscole e minuscole distinte\n"
    "                        (senza -i né -s)\n"
    "  --json                una riga JSON per domanda; comprende -r; senza PAROLE\n"
    "                        legge le domande dallo standard input, una per riga\n"
    "  -n, --max=N           al più N pagine per risposta (10; 0: tutte)\n"
    "  --color[=QUANDO]      colori: never, always o auto (auto, il predefinito: solo\n"
    "                        su un terminale e con NO_COLOR vuota o non definita)\n"
    "  -C, --directory=DIR   lavora nella cartella DIR invece che in quella corrente\n"
    "  --serve[=[HOST:]PORTA]\n"
    "                        la ricerca nel browser, su HOST (127.0.0.1) e PORTA\n"
    "                        (8080); comprende -r; non va con PAROLE né con --json\n"
    "  --quiet               con --serve, nessuna riga per richiesta\n"
    "  --export              indicizzate le pagine, le scrive sullo standard output,\n"
    "                        un oggetto JSON per riga (id, page, title, text, words),\n"
    "                        ed esce; non va con PAROLE, -r, --json né --serve\n"
    "  -h, --help            mostra questo aiuto ed esce\n"
    "  --version             mostra la versione ed esce\n"
    "  --                    ciò che segue è una parola, anche se comincia con -\n"
    "Le opzioni brevi si possono unire: -ia vale -i -a.\n"
    "Quelle con un valore prendono il resto del gruppo o l'argomento seguente:\n"
    "-rn5, -n 5, -Csito; --max e --directory anche dopo =, --color e --serve solo\n"
    "dopo =.\n"
    "\n"
    "Stato d'uscita: con PAROLE 0 se almeno una pagina è stata nominata, 1 se\n"
    "nessuna, 2 per un errore, il cui messaggio va sullo standard error; nel\n"
    "dialogo 0 alla fine normale, 1 dopo un arresto per errore. Un'opzione\n"
    "sconosciuta dà 2.\n"
    "Con -r e --json vale lo stesso: 0 se almeno una domanda ha trovato pagine.\n"
    "Con --serve: 0 dopo SIGINT o SIGTERM; 2 se non può ascoltare sull'indirizzo\n"
    "(già in uso, per esempio), prima di indicizzare.\n"
    "Danno 2 anche una cartella DIR in cui non si entra, un valore di -n mancante\n"
    "o che non è un numero intero >= 0, un valore sconosciuto di --color e un\n"
    "indirizzo di --serve non valido.\n"
    "Con -R danno 2 anche nessuna pagina web trovata e, con PAROLE, una\n"
    "sottocartella che non si può leggere (dopo una riga che la nomina).\n"
    "\n"
    "Esempi, in una cartella di pagine .htm:\n"
    "  ls *.htm > elenco.txt\n"
    "  cerca\n"
    "  cerca anguille lago\n"
    "  cerca -i lago >/dev/null && echo trovata\n"
    "  cerca -t -ias Perche\n"
    "Sul sito d'esempio:\n"
    "  cerca -r \"lago Garda\"\n"
    "  cerca -ris pescatori\n"
    "  cerca --json -n 3 lago\n"
    "  cerca -r '\"lago di Como\"' 'lago -Garda'\n"
    "  printf 'anguille\\nlago Garda\\n' | cerca --json\n"
    "  cerca --serve          poi, nel browser, http://127.0.0.1:8080/\n"
    "  cerca -ia --serve=0    su una porta libera, che la prima riga dice\n"
    "Un manuale installato, dove si trova:\n"
    "  cerca -R -C /usr/share/gimp/2.0/help/it --serve\n"
    "\n"
    "Altre informazioni: man cerca\n";

// Joined by the concatenation of adjacent literals, so CERCA_VERSIONE must expand to a quoted
// string, not to a bare number.
constexpr std::string_view versione = "cerca " CERCA_VERSIONE "\n";

// An option that sets a flag of the request's options.
struct opzione {
  char breve;               // the letter after '-'
  std::string_view lunga;   // the name after "--"
  void (*metti)(opzioni&);  // sets its flag
};

// Only the options that take no value and set a flag of opzioni; the others are handled by name in
// argomenti. The letters h, n and C are tested there before this table, so an entry with one of
// them would not be reached from a group. A true `maiuscole` or `accenti` means that the
// difference is ignored, not kept. The 7 must follow the number of entries: too small does not
// compile, too large leaves an entry whose `metti` is null.
constexpr std::array<opzione, 7> tutte = {{
    {.breve = 't', .lunga = "all-text", .metti = [](opzioni& o) { o.tutto_testo = true; }},
    {.breve = 'i', .lunga = "ignore-case", .metti = [](opzioni& o) { o.parole.maiuscole = true; }},
    {.breve = 'a', .lunga = "ignore-accents", .metti = [](opzioni& o) { o.parole.accenti = true; }},
    {.breve = 's', .lunga = "stem", .metti = [](opzioni& o) { o.parole.radici = true; }},
    {.breve = 'u', .lunga = "unicode-words", .metti = [](opzioni& o) { o.parole.unicode = true; }},
    {.breve = 'r', .lunga = "rank", .metti = [](opzioni& o) { o.classifica = true; }},
    {.breve = 'R', .lunga = "recursive", .metti = [](opzioni& o) { o.ricorsiva = true; }},
}};

// The whole number ≥ 0 that `v` is written as, digits only; one too large to hold counts as
// the largest, which shows every page as 0 does. Nullopt for anything else.
std::optional<std::size_t> numero(std::string_view v) {
  // The test for empty is needed because all_of is true of no characters. Signs, spaces and a
  // decimal point are refused here, so the conversion below can fail only by overflow.
  if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::size_t n = 0;
  const auto [fine, errore] = std::from_chars(v.data(), v.data() + v.size(), n);
  (void)fine;
  // On overflow from_chars leaves n at 0, so the largest value has to be given explicitly. With a
  // 64-bit size_t, 18446744073709551616 becomes SIZE_MAX.
  return errore == std::errc{} ? n : SIZE_MAX;
}

// The [HOST:]PORT of --serve, empty for the default; an IPv6 HOST stands in brackets.
std::optional<indirizzo> indirizzo_di(std::string_view v) {
  // Starts from the default host and port; a value that is only a port, such as 9000, replaces the
  // port and keeps the host.
  indirizzo dove;
  if (v.empty()) {
    return dove;
  }
  std::string_view porta = v;
  // The brackets keep the colons of an IPv6 address apart from the one before the port. In
  // [::1]:80 the bracket closes at 4, the host is the 3 characters from 1, "::1", and the port
  // starts at 6. A bracketed host without a port, [::1], is refused.
  if (v.front() == '[') {
    const std::size_t chiusa = v.find(']');
    if (chiusa == std::string_view::npos || chiusa + 1 >= v.size() || v[chiusa + 1] != ':') {
      return std::nullopt;
    }
    dove.host = std::string(v.substr(1, chiusa - 1));
    porta = v.substr(chiusa + 2);
  } else if (const std::size_t due_punti = v.rfind(':'); due_punti != std::string_view::npos) {
    // The last colon divides, so whatever precedes it is the host, other colons included.
    dove.host = std::string(v.substr(0, due_punti));
    porta = v.substr(due_punti + 1);
  }
  const std::optional<std::size_t> n = numero(porta);
  // An empty host, as in :80 or []:80, is refused rather than replaced by the default. A port too
  // large for numero comes back as SIZE_MAX and fails the range test. The limit of five characters
  // also stops leading zeros from piling up: 00080 is port 80, 000080 is refused.
  if (dove.host.empty() || !n || *n > 65535 || porta.size() > 5) {
    return std::nullopt;
  }
  // The range test above makes this narrowing lossless.
  dove.porta = static_cast<std::uint16_t>(*n);
  return dove;
}

// The WHEN of --color.
std::optional<quando_colori> colori_di(std::string_view v) {
  // The match is exact, so "Never" and the empty value of --color= both end as nullopt.
  if (v == "never") {
    return quando_colori::mai;
  }
  if (v == "always") {
    return quando_colori::sempre;
  }
  if (v == "auto") {
    return quando_colori::automatico;
  }
  return std::nullopt;
}

// Writes `testo` to `out` and flushes it: 0 when that worked, otherwise 1 after a line on `err`
// with the reason.
int stampa(std::string_view testo, std::ostream& out, std::ostream& err) {
  // Cleared so that a failure below is not explained with an error left by some earlier call.
  errno = 0;
  // Without the flush, text still in the buffer could fail to be written after 0 had already been
  // returned.
  out << testo << std::flush;
  if (out) {
    return 0;
  }
  err << guasto_uscita(errno) << std::flush;
  return 1;
}

// Prints the refusal of `valore`, a `cosa` ("valore", "indirizzo") given to `opzione`, naming
// what it takes, `atteso`, and returns the status of a usage error.
int rifiuta(std::ostream& err, std::string_view cosa, std::string_view opzione,
            std::string_view valore, std::string_view atteso) {
  err << "cerca: " << cosa << " non valido per " << opzione << ": '" << valore << "' (" << atteso
      << "); per l'aiuto: cerca --help\n"
      << std::flush;
  return 2;
}

// Prints the refusal of the unknown option `nome`, found in the argument `argomento`, and
// returns the status of a usage error.
int sconosciuta(std::string_view nome, std::string_view argomento, std::ostream& err) {
  err << "cerca: opzione sconosciuta '" << nome << "'";
  // They differ only for a letter inside a group: -rx is reported as '-x' in '-rx', while a long
  // option is named once.
  if (argomento != nome) {
    err << " in '" << argomento << "'";
  }
  err << "; per l'aiuto: cerca --help\n" << std::flush;
  return 2;
}

}  // namespace

// Reads the arguments once, left to right, and returns either the request or the exit status with
// which to end. The first usage error returns 2 at once; the checks on options that exclude each
// other, the printing of help or version and the default for case wait until the loop is over,
// because they depend on options that may come in any order. The directory is only recorded here,
// not entered.
std::variant<richiesta, int> argomenti(std::span<const std::string_view> parametri,
                                       std::ostream& out, std::ostream& err) {
  richiesta r;
  // The first of help and version, acted on once every argument has been read.
  std::optional<std::string_view> subito;
  // Set by the first "--"; from then on a further "--" is itself a word.
  bool solo_parole = false;
  // --no-ignore-case: the ranked answers compare case exactly, as the plain ones do.
  bool maiuscole_esatte = false;
  // The value of the option `nome`: `resto` when it is given there, else the next argument.
  std::size_t i = 0;
  // Shares `i` with the loop below, which is why `i` is declared outside it: taking the next
  // argument advances `i`, so the loop does not read it again as a word or an option. That
  // argument is taken whatever it looks like: in `-C -r` the directory is "-r".
  const auto valore =
      [&](std::string_view nome,
          std::optional<std::string_view> resto) -> std::optional<std::string_view> {
    if (resto) {
      return resto;
    }
    if (i + 1 < parametri.size()) {
      return parametri[++i];
    }
    err << "cerca: manca il valore di " << nome << "; per l'aiuto: cerca --help\n" << std::flush;
    return std::nullopt;
  };
  // Sets what an option with a value asks, or returns the status of its usage error.
  const auto con_valore = [&](char breve, std::string_view nome,
                              std::string_view v) -> std::optional<int> {
    // Only 'C' and 'n' are passed here, so what is not 'C' is the number of pages.
    if (breve == 'C') {
      r.cartella = std::string(v);
      return std::nullopt;
    }
    const std::optional<std::size_t> n = numero(v);
    if (!n) {
      return rifiuta(err, "valore", nome, v, "un numero intero >= 0");
    }
    r.massimo = *n;
    return std::nullopt;
  };
  for (; i < parametri.size(); ++i) {
    const std::string_view a = parametri[i];
    // The length test comes before front(), which an empty argument does not allow. An empty
    // argument and a lone "-" are therefore words.
    if (solo_parole || a.size() < 2 || a.front() != '-') {
      r.parole.emplace_back(a);
    } else if (a == "--") {
      solo_parole = true;
    } else if (a.starts_with("--")) {
      const std::size_t uguale = a.find('=');
      const std::string_view nome =
          a.substr(2, uguale == std::string_view::npos ? a.npos : uguale - 2);
      // Keeps a missing value (--color) distinct from an empty one (--color=). For --max=5 the '='
      // is at 5, the name is the 3 characters from 2, "max", and the value is "5".
      const std::optional<std::string_view> dopo =
          uguale == std::string_view::npos ? std::nullopt
                                           : std::optional<std::string_view>(a.substr(uguale + 1));
      if (nome == "color") {
        // Does not look at the next argument: in `--color never`, "never" is a word to search.
        const std::optional<quando_colori> q = colori_di(dopo.value_or("auto"));
        if (!q) {
          // `dopo` holds a value here, since the "auto" that stands in for a missing one is
          // accepted.
          return rifiuta(err, "valore", "--color", *dopo, "never, always, auto");
        }
        r.colori = *q;
        continue;
      }
      if (nome == "serve") {
        // Both --serve and --serve= give the default address, so a refusal means that `dopo` holds
        // a value and can be dereferenced below.
        const std::optional<indirizzo> dove = indirizzo_di(dopo.value_or(""));
        if (!dove) {
          return rifiuta(err, "indirizzo", "--serve", *dopo, "[HOST:]PORTA");
        }
        r.servi = *dove;
        // Set here so that the default on case at the end applies to the served searches too.
        r.scelte.classifica = true;
        continue;
      }
      if (nome == "max" || nome == "directory") {
        // The temporary name lives until the end of this statement; the view returned points into
        // the arguments, not into it.
        const std::optional<std::string_view> v = valore("--" + std::string(nome), dopo);
        if (!v) {
          return 2;
        }
        if (const std::optional<int> fine =
                con_valore(nome == "max" ? 'n' : 'C', "--" + std::string(nome), *v)) {
          return *fine;
        }
        continue;
      }
      // The options that accept '=' have all been handled above; from here on a value makes the
      // option unknown, as in --json=1, and even an empty one does, as in --help=.
      if (dopo) {
        return sconosciuta(a, a, err);
      }
      if (nome == "help" || nome == "version") {
        // value_or keeps the first request when both are given. Printing waits, so `--help --boh`
        // still ends as a usage error.
        subito = subito.value_or(nome == "help" ? uso : versione);
        continue;
      }
      if (nome == "quiet") {
        r.silenzioso = true;
        continue;
      }
      if (nome == "export") {
        r.esporta = true;
        continue;
      }
      if (nome == "no-ignore-case") {
        maiuscole_esatte = true;
        continue;
      }
      if (nome == "json") {
        r.json = true;
        r.scelte.classifica = true;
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
        if (a[k] == 'n' || a[k] == 'C') {
          const std::string nome = "-" + std::string(1, a[k]);
          // In -rn5 the 'n' is at 2 and its value is "5"; in `-rn 5` nothing follows it and the
          // next argument is taken. An '=' is not skipped here: -n=5 gives "=5", which is refused
          // as a number.
          const std::optional<std::string_view> v =
              valore(nome, k + 1 < a.size() ? std::optional(a.substr(k + 1)) : std::nullopt);
          if (!v) {
            return 2;
          }
          if (const std::optional<int> fine = con_valore(a[k], nome, *v)) {
            return *fine;
          }
          // The rest of the group was the value; going on would read its characters as options.
          break;
        }
        const auto o = std::find_if(tutte.begin(), tutte.end(),
                                    [&](const opzione& x) { return x.breve == a[k]; });
        if (o == tutte.end()) {
          // A letter is named alone; a byte of a longer character, with its whole argument.
          const bool ascii = static_cast<unsigned char>(a[k]) < 0x80;
          // Printing one byte of an accented letter alone would put broken UTF-8 in the message.
          return sconosciuta(ascii ? "-" + std::string(1, a[k]) : std::string(a), a, err);
        }
        o->metti(r.scelte);
      }
    }
  }
  // Checked before help and version are printed, so a conflict gives 2 even when --help is
  // present.
  if (r.servi && (r.json || !r.parole.empty())) {
    err << "cerca: --serve non va con " << (r.json ? "--json" : "parole da cercare")
        << "; per l'aiuto: cerca --help\n"
        << std::flush;
    return 2;
  }
  if (r.esporta && (r.servi || r.json || r.scelte.classifica || !r.parole.empty())) {
    // The order matters: --serve and --json also set `classifica`, so testing that first would
    // blame -r for an option the user did not write.
    err << "cerca: --export non va con "
        << (r.servi               ? "--serve"
            : r.json              ? "--json"
            : r.scelte.classifica ? "-r"
                                  : "parole da cercare")
        << "; per l'aiuto: cerca --help\n"
        << std::flush;
    return 2;
  }
  if (subito) {
    return stampa(*subito, out, err);
  }
  // A reader's queries ignore case unless told otherwise; -i and -s fold it whatever is told.
  if (r.scelte.classifica && !maiuscole_esatte) {
    // Done after the loop because --no-ignore-case may follow -r. It only ever turns the flag on,
    // so a -i given together with --no-ignore-case keeps its effect.
    r.scelte.parole.maiuscole = true;
  }
  return r;
}

}  // namespace cerca
