// End-to-end runs of the ranked answers (-r, --json): the ranked dialogue, JSON lines parsed
// back, colours on a file and on a terminal, -C, the values the command line refuses, and the
// same answers whichever number of threads indexed the pages.

#include <poll.h>
#include <sched.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "aiuto.h"

namespace cerca::prova {
namespace {

// ---------------------------------------------------------------------------------------------
// The small site

constexpr std::string_view domanda_classificata = "Inserisci le parole da ricercare\n\n";

// The name of the page written in Windows-1252, as elenco.txt and the disk hold it.
const std::string citta = "citt\xE0.htm";

// Five pages in `dove`: a title match against a body match, a page in Windows-1252 (name and
// text), a page with no title, and one whose text is only its title.
void sito(const fs::path& dove = ".") {
  scrivi(dove / "elenco.txt", "lago.htm\nfiume.htm\n" + citta + "\nnota.htm\nsolo.htm\n");
  scrivi(dove / "dizionario.txt", "il la di e un in dal\n");
  scrivi(dove / "lago.htm", pagina("Il lago", "Il lago di Garda \u00E8 grande e azzurro."));
  scrivi(dove / "fiume.htm",
         "<title>Fiumi</title><p>Il fiume Mincio esce dal lago di Garda e scorre verso il "
         "Po.</p>\n");
  scrivi(dove / citta, pagina("Citt\xE0", "La citt\xE0 di Verona, il caff\xE8 e il lago."));
  scrivi(dove / "nota.htm", "<html><body><p>Una nota breve sul Po.</p></body></html>\n");
  scrivi(dove / "solo.htm", "<title>Solo un titolo</title>\n");
}

// `s` with its marks made colours, or taken away: @name@, #title#, [marked word].
std::string stile(std::string_view s, bool colori) {
  std::string r;
  bool nome = false;
  bool titolo = false;
  for (const char c : s) {
    std::string_view codice;
    switch (c) {
      case '@':
        codice = (nome = !nome) ? "\x1b[35m" : "\x1b[0m";
        break;
      case '#':
        codice = (titolo = !titolo) ? "\x1b[1m" : "\x1b[0m";
        break;
      case '[':
        codice = "\x1b[1;31m";
        break;
      case ']':
        codice = "\x1b[0m";
        break;
      default:
        r += c;
        continue;
    }
    if (colori) {
      r += codice;
    }
  }
  return r;
}

// The ranked answers on the small site, the query echoed as `q`: the two pages with both
// words, then the one with lago alone; `complete` says how many hold every word of `q`, and
// `forse` is the line of the query spelt otherwise, if any.
std::string lago_garda(bool colori = false, std::string_view q = "lago Garda",
                       std::string_view complete = "2", std::string_view forse = "") {
  return stile("3 pagine per \"" + std::string(q) + "\" (" + std::string(complete) +
                   " con tutte le parole)\n" + std::string(forse) +
                   "1. @lago.htm@ \u2014 #Il lago#\n"
                   "   di [Garda] \u00E8 grande e azzurro\n"
                   "2. @fiume.htm@ \u2014 #Fiumi#\n"
                   "   \u2026 fiume Mincio esce dal [lago] di [Garda] e scorre verso il Po\n"
                   "3. @" +
                   citta +
                   "@ \u2014 #Citt\u00E0#\n"
                   "   \u2026 il caff\u00E8 e il [lago]\n",
               colori);
}

std::string fiume() {
  return "1 pagina per \"fiume\"\n"
         "1. fiume.htm \u2014 Fiumi\n"
         "   Il fiume Mincio esce dal lago di Garda e scorre verso il Po\n";
}

std::string nessuna(std::string_view q) {
  return "Nessuna pagina per \"" + std::string(q) + "\"\n";
}

// The lines of `s`, each without its '\n'; a last line with none is kept as it is.
std::vector<std::string> righe(std::string_view s) {
  std::vector<std::string> v;
  while (!s.empty()) {
    const std::size_t fine = s.find('\n');
    v.emplace_back(s.substr(0, fine));
    s.remove_prefix(fine == std::string_view::npos ? s.size() : fine + 1);
  }
  return v;
}

// The files of the working folder and their bytes.
std::map<std::string, std::string> file_della_cartella(const fs::path& dove = ".") {
  std::map<std::string, std::string> m;
  for (const fs::directory_entry& f : fs::directory_iterator(dove)) {
    m[f.path().filename().string()] =
        f.is_regular_file() ? leggi(f.path()).value_or("?") : std::string("<cartella>");
  }
  return m;
}

// ---------------------------------------------------------------------------------------------
// What runs started meanwhile inherit from this process

// The environment variable `nome` set to `valore` (unset when nullopt) while the object lives.
class variabile {
 public:
  variabile(std::string nome, const std::optional<std::string>& valore) : nome_(std::move(nome)) {
    if (const char* v = std::getenv(nome_.c_str())) {
      prima_ = v;
    }
    metti(valore);
  }
  variabile(const variabile&) = delete;
  variabile& operator=(const variabile&) = delete;
  ~variabile() { metti(prima_); }

 private:
  void metti(const std::optional<std::string>& valore) const {
    if (valore) {
      ::setenv(nome_.c_str(), valore->c_str(), 1);
    } else {
      ::unsetenv(nome_.c_str());
    }
  }

  std::string nome_;
  std::optional<std::string> prima_;
};

// This thread on the first `n` cores of its affinity mask while the object lives, when the
// mask holds that many (`fatto`).
class su_core {
 public:
  explicit su_core(int n) {
    if (::sched_getaffinity(0, sizeof prima_, &prima_) != 0 || CPU_COUNT(&prima_) < n) {
      return;
    }
    cpu_set_t scelti;
    CPU_ZERO(&scelti);
    for (int c = 0, presi = 0; presi < n; ++c) {
      if (CPU_ISSET(c, &prima_)) {
        CPU_SET(c, &scelti);
        ++presi;
      }
    }
    fatto_ = ::sched_setaffinity(0, sizeof scelti, &scelti) == 0;
  }
  su_core(const su_core&) = delete;
  su_core& operator=(const su_core&) = delete;
  ~su_core() {
    if (fatto_) {
      ::sched_setaffinity(0, sizeof prima_, &prima_);
    }
  }
  bool fatto() const { return fatto_; }

 private:
  cpu_set_t prima_{};
  bool fatto_ = false;
};

// ---------------------------------------------------------------------------------------------
// The fixture

class Classificate : public InCartella {
 protected:
  // A run whose standard output is a pseudo-terminal, with what came out of it; nullopt when
  // the machine gives none. The terminal does not turn "\n" into "\r\n".
  std::optional<esito> al_terminale(std::vector<std::string> argomenti) const {
    const terminale t;
    if (!t.schiavo.valido()) {
      return std::nullopt;
    }
    termios modo{};
    if (::tcgetattr(t.schiavo.fd(), &modo) != 0) {
      return std::nullopt;
    }
    modo.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (::tcsetattr(t.schiavo.fd(), TCSANOW, &modo) != 0) {
      return std::nullopt;
    }
    esito e = esegui_con(avvio{.uscita = t.schiavo.fd(), .argomenti = std::move(argomenti)});
    // The run has ended; what it wrote is on the terminal, until a short silence.
    std::array<char, 4096> blocco{};
    pollfd attesa{.fd = t.padrone.fd(), .events = POLLIN, .revents = 0};
    while (::poll(&attesa, 1, 300) > 0) {
      const ssize_t n = ::read(t.padrone.fd(), blocco.data(), blocco.size());
      if (n <= 0) {
        break;
      }
      e.uscita.append(blocco.data(), static_cast<std::size_t>(n));
    }
    return e;
  }
};

// ---------------------------------------------------------------------------------------------
// The ranked dialogue

using ClassificateDialogo = Classificate;

TEST_F(ClassificateDialogo, RigheInteroComeDomandeFinoAllaFine) {
  struct caso {
    std::string nome;
    std::optional<std::string> ingresso{};
    std::string uscita;
  };
  const std::string p(domanda_classificata);
  const std::vector<caso> casi = {
      {.nome = "una_domanda_poi_2",
       .ingresso = "lago Garda\n2\nfiume\n",
       .uscita = p + lago_garda() + menu()},
      {.nome = "righe_vuote_saltate_poi_1_e_altra_domanda",
       .ingresso = "\n \t\r\n\nlago Garda\n1\n\nfiume\n",
       .uscita = p + lago_garda() + menu() + p + fiume() + menu()},
      {.nome = "spazi_attorno_tolti_quelli_dentro_ripetuti",
       .ingresso = "   lago   Garda \t\r\n2\n",
       .uscita = p + lago_garda(false, "lago   Garda") + menu()},
      // The whole line is the query: the "1" on it is a word, not the choice, which no page
      // holds; "è", one character away, is on a page that holds the other two.
      {.nome = "scelta_sulla_riga_fa_parte_della_domanda",
       .ingresso = "lago Garda 1\nfiume\n",
       .uscita =
           p +
           lago_garda(false, "lago Garda 1", "nessuna", "Forse cercavi: \"lago Garda \u00E8\"\n") +
           menu()},
      {.nome = "windows1252_ripetuta_come_battuta",
       .ingresso = "caff\xE8\n2\n",
       .uscita = p + "1 pagina per \"caff\xE8\"\n1. " + citta +
                 " \u2014 Citt\u00E0\n   \u2026 citt\u00E0 di Verona, il caff\u00E8 e il lago\n" +
                 menu()},
      {.nome = "fine_alla_domanda", .ingresso = "", .uscita = p},
      {.nome = "fine_dopo_soli_spazi", .ingresso = "\n \n\t\r\n", .uscita = p},
      {.nome = "fine_dev_null", .ingresso = std::nullopt, .uscita = p},
      {.nome = "fine_alla_scelta", .ingresso = "fiume", .uscita = p + fiume() + menu()},
      {.nome = "fine_dopo_1", .ingresso = "fiume\n1\n\n", .uscita = p + fiume() + menu() + p},
  };
  sito();
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const esito e = esegui(c.ingresso, {"-r"});
    ASSERT_FALSE(e.scaduto);
    EXPECT_EQ(e.uscita, c.uscita);
    EXPECT_EQ(e.errori, "");
    EXPECT_EQ(e.stato, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status("sito.txt")));
  }
}

// ---------------------------------------------------------------------------------------------
// Answers on the command line and their statuses

using ClassificateRiga = Classificate;

TEST_F(ClassificateRiga, RisposteEStatoDiGrep) {
  struct caso {
    std::string nome;
    std::vector<std::string> argomenti;
    std::optional<std::string> uscita{};  // nullopt: not compared
    int stato = 0;
  };
  const std::vector<caso> casi = {
      {.nome = "piu_parole", .argomenti = {"-r", "lago Garda"}, .uscita = lago_garda()},
      {.nome = "prefisso",
       .argomenti = {"-r", "Minc*"},
       .uscita = "1 pagina per \"Minc*\"\n"
                 "1. fiume.htm \u2014 Fiumi\n"
                 "   Il fiume Mincio esce dal lago di Garda e scorre verso il Po\n"},
      // Either word: both pages hold all of the query.
      {.nome = "gruppo",
       .argomenti = {"-r", "Mincio OR Verona"},
       .uscita = "2 pagine per \"Mincio OR Verona\"\n1. " + citta +
                 " \u2014 Citt\u00E0\n"
                 "   La citt\u00E0 di Verona, il caff\u00E8 e il lago\n"
                 "2. fiume.htm \u2014 Fiumi\n"
                 "   Il fiume Mincio esce dal lago di Garda e scorre verso il Po\n"},
      {.nome = "ogni_argomento_una_domanda_riga_vuota_tra",
       .argomenti = {"pesce", "--rank", "fiume"},
       .uscita = nessuna("pesce") + "Forse cercavi: \"esce\"\n\n" + fiume()},
      {.nome = "senza_titolo",
       .argomenti = {"-r", "Po"},
       .uscita = "2 pagine per \"Po\"\n"
                 "1. nota.htm\n"
                 "   Una nota breve sul Po\n"
                 "2. fiume.htm \u2014 Fiumi\n"
                 "   \u2026 e scorre verso il Po\n"},
      {.nome = "solo_titolo_senza_estratto",
       .argomenti = {"-r", "titolo"},
       .uscita = "1 pagina per \"titolo\"\n1. solo.htm \u2014 Solo un titolo\n"},
      {.nome = "meno_pagine_mostrate",
       .argomenti = {"-r", "-n", "1", "lago"},
       .uscita = "3 pagine per \"lago\"\n"
                 "1. lago.htm \u2014 Il lago\n"
                 "   di Garda \u00E8 grande e azzurro\n"
                 "Mostrate 1 di 3 pagine (-n 0 le mostra tutte)\n"},
      // "esce" is one deletion away from "pesce"; "trota" has no spelling so near.
      {.nome = "nessuna",
       .argomenti = {"-r", "pesce"},
       .uscita = nessuna("pesce") + "Forse cercavi: \"esce\"\n",
       .stato = 1},
      {.nome = "nessuna_per_nessuna_domanda",
       .argomenti = {"-r", "pesce", "trota pesce"},
       .uscita = nessuna("pesce") + "Forse cercavi: \"esce\"\n\n" + nessuna("trota pesce"),
       .stato = 1},
      {.nome = "una_trovata_basta", .argomenti = {"-r", "pesce", "lago"}, .stato = 0},
      {.nome = "solo_parole_vuote",
       .argomenti = {"-r", "il di"},
       .uscita = nessuna("il di"),
       .stato = 1},
      {.nome = "solo_esclusioni",
       .argomenti = {"-r", "--", "-Garda"},
       .uscita = nessuna("-Garda"),
       .stato = 1},
      {.nome = "domanda_vuota", .argomenti = {"-r", ""}, .uscita = nessuna(""), .stato = 1},
      {.nome = "json_nessuna", .argomenti = {"--json", "pesce"}, .stato = 1},
      {.nome = "json_una_trovata", .argomenti = {"--json", "pesce", "fiume"}, .stato = 0},
  };
  sito();
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    // Standard input is never read when the queries are on the command line.
    const esito e = esegui("lago\n2\n", c.argomenti);
    ASSERT_FALSE(e.scaduto);
    if (c.uscita) {
      EXPECT_EQ(e.uscita, *c.uscita);
    }
    EXPECT_EQ(e.errori, "");
    EXPECT_EQ(e.stato, c.stato);
  }
}

// Without -r the word answers are as they were.
TEST_F(ClassificateRiga, SenzaRNienteCambia) {
  sito();
  const std::string righe_lago =
      trovata(citta, "lago") + trovata("fiume.htm", "lago") + trovata("lago.htm", "lago");
  const esito e = esegui(std::nullopt, {"lago"});
  ASSERT_FALSE(e.scaduto);
  EXPECT_EQ(e.uscita, righe_lago);
  EXPECT_EQ(e.errori, "");
  EXPECT_EQ(e.stato, 0);
  // Not even at a terminal, where the ranked answers would be coloured.
  const std::optional<esito> t = al_terminale({"lago"});
  if (t) {
    ASSERT_FALSE(t->scaduto);
    EXPECT_EQ(t->uscita, righe_lago);
    EXPECT_EQ(t->stato, 0);
  }
}

// A page's title, text and name with escape sequences never reach the terminal as such, in the
// ranked answers nor in the word answers: each control character is shown as U+FFFD.
TEST_F(ClassificateRiga, NessunCarattereDiControlloDaUnaPagina) {
  const std::string nome = "es\x1b[2J.htm";
  scrivi("elenco.txt", nome + "\n");
  scrivi("dizionario.txt", "il\n");
  scrivi(nome, pagina("Lago&#27;[2J&#27;]0;preso&#7;",
                      "Il lago \xC2\x9B"
                      "2J&#7;blu."));
  struct caso {
    std::vector<std::string> argomenti;
    std::string uscita;
  };
  const caso casi[] = {
      {.argomenti = {"-r", "lago"},
       .uscita = "1 pagina per \"lago\"\n"
                 "1. es\uFFFD[2J.htm \u2014 Lago\uFFFD[2J\uFFFD]0;preso\uFFFD\n"
                 "   Il lago \uFFFD2J\uFFFDblu\n"},
      {.argomenti = {"lago"},
       .uscita = "Nella pagina es\uFFFD[2J.htm compare la parola \"lago\"\n"},
      {.argomenti = {"-r", "\x1b[2J"}, .uscita = "Nessuna pagina per \"\uFFFD[2J\"\n"},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.argomenti.back());
    const esito e = esegui(std::nullopt, c.argomenti);
    ASSERT_FALSE(e.scaduto);
    EXPECT_EQ(e.uscita, c.uscita);
    EXPECT_EQ(e.errori, "");
  }
  // Nor does the name of a listed page that is missing, in the stop that names it.
  scrivi("elenco.txt", nome + "\nvia\x1b]0;x\x07.htm\n");
  const esito e = esegui(std::nullopt, {"lago"});
  EXPECT_EQ(e.errori, "Non trovo il file via\uFFFD]0;x\uFFFD.htm\n");
  EXPECT_EQ(e.stato, 2);
}

// Short options with a value take the rest of their bundle or the next argument, and the long
// ones the text after '=' or the next argument: every spelling gives the same answer.
TEST_F(ClassificateRiga, FormeEquivalentiDelleOpzioniConValore) {
  const fs::path dentro = lavoro_ / "gen";
  fs::create_directory(dentro);
  // Twelve pages that all hold the word.
  std::string elenco;
  for (int k = 1; k <= 12; ++k) {
    const std::string nome = "p" + std::to_string(k) + ".htm";
    elenco += nome + "\n";
    std::string testo = "il comune";
    for (int v = 0; v < k % 5; ++v) {
      testo += " altro";
    }
    scrivi(dentro / nome, pagina("Pagina " + std::to_string(k), testo));
  }
  scrivi(dentro / "elenco.txt", elenco);
  scrivi(dentro / "dizionario.txt", "il\n");

  struct forma {
    std::string nome;
    std::vector<std::string> argomenti;
  };
  const auto verifica = [&](const std::vector<forma>& forme, const auto& controlla) {
    std::optional<std::string> prima;
    for (const forma& f : forme) {
      SCOPED_TRACE(f.nome);
      const esito e = esegui(std::nullopt, f.argomenti);
      ASSERT_FALSE(e.scaduto);
      EXPECT_EQ(e.errori, "");
      EXPECT_EQ(e.stato, 0);
      if (!prima) {
        prima = e.uscita;
        controlla(e.uscita);
      } else {
        EXPECT_EQ(e.uscita, *prima);
      }
    }
  };
  verifica(
      {
          {"rn5_Csito", {"-rn5", "-Cgen", "comune"}},
          {"r_n_5_C_sito", {"-r", "-n", "5", "-C", "gen", "comune"}},
          {"rn_5", {"comune", "-rn", "5", "--directory=gen"}},
          {"n5_rCsito", {"-n5", "-rCgen", "comune"}},
          {"lunghe_uguale", {"--rank", "--max=5", "--directory=gen", "comune"}},
          {"lunghe_argomento_dopo", {"--max", "5", "--directory", "gen", "--rank", "comune"}},
      },
      [](const std::string& uscita) {
        const std::vector<std::string> v = righe(uscita);
        ASSERT_EQ(v.size(), 12u);  // the count, five pages of two lines, what was left out
        EXPECT_EQ(v.front(), "12 pagine per \"comune\"");
        EXPECT_EQ(v.back(), "Mostrate 5 di 12 pagine (-n 0 le mostra tutte)");
      });
  verifica(
      {
          {"n0", {"-rn0", "-Cgen", "comune"}},
          {"max_0", {"-C", "gen", "--max=0", "-r", "comune"}},
      },
      [](const std::string& uscita) {
        const std::vector<std::string> v = righe(uscita);
        ASSERT_EQ(v.size(), 25u);  // all twelve pages, nothing left out
        // Shorter pages first, pages of one length in list order.
        const std::vector<int> ordine = {5, 10, 1, 6, 11, 2, 7, 12, 3, 8, 4, 9};
        for (std::size_t k = 0; k < ordine.size(); ++k) {
          const std::string n = std::to_string(ordine[k]);
          EXPECT_EQ(v[2 * k + 1], std::to_string(k + 1) + ". p" + n + ".htm \u2014 Pagina " + n);
        }
      });
  verifica(
      {
          {"json_n3_Csito", {"--json", "-n3", "-Cgen", "comune"}},
          {"json_max_3", {"--json", "--max", "3", "-C", "gen", "comune"}},
      },
      [](const std::string& uscita) {
        const nlohmann::json j = nlohmann::json::parse(uscita, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << uscita;
        EXPECT_EQ(j.at("total"), 12);
        EXPECT_EQ(j.at("results").size(), 3u);
      });
}

// ---------------------------------------------------------------------------------------------
// JSON

// One page expected in a JSON answer, with the words its highlights cut out of the excerpt.
struct voce_json {
  std::string pagina;
  std::string titolo;
  std::string estratto;
  std::vector<std::string> segnate;
  std::optional<std::string> ancora{};
};

struct risposta_json {
  std::string query;
  std::size_t totale = 0;
  std::size_t complete = 0;
  std::vector<voce_json> risultati;
  std::optional<std::string> suggerimento = std::nullopt;
};

// The line `riga` parsed back and checked field by field against `a`: the ranks from 1, the
// scores positive and not rising among the pages with every word, nor among the others (the
// queries here have two words at most), and each highlight [start, end) a range of the excerpt
// that cuts out the next marked word.
void verifica_json(const std::string& riga, const risposta_json& a) {
  SCOPED_TRACE(riga);
  const nlohmann::json j = nlohmann::json::parse(riga, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << "not JSON";
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j.size(), 5u);
  EXPECT_EQ(j.at("query"), a.query);
  EXPECT_EQ(j.at("total"), a.totale);
  EXPECT_EQ(j.at("complete"), a.complete);
  EXPECT_EQ(j.at("suggestion"), a.suggerimento ? nlohmann::json(*a.suggerimento) : nullptr);
  const nlohmann::json& risultati = j.at("results");
  ASSERT_TRUE(risultati.is_array());
  ASSERT_EQ(risultati.size(), a.risultati.size());
  double precedente = 0;
  for (std::size_t k = 0; k < risultati.size(); ++k) {
    SCOPED_TRACE("result " + std::to_string(k + 1));
    const nlohmann::json& r = risultati[k];
    const voce_json& v = a.risultati[k];
    EXPECT_EQ(r.size(), 7u);
    EXPECT_EQ(r.at("rank"), k + 1);
    EXPECT_EQ(r.at("page"), v.pagina);
    EXPECT_EQ(r.at("title"), v.titolo);
    EXPECT_EQ(r.at("anchor"), v.ancora ? nlohmann::json(*v.ancora) : nlohmann::json(nullptr));
    EXPECT_EQ(r.at("excerpt"), v.estratto);
    ASSERT_TRUE(r.at("score").is_number());
    const double punteggio = r.at("score").get<double>();
    EXPECT_GT(punteggio, 0);
    if (k > 0 && k != a.complete) {
      EXPECT_LE(punteggio, precedente);
    }
    precedente = punteggio;
    const nlohmann::json& h = r.at("highlights");
    ASSERT_TRUE(h.is_array());
    const std::string estratto = r.at("excerpt").get<std::string>();
    std::vector<std::string> segnate;
    std::size_t dopo_ultima = 0;
    for (const nlohmann::json& s : h) {
      ASSERT_TRUE(s.is_array() && s.size() == 2 && s[0].is_number_unsigned() &&
                  s[1].is_number_unsigned())
          << s;
      const auto inizio = s[0].get<std::size_t>();
      const auto fine = s[1].get<std::size_t>();
      ASSERT_LE(dopo_ultima, inizio) << s;
      ASSERT_LT(inizio, fine) << s;
      ASSERT_LE(fine, estratto.size()) << s;
      segnate.push_back(estratto.substr(inizio, fine - inizio));
      dopo_ultima = fine;
    }
    EXPECT_EQ(segnate, v.segnate);
  }
}

const risposta_json json_lago_garda = {
    .query = "lago Garda",
    .totale = 3,
    .complete = 2,
    .risultati = {
        {.pagina = "lago.htm",
         .titolo = "Il lago",
         .estratto = "di Garda \u00E8 grande e azzurro",
         .segnate = {"Garda"}},
        {.pagina = "fiume.htm",
         .titolo = "Fiumi",
         .estratto = "\u2026 fiume Mincio esce dal lago di Garda e scorre verso il Po",
         .segnate = {"lago", "Garda"}},
        {.pagina = "citt\u00E0.htm",
         .titolo = "Citt\u00E0",
         .estratto = "\u2026 il caff\u00E8 e il lago",
         .segnate = {"lago"}},
    }};

// The query typed in Windows-1252 and the page named in it: both given back in UTF-8.
const risposta_json json_caffe = {
    .query = "caff\u00E8",
    .totale = 1,
    .complete = 1,
    .risultati = {{.pagina = "citt\u00E0.htm",
                   .titolo = "Citt\u00E0",
                   .estratto = "\u2026 citt\u00E0 di Verona, il caff\u00E8 e il lago",
                   .segnate = {"caff\u00E8"}}}};

const risposta_json json_po = {.query = "Po",
                               .totale = 2,
                               .complete = 2,
                               .risultati = {
                                   {.pagina = "nota.htm",
                                    .titolo = "",
                                    .estratto = "Una nota breve sul Po",
                                    .segnate = {"Po"}},
                                   {.pagina = "fiume.htm",
                                    .titolo = "Fiumi",
                                    .estratto = "\u2026 e scorre verso il Po",
                                    .segnate = {"Po"}},
                               }};

const risposta_json json_titolo = {
    .query = "titolo",
    .totale = 1,
    .complete = 1,
    .risultati = {
        {.pagina = "solo.htm", .titolo = "Solo un titolo", .estratto = "", .segnate = {}}}};

// "esce", one deletion away, is on a page.
const risposta_json json_pesce = {
    .query = "pesce", .totale = 0, .risultati = {}, .suggerimento = "esce"};

struct caso_json {
  std::string nome;
  std::vector<std::string> argomenti;
  std::optional<std::string> ingresso{};
  std::vector<risposta_json> righe;
  int stato = 0;
};

using ClassificateJson = Classificate;

TEST_F(ClassificateJson, UnaRigaPerDomandaRilettaCampoPerCampo) {
  const std::vector<caso_json> casi = {
      {.nome = "dagli_argomenti_ingresso_non_letto",
       .argomenti = {"--json", "lago Garda", "caff\xE8", "Po", "titolo", "pesce"},
       .ingresso = "fiume\n",
       .righe = {json_lago_garda, json_caffe, json_po, json_titolo, json_pesce}},
      {.nome = "dall_ingresso_righe_vuote_saltate",
       .argomenti = {"--json"},
       .ingresso = "\n  lago Garda  \r\n\n\t\ncaff\xE8\n \nPo",
       .righe = {json_lago_garda, json_caffe, json_po}},
      {.nome = "dall_ingresso_nessuna",
       .argomenti = {"--json"},
       .ingresso = "pesce\n\n",
       .righe = {json_pesce},
       .stato = 1},
      {.nome = "ingresso_vuoto", .argomenti = {"--json"}, .ingresso = "", .righe = {}, .stato = 1},
      {.nome = "ingresso_dev_null", .argomenti = {"--json"}, .righe = {}, .stato = 1},
      {.nome = "meno_pagine_mostrate_totale_intero",
       .argomenti = {"--json", "--max=1"},
       .ingresso = "lago Garda\n",
       .righe = {{.query = "lago Garda",
                  .totale = 3,
                  .complete = 2,
                  .risultati = {json_lago_garda.risultati.front()}}}},
      // The JSON is never coloured.
      {.nome = "colori_sempre_non_toccano_il_json",
       .argomenti = {"--json", "--color=always", "lago Garda"},
       .righe = {json_lago_garda}},
  };
  sito();
  for (const caso_json& c : casi) {
    SCOPED_TRACE(c.nome);
    const esito e = esegui(c.ingresso, c.argomenti);
    ASSERT_FALSE(e.scaduto);
    EXPECT_EQ(e.errori, "");
    EXPECT_EQ(e.stato, c.stato);
    EXPECT_TRUE(e.uscita.empty() || e.uscita.back() == '\n') << e.uscita;
    const std::vector<std::string> v = righe(e.uscita);
    ASSERT_EQ(v.size(), c.righe.size()) << e.uscita;
    for (std::size_t k = 0; k < v.size(); ++k) {
      verifica_json(v[k], c.righe[k]);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Colours

using ClassificateColori = Classificate;

TEST_F(ClassificateColori, ComeGrepSuFileETerminale) {
  struct caso {
    std::string nome;
    std::vector<std::string> opzioni;
    bool terminale = false;                 // standard output a pseudo-terminal, else a file
    std::optional<std::string> no_color{};  // nullopt: unset
    bool colori = false;
  };
  const std::vector<caso> casi = {
      {.nome = "file_nessuna_opzione", .opzioni = {}},
      {.nome = "file_auto", .opzioni = {"--color=auto"}},
      {.nome = "file_color_solo", .opzioni = {"--color"}},
      {.nome = "file_never", .opzioni = {"--color=never"}},
      {.nome = "file_always", .opzioni = {"--color=always"}, .colori = true},
      {.nome = "file_always_con_no_color",
       .opzioni = {"--color=always"},
       .no_color = "1",
       .colori = true},
      {.nome = "terminale_nessuna_opzione", .opzioni = {}, .terminale = true, .colori = true},
      {.nome = "terminale_auto", .opzioni = {"--color=auto"}, .terminale = true, .colori = true},
      {.nome = "terminale_color_solo", .opzioni = {"--color"}, .terminale = true, .colori = true},
      {.nome = "terminale_never", .opzioni = {"--color=never"}, .terminale = true},
      {.nome = "terminale_no_color", .opzioni = {}, .terminale = true, .no_color = "1"},
      {.nome = "terminale_auto_no_color",
       .opzioni = {"--color=auto"},
       .terminale = true,
       .no_color = "1"},
      {.nome = "terminale_no_color_vuoto",
       .opzioni = {},
       .terminale = true,
       .no_color = "",
       .colori = true},
      {.nome = "terminale_always_con_no_color",
       .opzioni = {"--color=always"},
       .terminale = true,
       .no_color = "1",
       .colori = true},
  };
  sito();
  bool senza_terminale = false;
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const variabile no_color("NO_COLOR", c.no_color);
    std::vector<std::string> argomenti = c.opzioni;
    argomenti.insert(argomenti.end(), {"-r", "lago Garda"});
    std::optional<esito> e =
        c.terminale ? al_terminale(argomenti) : std::optional(esegui(std::nullopt, argomenti));
    if (!e) {
      senza_terminale = true;
      continue;
    }
    ASSERT_FALSE(e->scaduto);
    EXPECT_EQ(e->uscita, lago_garda(c.colori));
    EXPECT_EQ(e->errori, "");
    EXPECT_EQ(e->stato, 0);
  }
  if (senza_terminale) {
    GTEST_SKIP() << "nessun terminale virtuale: provati solo i file";
  }
}

// ---------------------------------------------------------------------------------------------
// -C, and the values the command line refuses

using ClassificateCartella = Classificate;

// From a folder with no site of its own, each mode works in DIR: its pages, its scratch file.
TEST_F(ClassificateCartella, LavoraNellaCartellaDataInOgniModo) {
  const fs::path dentro = lavoro_ / "dentro";
  fs::create_directory(dentro);
  sito(dentro);
  // The folder the run starts in has a scratch file that is not the run's.
  scrivi("sito.txt", "non della corsa\n");
  struct caso {
    std::string nome;
    std::vector<std::string> argomenti;
    std::optional<std::string> ingresso{};
    std::string uscita;
  };
  const std::string righe_lago =
      trovata(citta, "lago") + trovata("fiume.htm", "lago") + trovata("lago.htm", "lago");
  const std::vector<caso> casi = {
      {.nome = "classificate_riga",
       .argomenti = {"-C", "dentro", "-r", "lago Garda"},
       .uscita = lago_garda()},
      {.nome = "classificate_dialogo",
       .argomenti = {"-r", "--directory=dentro"},
       .ingresso = "fiume\n2\n",
       .uscita = std::string(domanda_classificata) + fiume() + menu()},
      {.nome = "parole_riga", .argomenti = {"-Cdentro", "lago"}, .uscita = righe_lago},
      {.nome = "parole_dialogo",
       .argomenti = {"--directory", dentro.string()},
       .ingresso = "lago\n2\n",
       .uscita = giro(righe_lago)},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const esito e = esegui(c.ingresso, c.argomenti);
    ASSERT_FALSE(e.scaduto);
    EXPECT_EQ(e.uscita, c.uscita);
    EXPECT_EQ(e.errori, "");
    EXPECT_EQ(e.stato, 0);
    EXPECT_EQ(leggi("sito.txt"), "non della corsa\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dentro / "sito.txt")));
  }
}

// Each refused value: status 2, one line on standard error, nothing on standard output,
// nothing read, and no file touched, not even the scratch file that stands there.
TEST_F(ClassificateCartella, ValoriRifiutatiPrimaDiToccareFile) {
  struct caso {
    std::string nome;
    std::vector<std::string> argomenti;
  };
  const std::vector<caso> casi = {
      {"cartella_mancante", {"-C", "manca", "-r", "lago"}},
      {"cartella_mancante_dialogo", {"-Cmanca"}},
      {"cartella_che_e_un_file", {"-r", "--directory=elenco.txt", "lago"}},
      {"cartella_senza_valore", {"-r", "lago", "-C"}},
      {"n_non_numero", {"-r", "-n", "x", "lago"}},
      {"n_negativo", {"-r", "-n", "-1", "lago"}},
      {"n_decimale", {"-r", "-n", "1.5", "lago"}},
      {"n_senza_valore", {"-r", "lago", "-n"}},
      {"n_unito_non_numero", {"-rnx", "lago"}},
      {"n_non_numero_senza_r", {"-n", "x", "lago"}},
      {"max_vuoto", {"-r", "--max=", "lago"}},
      {"max_senza_valore", {"--json", "lago", "--max"}},
      {"color_sconosciuto", {"-r", "--color=sometimes", "lago"}},
      {"color_vuoto", {"-r", "--color=", "lago"}},
  };
  sito();
  scrivi("sito.txt", "vecchio contenuto\n");
  const std::map<std::string, std::string> prima = file_della_cartella();
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const esito e = esegui("lago\n2\n", c.argomenti);
    ASSERT_FALSE(e.scaduto);
    EXPECT_EQ(e.stato, 2);
    EXPECT_EQ(e.uscita, "");
    EXPECT_EQ(righe(e.errori).size(), 1u) << e.errori;
    EXPECT_TRUE(e.errori.starts_with("cerca: ") && e.errori.ends_with("\n")) << e.errori;
    EXPECT_EQ(file_della_cartella(), prima);
  }
}

// ---------------------------------------------------------------------------------------------
// The same answers on one thread, two and all

// `pagine` pages in `dove`, in several batches of 32: words in varied counts, so that scores
// differ, pages with the same words, so that scores tie, titles with a word, and a phrase.
void sito_generato(const fs::path& dove, int pagine) {
  fs::create_directories(dove);
  constexpr std::array<std::string_view, 6> voci = {"acqua", "terra", "fuoco",
                                                    "aria",  "luce",  "ombra"};
  std::string elenco;
  for (int k = 0; k < pagine; ++k) {
    const std::string nome = "p" + std::to_string(k) + ".htm";
    elenco += nome + "\n";
    std::string testo = "comune";
    for (int j = 0; j < static_cast<int>(voci.size()); ++j) {
      for (int v = 0; v < (k * (j + 2) + j) % 4; ++v) {
        testo += " " + std::string(voci[static_cast<std::size_t>(j)]) + " di riempitivo";
      }
    }
    if (k % 5 == 0) {
      testo += " acqua e sale";
    }
    for (int v = 0; v < k % 7; ++v) {
      testo += " altro";
    }
    scrivi(dove / nome,
           pagina("Voce " + std::string(voci[static_cast<std::size_t>(k) % voci.size()]), testo));
  }
  scrivi(dove / "elenco.txt", elenco);
  scrivi(dove / "dizionario.txt", "di e il\n");
}

using ClassificateFili = Classificate;

TEST_F(ClassificateFili, StesseRisposteSuUnoDueETuttiIFili) {
  sito_generato(lavoro_, 100);
  const std::vector<std::string> domande = {"comune",
                                            "acqua terra",
                                            "\"acqua e sale\"",
                                            "luce -ombra",
                                            "vento fuoco aria",
                                            "Voce",
                                            "\"di riempitivo\" -\"acqua e sale\"",
                                            "\"voce acqua\""};
  std::string righe_json;
  for (const std::string& d : domande) {
    righe_json += d + "\n";
  }
  struct modo {
    std::string nome;
    std::vector<std::string> argomenti;
    std::optional<std::string> ingresso{};
  };
  std::vector<std::string> classificate = {"-r", "-n", "0"};
  classificate.insert(classificate.end(), domande.begin(), domande.end());
  const std::vector<modo> modi = {
      {.nome = "classificate", .argomenti = classificate},
      {.nome = "json_dall_ingresso", .argomenti = {"--json", "-n0"}, .ingresso = righe_json},
      {.nome = "json_tutto_testo", .argomenti = {"--json", "-t", "-ias"}, .ingresso = righe_json},
  };
  for (const modo& m : modi) {
    SCOPED_TRACE(m.nome);
    const esito uno = esegui_con(avvio{.argomenti = m.argomenti, .un_core = true}, m.ingresso);
    ASSERT_FALSE(uno.scaduto);
    EXPECT_EQ(uno.errori, "");
    EXPECT_EQ(uno.stato, 0);
    // Every page holds "comune": its answer names all of them, across the batches.
    const std::string prima_riga = righe(uno.uscita).at(0);
    EXPECT_TRUE(prima_riga.starts_with("100 pagine per \"comune\"") ||
                prima_riga.starts_with("{\"query\":\"comune\",\"total\":100,"))
        << prima_riga;
    {
      const su_core due(2);
      if (due.fatto()) {
        const esito e = esegui(m.ingresso, m.argomenti);
        ASSERT_FALSE(e.scaduto);
        EXPECT_EQ(e.uscita, uno.uscita) << "on two threads";
        EXPECT_EQ(e.errori, "");
        EXPECT_EQ(e.stato, 0);
      }
    }
    const esito tutti = esegui(m.ingresso, m.argomenti);
    ASSERT_FALSE(tutti.scaduto);
    EXPECT_EQ(tutti.uscita, uno.uscita) << "on all threads";
    EXPECT_EQ(tutti.errori, "");
    EXPECT_EQ(tutti.stato, 0);
  }
}

}  // namespace
}  // namespace cerca::prova
