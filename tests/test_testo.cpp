// The text stages: the UTF-8 check, the Windows-1252 conversion, the internal form, the
// byte-order mark, character references and the characters the tokenizer splits at.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "aiuto.h"
#include "riferimenti.h"

namespace cerca::prova {
namespace {

using namespace std::string_view_literals;

// One row of the UTF-8 tables. The bytes are a view of a string literal, which lives as long as
// the program, so a row owns nothing and can be copied freely.
struct caso_validita {
  const char* nome;
  std::string_view byte;
  bool valido;
};

// The rows stand in pairs on either side of a limit. E0 9F BF would spell U+07FF in three bytes,
// one more than it needs, and is refused, while E0 A0 80 is U+0800 and passes. ED 9F BF is U+D7FF
// and passes, ED A0 80 would be U+D800, a surrogate. F4 8F BF BF is U+10FFFF, F4 90 80 80 would be
// U+110000.
TEST(Utf8Valido, TabellaDeiCasi) {
  // A row with a NUL needs the sv suffix: without it the view is built from a pointer and ends at
  // the first NUL, so "a\0b\0" would be tested as "a". A literal is cut in two where a hex escape
  // comes before a letter that is also a hex digit, as in C3 followed by A, because the escape
  // would take the letter in.
  const caso_validita casi[] = {
      {.nome = "testo vuoto", .byte = "", .valido = true},
      {.nome = "ASCII", .byte = "ciao mondo", .valido = true},
      {.nome = "byte NUL", .byte = "a\0b\0"sv, .valido = true},
      {.nome = "italiano, virgolette, emoji",
       .byte = "perch\u00E9 citt\u00E0 \u00ABx\u00BB \u2019 \U0001F600",
       .valido = true},
      {.nome = "due byte: U+0080 e U+07FF", .byte = "\xC2\x80\xDF\xBF", .valido = true},
      {.nome = "forma lunga C0 80", .byte = "\xC0\x80", .valido = false},
      {.nome = "forma lunga C1 BF", .byte = "\xC1\xBF", .valido = false},
      {.nome = "tre byte: U+0800", .byte = "\xE0\xA0\x80", .valido = true},
      {.nome = "forma lunga E0 80 80", .byte = "\xE0\x80\x80", .valido = false},
      {.nome = "forma lunga E0 9F BF", .byte = "\xE0\x9F\xBF", .valido = false},
      {.nome = "U+D7FF, ultimo prima dei surrogati", .byte = "\xED\x9F\xBF", .valido = true},
      {.nome = "surrogato ED A0 80", .byte = "\xED\xA0\x80", .valido = false},
      {.nome = "surrogato ED BF BF", .byte = "\xED\xBF\xBF", .valido = false},
      {.nome = "U+E000 e U+FFFF", .byte = "\xEE\x80\x80\xEF\xBF\xBF", .valido = true},
      {.nome = "quattro byte: U+10000", .byte = "\xF0\x90\x80\x80", .valido = true},
      {.nome = "forma lunga F0 80 80 80", .byte = "\xF0\x80\x80\x80", .valido = false},
      {.nome = "forma lunga F0 8F BF BF", .byte = "\xF0\x8F\xBF\xBF", .valido = false},
      {.nome = "U+10FFFF", .byte = "\xF4\x8F\xBF\xBF", .valido = true},
      {.nome = "oltre U+10FFFF: F4 90 80 80", .byte = "\xF4\x90\x80\x80", .valido = false},
      {.nome = "oltre U+10FFFF: F5 80 80 80", .byte = "\xF5\x80\x80\x80", .valido = false},
      {.nome = "troncato di due byte", .byte = "perch\xC3", .valido = false},
      {.nome = "troncato di tre byte", .byte = "\xE2\x80", .valido = false},
      {.nome = "troncato di quattro byte", .byte = "\xF0\x9F\x98", .valido = false},
      {.nome = "continuazione che manca",
       .byte = "\xC3"
               "A",
       .valido = false},
      {.nome = "terzo byte non di continuazione", .byte = "\xE2\x82(", .valido = false},
      {.nome = "continuazione isolata 80", .byte = "a\x80", .valido = false},
      {.nome = "continuazione isolata BF", .byte = "\xBF", .valido = false},
      {.nome = "byte FF", .byte = "\xFF", .valido = false},
      {.nome = "byte FE", .byte = "abc\xFE", .valido = false},
      {.nome = "testo Windows-1252", .byte = "perch\xE8 caff\xE8", .valido = false},
  };
  // EXPECT and not ASSERT, so that one wrong row does not hide those after it; the trace puts the
  // row's name in the failure.
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(utf8_valido(c.byte), c.valido);
  }
}

// ASCII is passed over by blocks, and characters are checked 16 bytes at a time: a character
// is seen, whatever its offset from the start and from the end of the text.
TEST(Utf8Valido, OgniAllineamento) {
  // One sequence for each kind of error and two valid ones. The filler around them is ASCII, so
  // the verdict on the whole text is the verdict on the sequence.
  const caso_validita sequenze[] = {
      {.nome = "FF", .byte = "\xFF", .valido = false},
      {.nome = "continuazione isolata", .byte = "\x80", .valido = false},
      {.nome = "due byte senza il secondo", .byte = "\xC3", .valido = false},
      {.nome = "surrogato", .byte = "\xED\xA0\x80", .valido = false},
      {.nome = "forma lunga", .byte = "\xC0\xAF", .valido = false},
      {.nome = "e accentata", .byte = "\xC3\xA8", .valido = true},
      {.nome = "emoji", .byte = "\xF0\x9F\x98\x80", .valido = true},
  };
  for (const auto& s : sequenze) {
    // From 0 to 70 bytes before puts the first byte at every offset within a block of 16, and
    // within one of 64, with whole blocks of ASCII ahead of it in the longer texts.
    for (std::size_t prima = 0; prima <= 70; ++prima) {
      // With 0 bytes after, the sequence ends the text, and C3 is cut off by the end; with 1 or
      // more, the same C3 is followed by a letter. 17 is one byte more than a block of 16. In all,
      // 7 sequences by 71 by 18 make 8946 texts.
      for (std::size_t dopo = 0; dopo <= 17; ++dopo) {
        const std::string testo =
            std::string(prima, 'a') + std::string(s.byte) + std::string(dopo, 'b');
        SCOPED_TRACE(testing::Message()
                     << s.nome << ", " << prima << " byte prima, " << dopo << " dopo");
        EXPECT_EQ(utf8_valido(testo), s.valido);
      }
    }
  }
}

// Every pair of bytes, and every three bytes after the leads where the errors lie, across the
// edge of a block of 16 and at the end of the text: valid exactly when the reading by the
// definition is.
TEST(Utf8Valido, OgniSequenzaCorta) {
  // Gives back a bool instead of checking by itself, so that the caller's ASSERT can stop the
  // loops and print the bytes at fault.
  const auto come_per_definizione = [](const std::string& sequenza) {
    // After 14 letters a sequence of three bytes takes offsets 14 to 16 and so crosses the edge at
    // 16. After 30 letters one of two bytes ends at 32, on an edge and at the end of the text
    // together, and longer ones spill into a last, partly filled block.
    for (const std::string& testo : {std::string(14, 'a') + sequenza + std::string(20, 'b'),
                                     std::string(30, 'a') + sequenza}) {
      // The two readings must agree, whichever way they decide: a valid sequence refused and an
      // invalid one accepted both fail here.
      if (utf8_valido(testo) != fuzz::valido_utf8(testo)) {
        return false;
      }
    }
    return true;
  };
  std::string sequenza(2, '\0');
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      // Assigning a list of characters sets the length as well, 2 here and 3 below, and a zero
      // byte counts as any other, which a C string would not allow.
      sequenza = {static_cast<char>(a), static_cast<char>(b)};
      ASSERT_TRUE(come_per_definizione(sequenza)) << a << " " << b;
    }
  }
  // E0, ED, F0 and F4 are the leads that narrow the range of their second byte; E1, EF and F1 take
  // any continuation byte. C2 is the lowest lead of two bytes, 80 is a continuation with no lead,
  // and F5 is past the last lead.
  for (const int a : {0x80, 0xC2, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5}) {
    // From 70 to CF covers all the continuation bytes, 80 to BF, and 16 values on either side. The
    // narrower limits of the second byte, 8F and 90, 9F and A0, fall inside.
    for (int b = 0x70; b < 0xD0; ++b) {
      for (int c = 0; c < 256; ++c) {
        sequenza = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
        ASSERT_TRUE(come_per_definizione(sequenza)) << a << " " << b << " " << c;
        // A fourth byte that is ASCII, the two ends of the continuation range, and the value just
        // past it. They complete the four-byte leads, and for the shorter ones stand as what
        // follows the character.
        for (const int d : {0x41, 0x80, 0xBF, 0xC0}) {
          // The sum is a new string, so the sequence keeps its three bytes for the next value of
          // d.
          ASSERT_TRUE(come_per_definizione(sequenza + static_cast<char>(d)))
              << a << " " << b << " " << c << " " << d;
        }
      }
    }
  }
}

// All 256 bytes go through in one text, so the conversion is also checked on how it passes from
// ASCII to longer characters, not only byte by byte.
TEST(DaWindows1252, OgniByte) {
  std::string tutti;
  // The counter is an int because an unsigned char wraps from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    tutti.push_back(static_cast<char>(b));
  }
  const std::string_view atteso = fuzz::windows1252_tutti;
  EXPECT_EQ(da_windows1252(tutti), atteso);
  // Asked apart from the expected text: whatever the input bytes, what comes out must pass the
  // UTF-8 check, since the later stages read it as UTF-8.
  EXPECT_TRUE(utf8_valido(da_windows1252(tutti)));
}

// One row of the tables that turn a text into another, shared by the tests from here on. Both
// sides are views compared by length and bytes, so a NUL inside counts when the literal has its sv
// suffix.
struct caso_testo {
  const char* nome;
  std::string_view ingresso;
  std::string_view atteso;
};

// A byte above 7F grows in the conversion: F9 becomes the two bytes of U+00F9, and 80 the three of
// U+20AC. The five bytes to which Windows-1252 gives no character keep their own number as the
// code point, so 81 becomes U+0081, written C2 81, and nothing is lost or replaced.
TEST(DaWindows1252, TabellaDeiCasi) {
  const caso_testo casi[] = {
      {.nome = "vuoto", .ingresso = "", .atteso = ""},
      {.nome = "ASCII lungo resta",
       .ingresso = "Il lago di Garda, il pi\xF9 grande d'Italia.",
       .atteso = "Il lago di Garda, il pi\u00F9 grande d'Italia."},
      {.nome = "euro, apostrofo, virgolette",
       .ingresso = "\x80 l\x92"
                   "acqua \xABx\xBB \x93y\x94",
       .atteso = "\u20AC l\u2019acqua \u00ABx\u00BB \u201Cy\u201D"},
      {.nome = "byte indefiniti",
       .ingresso = "\x81\x8D\x8F\x90\x9D",
       .atteso = "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {.nome = "NUL", .ingresso = "a\0\xE8"sv, .atteso = "a\0\u00E8"sv},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(da_windows1252(c.ingresso), c.atteso);
  }
}

// One invalid byte changes the reading of the whole text. In the mixed row the E8 makes it
// Windows-1252, and the valid pair C3 A9 before it is then read as two characters, U+00C3 and
// U+00A9, instead of one.
TEST(TestoInterno, DecideIlTestoIntero) {
  const caso_testo casi[] = {
      {.nome = "UTF-8 resta",
       .ingresso = "perch\u00E9 citt\u00E0",
       .atteso = "perch\u00E9 citt\u00E0"},
      {.nome = "Windows-1252 convertito", .ingresso = "caff\xE8", .atteso = "caff\u00E8"},
      {.nome = "UTF-8 con un byte Windows-1252: tutto in Windows-1252",
       .ingresso = "perch\u00E9 caff\xE8",
       .atteso = "perch\u00C3\u00A9 caff\u00E8"},
      {.nome = "vuoto", .ingresso = "", .atteso = ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // The view given back may lie in this string, so it must outlive the comparison; a new one for
    // each row starts without the text of the row before.
    std::string convertito;
    EXPECT_EQ(testo_interno(c.ingresso, convertito), c.atteso);
  }
}

// Equal pointers, and not just equal bytes, show that the view is on the page itself. The accented
// letter comes last so that the text is not plain ASCII and its only long character is at the very
// end.
TEST(TestoInterno, IlTestoValidoNonECopiato) {
  std::string pagina(100000, 'a');
  pagina += "\u00E8";
  std::string convertito;
  const std::string_view interno = testo_interno(pagina, convertito);
  EXPECT_EQ(interno.data(), pagina.data());
  EXPECT_EQ(interno.size(), pagina.size());
  EXPECT_TRUE(convertito.empty());
}

// A page's internal form: the mark dropped first, then the rest kept when it is UTF-8, in
// place, or read as Windows-1252; a title and a text made from one form agree with it.
TEST(PaginaInterna, IlSegnoPrimaPoiLaLettura) {
  // The order shows in the third row. The mark followed by "caff" and E8 is not valid UTF-8 as a
  // whole, so if the reading were chosen with the mark still there, its three bytes would be
  // converted too and appear as three characters before the word.
  const caso_testo casi[] = {
      {.nome = "UTF-8 resta", .ingresso = "perch\u00E9", .atteso = "perch\u00E9"},
      {.nome = "il segno cade",
       .ingresso = "\xEF\xBB\xBF"
                   "perch\u00E9",
       .atteso = "perch\u00E9"},
      {.nome = "Windows-1252 convertito, senza il segno",
       .ingresso = "\xEF\xBB\xBF"
                   "caff\xE8",
       .atteso = "caff\u00E8"},
      {.nome = "un secondo segno resta, in UTF-8",
       .ingresso = "\xEF\xBB\xBF\xEF\xBB\xBF"
                   "a",
       .atteso = "\xEF\xBB\xBF"
                 "a"},
      {.nome = "vuoto", .ingresso = "", .atteso = ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // The temporary lives until the end of the full expression, long enough for its bytes to be
    // compared.
    EXPECT_EQ(pagina_interna(c.ingresso).byte(), c.atteso);
  }
  // The page is a named string because the form points into it: a temporary would be gone before
  // the check on the pointer. The form begins 3 bytes in, the length of the mark.
  const std::string valida = "\xEF\xBB\xBF<p>citt\u00E0</p>";
  const pagina_interna letta(valida);
  EXPECT_EQ(letta.byte().data(), valida.data() + 3);

  // One form feeds the title and the text, so both read E8 the same way. With true the text has a
  // space for each of the four tags, hence one in front and two between title and paragraph; with
  // false there is none in front and one between.
  const pagina_interna w("<title>Caff\xE8 e t\xE8</title><p>Un caff\xE8</p>");
  EXPECT_EQ(titolo_pagina(w), "Caff\u00E8 e t\u00E8");
  EXPECT_EQ(testo_pagina(w, false), "Caff\u00E8 e t\u00E8 Un caff\u00E8 ");
  EXPECT_EQ(testo_pagina(w, true), " Caff\u00E8 e t\u00E8  Un caff\u00E8 ");
}

// Only the three whole bytes EF BB BF at offset 0 are dropped, and only once: a second mark, a
// mark further on or its first two bytes alone are text and stay.
TEST(SenzaBom, TabellaDeiCasi) {
  const caso_testo casi[] = {
      {.nome = "all'inizio",
       .ingresso = "\xEF\xBB\xBF"
                   "a.htm b.htm",
       .atteso = "a.htm b.htm"},
      {.nome = "solo il segno", .ingresso = "\xEF\xBB\xBF", .atteso = ""},
      {.nome = "due segni: cade il primo",
       .ingresso = "\xEF\xBB\xBF\xEF\xBB\xBFx",
       .atteso = "\xEF\xBB\xBFx"},
      {.nome = "non all'inizio resta", .ingresso = "a\xEF\xBB\xBF", .atteso = "a\xEF\xBB\xBF"},
      {.nome = "segno incompleto resta",
       .ingresso = "\xEF\xBB"
                   "a",
       .atteso = "\xEF\xBB"
                 "a"},
      {.nome = "vuoto", .ingresso = "", .atteso = ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(senza_bom(c.ingresso), c.atteso);
  }
}

// A reference is decoded only when it is whole, with its ';', and otherwise stays byte for byte.
// Numbers from 128 to 159 are read as Windows-1252, so 150 gives U+2013, while 127 and 160 are
// plain code points. Zero, surrogates (57343 is DFFF) and anything past 10FFFF (1114112 is 110000)
// give U+FFFD.
TEST(DecodificaRiferimenti, TabellaDeiCasi) {
  // The row of too many digits holds numbers larger than 64 bits, which must give U+FFFD and not
  // wrap to some valid character; the row of leading zeros shows that the limit is on the value,
  // not on how many digits there are. What is decoded is not read again: "&#38;#65;" gives "&#65;"
  // and stops there.
  const caso_testo casi[] = {
      {.nome = "la riga d'esempio",
       .ingresso = "dell&rsquo;esempio perch&eacute; citt&#224; caff&#xE8; a&amp;b &bogus; "
                   "&egrave x&#0;y",
       .atteso = "dell\u2019esempio perch\u00E9 citt\u00E0 caff\u00E8 a&b &bogus; &egrave "
                 "x\uFFFDy"},
      {.nome = "0x80-0x9F come Windows-1252",
       .ingresso = "&#150; &#128; &#x92; &#159;",
       .atteso = "\u2013 \u20AC \u2019 \u0178"},
      {.nome = "appena fuori da 0x80-0x9F", .ingresso = "&#127;&#160;", .atteso = "\x7F\u00A0"},
      {.nome = "0x80-0x9F indefiniti restano il loro codice",
       .ingresso = "&#129;&#x9D;",
       .atteso = "\xC2\x81\xC2\x9D"},
      {.nome = "oltre U+10FFFF", .ingresso = "&#x110000; &#1114112;", .atteso = "\uFFFD \uFFFD"},
      {.nome = "U+10FFFF", .ingresso = "&#x10FFFF;", .atteso = "\U0010FFFF"},
      {.nome = "surrogati", .ingresso = "&#xD800; &#57343;", .atteso = "\uFFFD \uFFFD"},
      {.nome = "troppe cifre",
       .ingresso = "&#99999999999999999999; &#xFFFFFFFFFFFFFFFFFFFF41;",
       .atteso = "\uFFFD \uFFFD"},
      {.nome = "zeri in testa",
       .ingresso = "&#x000000000000041; &#00000000000000065;",
       .atteso = "A A"},
      {.nome = "X maiuscola e cifre miste",
       .ingresso = "&#X41; &#xe8; &#xE8;",
       .atteso = "A \u00E8 \u00E8"},
      {.nome = "zero", .ingresso = "&#0;&#x0;", .atteso = "\uFFFD\uFFFD"},
      {.nome = "nomi di due caratteri",
       .ingresso = "&NotEqualTilde; &acE;",
       .atteso = "\u2242\u0338 \u223E\u0333"},
      {.nome = "il nome piu lungo",
       .ingresso = "&CounterClockwiseContourIntegral;",
       .atteso = "\u2233"},
      {.nome = "spazi e puntini",
       .ingresso = "Figura&nbsp;16 Settings&#8230; &hellip;",
       .atteso = "Figura\u00A016 Settings\u2026 \u2026"},
      {.nome = "il testo decodificato non e riletto",
       .ingresso = "&amp;lt; &amp;amp; &#38;#65;",
       .atteso = "&lt; &amp; &#65;"},
      {.nome = "un '<' decodificato resta testo", .ingresso = "&lt;p&gt;", .atteso = "<p>"},
      {.nome = "i nomi distinguono le maiuscole",
       .ingresso = "&AMP; &Amp; &amP;",
       .atteso = "& &Amp; &amP;"},
      {.nome = "senza ';' resta",
       .ingresso = "&amp &#65 &#x41 &eacute",
       .atteso = "&amp &#65 &#x41 &eacute"},
      {.nome = "senza cifre resta", .ingresso = "&#; &#x; &#X; &#", .atteso = "&#; &#x; &#X; &#"},
      {.nome = "cifre non valide restano",
       .ingresso = "&#x41g; &#6a; &#-5; &#+5;",
       .atteso = "&#x41g; &#6a; &#-5; &#+5;"},
      {.nome = "nome vuoto o sconosciuto",
       .ingresso = "&; &xyz; & amp;",
       .atteso = "&; &xyz; & amp;"},
      {.nome = "nome troppo lungo",
       .ingresso = "&CounterClockwiseContourIntegralX;",
       .atteso = "&CounterClockwiseContourIntegralX;"},
      {.nome = "'&' di seguito", .ingresso = "&&amp;&&#65;&", .atteso = "&&&A&"},
      {.nome = "in fondo al testo", .ingresso = "fine&amp", .atteso = "fine&amp"},
      {.nome = "NUL e byte qualunque", .ingresso = "\0&amp;\0&#x41;\0"sv, .atteso = "\0&\0A\0"sv},
      {.nome = "senza riferimenti",
       .ingresso = "lago d'Orta, \u00ABbello\u00BB",
       .atteso = "lago d'Orta, \u00ABbello\u00BB"},
      {.nome = "vuoto", .ingresso = "", .atteso = ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(decodifica_riferimenti(c.ingresso), c.atteso);
  }
}

// As a browser decodes text: numeric references and the legacy names without their ';' too.
TEST(DecodificaRiferimenti, ComeIlBrowser) {
  // Without a ';' a name is matched by its longest legacy beginning. "&notin;" is a whole name and
  // gives U+2209, but "&notin" gives U+00AC and the letters "in", and "&notit;" gives U+00AC and
  // "it;". A number ends at the first character that is not one of its digits, so "&#97a" is "aa"
  // while "&#x61g" is "ag".
  const caso_testo casi[] = {
      {.nome = "numerici senza ';'", .ingresso = "&#97a &#x61g &#X41 &#65", .atteso = "aa ag A A"},
      {.nome = "numerici senza ';': le regole di quelli con ';'",
       .ingresso = "&#150x &#0z &#x110000 &#xD800q &#99999999999999999999a &#129.",
       .atteso = "\u2013x \uFFFDz \uFFFD \uFFFDq \uFFFDa \u0081."},
      {.nome = "senza cifre resta",
       .ingresso = "&#; &#x; &#xg &#a &#",
       .atteso = "&#; &#x; &#xg &#a &#"},
      {.nome = "i nomi antichi senza ';'",
       .ingresso = "&amp &lt3 &eacute, &AMP &frac12x &copyright",
       .atteso = "& <3 \u00E9, & \u00BDx \u00A9right"},
      {.nome = "il nome piu lungo che combacia",
       .ingresso = "&notit; &notin; &notin &sup2x &sup4",
       .atteso = "\u00ACit; \u2209 \u00ACin \u00B2x &sup4"},
      {.nome = "gli altri nomi vogliono il ';'",
       .ingresso = "&rsquo &hellip &Amp &nbsp;",
       .atteso = "&rsquo &hellip &Amp \u00A0"},
      {.nome = "dopo un nome troppo lungo per la tabella",
       .ingresso = "&notanextremelylongnamethatisnotinthetableatall1234567;",
       .atteso = "\u00ACanextremelylongnamethatisnotinthetableatall1234567;"},
      {.nome = "il testo decodificato non e riletto",
       .ingresso = "&amplt; &amp;lt &#38#65",
       .atteso = "&lt; &lt &#65"},
      {.nome = "in fondo al testo", .ingresso = "fine&amp", .atteso = "fine&"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(decodifica_riferimenti_come_browser(c.ingresso), c.atteso);
    // Decoding in place must agree with the decoding into a new string. It works on a copy, as the
    // row is a read-only view, and the two characters in front move the first reference away from
    // offset 0 and must come through unchanged.
    std::string in_luogo = "x " + std::string(c.ingresso);
    decodifica_in_luogo(in_luogo, true);
    EXPECT_EQ(in_luogo, "x " + std::string(c.atteso));
  }
  // The default decoding keeps those without their ';' as they are written.
  EXPECT_EQ(decodifica_riferimenti("&#97a &amp &notit; &notin;"), "&#97a &amp &notit; \u2209");
}

// Every character from U+0000 to U+10FFFF, between two letters: exactly those of the splitting
// set split, each for its whole length.
TEST(LunghezzaSeparatore, OgniCarattere) {
  // Both ends belong to the range, so a single character is written with the same value twice.
  struct intervallo {
    char32_t primo;
    char32_t ultimo;
  };
  // The expected set is written out here, apart from the tokenizer, so an error there is not
  // repeated in the test. The neighbours left out matter as much: U+200B after the spaces, U+2016
  // after the dashes and U+201B among the quotes must not split.
  const std::vector<intervallo> insieme = {
      // The tokenizer table: space . , ; : ? ( ) ! ' » « _ - ^ " = + ’
      {' ', ' '},
      {'.', '.'},
      {',', ','},
      {';', ';'},
      {':', ':'},
      {'?', '?'},
      {'(', '('},
      {')', ')'},
      {'!', '!'},
      {'\'', '\''},
      {0xBB, 0xBB},
      {0xAB, 0xAB},
      {'_', '_'},
      {'-', '-'},
      {'^', '^'},
      {'"', '"'},
      {'=', '='},
      {'+', '+'},
      {0x2019, 0x2019},
      // White_Space
      {0x09, 0x0D},
      {0x85, 0x85},
      {0xA0, 0xA0},
      {0x1680, 0x1680},
      {0x2000, 0x200A},
      {0x2028, 0x2029},
      {0x202F, 0x202F},
      {0x205F, 0x205F},
      {0x3000, 0x3000},
      // Typographic quotes, dashes and the ellipsis
      {0x2018, 0x2018},
      {0x201A, 0x201A},
      {0x201C, 0x201E},
      {0x2039, 0x203A},
      {0x2010, 0x2015},
      {0x2026, 0x2026},
  };
  const auto divide = [&](char32_t c) {
    for (const auto& r : insieme) {
      if (c >= r.primo && c <= r.ultimo) {
        return true;
      }
    }
    return false;
  };
  // The counter is wide enough to go one past 10FFFF, so the last character is tested and the loop
  // ends.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates have no UTF-8 form, so no valid text can hold one.
    if (c >= 0xD800 && c <= 0xDFFF) {
      continue;
    }
    const std::string carattere = fuzz::utf8_di(c);
    const std::string testo = "a" + carattere + "b";
    // The expected length is in bytes: 1 for a comma, 2 for U+00A0, 3 for U+2026, and 0 for any
    // character that does not split. The call looks at offset 1, just after the "a".
    const std::size_t atteso = divide(c) ? carattere.size() : 0;
    // A plain comparison, with a failure added only where it differs, lets more than a million
    // characters pass without building a message for each, and shows the code point in hex.
    if (lunghezza_separatore(testo, 1) != atteso) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c) << ": "
                    << lunghezza_separatore(testo, 1) << " invece di " << atteso;
    }
  }
}

// Every character from U+0000 to U+10FFFF, between two letters: exactly the space and the
// White_Space characters are whitespace, each for its whole length.
TEST(LunghezzaSpazio, OgniCarattere) {
  // The same whitespace as in the splitting set above, without its punctuation, quotes and dashes:
  // a comma splits words but must give 0 here. The no-break spaces U+00A0 and U+202F count as
  // whitespace.
  const auto bianco = [](char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
  };
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) {
      continue;
    }
    const std::string carattere = fuzz::utf8_di(c);
    const std::string testo = "a" + carattere + "b";
    const std::size_t atteso = bianco(c) ? carattere.size() : 0;
    if (lunghezza_spazio(testo, 1) != atteso) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c) << ": "
                    << lunghezza_spazio(testo, 1) << " invece di " << atteso;
    }
  }
  // C2 is the first byte of both U+0085 and U+00A0. Cut off by the end of the text it is neither,
  // and the answer is 0.
  EXPECT_EQ(lunghezza_spazio("x\xC2", 1), 0u);
  // A run of mixed whitespace becomes one plain space, here space, tab, U+00A0 and space between
  // the letters, and the runs at the two ends vanish.
  EXPECT_EQ(spazi_uniti(" \u00A0a \t\u00A0 b\u3000"), "a b");
}

// Here the character has nothing before it or nothing after it, unlike in the loop over all
// characters. U+2026 is the whole text and gives its 3 bytes, U+00A0 ends the text and gives 2; a
// slash and an accented letter do not split.
TEST(LunghezzaSeparatore, CarattereInFondoOInCima) {
  EXPECT_EQ(lunghezza_separatore("\u2026", 0), 3u);
  EXPECT_EQ(lunghezza_separatore("x\u00A0", 1), 2u);
  EXPECT_EQ(lunghezza_separatore("x/", 1), 0u);
  EXPECT_EQ(lunghezza_separatore("\u00E8", 0), 0u);
}

}  // namespace
}  // namespace cerca::prova
