// End-to-end runs of the program with command-line arguments: the usage text and the version
// end the run at once wherever they stand, an unknown option ends it with status 2 and touches
// nothing, and options without words leave the dialogue.

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "aiuto.h"

namespace cerca::prova {
namespace {

// Every file of the current folder with its content.
std::map<std::string, std::string> contenuto_cartella() {
  std::map<std::string, std::string> file;
  for (const fs::directory_entry& voce : fs::directory_iterator(fs::current_path())) {
    file[voce.path().filename().string()] = leggi(voce.path()).value_or("(illeggibile)");
  }
  return file;
}

std::string prima_riga(std::string_view testo) {
  return std::string(testo.substr(0, testo.find('\n')));
}

class Argomenti : public InCartella {
 protected:
  // A folder where a run without arguments would index a page and remove "sito.txt".
  void SetUp() override {
    InCartella::SetUp();
    scrivi("elenco.txt", "a.htm\n");
    scrivi("a.htm", "<title>Casa</title>\n");
    scrivi("dizionario.txt", "il\n");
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
  const auto prima = contenuto_cartella();
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const esito e = esegui("Casa\n2\n", c.argomenti);
    EXPECT_EQ(e.stato, 0);
    EXPECT_EQ(prima_riga(e.uscita), c.riga);
    EXPECT_EQ(e.errori, "");
    EXPECT_EQ(contenuto_cartella(), prima);
  }
}

TEST_F(Argomenti, UsoNominaIFileELeCodifiche) {
  const std::string uscita = esegui(std::nullopt, {"--help"}).uscita;
  for (const std::string_view atteso :
       {"elenco.txt", "dizionario.txt", "sito.txt", "ls *.htm > elenco.txt", "UTF-8",
        "Windows-1252", "--all-text", "--ignore-case", "--ignore-accents", "--stem",
        "cerca -i lago >/dev/null && echo trovata"}) {
    EXPECT_NE(uscita.find(atteso), std::string::npos) << atteso;
  }
}

TEST_F(Argomenti, ArgomentoSconosciutoEsceConDue) {
  struct caso {
    std::string nome;
    std::vector<std::string> argomenti;
    std::string nominato;  // the argument the message must name
  };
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
    EXPECT_EQ(e.stato, 2);
    EXPECT_EQ(e.uscita, "");
    EXPECT_EQ(std::count(e.errori.begin(), e.errori.end(), '\n'), 1) << e.errori;
    EXPECT_TRUE(e.errori.ends_with("\n")) << e.errori;
    EXPECT_NE(e.errori.find(c.nominato), std::string::npos) << e.errori;
    EXPECT_NE(e.errori.find("--help"), std::string::npos) << e.errori;
    EXPECT_EQ(contenuto_cartella(), prima);
  }
}

TEST_F(Argomenti, SenzaParoleIlDialogoDiSempre) {
  for (const std::vector<std::string>& argomenti :
       {std::vector<std::string>{}, {"-ias"}, {"--all-text", "-t"}}) {
    SCOPED_TRACE(testing::PrintToString(argomenti));
    const esito e = esegui("Casa\n2\n", argomenti);
    EXPECT_EQ(e.stato, 0);
    EXPECT_EQ(e.uscita, giro(trovata("a.htm", "Casa")));
    EXPECT_EQ(e.errori, "");
    EXPECT_FALSE(fs::exists("sito.txt"));
  }
}

}  // namespace
}  // namespace cerca::prova
