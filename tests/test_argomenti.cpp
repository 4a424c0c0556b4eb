// End-to-end runs of the program with command-line arguments: the usage text and the version
// end the run at once wherever they stand, an unknown option ends it with status 2 and touches
// nothing, and options without words leave the dialogue; and the options as the run gets them.

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "aiuto.h"

namespace cerca::prova {
namespace {

// Every file of the current folder with its content.
std::map<std::string, std::string> contenuto_cartella() {
  // Keyed by name, so two snapshots compare equal whatever order the directory is walked in; a
  // file added, removed or rewritten between them makes them differ.
  std::map<std::string, std::string> file;
  for (const fs::directory_entry& voce : fs::directory_iterator(fs::current_path())) {
    // A file that cannot be read keeps its entry, with a placeholder for its content, so its
    // appearing or vanishing still shows in a comparison.
    file[voce.path().filename().string()] = leggi(voce.path()).value_or("(illeggibile)");
  }
  return file;
}

std::string prima_riga(std::string_view testo) {
  // Without a newline `find` gives npos and `substr` takes the whole text, so a one-line answer
  // lacking its end still compares; empty output gives an empty string.
  return std::string(testo.substr(0, testo.find('\n')));
}

class Argomenti : public InCartella {
 protected:
  // A folder where a run without arguments would index a page and remove "sito.txt".
  void SetUp() override {
    // The base goes first: the names below are relative, so the files land in whatever folder is
    // current when they are written.
    InCartella::SetUp();
    scrivi("elenco.txt", "a.htm\n");
    scrivi("a.htm", "<title>Casa</title>\n");
    scrivi("dizionario.txt", "il\n");
    // The old content serves both kinds of test: a snapshot shows whether the run overwrote or
    // removed it, and the dialogue test expects it gone.
    scrivi("sito.txt", "vecchio\n");
  }
};

TEST_F(Argomenti, AiutoEVersioneFinisconoSubito) {
  struct caso {
    std::string nome;
    std::vector<std::string> argomenti;
    std::string riga;  // the first line expected on standard output
  };
  const std::string uso = "Uso: cerca [OPZIONE]... [PAROLA]...";
  // With both options present the first one wins, so `--version -h` prints the version. In `-iha`
  // the `h` counts although other letters stand on both sides of it.
  const std::vector<caso> casi = {
      {.nome = "help", .argomenti = {"--help"}, .riga = uso},
      {.nome = "h", .argomenti = {"-h"}, .riga = uso},
      {.nome = "version", .argomenti = {"--version"}, .riga = "cerca " CERCA_VERSIONE},
      {.nome = "primo_decide", .argomenti = {"--version", "-h"}, .riga = "cerca " CERCA_VERSIONE},
      {.nome = "dopo_parole",
       .argomenti = {"Casa", "-i", "--version"},
       .riga = "cerca " CERCA_VERSIONE},
      {.nome = "in_un_gruppo", .argomenti = {"-iha", "Casa"}, .riga = uso},
  };
  // One snapshot serves every case, since none may change the folder; each case therefore also
  // starts from the same files.
  const auto prima = contenuto_cartella();
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    // This is the input that makes a whole dialogue in SenzaParoleIlDialogoDiSempre: a run that
    // failed to stop at its option would have something to answer, and its output would differ.
    const esito e = esegui("Casa\n2\n", c.argomenti);
    EXPECT_EQ(e.stato, 0);
    EXPECT_EQ(prima_riga(e.uscita), c.riga);
    EXPECT_EQ(e.errori, "");
    EXPECT_EQ(contenuto_cartella(), prima);
  }
}

TEST_F(Argomenti, UsoNominaIFileELeCodifiche) {
  const std::string uscita = esegui(std::nullopt, {"--help"}).uscita;
  // Each piece is looked for on its own, so the usage text may be reordered or reworded around
  // them without breaking the test.
  for (const std::string_view atteso :
       {"elenco.txt", "dizionario.txt", "sito.txt", "ls *.htm > elenco.txt", "UTF-8",
        "Windows-1252", "--all-text", "--ignore-case", "--ignore-accents", "--stem",
        "--unicode-words", "cerca -i lago >/dev/null && echo trovata"}) {
    EXPECT_NE(uscita.find(atteso), std::string::npos) << atteso;
  }
}

TEST_F(Argomenti, ArgomentoSconosciutoEsceConDue) {
  struct caso {
    std::string nome;
    std::vector<std::string> argomenti;
    // Quotes are part of the expected text. For a letter inside a group the message must give both
    // the letter and the whole group, as in '-x' in '-ixa'.
    std::string nominato;  // the argument the message must name
  };
  // `--help -x` must fail like the others: the usage text may not be printed before the whole
  // command line has been found valid. The same holds for `-q` ahead of `--version`.
  const std::vector<caso> casi = {
      {.nome = "lunga", .argomenti = {"--xyz"}, .nominato = "'--xyz'"},
      {.nome = "breve", .argomenti = {"-x"}, .nominato = "'-x'"},
      {.nome = "in_un_gruppo", .argomenti = {"-ixa"}, .nominato = "'-x' in '-ixa'"},
      {.nome = "con_valore", .argomenti = {"--stem=si"}, .nominato = "'--stem=si'"},
      {.nome = "dopo_parole", .argomenti = {"Casa", "-i", "--casa"}, .nominato = "'--casa'"},
      {.nome = "dopo_help", .argomenti = {"--help", "-x"}, .nominato = "'-x'"},
      {.nome = "prima_di_version", .argomenti = {"-q", "--version"}, .nominato = "'-q'"},
  };
  const auto prima = contenuto_cartella();
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const esito e = esegui("Casa\n2\n", c.argomenti);
    // Status 2 keeps a wrong command line apart from a search that finds nothing, which ends with
    // 1 in the tests of the answers below.
    EXPECT_EQ(e.stato, 2);
    EXPECT_EQ(e.uscita, "");
    // One newline in all, together with the check that the text ends in one, means exactly one
    // complete line.
    EXPECT_EQ(std::count(e.errori.begin(), e.errori.end(), '\n'), 1) << e.errori;
    EXPECT_TRUE(e.errori.ends_with("\n")) << e.errori;
    EXPECT_NE(e.errori.find(c.nominato), std::string::npos) << e.errori;
    EXPECT_NE(e.errori.find("--help"), std::string::npos) << e.errori;
    EXPECT_EQ(contenuto_cartella(), prima);
  }
}

TEST_F(Argomenti, SenzaParoleIlDialogoDiSempre) {
  // The first set spells out its type because the element type of the list is deduced from it; the
  // bare braces after it give nothing to deduce from.
  for (const std::vector<std::string>& argomenti :
       {std::vector<std::string>{}, {"-ias"}, {"--all-text", "-t"}}) {
    SCOPED_TRACE(testing::PrintToString(argomenti));
    const esito e = esegui("Casa\n2\n", argomenti);
    EXPECT_EQ(e.stato, 0);
    // One expected dialogue for all three sets: folding, whole text, or an option given twice must
    // not change the answer for this page.
    EXPECT_EQ(e.uscita, giro(trovata("a.htm", "Casa")));
    EXPECT_EQ(e.errori, "");
    // SetUp wrote this file once for the whole test, so its absence after the first set shows that
    // the run removed it, and after the later ones that none was left behind.
    EXPECT_FALSE(fs::exists("sito.txt"));
  }
}

// A reader's answers (-r, --json) ignore case unless --no-ignore-case says otherwise, and then
// -i and -s still fold it; the plain answers compare case exactly, with or without it.
TEST_F(Argomenti, RisposteClassificateIgnoranoLeMaiuscole) {
  struct caso {
    std::string nome;
    std::vector<std::string> argomenti;
    std::string inizio;  // what standard output starts with
    int stato;
  };
  // The page's title is "Casa" and the query "casa", so the capital alone decides between one page
  // and none.
  const std::string trovata_r = "1 pagina per \"casa\"\n1. a.htm \u2014 Casa\n";
  const std::string nessuna_r = "Nessuna pagina per \"casa\"\n";
  const std::string assente = "La parola \"casa\" non compare in nessuna pagina\n";
  // An explicit `-i` or `-s` folds case even after `--no-ignore-case`, while the plain word gets
  // the same "not found" line with and without that option.
  const std::vector<caso> casi = {
      {.nome = "r", .argomenti = {"-r", "casa"}, .inizio = trovata_r, .stato = 0},
      {.nome = "json",
       .argomenti = {"--json", "casa"},
       .inizio = "{\"query\":\"casa\",\"total\":1,",
       .stato = 0},
      {.nome = "json_esatte",
       .argomenti = {"--json", "--no-ignore-case", "casa"},
       .inizio = "{\"query\":\"casa\",\"total\":0,",
       .stato = 1},
      {.nome = "r_esatte",
       .argomenti = {"-r", "--no-ignore-case", "casa"},
       .inizio = nessuna_r,
       .stato = 1},
      {.nome = "esatte_poi_i",
       .argomenti = {"--no-ignore-case", "-ri", "casa"},
       .inizio = trovata_r,
       .stato = 0},
      {.nome = "esatte_poi_s",
       .argomenti = {"-r", "--no-ignore-case", "-s", "casa"},
       .inizio = trovata_r,
       .stato = 0},
      {.nome = "parola_semplice", .argomenti = {"casa"}, .inizio = assente, .stato = 1},
      {.nome = "parola_semplice_esatte",
       .argomenti = {"--no-ignore-case", "casa"},
       .inizio = assente,
       .stato = 1},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const esito e = esegui(std::nullopt, c.argomenti);
    // Only the start is compared, enough to tell the number of pages found; what follows it, such
    // as the rest of the JSON object, is left free.
    EXPECT_TRUE(e.uscita.starts_with(c.inizio)) << e.uscita;
    EXPECT_EQ(e.stato, c.stato);
    EXPECT_EQ(e.errori, "");
  }
}

// The options reach the run as one value, wherever they stand, bundled or not.
TEST(LetturaArgomenti, OpzioniEParole) {
  struct caso {
    const char* nome;
    std::vector<std::string_view> argomenti;
    // Fields a case does not name keep their defaults, so an option switched on by mistake shows
    // up as a difference from them.
    opzioni scelte;
    std::vector<std::string> parole;
  };
  // In the `--json` case `--no-ignore-case` comes first and still holds: the folding that `--json`
  // brings must not undo an option read earlier.
  const caso casi[] = {
      {.nome = "nessuno", .argomenti = {}, .scelte = {}, .parole = {}},
      {.nome = "raggruppate e sparse",
       .argomenti = {"-ia", "lago", "--all-text", "-s"},
       .scelte = {.tutto_testo = true,
                  .parole = {.maiuscole = true, .accenti = true, .radici = true}},
       .parole = {"lago"}},
      {.nome = "nomi lunghi",
       .argomenti = {"--ignore-accents", "--stem", "a", "b"},
       .scelte = {.tutto_testo = false, .parole = {.accenti = true, .radici = true}},
       .parole = {"a", "b"}},
      {.nome = "-u, anche raggruppata, e --unicode-words",
       .argomenti = {"-tu", "x", "--unicode-words"},
       .scelte = {.tutto_testo = true, .parole = {.unicode = true}},
       .parole = {"x"}},
      {.nome = "-r ignora le maiuscole",
       .argomenti = {"-r", "x"},
       .scelte = {.tutto_testo = false, .parole = {.maiuscole = true}},
       .parole = {"x"}},
      {.nome = "--json ignora le maiuscole, --no-ignore-case no",
       .argomenti = {"--no-ignore-case", "--json", "x"},
       .scelte = {.tutto_testo = false, .parole = {}},
       .parole = {"x"}},
      {.nome = "--no-ignore-case da sola non cambia nulla",
       .argomenti = {"--no-ignore-case", "-a"},
       .scelte = {.tutto_testo = false, .parole = {.accenti = true}},
       .parole = {}},
      {.nome = "-R raggruppata e --recursive",
       .argomenti = {"-Ri", "x", "--recursive"},
       .scelte = {.tutto_testo = false, .parole = {.maiuscole = true}, .ricorsiva = true},
       .parole = {"x"}},
      {.nome = "dopo -- tutto e parola",
       .argomenti = {"-t", "--", "-i", "--stem", "-"},
       .scelte = {.tutto_testo = true, .parole = {}},
       .parole = {"-i", "--stem", "-"}},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    std::ostringstream out;
    std::ostringstream err;
    const auto letta = argomenti(c.argomenti, out, err);
    // An ASSERT, since `std::get` below would throw if the variant held anything but a
    // `richiesta`.
    ASSERT_TRUE(std::holds_alternative<richiesta>(letta));
    const richiesta& r = std::get<richiesta>(letta);
    // Compared field by field, so a failure names the option that differs; a new option is covered
    // only once it has a line here.
    EXPECT_EQ(r.scelte.tutto_testo, c.scelte.tutto_testo);
    EXPECT_EQ(r.scelte.parole.maiuscole, c.scelte.parole.maiuscole);
    EXPECT_EQ(r.scelte.parole.accenti, c.scelte.parole.accenti);
    EXPECT_EQ(r.scelte.parole.radici, c.scelte.parole.radici);
    EXPECT_EQ(r.scelte.parole.unicode, c.scelte.parole.unicode);
    EXPECT_EQ(r.scelte.ricorsiva, c.scelte.ricorsiva);
    EXPECT_EQ(r.parole, c.parole);
    // Joined, the two streams need a single check: reading valid arguments prints nothing on
    // either.
    EXPECT_EQ(out.str() + err.str(), "");
  }
}

}  // namespace
}  // namespace cerca::prova
