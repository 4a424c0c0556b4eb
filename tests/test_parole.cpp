#include "aiuto.h"

// Word streams, the tokenizer and the menu answer: bytes read as whitespace-separated words,
// text split into tokens, and the number a menu answer stands for.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "libre.h"

namespace cerca::prova {
namespace {

using namespace std::string_literals;

std::vector<std::string> copie(const parole& vet) {
  return {vet.begin(), vet.end()};
}

// ---------------------------------------------------------------------------------------------
// Word-joined text and the words of a file's bytes

TEST(ParoleTestostringa, TabellaDiCasi) {
  struct caso {
    const char* nome;
    std::string byte;
    std::string unito;
    std::vector<std::string> parole;
  };
  const caso casi[] = {
      {"spazi misti", "uno  due\n\ttre", "uno due tre ", {"uno", "due", "tre"}},
      {"vuoto", "", "", {}},
      {"solo spazi dei sei tipi", " \t\n\v\f\r  ", "", {}},
      {"una parola senza spazio finale", "parola", "parola ", {"parola"}},
      {"spazi in testa e in coda", "\r\n  a b\t\f", "a b ", {"a", "b"}},
      {"fine riga di Windows", "uno\r\ndue\r\n", "uno due ", {"uno", "due"}},
      {"NUL e un byte qualunque", "a\0b c\0"s, "a\0b c\0 "s, {"a\0b"s, "c\0"s}},
      {"byte alti non sono spazi",
       "\xA0 \x85 citt\xE0",
       "\xA0 \x85 citt\xE0 ",
       {"\xA0", "\x85", "citt\xE0"}},
      {"punteggiatura resta", "Ciao, mondo!", "Ciao, mondo! ", {"Ciao,", "mondo!"}},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(testostringa(c.byte), c.unito);
    EXPECT_EQ(parole_file(c.byte), c.parole);
  }
}

TEST(ParoleTestostringa, UnTestoGrandeConcordaConLeSueParole) {
  // Words of lengths 1…1999 and whitespace runs of 1…6 mixed bytes, about 1 MiB in all.
  std::string byte;
  std::string atteso;
  std::vector<std::string> parole_attese;
  const char spazi[] = " \t\n\v\f\r";
  for (std::size_t k = 0; byte.size() < (1u << 20); ++k) {
    const std::string parola(1 + (k * 7919) % 1999, static_cast<char>('a' + k % 26));
    byte += parola;
    atteso += parola + " ";
    parole_attese.push_back(parola);
    for (std::size_t s = 0; s <= k % 6; ++s) {
      byte += spazi[(k + s) % 6];
    }
  }
  EXPECT_EQ(testostringa(byte), atteso);
  EXPECT_EQ(parole_file(byte), parole_attese);
}

// ---------------------------------------------------------------------------------------------
// Reading files

class ParoleFile : public InCartella {};

TEST_F(ParoleFile, LeggiFileDaTuttiIByteOppureNulla) {
  const std::string grande = [] {
    std::string byte;
    for (std::size_t k = 0; byte.size() < 3 * (1u << 16) + 7; ++k) {
      byte += "parola" + std::to_string(k) + (k % 3 ? " " : "\r\n");
    }
    return byte;
  }();
  scrivi("vuoto.txt", "");
  scrivi("nul.txt", "a\0b c\0"s);
  scrivi("grande.txt", grande);
  fs::create_directory("cartella");
  struct caso {
    std::string nome;
    std::optional<std::string> byte;
  };
  const caso casi[] = {
      {"vuoto.txt", ""},
      {"nul.txt", "a\0b c\0"s},
      {"grande.txt", grande},
      {"assente.txt", std::nullopt},
      {"cartella", std::nullopt},
      {"nul.txt\0altro"s, std::nullopt},  // a NUL inside the name names no file
      {"/dev/null", std::nullopt},        // a device is no text
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(leggi_file(c.nome), c.byte);
  }
}

// ---------------------------------------------------------------------------------------------
// Tokenizer

TEST(ParoleParser, TabellaDiCasi) {
  struct caso {
    const char* nome;
    std::string testo;
    std::vector<std::string> token;
  };
  const std::vector<caso> casi = {
      {"il primo token perde la punteggiatura come gli altri",
       "Benvenuti! Ecco, la pagina ",
       {"Benvenuti", "Ecco", "la", "pagina"}},
      {"virgolette basse", "«Ciao» mondo ", {"Ciao", "mondo"}},
      {"virgola sul primo token", "Ciao, mondo! ", {"Ciao", "mondo"}},
      {"apostrofo e trattino dividono, le cifre restano",
       "l'elenco delle pagine: uno-due capitolo 12 ",
       {"l", "elenco", "delle", "pagine", "uno", "due", "capitolo", "12"}},
      {"apostrofo tipografico", "l’altro giorno ", {"l", "altro", "giorno"}},
      {"numeri", "capitolo 12, 3.5 2024 ", {"capitolo", "12", "3", "5", "2024"}},
      {"testo vuoto", "", {}},
      {"soli delimitatori", " .,;:?()!'»«_-^\"=+’ ", {}},
      {"delimitatori in testa", "...(prima", {"prima"}},
      {"ultimo token senza spazio finale", "ultima", {"ultima"}},
      {"gli altri delimitatori",
       "a_b-c^d\"e=f+g;h?i",
       {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
      {"segni che non dividono",
       "a/b <p> &amp; #1 *x* [y] ",
       {"a/b", "<p>", "&amp", "#1", "*x*", "[y]"}},
      {"lettere accentate", "perché città ë ", {"perché", "città", "ë"}},
      {"NUL e un byte qualunque", "a\0b c\0"s, {"a\0b"s, "c\0"s}},
      {"ogni spaziatura divide", "a\tb\nc\rd\ve\ff g", {"a", "b", "c", "d", "e", "f", "g"}},
      {"spazio non divisibile", "Figura\u00A016.15", {"Figura", "16", "15"}},
      {"virgolette tipografiche",
       "“uno” ‘due’ ‚tre‘ „quattro“ ‹cinque›",
       {"uno", "due", "tre", "quattro", "cinque"}},
      {"trattini e puntini", "a‐b‑c‒d–e—f―g…h", {"a", "b", "c", "d", "e", "f", "g", "h"}},
      {"gli spazi di Unicode",
       "a\u0085b\u1680c\u2000d\u200Ae\u2028f\u2029g\u202Fh\u205Fi\u3000j",
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
      {"i vicini che non dividono",
       "a\u2016b\u2017c\u2027d\u200Be\u201Bf\u201Fg😀h",
       {"a\u2016b\u2017c\u2027d\u200Be\u201Bf\u201Fg😀h"}},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(copie(parser(c.testo)), c.token);
  }
}

TEST(ParoleParser, OgniByteAsciiDivideSoloSeDelimitatore) {
  const std::string delimitatori = " .,;:?()!'_-^\"=+\t\n\v\f\r";
  for (int b = 0; b < 128; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE("byte " + std::to_string(b));
    const std::string testo = "x"s + c + "y";
    if (delimitatori.find(c) != std::string::npos) {
      EXPECT_EQ(copie(parser(testo)), (std::vector<std::string>{"x", "y"}));
    } else {
      EXPECT_EQ(copie(parser(testo)), std::vector<std::string>{testo});
    }
  }
}

TEST(ParoleParser, ITokenSonoVisteNelTesto) {
  const std::string testo = "uno, due";
  const parole vet = parser(testo);
  ASSERT_EQ(copie(vet), (std::vector<std::string>{"uno", "due"}));
  EXPECT_EQ(vet[0].data(), testo.data());
  EXPECT_EQ(vet[1].data(), testo.data() + 5);
}

TEST(ParoleParser, UnTestoGrandeEBenOltreMilleParoleRestaIntero) {
  std::string testo = "«Benvenuti!» ";
  std::vector<std::string> atteso = {"Benvenuti"};
  const char* code[] = {", ", "! ", "  ", "' ", " . "};
  for (int k = 0; k < 3000; ++k) {
    const std::string parola = "parola" + std::to_string(k);
    testo += parola + code[k % 5];
    atteso.push_back(parola);
  }
  ASSERT_GT(testo.size(), 10024u);
  EXPECT_EQ(copie(parser(testo)), atteso);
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
