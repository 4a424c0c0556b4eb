// Word folding: NFC, case folding, removal of marks and Italian stems, alone and together, on
// valid words, on ASCII words that skip the libraries, and on bytes that are not UTF-8.

#include <gtest/gtest.h>
#include <libstemmer.h>
#include <utf8proc.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "piega.h"

namespace cerca {
namespace {

using namespace std::string_literals;

constexpr confronto esatto{};
constexpr confronto i{.maiuscole = true};
constexpr confronto a{.accenti = true};
constexpr confronto ia{.maiuscole = true, .accenti = true};
constexpr confronto s{.radici = true};
constexpr confronto sa{.accenti = true, .radici = true};
constexpr confronto tutte{.maiuscole = true, .accenti = true, .radici = true};

std::string opzioni_cli(const confronto& c) {
  std::string r;
  r += c.maiuscole ? " -i" : "";
  r += c.accenti ? " -a" : "";
  r += c.radici ? " -s" : "";
  return r.empty() ? " (nessuna)" : r;
}

// The word's bytes in hex, so traces show NUL, marks and invalid bytes.
std::string esadecimale(std::string_view parola) {
  static constexpr char cifre[] = "0123456789abcdef";
  std::string r;
  for (const char c : parola) {
    const auto b = static_cast<unsigned char>(c);
    r += cifre[b >> 4];
    r += cifre[b & 15];
    r += ' ';
  }
  return r;
}

std::string traccia(std::string_view parola, const confronto& c) {
  std::string r = esadecimale(parola);
  r += "|";
  r += opzioni_cli(c);
  return r;
}

std::string piegata(const confronto& c, std::string_view parola) {
  piegatore p(c);
  std::string appoggio;
  return std::string(p.piega(parola, appoggio));
}

std::string senza_radice(const confronto& c, std::string_view parola) {
  piegatore p(c);
  std::string appoggio;
  return std::string(p.piega_senza_radice(parola, appoggio));
}

// ---------------------------------------------------------------------------------------------
// Each folding alone and together

struct caso {
  std::string parola;
  confronto opzioni;
  std::string attesa;
};

TEST(Piega, TabellaDiCasi) {
  const caso casi[] = {
      // No option: bytes untouched, not even NFC.
      {.parola = "Perché", .opzioni = esatto, .attesa = "Perché"},
      {.parola = "perche\u0301", .opzioni = esatto, .attesa = "perche\u0301"},
      // Any option composes first.
      {.parola = "perche\u0301", .opzioni = i, .attesa = "perché"},
      {.parola = "e\u0300", .opzioni = i, .attesa = "è"},
      {.parola = "CAFFE\u0300", .opzioni = i, .attesa = "caffè"},
      // Full case folding.
      {.parola = "PERCHÉ", .opzioni = i, .attesa = "perché"},
      {.parola = "STRASSE", .opzioni = i, .attesa = "strasse"},
      {.parola = "Straße", .opzioni = i, .attesa = "strasse"},
      {.parola = "STRAẞE", .opzioni = i, .attesa = "strasse"},
      {.parola = "\uFB01ne", .opzioni = i, .attesa = "fine"},
      {.parola = "ΟΔΥΣΣΕΎΣ", .opzioni = i, .attesa = "οδυσσεύσ"},
      {.parola = "Οδυσσεύς", .opzioni = i, .attesa = "οδυσσεύσ"},
      {.parola = "İ", .opzioni = i, .attesa = "i\u0307"},
      {.parola = "Città", .opzioni = i, .attesa = "città"},
      // Marks go, case stays.
      {.parola = "perché", .opzioni = a, .attesa = "perche"},
      {.parola = "Città", .opzioni = a, .attesa = "Citta"},
      {.parola = "Citta\u0300", .opzioni = a, .attesa = "Citta"},
      {.parola = "PERCHÉ", .opzioni = a, .attesa = "PERCHE"},
      {.parola = "citta", .opzioni = a, .attesa = "citta"},
      {.parola = "tiệm", .opzioni = a, .attesa = "tiem"},
      {.parola = "a\u0903z", .opzioni = a, .attesa = "az"},  // Mc
      {.parola = "a\u20DDz", .opzioni = a, .attesa = "az"},  // Me
      {.parola = "søren", .opzioni = a, .attesa = "søren"},  // ø has no decomposition
      // Both.
      {.parola = "PERCHÉ", .opzioni = ia, .attesa = "perche"},
      {.parola = "CITTA\u0300", .opzioni = ia, .attesa = "citta"},
      {.parola = "İ", .opzioni = ia, .attesa = "i"},
      // Stems of case-folded words.
      {.parola = "lago", .opzioni = s, .attesa = "lag"},
      {.parola = "laghi", .opzioni = s, .attesa = "lagh"},
      {.parola = "PESCATORI", .opzioni = s, .attesa = "pescator"},
      {.parola = "VIRTÙ", .opzioni = s, .attesa = "virtù"},
      {.parola = "virtu\u0300", .opzioni = s, .attesa = "virtù"},
      {.parola = "Questo", .opzioni = s, .attesa = "quest"},
      // Accents go from the stem, not before it: "parlera" would stem to "parler".
      {.parola = "VIRTÙ", .opzioni = sa, .attesa = "virtu"},
      {.parola = "parlerà", .opzioni = sa, .attesa = "parl"},
      {.parola = "verità", .opzioni = tutte, .attesa = "verit"},
      {.parola = "PARLERA\u0300", .opzioni = tutte, .attesa = "parl"},
      // Empty words and NUL as an ordinary byte.
      {.parola = "", .opzioni = i, .attesa = ""},
      {.parola = "", .opzioni = a, .attesa = ""},
      {.parola = "", .opzioni = tutte, .attesa = ""},
      {.parola = "A\0B"s, .opzioni = i, .attesa = "a\0b"s},
      {.parola = "À\0È"s, .opzioni = i, .attesa = "à\0è"s},
      {.parola = "Città\0è"s, .opzioni = a, .attesa = "Citta\0e"s},
      {.parola = "\0"s, .opzioni = ia, .attesa = "\0"s},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(traccia(c.parola, c.opzioni));
    EXPECT_EQ(esadecimale(piegata(c.opzioni, c.parola)), esadecimale(c.attesa));
    if (!c.opzioni.radici) {
      EXPECT_EQ(esadecimale(senza_radice(c.opzioni, c.parola)), esadecimale(c.attesa));
    }
  }
}

TEST(Piega, RadiciUgualiEDiverse) {
  struct coppia {
    std::string_view uno;
    std::string_view altro;
    confronto opzioni;
    bool uguali;
  };
  const coppia coppie[] = {
      {"abbandonare", "abbandonata", s, true},
      {"pescatori", "pescatore", s, true},
      {"Pescatori", "PESCATORE", s, true},
      {"abbandonare", "abbandonata", sa, true},
      {"pescatori", "pescatore", sa, true},
      {"lago", "laghi", s, false},
      {"lago", "laghi", tutte, false},
      {"virtù", "virtu", s, false},
      {"virtù", "virtu", sa, true},
      {"città", "CITTA", s, true},  // the stemmer drops a final à as it drops a
  };
  for (const coppia& k : coppie) {
    SCOPED_TRACE(std::string(k.uno) + " / " + std::string(k.altro) + opzioni_cli(k.opzioni));
    EXPECT_EQ(piegata(k.opzioni, k.uno) == piegata(k.opzioni, k.altro), k.uguali);
  }
}

// Stop words compare folded, never stemmed.
TEST(Piega, SenzaRadice) {
  const caso casi[] = {
      {.parola = "Questo", .opzioni = s, .attesa = "questo"},
      {.parola = "PERCHÉ", .opzioni = s, .attesa = "perché"},
      {.parola = "PERCHÉ", .opzioni = sa, .attesa = "perche"},
      {.parola = "Perche\u0301", .opzioni = tutte, .attesa = "perche"},
      {.parola = "laghi", .opzioni = tutte, .attesa = "laghi"},
      {.parola = "STRAẞE", .opzioni = s, .attesa = "strasse"},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(traccia(c.parola, c.opzioni));
    EXPECT_EQ(senza_radice(c.opzioni, c.parola), c.attesa);
  }
}

// ---------------------------------------------------------------------------------------------
// The ASCII path agrees with the libraries

// The word folded by calling utf8proc and libstemmer on it directly, whatever its bytes.
std::string per_le_librerie(const confronto& c, const std::string& parola) {
  int o = UTF8PROC_STABLE | UTF8PROC_COMPOSE;
  o |= c.maiuscole || c.radici ? UTF8PROC_CASEFOLD : 0;
  o |= c.accenti ? UTF8PROC_STRIPMARK : 0;
  utf8proc_uint8_t* uscita = nullptr;
  const utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(parola.data()),
                                          static_cast<utf8proc_ssize_t>(parola.size()), &uscita,
                                          static_cast<utf8proc_option_t>(o));
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> libera(uscita, &std::free);
  if (n < 0) {
    ADD_FAILURE() << utf8proc_errmsg(n);
    return {};
  }
  std::string r(reinterpret_cast<const char*>(uscita), static_cast<std::size_t>(n));
  if (c.radici) {
    const std::unique_ptr<sb_stemmer, decltype(&sb_stemmer_delete)> st(
        sb_stemmer_new("italian", "UTF_8"), &sb_stemmer_delete);
    const sb_symbol* radice = sb_stemmer_stem(
        st.get(), reinterpret_cast<const sb_symbol*>(r.data()), static_cast<int>(r.size()));
    r.assign(reinterpret_cast<const char*>(radice),
             static_cast<std::size_t>(sb_stemmer_length(st.get())));
  }
  return r;
}

TEST(Piega, LaViaAsciiConcordaConLeLibrerie) {
  std::string ogni_ascii;
  for (int b = 0; b < 0x80; ++b) {
    ogni_ascii += static_cast<char>(b);
  }
  const std::vector<std::string> parole = {
      ogni_ascii, "@AZ[`az{", "ABBANDONATA", "Pescatori", "QUINQUENNIO", "Laghi", "x", "Z",
  };
  for (const confronto& c : {i, a, ia, s, sa, tutte}) {
    piegatore p(c);
    std::string appoggio;
    for (const std::string& parola : parole) {
      SCOPED_TRACE(traccia(parola, c));
      EXPECT_EQ(esadecimale(p.piega(parola, appoggio)), esadecimale(per_le_librerie(c, parola)));
    }
  }
}

// Marks in canonical order, as utf8proc orders them: short and long runs of marks of many
// classes, between starters and ASCII, precomposed letters whose marks join the run (U+1F8F, and
// U+0F73, of class 0 but made of two marks), and U+0345, which case folding makes a starter.
TEST(Piega, SegniInOrdineComeLeLibrerie) {
  const std::vector<std::string> pezzi = {
      "\u0301", "\u0316", "\u0327", "\u0345", "\u0F71", "\u0F72", "\u0F73",
      "\u0344", "\u05B0", "\u0E38", "\u0300", "\u1DCE", "\u0308",
  };
  const std::vector<std::string> iniziali = {"a", "É", "\u1F8F", "가", "ß", "Z"};
  std::mt19937 gen(29);
  std::vector<std::string> parole;
  for (int k = 0; k < 300; ++k) {
    std::string parola = iniziali[gen() % iniziali.size()];
    const std::size_t lungo = k < 200 ? gen() % 24 : 40 + gen() % 400;
    for (std::size_t j = 0; j < lungo; ++j) {
      parola += gen() % 29 == 0 ? iniziali[gen() % iniziali.size()] : pezzi[gen() % pezzi.size()];
    }
    parole.push_back(parola);
  }
  // Every ASCII byte in a word that is not all ASCII.
  std::string ogni_ascii = "\u0301É";
  for (int b = 0; b < 0x80; ++b) {
    ogni_ascii += static_cast<char>(b);
  }
  parole.push_back(ogni_ascii + "\u0316");
  // (With -s -a marks go from the stem, after the case folding that makes U+0345 a letter,
  // not in one call as here.)
  for (const confronto& c : {i, a, ia, s}) {
    piegatore p(c);
    std::string appoggio;
    for (const std::string& parola : parole) {
      SCOPED_TRACE(traccia(parola, c));
      ASSERT_EQ(esadecimale(p.piega(parola, appoggio)), esadecimale(per_le_librerie(c, parola)));
    }
  }
  // A letter, 40 marks below and 40 above, in turn: those below go first, and the first above
  // then composes with the letter.
  std::string alterni = "A";
  std::string attesa = "á";
  for (int k = 0; k < 40; ++k) {
    alterni += "\u0301\u0316";
    attesa.insert(attesa.size() - 2 * k, "\u0316");
    attesa += k > 0 ? "\u0301" : "";
  }
  EXPECT_EQ(esadecimale(piegata(i, alterni)), esadecimale(attesa));
}

TEST(Piega, SenzaOpzioniNonCopia) {
  const std::string parola = "Perche\u0301";
  piegatore p(esatto);
  std::string appoggio = "prima";
  for (const std::string_view r :
       {p.piega(parola, appoggio), p.piega_senza_radice(parola, appoggio)}) {
    EXPECT_EQ(r.data(), parola.data());
    EXPECT_EQ(r.size(), parola.size());
  }
  EXPECT_EQ(appoggio, "prima");
}

// ---------------------------------------------------------------------------------------------
// Bytes that are not UTF-8, long words, a reused piegatore

TEST(Piega, Utf8NonValidoTornaUguale) {
  const std::string parole[] = {
      "\x80",               // a lone continuation byte
      "CAFF\xC3",           // cut short
      "PERCH\xC9",          // Latin-1
      "\xC0\xAF",           // overlong
      "\xED\xA0\x80",       // a surrogate
      "\xF4\x90\x80\x80",   // past U+10FFFF
      "Citta\xCC\x80\xFF",  // a valid mark, then a byte that never occurs
      "LAGHI\xE2\x82"s,     // cut short after stem-able letters
  };
  for (const confronto& c : {i, a, ia, s, sa, tutte}) {
    piegatore p(c);
    std::string appoggio;
    for (const std::string& parola : parole) {
      SCOPED_TRACE(traccia(parola, c));
      EXPECT_EQ(esadecimale(p.piega(parola, appoggio)), esadecimale(parola));
      EXPECT_EQ(esadecimale(p.piega_senza_radice(parola, appoggio)), esadecimale(parola));
    }
  }
}

// One piegatore and one `appoggio` through words of very different lengths: the scratch buffer
// grows and is reused, and no word keeps a trace of the one before.
TEST(Piega, ParoleLungheECorteInFila) {
  std::string lunga_e;
  std::string lunga_attesa;
  std::string lunga_4;  // every code point 4 bytes: the UTF-8 fills the whole buffer
  for (int k = 0; k < 5000; ++k) {
    lunga_e += "E\u0301";  // 3 bytes, 2 code points, composed to one
    lunga_attesa += "e";
    lunga_4 += "\U0001F600";
  }
  const caso fila[] = {
      {.parola = "Città", .opzioni = ia, .attesa = "citta"},
      {.parola = lunga_4, .opzioni = ia, .attesa = lunga_4},
      {.parola = lunga_e, .opzioni = ia, .attesa = lunga_attesa},
      {.parola = "È", .opzioni = ia, .attesa = "e"},
      {.parola = "ABC", .opzioni = ia, .attesa = "abc"},
      {.parola = "ẞ", .opzioni = ia, .attesa = "ss"},
  };
  piegatore p(ia);
  std::string appoggio;
  for (int giro = 0; giro < 2; ++giro) {
    for (const caso& c : fila) {
      SCOPED_TRACE(c.parola.substr(0, 12));
      EXPECT_EQ(p.piega(c.parola, appoggio), c.attesa);
    }
  }
}

TEST(Piega, UnPiegatoreSpostatoStemmaAncora) {
  piegatore primo(tutte);
  piegatore secondo(std::move(primo));
  std::string appoggio;
  EXPECT_EQ(secondo.piega("PARLERÀ", appoggio), "parl");
  piegatore terzo(esatto);
  terzo = std::move(secondo);
  EXPECT_TRUE(terzo.opzioni().radici);
  EXPECT_EQ(terzo.piega("laghi", appoggio), "lagh");
}

}  // namespace
}  // namespace cerca
