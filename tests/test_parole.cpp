#include "aiuto.h"

// Word streams, the tokenizer and the menu answer: files read as whitespace-separated words,
// the scratch text split into tokens, and the number a menu answer stands for.

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "libre.h"

namespace cerca::prova {
namespace {

using namespace std::string_literals;

std::vector<std::string> copie(const parole& vet) {
  return {vet.begin(), vet.end()};
}

// The words of `nome` as `lettore_parole` hands them out, one call at a time.
std::vector<std::string> tutte_le_parole(const std::string& nome) {
  lettore_parole lettore(nome);
  std::vector<std::string> lette;
  std::string parola;
  while (lettore.prossima(parola)) {
    lette.push_back(parola);
  }
  return lette;
}

// ---------------------------------------------------------------------------------------------
// Word-joined text and word counts of a text in memory

TEST(ParoleTestoUnito, TabellaDiCasi) {
  struct caso {
    const char* nome;
    std::string byte;
    std::string unito;
    std::int32_t parole;
  };
  const caso casi[] = {
      {"spazi misti", "uno  due\n\ttre", "uno due tre ", 3},
      {"vuoto", "", "", 0},
      {"solo spazi dei sei tipi", " \t\n\v\f\r  ", "", 0},
      {"una parola senza spazio finale", "parola", "parola ", 1},
      {"spazi in testa e in coda", "\r\n  a b\t\f", "a b ", 2},
      {"fine riga di Windows", "uno\r\ndue\r\n", "uno due ", 2},
      {"NUL e un byte qualunque", "a\0b c\0"s, "a\0b c\0 "s, 2},
      {"byte alti non sono spazi", "\xA0 \x85 citt\xE0", "\xA0 \x85 citt\xE0 ", 3},
      {"punteggiatura resta", "Ciao, mondo!", "Ciao, mondo! ", 2},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(testo_unito(c.byte), c.unito);
    EXPECT_EQ(conta_parole(c.byte), c.parole);
  }
}

// ---------------------------------------------------------------------------------------------
// Word streams on files

class ParoleFile : public InCartella {};

TEST_F(ParoleFile, TestostringaUneLeParoleDelFileSenzaToccareLaConsole) {
  scrivi("pagina.htm", "uno  due\n\ttre");
  std::istringstream in("xy");
  std::ostringstream out;
  console con{in, out};
  EXPECT_EQ(testostringa("pagina.htm", con), "uno due tre ");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(in.peek(), 'x');

  scrivi("vuota.htm", " \n\t ");
  EXPECT_EQ(testostringa("vuota.htm", con), "");
}

TEST_F(ParoleFile, TestostringaSuUnFileCheNonSiApreSiFermaDopoUnCarattere) {
  fs::create_directory("cartella");
  for (const std::string nome : {"assente.htm", "cartella"}) {
    SCOPED_TRACE(nome);
    std::istringstream in("ab\n");
    std::ostringstream out;
    console con{in, out};
    EXPECT_THROW(testostringa(nome, con), arresto);
    EXPECT_EQ(out.str(), "Non trovo il file " + nome + "\n");
    EXPECT_EQ(in.get(), 'b') << "exactly one character of input is consumed";
  }
}

TEST_F(ParoleFile, TestostringaSiFermaAncheAFineInput) {
  std::istringstream in("");
  std::ostringstream out;
  console con{in, out};
  EXPECT_THROW(testostringa("assente.htm", con), arresto);
  EXPECT_EQ(out.str(), "Non trovo il file assente.htm\n");
}

TEST_F(ParoleFile, NParoleContaOAvvisaCheIlFileNonEsiste) {
  scrivi("tre.txt", "uno  due\n\ttre\n");
  scrivi("vuoto.txt", "");
  scrivi("spazi.txt", " \r\n\t");
  fs::create_directory("cartella");
  struct caso {
    const char* nome;
    std::int32_t parole;
    const char* stampa;
  };
  const caso casi[] = {
      {"tre.txt", 3, ""},
      {"vuoto.txt", 0, ""},
      {"spazi.txt", 0, ""},
      {"assente.txt", 0, "Non esiste il file\n"},
      {"cartella", 0, "Non esiste il file\n"},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    std::ostringstream out;
    EXPECT_EQ(n_parole(c.nome, out), c.parole);
    EXPECT_EQ(out.str(), c.stampa);
  }
}

TEST_F(ParoleFile, TestoRigaDaLaParolaNumeroN) {
  scrivi("elenco.txt", "uno.htm due.htm tre.htm");
  scrivi("righe.txt", "\n  uno\r\n\tdue\n");
  scrivi("nul.txt", "a\0b c"s);
  scrivi("vuoto.txt", "");
  scrivi("spazi.txt", " \n\t");
  struct caso {
    const char* nome;
    std::int32_t n;
    std::string parola;
  };
  const caso casi[] = {
      {"elenco.txt", 1, "uno.htm"},
      {"elenco.txt", 2, "due.htm"},
      {"elenco.txt", 3, "tre.htm"},
      {"elenco.txt", 4, "tre.htm"},  // fewer words: the last one read
      {"elenco.txt", 1000, "tre.htm"},
      {"elenco.txt", 0, ""},
      {"elenco.txt", -1, ""},
      {"righe.txt", 2, "due"},
      {"nul.txt", 1, "a\0b"s},
      {"vuoto.txt", 1, ""},
      {"spazi.txt", 2, ""},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(std::string(c.nome) + " n=" + std::to_string(c.n));
    std::ostringstream out;
    EXPECT_EQ(testo_riga(c.nome, c.n, out), c.parola);
    EXPECT_EQ(out.str(), "");
  }
}

TEST_F(ParoleFile, TestoRigaSuUnFileCheNonSiApreDaTestoVuoto) {
  fs::create_directory("cartella");
  for (const char* nome : {"assente.txt", "cartella"}) {
    SCOPED_TRACE(nome);
    std::ostringstream out;
    EXPECT_EQ(testo_riga(nome, 1, out), "");
    EXPECT_EQ(out.str(), "Non esiste il file\n");
  }
}

TEST_F(ParoleFile, TestoRigaRestituisceIntereLeParolePiuLungheDiUnBlocco) {
  const std::string lunga(200'000, 'x');
  scrivi("lunghe.txt", "corta " + lunga + "\n" + std::string(70'000, ' ') + "dopo");
  std::ostringstream out;
  EXPECT_EQ(testo_riga("lunghe.txt", 2, out), lunga);
  EXPECT_EQ(testo_riga("lunghe.txt", 3, out), "dopo");
  EXPECT_EQ(testo_riga("lunghe.txt", 4, out), "dopo");
}

// The reader fills a 64 KiB block at a time; words and runs of whitespace that meet its edges
// must come out as if the file were read whole.
TEST_F(ParoleFile, LettoreParoleAiBordiDeiBlocchi) {
  constexpr std::size_t blocco = 1 << 16;
  struct caso {
    const char* nome;
    std::string byte;
    std::vector<std::string> parole;
  };
  const std::vector<caso> casi = {
      {"parola che finisce sul bordo",
       std::string(blocco, 'a') + " b",
       {std::string(blocco, 'a'), "b"}},
      {"spazio come ultimo byte del blocco",
       std::string(blocco - 1, 'a') + " b",
       {std::string(blocco - 1, 'a'), "b"}},
      {"parola a cavallo del bordo",
       std::string(blocco - 5, 'a') + " " + std::string(20, 'c') + "\n",
       {std::string(blocco - 5, 'a'), std::string(20, 'c')}},
      {"spazi a cavallo del bordo",
       std::string(blocco - 5, 'a') + std::string(20, '\t') + "d",
       {std::string(blocco - 5, 'a'), "d"}},
      {"parola di piu blocchi",
       std::string(3 * blocco + 7, 'e'),
       {std::string(3 * blocco + 7, 'e')}},
      {"file lungo esattamente un blocco", std::string(blocco, 'f'), {std::string(blocco, 'f')}},
      {"soli spazi per piu blocchi", std::string(2 * blocco + 3, ' '), {}},
      {"NUL sul bordo",
       std::string(blocco - 1, 'g') + "\0h i"s,
       {std::string(blocco - 1, 'g') + "\0h"s, "i"}},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    scrivi("blocchi.txt", c.byte);
    EXPECT_EQ(tutte_le_parole("blocchi.txt"), c.parole);
  }
}

TEST_F(ParoleFile, LettoreParoleSuMoltiBlocchiConcordaConIlTestoUnito) {
  // Words of lengths 1…1999 and whitespace runs of 1…6 mixed bytes, over about 16 blocks.
  std::string byte;
  std::string atteso;
  const char spazi[] = " \t\n\v\f\r";
  for (std::size_t k = 0; byte.size() < (1u << 20); ++k) {
    const std::string parola(1 + (k * 7919) % 1999, static_cast<char>('a' + k % 26));
    byte += parola;
    atteso += parola + " ";
    for (std::size_t s = 0; s <= k % 6; ++s) {
      byte += spazi[(k + s) % 6];
    }
  }
  scrivi("grande.txt", byte);
  std::string unito;
  for (const std::string& parola : tutte_le_parole("grande.txt")) {
    unito += parola + " ";
  }
  EXPECT_EQ(unito, atteso);
  EXPECT_EQ(testo_unito(byte), atteso);
}

TEST_F(ParoleFile, LettoreParoleAllaFineLasciaLaParolaComEra) {
  scrivi("due.txt", "uno due \n");
  lettore_parole lettore("due.txt");
  ASSERT_TRUE(lettore.aperto());
  std::string parola;
  ASSERT_TRUE(lettore.prossima(parola));
  ASSERT_TRUE(lettore.prossima(parola));
  EXPECT_EQ(parola, "due");
  EXPECT_FALSE(lettore.prossima(parola));
  EXPECT_FALSE(lettore.prossima(parola));
  EXPECT_EQ(parola, "due");

  lettore_parole assente("assente.txt");
  EXPECT_FALSE(assente.aperto());
  EXPECT_FALSE(assente.prossima(parola));
  EXPECT_EQ(parola, "due");
}

// ---------------------------------------------------------------------------------------------
// Tokenizer

TEST(ParoleDividi, TabellaDiCasi) {
  struct caso {
    const char* nome;
    std::string testo;
    std::vector<std::string> token;
  };
  const std::vector<caso> casi = {
      {"il primo token perde la punteggiatura come gli altri",
       "Benvenuti! Ecco, la pagina ",
       {"Benvenuti", "Ecco", "la", "pagina"}},
      {"virgolette basse di Windows-1252",
       "\xAB"
       "Ciao\xBB mondo ",
       {"Ciao", "mondo"}},
      {"virgola sul primo token", "Ciao, mondo! ", {"Ciao", "mondo"}},
      {"apostrofo e trattino dividono, le cifre restano",
       "l'elenco delle pagine: uno-due capitolo 12 ",
       {"l", "elenco", "delle", "pagine", "uno", "due", "capitolo", "12"}},
      {"apostrofo tipografico di Windows-1252",
       "l\x92"
       "altro giorno ",
       {"l", "altro", "giorno"}},
      {"numeri", "capitolo 12, 3.5 2024 ", {"capitolo", "12", "3", "5", "2024"}},
      {"testo vuoto", "", {}},
      {"soli delimitatori", " .,;:?()!'\xBB\xAB_-^\"=+\x92 ", {}},
      {"delimitatori in testa", "...(prima", {"prima"}},
      {"ultimo token senza spazio finale", "ultima", {"ultima"}},
      {"gli altri delimitatori",
       "a_b-c^d\"e=f+g;h?i",
       {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
      {"segni che non dividono",
       "a/b <p> &amp; #1 *x* [y] ",
       {"a/b", "<p>", "&amp", "#1", "*x*", "[y]"}},
      {"lettere accentate", "perch\xE9 citt\xE0 ", {"perch\xE9", "citt\xE0"}},
      {"NUL e un byte qualunque", "a\0b c\0"s, {"a\0b"s, "c\0"s}},
      {"solo lo spazio divide fra i caratteri di spaziatura", "a\tb\nc d", {"a\tb\nc", "d"}},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    parole vet;
    const std::int32_t n = dividi(c.testo, vet);
    EXPECT_EQ(copie(vet), c.token);
    EXPECT_EQ(n, static_cast<std::int32_t>(vet.size()));
  }
}

TEST(ParoleDividi, DelimitatoriEsattamenteQuelliDellaTabella) {
  const std::string delimitatori = " .,;:?()!'\xBB\xAB_-^\"=+\x92";
  ASSERT_EQ(delimitatori.size(), 19u);
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool divide = delimitatori.find(c) != std::string::npos;
    SCOPED_TRACE("byte " + std::to_string(b));
    EXPECT_EQ(delimitatore(static_cast<unsigned char>(b)), divide);
    const std::string testo = "x"s + c + "y";
    parole vet;
    dividi(testo, vet);
    if (divide) {
      EXPECT_EQ(copie(vet), (std::vector<std::string>{"x", "y"}));
    } else {
      EXPECT_EQ(copie(vet), std::vector<std::string>{testo});
    }
  }
}

TEST(ParoleDividi, ITokenSonoVisteNelTestoELaListaRicomincia) {
  const std::string testo = "uno, due";
  parole vet = {"vecchia", "lista", "piena"};
  ASSERT_EQ(dividi(testo, vet), 2);
  ASSERT_EQ(copie(vet), (std::vector<std::string>{"uno", "due"}));
  EXPECT_EQ(vet[0].data(), testo.data());
  EXPECT_EQ(vet[1].data(), testo.data() + 5);

  EXPECT_EQ(dividi("", vet), 0);
  EXPECT_TRUE(vet.empty());
}

// ---------------------------------------------------------------------------------------------
// parser: the scratch file's word-joined text, split

class ParoleParser : public InCartella {};

TEST_F(ParoleParser, UnTestoGrandeEBenOltreMilleParoleRestaIntero) {
  std::string sito =
      "\xAB"
      "Benvenuti!\xBB\n";
  std::vector<std::string> atteso = {"Benvenuti"};
  const char* code[] = {",\n", "!\t", "  ", "' ", "\r\n"};
  for (int k = 0; k < 3000; ++k) {
    const std::string parola = "parola" + std::to_string(k);
    sito += parola + code[k % 5];
    atteso.push_back(parola);
  }
  ASSERT_GT(sito.size(), 10024u);
  scrivi(std::string(nome_sito), sito);

  std::istringstream in;
  std::ostringstream out;
  console con{in, out};
  deposito dep;
  parole vet;
  EXPECT_EQ(parser(vet, dep, con), 3001);
  EXPECT_EQ(copie(vet), atteso);
  EXPECT_EQ(out.str(), "");
}

TEST_F(ParoleParser, ITokenVivonoQuantoIlDeposito) {
  std::istringstream in;
  std::ostringstream out;
  console con{in, out};
  deposito dep;
  parole prima;
  parole dopo;
  scrivi(std::string(nome_sito), "primo, secondo");
  ASSERT_EQ(parser(prima, dep, con), 2);
  scrivi(std::string(nome_sito), "terzo");
  ASSERT_EQ(parser(dopo, dep, con), 1);
  fs::remove(std::string(nome_sito));
  EXPECT_EQ(copie(prima), (std::vector<std::string>{"primo", "secondo"}));
  EXPECT_EQ(copie(dopo), std::vector<std::string>{"terzo"});
}

TEST_F(ParoleParser, SenzaFileDiLavoroSiFermaDopoUnCarattere) {
  std::istringstream in("ab");
  std::ostringstream out;
  console con{in, out};
  deposito dep;
  parole vet;
  EXPECT_THROW(parser(vet, dep, con), arresto);
  EXPECT_EQ(out.str(), "Non trovo il file sito.txt\n");
  EXPECT_EQ(in.get(), 'b');
}

// ---------------------------------------------------------------------------------------------
// Menu answers

TEST(ParoleScelta, TabellaDiRisposte) {
  struct caso {
    std::string risposta;
    std::optional<std::int64_t> numero;
  };
  const caso casi[] = {
      {"1", 1},
      {"01", 1},
      {"+1", 1},
      {"2", 2},
      {"0", 0},
      {"-1", -1},
      {"-0", 0},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"4294967297", 4294967297},  // 2^32 + 1: must not wrap to 1
      {"x", std::nullopt},
      {"1x", std::nullopt},
      {"x1", std::nullopt},
      {"1.0", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {" 1", std::nullopt},
      {"1\0"s, std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999999999999999", std::nullopt},
      {"-99999999999999999999999999999999", std::nullopt},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE("\"" + c.risposta + "\"");
    EXPECT_EQ(scelta(c.risposta), c.numero);
  }
}

}  // namespace
}  // namespace cerca::prova
