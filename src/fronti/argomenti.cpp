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

// The usage text before the options, and after them.
constexpr std::string_view uso_prima =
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
    "Opzioni, prima, dopo o tra le parole:\n";

constexpr std::string_view uso_dopo =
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

constexpr std::string_view versione = "cerca " CERCA_VERSIONE "\n";

// Every option. The usage text, the manual pages and the shell completion follow this table;
// a test holds the last two to it.
constexpr auto tutte = std::to_array<opzione_riga>({
    {'R', "recursive", modo_valore::nessuno, "", effetto::ricorsiva,
     "le pagine web della cartella a ogni profondità, in ordine\n"
     "di percorso; salta i nomi che cominciano con . e non\n"
     "segue i collegamenti simbolici"},
    {'t', "all-text", modo_valore::nessuno, "", effetto::tutto_testo,
     "tutto il testo visibile, non solo titolo e paragrafi"},
    {'i', "ignore-case", modo_valore::nessuno, "", effetto::maiuscole,
     "ignora maiuscole e minuscole (Anguille trova anguille)"},
    {'a', "ignore-accents", modo_valore::nessuno, "", effetto::accenti,
     "ignora gli accenti (perche trova perché)"},
    {'s', "stem", modo_valore::nessuno, "", effetto::radici,
     "radici italiane (pescatori trova pescatore); comprende -i"},
    {'u', "unicode-words", modo_valore::nessuno, "", effetto::unicode,
     "parole fatte solo di lettere, segni e cifre: ogni altro\n"
     "carattere le separa (org/tdg, \\relative, [Indice])"},
    {'r', "rank", modo_valore::nessuno, "", effetto::classifica,
     "risposte in ordine di pertinenza, con titolo e brano"},
    {0, "no-ignore-case", modo_valore::nessuno, "", effetto::maiuscole_esatte,
     "con -r, --json e --serve, maiuscole e minuscole distinte\n"
     "(senza -i né -s)"},
    {0, "json", modo_valore::nessuno, "", effetto::json,
     "una riga JSON per domanda; comprende -r; senza PAROLE\n"
     "legge le domande dallo standard input, una per riga"},
    {'n', "max", modo_valore::richiesto, "N", effetto::massimo,
     "al più N pagine per risposta (10; 0: tutte)"},
    {0, "color", modo_valore::facoltativo, "QUANDO", effetto::colori,
     "colori: never, always o auto (auto, il predefinito: solo\n"
     "su un terminale e con NO_COLOR vuota o non definita)"},
    {'C', "directory", modo_valore::richiesto, "DIR", effetto::cartella,
     "lavora nella cartella DIR invece che in quella corrente"},
    {0, "serve", modo_valore::facoltativo, "[HOST:]PORTA", effetto::servi,
     "la ricerca nel browser, su HOST (127.0.0.1) e PORTA\n"
     "(8080); comprende -r; non va con PAROLE né con --json"},
    {0, "quiet", modo_valore::nessuno, "", effetto::silenzioso,
     "con --serve, nessuna riga per richiesta"},
    {0, "export", modo_valore::nessuno, "", effetto::esporta,
     "indicizzate le pagine, le scrive sullo standard output,\n"
     "un oggetto JSON per riga (id, page, title, text, words),\n"
     "ed esce; non va con PAROLE, -r, --json né --serve"},
    {'h', "help", modo_valore::nessuno, "", effetto::aiuto, "mostra questo aiuto ed esce"},
    {0, "version", modo_valore::nessuno, "", effetto::versione, "mostra la versione ed esce"},
    {0, "", modo_valore::nessuno, "", effetto::solo_parole,
     "ciò che segue è una parola, anche se comincia con -"},
});

// The column where an option's lines in the usage text start.
constexpr std::size_t colonna_aiuto = 24;

// The whole number ≥ 0 that `v` is written as, digits only; one too large to hold counts as
// the largest, which shows every page as 0 does. Nullopt for anything else.
std::optional<std::size_t> numero(std::string_view v) {
  if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::size_t n = 0;
  const auto [fine, errore] = std::from_chars(v.data(), v.data() + v.size(), n);
  (void)fine;
  return errore == std::errc{} ? n : SIZE_MAX;
}

// The [HOST:]PORT of --serve, empty for the default; an IPv6 HOST stands in brackets.
std::optional<indirizzo> indirizzo_di(std::string_view v) {
  indirizzo dove;
  if (v.empty()) {
    return dove;
  }
  std::string_view porta = v;
  if (v.front() == '[') {
    const std::size_t chiusa = v.find(']');
    if (chiusa == std::string_view::npos || chiusa + 1 >= v.size() || v[chiusa + 1] != ':') {
      return std::nullopt;
    }
    dove.host = std::string(v.substr(1, chiusa - 1));
    porta = v.substr(chiusa + 2);
  } else if (const std::size_t due_punti = v.rfind(':'); due_punti != std::string_view::npos) {
    dove.host = std::string(v.substr(0, due_punti));
    porta = v.substr(due_punti + 1);
  }
  const std::optional<std::size_t> n = numero(porta);
  if (dove.host.empty() || !n || *n > 65535 || porta.size() > 5) {
    return std::nullopt;
  }
  dove.porta = static_cast<std::uint16_t>(*n);
  return dove;
}

// The WHEN of --color.
std::optional<quando_colori> colori_di(std::string_view v) {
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
  errno = 0;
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
  if (argomento != nome) {
    err << " in '" << argomento << "'";
  }
  err << "; per l'aiuto: cerca --help\n" << std::flush;
  return 2;
}

// The option called `nome` after "--": "--" itself when `fine` is set, else the one of that
// long name. Null when there is none.
const opzione_riga* per_nome(std::string_view nome, bool fine) {
  const auto o = std::find_if(tutte.begin(), tutte.end(), [&](const opzione_riga& x) {
    return x.lunga.empty() == fine && x.lunga == nome;
  });
  return o == tutte.end() ? nullptr : &*o;
}

// The option of the letter `c` after '-', or null.
const opzione_riga* per_lettera(char c) {
  const auto o = std::find_if(tutte.begin(), tutte.end(),
                              [&](const opzione_riga& x) { return x.breve != 0 && x.breve == c; });
  return o == tutte.end() ? nullptr : &*o;
}

}  // namespace

std::span<const opzione_riga> opzioni_riga() {
  return tutte;
}

std::string testo_uso() {
  std::string t(uso_prima);
  for (const opzione_riga& o : tutte) {
    std::string nomi = "  ";
    if (o.breve != 0) {
      nomi += '-';
      nomi += o.breve;
      nomi += ", ";
    }
    nomi += "--";
    nomi += o.lunga;
    if (o.prende == modo_valore::richiesto) {
      nomi += '=';
      nomi += o.nome_valore;
    } else if (o.prende == modo_valore::facoltativo) {
      nomi += "[=";
      nomi += o.nome_valore;
      nomi += ']';
    }
    t += nomi;
    // Names that leave less than two spaces before the column stand alone on their line.
    if (nomi.size() + 2 > colonna_aiuto) {
      t += '\n';
      t.append(colonna_aiuto, ' ');
    } else {
      t.append(colonna_aiuto - nomi.size(), ' ');
    }
    for (const char c : o.aiuto) {
      t += c;
      if (c == '\n') {
        t.append(colonna_aiuto, ' ');
      }
    }
    t += '\n';
  }
  t += uso_dopo;
  return t;
}

namespace {

// What the command line has asked so far, as `argomenti` reads it.
struct letti {
  richiesta r;
  // The first of help and version, acted on once every argument has been read.
  std::optional<effetto> subito;
  // After "--", every argument is a word.
  bool solo_parole = false;
  // --no-ignore-case: the ranked answers compare case exactly, as the plain ones do.
  bool maiuscole_esatte = false;
};

// Sets in `l` what the option `o`, written `nome`, asks, with its value `v` when it has one, or
// returns the status of its usage error, told on `err`.
std::optional<int> applica(letti& l, const opzione_riga& o, std::string_view nome,
                           std::optional<std::string_view> v, std::ostream& err) {
  richiesta& r = l.r;
  switch (o.fa) {
    case effetto::ricorsiva:
      r.scelte.ricorsiva = true;
      break;
    case effetto::tutto_testo:
      r.scelte.tutto_testo = true;
      break;
    case effetto::maiuscole:
      r.scelte.parole.maiuscole = true;
      break;
    case effetto::maiuscole_esatte:
      l.maiuscole_esatte = true;
      break;
    case effetto::accenti:
      r.scelte.parole.accenti = true;
      break;
    case effetto::radici:
      r.scelte.parole.radici = true;
      break;
    case effetto::unicode:
      r.scelte.parole.unicode = true;
      break;
    case effetto::classifica:
      r.scelte.classifica = true;
      break;
    case effetto::json:
      r.json = true;
      r.scelte.classifica = true;
      break;
    case effetto::massimo: {
      const std::optional<std::size_t> n = numero(*v);
      if (!n) {
        return rifiuta(err, "valore", nome, *v, "un numero intero >= 0");
      }
      r.massimo = *n;
      break;
    }
    case effetto::cartella:
      r.cartella = std::string(*v);
      break;
    case effetto::colori: {
      const std::optional<quando_colori> q = colori_di(v.value_or("auto"));
      if (!q) {
        return rifiuta(err, "valore", nome, *v, "never, always, auto");
      }
      r.colori = *q;
      break;
    }
    case effetto::servi: {
      const std::optional<indirizzo> dove = indirizzo_di(v.value_or(""));
      if (!dove) {
        return rifiuta(err, "indirizzo", nome, *v, "[HOST:]PORTA");
      }
      r.servi = *dove;
      r.scelte.classifica = true;
      break;
    }
    case effetto::silenzioso:
      r.silenzioso = true;
      break;
    case effetto::esporta:
      r.esporta = true;
      break;
    case effetto::aiuto:
    case effetto::versione:
      l.subito = l.subito.value_or(o.fa);
      break;
    case effetto::solo_parole:
      l.solo_parole = true;
      break;
  }
  return std::nullopt;
}

// The status of the usage error, told on `err`, when the options of `r` do not go together.
std::optional<int> incompatibili(const richiesta& r, std::ostream& err) {
  if (r.servi && (r.json || !r.parole.empty())) {
    err << "cerca: --serve non va con " << (r.json ? "--json" : "parole da cercare")
        << "; per l'aiuto: cerca --help\n"
        << std::flush;
    return 2;
  }
  if (r.esporta && (r.servi || r.json || r.scelte.classifica || !r.parole.empty())) {
    err << "cerca: --export non va con "
        << (r.servi               ? "--serve"
            : r.json              ? "--json"
            : r.scelte.classifica ? "-r"
                                  : "parole da cercare")
        << "; per l'aiuto: cerca --help\n"
        << std::flush;
    return 2;
  }
  return std::nullopt;
}

}  // namespace

std::variant<richiesta, int> argomenti(std::span<const std::string_view> parametri,
                                       std::ostream& out, std::ostream& err) {
  letti l;
  richiesta& r = l.r;
  // The value of the option `nome`: `resto` when it is given there, else the next argument.
  std::size_t i = 0;
  const auto valore_di =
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
  for (; i < parametri.size(); ++i) {
    const std::string_view a = parametri[i];
    if (l.solo_parole || a.size() < 2 || a.front() != '-') {
      r.parole.emplace_back(a);
    } else if (a.starts_with("--")) {
      const std::size_t uguale = a.find('=');
      const std::string_view nome =
          a.substr(2, uguale == std::string_view::npos ? a.npos : uguale - 2);
      std::optional<std::string_view> v =
          uguale == std::string_view::npos ? std::nullopt
                                           : std::optional<std::string_view>(a.substr(uguale + 1));
      const opzione_riga* o = per_nome(nome, a == "--");
      if (o == nullptr || (v && o->prende == modo_valore::nessuno)) {
        return sconosciuta(a, a, err);
      }
      const std::string scritta = "--" + std::string(nome);
      if (o->prende == modo_valore::richiesto) {
        v = valore_di(scritta, v);
        if (!v) {
          return 2;
        }
      }
      if (const std::optional<int> fine = applica(l, *o, scritta, v, err)) {
        return *fine;
      }
    } else {
      for (std::size_t k = 1; k < a.size(); ++k) {
        const opzione_riga* o = per_lettera(a[k]);
        if (o == nullptr) {
          // A letter is named alone; a byte of a longer character, with its whole argument.
          const bool ascii = static_cast<unsigned char>(a[k]) < 0x80;
          return sconosciuta(ascii ? "-" + std::string(1, a[k]) : std::string(a), a, err);
        }
        const std::string scritta = "-" + std::string(1, a[k]);
        if (o->prende == modo_valore::nessuno) {
          (void)applica(l, *o, scritta, std::nullopt, err);
          continue;
        }
        // A letter with a value takes the rest of its bundle, or the next argument.
        const std::optional<std::string_view> v =
            valore_di(scritta, k + 1 < a.size() ? std::optional(a.substr(k + 1)) : std::nullopt);
        if (!v) {
          return 2;
        }
        if (const std::optional<int> fine = applica(l, *o, scritta, v, err)) {
          return *fine;
        }
        break;
      }
    }
  }
  if (const std::optional<int> fine = incompatibili(r, err)) {
    return *fine;
  }
  if (l.subito) {
    return stampa(*l.subito == effetto::aiuto ? testo_uso() : std::string(versione), out, err);
  }
  // A reader's queries ignore case unless told otherwise; -i and -s fold it whatever is told.
  if (r.scelte.classifica && !l.maiuscole_esatte) {
    r.scelte.parole.maiuscole = true;
  }
  return r;
}

}  // namespace cerca
