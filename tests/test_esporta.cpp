// End-to-end runs of --export: each page as one line of JSON, parsed back field by field, under
// the options that shape the text and the words; its refusals; and the outputs that cannot be
// written, which end the run with no scratch file left behind.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "aiuto.h"

namespace cerca::prova {
namespace {

using Esporta = InCartella;

// A page in UTF-8 with a title, stop words, repeats and runs of whitespace; one in Windows-1252,
// under a name in Windows-1252; one without a title; one whose titles and paragraphs are empty.
void sito_da_esportare() {
  scrivi("elenco.txt", "casa.htm caff\xE8.htm senza.htm vuota.htm\n");
  scrivi("dizionario.txt", "il la e\n");
  scrivi("casa.htm",
         "<html><head><title>La  casa</title></head><body><p>Il cane\n  dorme; il Cane e la "
         "casa, org/tdg.</p><div>Fuori</div></body></html>");
  scrivi("caff\xE8.htm", "<title>Caff\xE8</title><p>perch\xE9 Perch\xC9 caff\xE8 &egrave;</p>");
  scrivi("senza.htm", "<p>solo   testo</p>");
  scrivi("vuota.htm", "<html><body><div>niente</div></body></html>");
}

// The lines of `uscita`, each parsed back.
std::vector<nlohmann::ordered_json> righe_json(const std::string& uscita) {
  std::vector<nlohmann::ordered_json> righe;
  std::istringstream in(uscita);
  for (std::string riga; std::getline(in, riga);) {
    righe.push_back(nlohmann::ordered_json::parse(riga));
  }
  return righe;
}

TEST_F(Esporta, OgniPaginaCampoPerCampo) {
  sito_da_esportare();
  using parole = std::vector<std::string>;
  struct caso {
    std::vector<std::string> opzioni;
    std::array<parole, 4> attese;  // each page's words
    bool tutto_testo = false;
  };
  const std::vector<caso> casi = {
      {.opzioni = {},
       .attese = {parole{"La", "casa", "Il", "cane", "dorme", "Cane", "org/tdg"},
                  {"Caffè", "perché", "PerchÉ", "caffè", "è"},
                  {"solo", "testo"},
                  {}}},
      {.opzioni = {"-i"},
       .attese = {parole{"casa", "cane", "dorme", "org/tdg"},
                  {"caffè", "perché", "è"},
                  {"solo", "testo"},
                  {}}},
      // "è" without its accent is the stop word "e".
      {.opzioni = {"-a"},
       .attese = {parole{"La", "casa", "Il", "cane", "dorme", "Cane", "org/tdg"},
                  {"Caffe", "perche", "PerchE", "caffe"},
                  {"solo", "testo"},
                  {}}},
      {.opzioni = {"-s"},
       .attese =
           {parole{"cas", "can", "dorm", "org/tdg"}, {"caff", "perc", "è"}, {"sol", "test"}, {}}},
      {.opzioni = {"-u"},
       .attese = {parole{"La", "casa", "Il", "cane", "dorme", "Cane", "org", "tdg"},
                  {"Caffè", "perché", "PerchÉ", "caffè", "è"},
                  {"solo", "testo"},
                  {}}},
      {.opzioni = {"-t"},
       .attese = {parole{"La", "casa", "Il", "cane", "dorme", "Cane", "org/tdg", "Fuori"},
                  {"Caffè", "perché", "PerchÉ", "caffè", "è"},
                  {"solo", "testo"},
                  {"niente"}},
       .tutto_testo = true},
      {.opzioni = {"-t", "-i", "-a", "-s", "-u"},
       .attese = {parole{"cas", "can", "dorm", "org", "tdg", "fuor"},
                  {"caff", "perc"},
                  {"sol", "test"},
                  {"nient"}},
       .tutto_testo = true},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(testing::PrintToString(c.opzioni));
    std::vector<std::string> argomenti = c.opzioni;
    argomenti.emplace_back("--export");
    const esito e = esegui(std::nullopt, argomenti);
    EXPECT_EQ(e.stato, 0);
    EXPECT_EQ(e.errori, "");
    EXPECT_FALSE(fs::exists("sito.txt"));
    ASSERT_TRUE(e.uscita.ends_with("\n"));
    const std::vector<nlohmann::ordered_json> righe = righe_json(e.uscita);
    ASSERT_EQ(righe.size(), 4u);
    const std::array<std::string, 4> nomi = {"casa.htm", "caffè.htm", "senza.htm", "vuota.htm"};
    const std::array<std::string, 4> titoli = {"La casa", "Caffè", "", ""};
    const std::array<std::string, 4> testi = {
        c.tutto_testo ? "La casa Il cane dorme; il Cane e la casa, org/tdg. Fuori"
                      : "La casa Il cane dorme; il Cane e la casa, org/tdg.",
        "Caffè perché PerchÉ caffè è", "solo testo", c.tutto_testo ? "niente" : ""};
    for (std::size_t k = 0; k < righe.size(); ++k) {
      SCOPED_TRACE(nomi[k]);
      const nlohmann::ordered_json& r = righe[k];
      std::vector<std::string> chiavi;
      for (const auto& [chiave, valore] : r.items()) {
        chiavi.push_back(chiave);
      }
      EXPECT_EQ(chiavi, (std::vector<std::string>{"id", "page", "title", "text", "words"}));
      EXPECT_EQ(r.value("id", 0u), k + 1);
      EXPECT_EQ(r.value("page", ""), nomi[k]);
      EXPECT_EQ(r.value("title", "?"), titoli[k]);
      EXPECT_EQ(r.value("text", "?"), testi[k]);
      EXPECT_EQ(r.value("words", parole{"?"}), c.attese[k]);
    }
  }
}

// A page of more distinct words than the index takes at a time: a word that comes again after
// them is exported once, where it first stood.
TEST_F(Esporta, ParoleOltreUnPezzo) {
  std::string testo;
  std::vector<std::string> attese;
  for (int k = 0; k < 5000; ++k) {
    attese.push_back("w" + std::to_string(k));
    testo += attese.back() + " ";
  }
  testo += "w0 w4999 w2";
  scrivi("elenco.txt", "molte.htm\n");
  scrivi("dizionario.txt", "il\n");
  scrivi("molte.htm", pagina("", testo));
  const esito e = esegui(std::nullopt, {"--export"});
  EXPECT_EQ(e.stato, 0);
  const std::vector<nlohmann::ordered_json> righe = righe_json(e.uscita);
  ASSERT_EQ(righe.size(), 1u);
  EXPECT_EQ(righe[0].value("words", std::vector<std::string>{}), attese);
}

// With words to answer, ranked answers or a server there is nothing to export into: a usage
// error, before any page is read.
TEST_F(Esporta, NonVaConDomande) {
  sito_da_esportare();
  struct caso {
    std::vector<std::string> argomenti;
    std::string nominato;
  };
  for (const caso& c : {caso{{"--export", "cane"}, "parole da cercare"},
                        caso{{"-r", "--export"}, "-r"}, caso{{"--export", "--json"}, "--json"},
                        caso{{"--serve=127.0.0.1:0", "--export"}, "--serve"}}) {
    SCOPED_TRACE(testing::PrintToString(c.argomenti));
    const esito e = esegui(std::nullopt, c.argomenti);
    EXPECT_EQ(e.stato, 2);
    EXPECT_EQ(e.uscita, "");
    EXPECT_EQ(e.errori,
              "cerca: --export non va con " + c.nominato + "; per l'aiuto: cerca --help\n");
    EXPECT_FALSE(fs::exists("sito.txt"));
  }
}

// An output that cannot be written: /dev/full ends the run with status 2 and the reason; a
// closed pipe ends it by SIGPIPE, or with SIGPIPE ignored as /dev/full does. The run stops while
// it indexes, and leaves no scratch file behind either way.
TEST_F(Esporta, UscitaCheNonSiScrive) {
  // Enough pages that the export fills the buffer of standard output many times over.
  std::string elenco;
  for (int k = 0; k < 400; ++k) {
    elenco += "casa.htm\n";
  }
  scrivi("elenco.txt", elenco);
  scrivi("dizionario.txt", "il\n");
  scrivi("casa.htm", pagina("La casa", std::string(200, 'x') + " il cane dorme"));
  struct caso {
    std::string nome;
    bool pieno = false;  // /dev/full, else a pipe whose reader has gone
    bool senza_sigpipe = false;
    int stato = 0;
    int segnale = 0;
    std::string errori{};
  };
  for (const caso& c : {caso{.nome = "/dev/full",
                       .pieno = true,
                       .stato = 2,
                       .errori = guasto("No space left on device")},
                        caso{.nome = "SIGPIPE ignored",
                        .senza_sigpipe = true,
                        .stato = 2,
                        .errori = guasto("Broken pipe")},
                        caso{.nome = "SIGPIPE default", .stato = -1, .segnale = SIGPIPE}}) {
    SCOPED_TRACE(c.nome);
    descrittore uscita;
    if (c.pieno) {
      uscita = descrittore(::open("/dev/full", O_WRONLY | O_CLOEXEC));
      if (!uscita.valido()) {
        GTEST_SKIP() << "niente /dev/full";
      }
    } else {
      std::array<int, 2> p{-1, -1};
      ASSERT_EQ(::pipe2(p.data(), O_CLOEXEC), 0);
      ::close(p[0]);  // the reader, gone before the run starts
      uscita = descrittore(p[1]);
    }
    const fs::path errori = radice_ / "stderr";
    const descrittore err(::open(errori.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    figlio f(avvio{.uscita = uscita.fd(),
                   .errori = err.fd(),
                   .argomenti = {"--export"},
                   .senza_sigpipe = c.senza_sigpipe});
    ASSERT_TRUE(f.avviato());
    const std::optional<int> stato = f.fine(std::chrono::seconds(secondi_limite));
    ASSERT_TRUE(stato) << "still running at the deadline";
    EXPECT_EQ(*stato, c.stato);
    EXPECT_EQ(f.segnale(), c.segnale);
    EXPECT_EQ(leggi(errori), c.errori);
    EXPECT_FALSE(fs::exists("sito.txt"));
  }
}

}  // namespace
}  // namespace cerca::prova
