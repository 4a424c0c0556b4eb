// End-to-end runs of the program: fixture files in a fresh folder, a scripted standard input,
// the whole standard output and the exit status compared byte for byte.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "aiuto.h"

namespace cerca::prova {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------------
// Fixture folders

// Files to create: name and content.
using cartella = std::vector<std::pair<std::string, std::string>>;

// `base` with the file `nome` holding `contenuto`, replaced or added.
cartella con(cartella base, const std::string& nome, std::string contenuto) {
  for (auto& [n, c] : base) {
    if (n == nome) {
      c = std::move(contenuto);
      return base;
    }
  }
  base.emplace_back(nome, std::move(contenuto));
  return base;
}

cartella senza(cartella base, std::string_view nome) {
  std::erase_if(base, [&](const auto& f) { return f.first == nome; });
  return base;
}

constexpr std::string_view dizionario = "il Il La I e in\n";

constexpr std::string_view dati_utente = "dati dell'utente, da non toccare\n";

// The two pages of the typical run.
cartella tipico() {
  return {{"elenco.txt", "casa.htm\ngatti.htm\n"},
          {"dizionario.txt", std::string(dizionario)},
          {"casa.htm",
           "<html><head><title>La casa</title></head><body><p class=testo>Il cane dorme in "
           "casa.</p></body></html>"},
          {"gatti.htm", "<title>I gatti</title> <p align=left>Il gatto e il cane.</p>"}};
}

std::string risposta_cane() {
  return trovata("gatti.htm", "cane") + trovata("casa.htm", "cane");
}

// ---------------------------------------------------------------------------------------------
// The table of runs

// What stands at "sito.txt" before the run, and what must stand there after it.
enum class prima {
  nulla,
  file_vecchio,
  una_cartella,
  link_a_file_utente,  // a symbolic link to "../utente.txt", which must keep its bytes
  link_fisso_a_casa,   // a second name of the page casa.htm, which must keep its bytes
  tubo,                // a FIFO that no one writes
};
enum class dopo { assente, vuoto, qualsiasi };

struct caso {
  std::string nome;
  cartella file;
  std::optional<std::string> ingresso;  // nullopt: standard input is /dev/null
  std::string uscita;
  int stato = 0;
  prima sito_prima = prima::nulla;
  dopo sito_dopo = dopo::assente;
  std::vector<std::string> cartelle = {};  // folders to create
  bool attende = false;                    // a fatal stop that waits for one character
  std::string errori = {};                 // what standard error must hold
};

std::vector<caso> casi_normali() {
  std::vector<caso> v;
  v.push_back({"EsempioTipico", tipico(), "cane\n2\n", giro(risposta_cane())});
  v.push_back({"PiuDomande", tipico(), "casa 1 gatto 1 Casa 1 dorme 1 La 1 cane 2",
               giro(trovata("casa.htm", "casa")) + giro(trovata("gatti.htm", "gatto")) +
                   giro(assente("Casa")) + giro(trovata("casa.htm", "dorme")) +
                   giro(assente("La")) + giro(risposta_cane())});
  v.push_back({"SpaziTabECrlfOvunque",
               con(tipico(), "elenco.txt", "\r\n  casa.htm\t\r\n\r\ngatti.htm"),
               "\r\n\t cane\r\n\r\n 1\t\r\ngatto\r\n2\r\n",
               giro(risposta_cane()) + giro(trovata("gatti.htm", "gatto"))});

  // Choices: only the number 1 asks for another word; anything else ends normally, and the
  // words after it are never read as a query.
  struct risposta_menu {
    std::string_view nome;
    std::string_view risposta;
    bool continua;
  };
  for (const risposta_menu& s :
       std::initializer_list<risposta_menu>{{"1", "1", true},
                                            {"01", "01", true},
                                            {"piu1", "+1", true},
                                            {"2", "2", false},
                                            {"3", "3", false},
                                            {"0", "0", false},
                                            {"meno1", "-1", false},
                                            {"enorme", "99999999999999999999", false},
                                            {"abc", "abc", false},
                                            {"1abc", "1abc", false},
                                            {"1punto0", "1.0", false},
                                            {"11", "11", false}}) {
    std::string uscita = giro(risposta_cane());
    if (s.continua) {
      uscita += giro(trovata("gatti.htm", "gatto"));
    }
    v.push_back({"Scelta_" + std::string(s.nome), tipico(),
                 "cane\n" + std::string(s.risposta) + "\ngatto\n2\n", uscita});
  }

  v.push_back({"FineIngressoAllaDomanda", tipico(), "", domanda()});
  v.push_back({"FineIngressoSoloSpazi", tipico(), " \n\t\r\n", domanda()});
  v.push_back({"FineIngressoDevNull", tipico(), std::nullopt, domanda()});
  v.push_back({"FineIngressoAllaScelta", tipico(), "cane", giro(risposta_cane())});
  v.push_back(
      {"FineIngressoDopoScelta1", tipico(), "cane\n1\n", giro(risposta_cane()) + domanda()});

  v.push_back({"ElencoVuotoTogliSitoVecchio", con(tipico(), "elenco.txt", ""), "cane\n2\n",
               giro(assente("cane")), 0, prima::file_vecchio});
  // The stop words are read after the first page: with no page, their file is never needed.
  v.push_back({"ElencoDiSoliSpaziSenzaDizionario",
               senza(con(tipico(), "elenco.txt", " \n\t\r\n"), "dizionario.txt"), "casa\n2\n",
               giro(assente("casa"))});

  v.push_back({"PaginaElencataDueVolte", con(tipico(), "elenco.txt", "casa.htm casa.htm"),
               "cane\n2\n", giro(trovata("casa.htm", "cane") + trovata("casa.htm", "cane"))});
  v.push_back({"ParolaNellePagine1e3",
               {{"elenco.txt", "uno.htm due.htm tre.htm"},
                {"dizionario.txt", std::string(dizionario)},
                {"uno.htm", pagina("Uno", "il cane corre")},
                {"due.htm", pagina("Due", "il gatto dorme")},
                {"tre.htm", pagina("Tre", "un cane abbaia")}},
               "cane 1 gatto 2",
               giro(trovata("tre.htm", "cane") + trovata("uno.htm", "cane")) +
                   giro(trovata("due.htm", "gatto"))});
  // The scratch file is empty when a page is read, so naming it as a page adds nothing, not
  // even the old file of that name.
  v.push_back({"SitoElencatoComePagina",
               con(con(tipico(), "elenco.txt", "sito.txt casa.htm ./sito.txt gatti.htm"),
                   "sito.txt", pagina("vecchio", "vecchio cane")),
               "cane 1 vecchio 2",
               giro(trovata("gatti.htm", "cane") + trovata("casa.htm", "cane")) +
                   giro(assente("vecchio"))});
  // Whatever stood at "sito.txt" is removed, never written through: the run answers as usual
  // and leaves no scratch file.
  v.push_back({"SitoLinkAUnFileDellUtente", tipico(), "cane\n2\n", giro(risposta_cane()), 0,
               prima::link_a_file_utente});
  v.push_back({"SitoSecondoNomeDiUnaPagina", tipico(), "cane\n2\n", giro(risposta_cane()), 0,
               prima::link_fisso_a_casa});
  v.push_back({"SitoFifo", tipico(), "cane\n2\n", giro(risposta_cane()), 0, prima::tubo});
  v.push_back({"PaginaSenzaTestoNonSpostaINumeri",
               con(con(tipico(), "elenco.txt", "vuota.htm casa.htm"), "vuota.htm",
                   "<html><body>niente <b>qui</b></body></html>"),
               "casa 1 niente 2", giro(trovata("casa.htm", "casa")) + giro(assente("niente"))});
  v.push_back(
      {"ParagrafiNudiEConAttributi",
       con(con(tipico(), "elenco.txt", "p.htm"), "p.htm",
           "<title>Prova</title>\n<p>nudo</p>\n<p class=a>visibile</p>\n<pre>pre</pre>\n"),
       "nudo 1 visibile 1 pre 2",
       giro(trovata("p.htm", "nudo")) + giro(trovata("p.htm", "visibile")) + giro(assente("pre"))});
  v.push_back({"ParoleVuoteERipetizioniNonIndicizzate",
               con(con(tipico(), "elenco.txt", "r.htm"), "r.htm",
                   pagina("il cane e il cane", "il il cane, in casa: il cane")),
               "il 1 in 1 cane 1 Cane 2",
               giro(assente("il")) + giro(assente("in")) + giro(trovata("r.htm", "cane")) +
                   giro(assente("Cane"))});

  // Pages, stop words and queries are each UTF-8 when valid, else Windows-1252: a word is found
  // whichever encodings wrote it and typed it, and the answer repeats the query as typed.
  const cartella due_codifiche = {
      {"elenco.txt", "vecchia.htm nuova.htm\n"},
      {"dizionario.txt", "il \xE8\n"},  // Windows-1252: "è"
      {"vecchia.htm", "<title>Citt\xE0</title>\n<p class=x>il caff\xE8 \xE8 buono</p>"},
      {"nuova.htm", "<title>Citt\u00E0</title>\n<p>un caff\u00E8 \u00E8 l\u2019ideale</p>"},
  };
  v.push_back({"DomandaUtf8PaginaWindows1252", due_codifiche, "buono\n1\nCitt\u00E0\n2\n",
               giro(trovata("vecchia.htm", "buono")) + giro(trovata("nuova.htm", "Citt\u00E0") +
                                                            trovata("vecchia.htm", "Citt\u00E0"))});
  v.push_back({"DomandaWindows1252PaginaUtf8", due_codifiche, "ideale\n1\ncaff\xE8\n2\n",
               giro(trovata("nuova.htm", "ideale")) +
                   giro(trovata("nuova.htm", "caff\xE8") + trovata("vecchia.htm", "caff\xE8"))});
  v.push_back({"ParolaVuotaInUnaCodificaToltaNellAltra", due_codifiche,
               "\u00E8\n1\n\xE8\n1\nil\n2\n",
               giro(assente("\u00E8")) + giro(assente("\xE8")) + giro(assente("il"))});
  v.push_back(
      {"MarcaDOrdineNellElencoENelDizionario",
       {{"elenco.txt",
         "\xEF\xBB\xBF"
         "a.htm\r\nb.htm\r\n"},
        {"dizionario.txt", "\xEF\xBB\xBFil\r\nla\r\n"},
        {"a.htm", pagina("Prima", "il lago")},
        {"b.htm", pagina("Seconda", "la riva")}},
       "lago\n1\nil\n1\nriva\n2\n",
       giro(trovata("a.htm", "lago")) + giro(assente("il")) + giro(trovata("b.htm", "riva"))});
  v.push_back({"RiferimentiEPunteggiaturaTipografica",
               con(con(tipico(), "elenco.txt", "r.htm"), "r.htm",
                   "<p>dell&rsquo;esempio Figura&nbsp;16.15 &ldquo;Filtri&rdquo; "
                   "\u00ABLivelli\u00BB Settings&#8230; caff&#xE8; a&amp;b &bogus;</p>"),
               "esempio 1 Figura 1 Filtri 1 Livelli 1 Settings 1 caff\u00E8 1 a&b 1 &bogus 2",
               giro(trovata("r.htm", "esempio")) + giro(trovata("r.htm", "Figura")) +
                   giro(trovata("r.htm", "Filtri")) + giro(trovata("r.htm", "Livelli")) +
                   giro(trovata("r.htm", "Settings")) + giro(trovata("r.htm", "caff\u00E8")) +
                   giro(trovata("r.htm", "a&b")) + giro(trovata("r.htm", "&bogus"))});

  {
    const std::string lungo = std::string(120, 'n') + ".htm";
    v.push_back({"NomeDiPaginaLungo",
                 con(con(tipico(), "elenco.txt", lungo + "\ncasa.htm\n"), lungo,
                     pagina("Lunga", "un cane lontano")),
                 "cane 1 lontano 2",
                 giro(trovata("casa.htm", "cane") + trovata(lungo, "cane")) +
                     giro(trovata(lungo, "lontano"))});
  }
  {
    const std::string parola = std::string(300, 'x') + "fine";
    const std::string ignota(20000, 'q');
    v.push_back({"ParolaCercataLunga",
                 con(con(tipico(), "elenco.txt", "l.htm"), "l.htm", pagina("Lunga", parola)),
                 parola + " 1 " + parola.substr(0, 49) + " 1 " + ignota + " 2",
                 giro(trovata("l.htm", parola)) + giro(assente(parola.substr(0, 49))) +
                     giro(assente(ignota))});
  }
  {
    // 1500 distinct words in one paragraph: about 13.5 KB of text.
    std::string testo;
    for (int k = 1; k <= 1500; ++k) {
      const std::string n = std::to_string(k);
      testo += "voce" + std::string(4 - n.size(), '0') + n + " ";
    }
    testo.pop_back();
    v.push_back({"PaginaGrande",
                 con(con(tipico(), "elenco.txt", "grande.htm casa.htm"), "grande.htm",
                     pagina("Grande", testo)),
                 "voce1500 1 voce1000 1 voce0001 1 casa 2",
                 giro(trovata("grande.htm", "voce1500")) + giro(trovata("grande.htm", "voce1000")) +
                     giro(trovata("grande.htm", "voce0001")) + giro(trovata("casa.htm", "casa"))});
  }
  return v;
}

// A run that a fatal stop ends with status 1 after `uscita`.
caso arresto(std::string nome, cartella file, std::optional<std::string> ingresso,
             std::string_view uscita, dopo sito_dopo, bool attende, prima sito_prima = prima::nulla,
             std::vector<std::string> cartelle = {}) {
  return {std::move(nome),
          std::move(file),
          std::move(ingresso),
          std::string(uscita),
          1,
          sito_prima,
          sito_dopo,
          std::move(cartelle),
          attende};
}

caso con_errori(caso c, std::string errori) {
  c.errori = std::move(errori);
  return c;
}

std::vector<caso> casi_arresto() {
  const cartella quattro = con(tipico(), "elenco.txt", "casa.htm gatti.htm manca.htm casa.htm");
  const cartella senza_elenco = senza(tipico(), "elenco.txt");
  return {
      arresto("PaginaMancante", quattro, "x\ncane\n2\n", manca_pagina("manca.htm"), dopo::vuoto,
              true),
      arresto("PaginaMancanteIngressoFinito", quattro, std::nullopt, manca_pagina("manca.htm"),
              dopo::vuoto, true),
      arresto("PrimaPaginaMancante", con(tipico(), "elenco.txt", "manca.htm\ncasa.htm"), "\n",
              manca_pagina("manca.htm"), dopo::vuoto, true),
      arresto("PaginaCheECartella", con(tipico(), "elenco.txt", "casa.htm cartella.htm"), "x",
              manca_pagina("cartella.htm"), dopo::vuoto, true, prima::nulla, {"cartella.htm"}),
      arresto("ElencoMancante", senza_elenco, "x\ncane\n2\n", manca_elenco, dopo::assente, true),
      arresto("ElencoMancanteIngressoFinito", senza_elenco, std::nullopt, manca_elenco,
              dopo::assente, true),
      arresto("ElencoCheECartella", senza_elenco, "x", manca_elenco, dopo::assente, true,
              prima::nulla, {"elenco.txt"}),
      arresto("DizionarioMancante", senza(tipico(), "dizionario.txt"), "x\ncane\n2\n",
              manca_dizionario, dopo::qualsiasi, true),
      // The scratch-file stops end at once, without waiting, and say why on standard error.
      con_errori(arresto("SitoNonSiApre", tipico(), "cane\n2\n", sito_non_aperto, dopo::qualsiasi,
                         false, prima::una_cartella),
                 "cerca: sito.txt: Is a directory\n"),
  };
}

std::string nome_caso(const ::testing::TestParamInfo<caso>& info) {
  return info.param.nome;
}

void PrintTo(const caso& c, std::ostream* os) {
  *os << c.nome;
}

// Builds the folder of `c`; false when this machine cannot hold it.
bool prepara(const caso& c) {
  for (const auto& [nome, contenuto] : c.file) {
    scrivi(nome, contenuto);
  }
  for (const std::string& nome : c.cartelle) {
    fs::create_directory(nome);
  }
  switch (c.sito_prima) {
    case prima::nulla:
      break;
    case prima::file_vecchio:
      scrivi("sito.txt", "vecchio contenuto\n");
      break;
    case prima::una_cartella:
      fs::create_directory("sito.txt");
      break;
    case prima::link_a_file_utente:
      scrivi("../utente.txt", dati_utente);
      fs::create_symlink("../utente.txt", "sito.txt");
      break;
    case prima::link_fisso_a_casa:
      fs::create_hard_link("casa.htm", "sito.txt");
      break;
    case prima::tubo:
      if (::mkfifo("sito.txt", 0600) != 0) {
        return false;
      }
      break;
  }
  return true;
}

// The files that what stood at "sito.txt" pointed to are as they were.
void verifica_intatti(const caso& c) {
  if (c.sito_prima == prima::link_a_file_utente) {
    EXPECT_EQ(leggi("../utente.txt"), dati_utente);
  }
  if (c.sito_prima == prima::link_fisso_a_casa) {
    for (const auto& [nome, contenuto] : c.file) {
      if (nome == "casa.htm") {
        EXPECT_EQ(leggi("casa.htm"), contenuto);
      }
    }
  }
}

class Dialogo : public InCartella, public ::testing::WithParamInterface<caso> {};

TEST_P(Dialogo, UscitaStatoEFileDiLavoro) {
  const caso& c = GetParam();
  if (!prepara(c)) {
    GTEST_SKIP() << "niente FIFO qui";
  }
  const esito e = esegui(c.ingresso);
  ASSERT_FALSE(e.scaduto);
  EXPECT_EQ(e.uscita, c.uscita);
  EXPECT_EQ(e.errori, c.errori);
  verifica_intatti(c);
  EXPECT_EQ(e.stato, c.stato);
  switch (c.sito_dopo) {
    case dopo::assente:
      EXPECT_FALSE(fs::exists(fs::symlink_status("sito.txt")));
      break;
    case dopo::vuoto:
      EXPECT_EQ(leggi("sito.txt"), std::string());
      break;
    case dopo::qualsiasi:
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Normali, Dialogo, ::testing::ValuesIn(casi_normali()), nome_caso);
INSTANTIATE_TEST_SUITE_P(Arresti, Dialogo, ::testing::ValuesIn(casi_arresto()), nome_caso);

// The same runs in-process, on four threads: the page list, the indexing run and the dialogue
// as the program wires them, on string streams, so that the sanitizers watch them too.
class DialogoInProcesso : public Dialogo {};

TEST_P(DialogoInProcesso, StessaUscitaEStato) {
  const caso& c = GetParam();
  if (!prepara(c)) {
    GTEST_SKIP() << "niente FIFO qui";
  }
  std::istringstream in(c.ingresso.value_or(""));
  std::ostringstream out;
  std::ostringstream err;
  console con{.in = in, .out = out, .err = err};
  int stato = 0;
  try {
    const cerca::esito<std::string> elenco = leggi_elenco();
    if (!elenco) {
      ferma(con, manca_elenco, attesa::tasto);
    }
    auto classificate = std::make_unique<per_classifica>();
    indice ind = indicizza_o_ferma(parole_file(senza_bom(*elenco)), con, 4, {}, classificate.get());
    dialogo(ricerca(std::move(ind), std::move(classificate), false), con);
  } catch (const cerca::arresto& a) {
    stato = a.stato;
  }
  EXPECT_EQ(out.str(), c.uscita);
  EXPECT_EQ(err.str(), c.errori);
  EXPECT_EQ(stato, c.stato);
  verifica_intatti(c);
}

INSTANTIATE_TEST_SUITE_P(Normali, DialogoInProcesso, ::testing::ValuesIn(casi_normali()),
                         nome_caso);
INSTANTIATE_TEST_SUITE_P(Arresti, DialogoInProcesso, ::testing::ValuesIn(casi_arresto()),
                         nome_caso);

// ---------------------------------------------------------------------------------------------
// Waiting for the user: runs whose standard input stays open

// A pipe whose reading end becomes a run's standard input.
struct tubo {
  descrittore lettura;
  descrittore scrittura;
  tubo() {
    std::array<int, 2> p{-1, -1};
    if (::pipe2(p.data(), O_CLOEXEC) == 0) {
      lettura = descrittore(p[0]);
      scrittura = descrittore(p[1]);
    }
  }
};

// True once the output file of `f` holds exactly `atteso` while it runs or after it ended;
// false when it holds something else at the limit.
bool mostra(figlio& f, const fs::path& uscita, std::string_view atteso) {
  const auto scadenza = std::chrono::steady_clock::now() + 10s;
  while (true) {
    const bool in_corso = f.in_corso();
    if (leggi(uscita) == atteso) {
      return true;
    }
    if (!in_corso || std::chrono::steady_clock::now() > scadenza) {
      return false;
    }
    std::this_thread::sleep_for(5ms);
  }
}

// A conversation with a pipe held open: each prompt is on the output before the program
// waits for the answer to it.
using Conversazione = InCartella;

TEST_F(Conversazione, OgniDomandaSiVedePrimaDellaRisposta) {
  for (const auto& [nome, contenuto] : tipico()) {
    scrivi(nome, contenuto);
  }
  const tubo t;
  ASSERT_TRUE(t.lettura.valido());
  figlio f(radice_ / "stdout", t.lettura.fd());
  ASSERT_TRUE(f.avviato());
  std::string atteso = domanda();
  for (const auto& [risposta, poi] :
       std::initializer_list<std::pair<std::string_view, std::string>>{
           {"cane\n", risposta_cane() + menu()},
           {"1\n", domanda()},
           {"gatto ", trovata("gatti.htm", "gatto") + menu()}}) {
    ASSERT_TRUE(mostra(f, radice_ / "stdout", atteso));
    ASSERT_TRUE(f.in_corso());
    ASSERT_EQ(::write(t.scrittura.fd(), risposta.data(), risposta.size()),
              static_cast<ssize_t>(risposta.size()));
    atteso += poi;
  }
  ASSERT_TRUE(mostra(f, radice_ / "stdout", atteso));
  ASSERT_EQ(::write(t.scrittura.fd(), "2\n", 2), 2);
  EXPECT_EQ(f.fine(10s), 0);
  EXPECT_EQ(leggi(radice_ / "stdout"), atteso);
}

// The fatal stops with a pipe held open as standard input: the ones that wait stay waiting
// until one character comes, a character with no newline after it is enough; the others end
// without reading anything.
class Attesa : public InCartella, public ::testing::WithParamInterface<caso> {};

TEST_P(Attesa, UnCarattereBasta) {
  const caso& c = GetParam();
  if (!prepara(c)) {
    GTEST_SKIP() << "niente FIFO qui";
  }
  const tubo t;
  ASSERT_TRUE(t.lettura.valido());
  figlio f(radice_ / "stdout", t.lettura.fd());
  ASSERT_TRUE(f.avviato());
  if (c.attende) {
    ASSERT_TRUE(mostra(f, radice_ / "stdout", c.uscita)) << "the message is not shown first";
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(f.in_corso()) << "ended without waiting for the user";
    ASSERT_EQ(::write(t.scrittura.fd(), "x", 1), 1);
  }
  const std::optional<int> stato = f.fine(10s);
  ASSERT_TRUE(stato) << "still waiting";
  EXPECT_EQ(*stato, 1);
  EXPECT_EQ(leggi(radice_ / "stdout"), c.uscita);
}

std::vector<caso> arresti_con_ingresso() {
  std::vector<caso> v;
  for (caso& c : casi_arresto()) {
    if (c.ingresso) {
      v.push_back(std::move(c));
    }
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Arresti, Attesa, ::testing::ValuesIn(arresti_con_ingresso()), nome_caso);

using SenzaIngresso = InCartella;

TEST_F(SenzaIngresso, ElencoMancanteConIngressoChiuso) {
  figlio f(radice_ / "stdout", -1);
  ASSERT_TRUE(f.avviato());
  const std::optional<int> stato = f.fine(10s);
  ASSERT_TRUE(stato) << "still running";
  EXPECT_EQ(*stato, 1);
  EXPECT_EQ(leggi(radice_ / "stdout"), manca_elenco);
}

// At a terminal the missing page list waits for a single key: no Enter, no echo, and the
// terminal's mode as it was once the program has ended.
using Terminale = InCartella;

TEST_F(Terminale, ElencoMancanteAttendeUnTastoSenzaEco) {
  const terminale t;
  if (!t.padrone.valido()) {
    GTEST_SKIP() << "nessun terminale virtuale";
  }
  ASSERT_TRUE(t.schiavo.valido());
  const descrittore& padrone = t.padrone;
  const descrittore& schiavo = t.schiavo;
  termios prima_modo{};
  ASSERT_EQ(::tcgetattr(schiavo.fd(), &prima_modo), 0);
  ASSERT_TRUE((prima_modo.c_lflag & ICANON) && (prima_modo.c_lflag & ECHO));

  figlio f(radice_ / "stdout", schiavo.fd());
  ASSERT_TRUE(f.avviato());
  termios modo{};
  ASSERT_NO_FATAL_FAILURE(attendi_modo_tasto(f, schiavo.fd(), modo));
  EXPECT_FALSE(modo.c_lflag & ECHO);

  ASSERT_EQ(::write(padrone.fd(), "x", 1), 1);
  const std::optional<int> stato = f.fine(10s);
  ASSERT_TRUE(stato) << "a key without Enter did not end the wait";
  EXPECT_EQ(*stato, 1);
  EXPECT_EQ(leggi(radice_ / "stdout"), manca_elenco);

  termios dopo_modo{};
  ASSERT_EQ(::tcgetattr(schiavo.fd(), &dopo_modo), 0);
  EXPECT_EQ(dopo_modo.c_lflag, prima_modo.c_lflag);
  EXPECT_EQ(dopo_modo.c_cc[VMIN], prima_modo.c_cc[VMIN]);
  EXPECT_EQ(dopo_modo.c_cc[VTIME], prima_modo.c_cc[VTIME]);

  // Nothing came back on the terminal: the key was not echoed.
  ASSERT_EQ(::fcntl(padrone.fd(), F_SETFL, O_NONBLOCK), 0);
  char eco = 0;
  EXPECT_EQ(::read(padrone.fd(), &eco, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
}

}  // namespace
}  // namespace cerca::prova
