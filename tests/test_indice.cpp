// The word index: bucket numbers, answers from the last page to the first however the pages
// were added, the answer lines of a lookup and the equality of two indexes.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "aiuto.h"

namespace cerca::prova {
namespace {

using namespace std::string_literals;

TEST(IndiceSecchi, NumeroDiSecchioDiOgniParola) {
  struct caso {
    std::string parola;
    std::int32_t secchio;
  };
  const caso casi[] = {
      {.parola = "il", .secchio = 1},     // 105 + 108 = 213
      {.parola = "cane", .secchio = 36},  // 407
      {.parola = "casa", .secchio = 37},
      {.parola = "Casa", .secchio = 5},
      {.parola = "dorme", .secchio = 5},
      {.parola = "ab", .secchio = 36},
      {.parola = "ba", .secchio = 36},
      {.parola = "\xE8", .secchio = 51},  // 0xE8 counts as 0x68
      {.parola = "perch\xE9", .secchio = 52},
      {.parola = "", .secchio = 0},
      {.parola = "\x80", .secchio = 0},
      {.parola = "\xFF", .secchio = 21},      // 127
      {.parola = "\0a"s, .secchio = 44},      // a NUL adds nothing
      {.parola = "\xE1\x61", .secchio = 35},  // 0xE1 counts as 0x61, like the a after it: 194
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.parola);
    EXPECT_EQ(numero_secchio(c.parola), c.secchio);
  }
}

TEST(IndiceSecchi, UnaParolaLunghissimaHaIlSecchioDellaSuaSommaVera) {
  // 18 000 000 bytes of 127 sum past the largest signed 32-bit number.
  const std::string parola(18'000'000, '\xFF');
  EXPECT_EQ(numero_secchio(parola), static_cast<std::int32_t>(18'000'000ull * 127 % 53));
}

// Words of one bucket (cane, ab and ba are all in bucket 36) interleaved over pages: each query
// names only its own word's pages, newest first.
TEST(IndiceCatena, LeVociDiUnSecchioRispondonoOgnunaPerLaSuaParola) {
  indice idx({"uno.htm", "due.htm", "tre.htm"}, chiave_prova);
  inserisci(idx, 1, "cane");
  inserisci(idx, 1, "ab");
  inserisci(idx, 2, "cane");
  inserisci(idx, 3, "ba");
  inserisci(idx, 3, "cane");
  EXPECT_EQ(idx.voci(), 5u);
  EXPECT_EQ(risposta(idx, "cane"),
            "Nella pagina tre.htm compare la parola \"cane\"\n"
            "Nella pagina due.htm compare la parola \"cane\"\n"
            "Nella pagina uno.htm compare la parola \"cane\"\n");
  EXPECT_EQ(risposta(idx, "ab"), "Nella pagina uno.htm compare la parola \"ab\"\n");
  EXPECT_EQ(risposta(idx, "ba"), "Nella pagina tre.htm compare la parola \"ba\"\n");
}

// ---------------------------------------------------------------------------------------------
// Lookup: the pages are named as the index was given them.

TEST(IndiceRicerca, RigheDiRisposta) {
  const std::vector<std::string> pagine = {"uno.htm", "due.htm", "tre.htm"};
  struct voce {
    std::uint32_t pagina;
    std::string parola;
  };
  struct caso {
    const char* nome;
    std::vector<voce> voci;  // in the order of insertion
    std::string domanda;
    std::string risposta;
  };
  const std::vector<caso> casi = {
      {.nome = "pagine 1 e 3: prima la 3",
       .voci = {{1, "cane"}, {2, "gatto"}, {3, "cane"}},
       .domanda = "cane",
       .risposta = "Nella pagina tre.htm compare la parola \"cane\"\n"
                   "Nella pagina uno.htm compare la parola \"cane\"\n"},
      {.nome = "una sola pagina",
       .voci = {{2, "gatto"}, {3, "cane"}},
       .domanda = "gatto",
       .risposta = "Nella pagina due.htm compare la parola \"gatto\"\n"},
      {.nome = "secchio con sole altre parole",
       .voci = {{1, "cane"}, {2, "ab"}, {3, "ba"}},
       .domanda = "enac",
       .risposta = "La parola \"enac\" non compare in nessuna pagina\n"},
      {.nome = "maiuscole e minuscole contano",
       .voci = {{1, "casa"}},
       .domanda = "Casa",
       .risposta = "La parola \"Casa\" non compare in nessuna pagina\n"},
      {.nome = "secchio vuoto",
       .voci = {},
       .domanda = "gatto",
       .risposta = "La parola \"gatto\" non compare in nessuna pagina\n"},
      // '5' adds 53, so cane5 and cane share a bucket; so do cane and cane followed by a NUL.
      {.nome = "un prefisso non basta",
       .voci = {{1, "cane5"}},
       .domanda = "cane",
       .risposta = "La parola \"cane\" non compare in nessuna pagina\n"},
      {.nome = "una parola piu lunga non basta",
       .voci = {{1, "cane"}},
       .domanda = "cane5",
       .risposta = "La parola \"cane5\" non compare in nessuna pagina\n"},
      {.nome = "NUL in coda distingue",
       .voci = {{1, "cane\0"s}, {2, "cane"}},
       .domanda = "cane\0"s,
       .risposta = "Nella pagina uno.htm compare la parola \"cane\0\"\n"s},
      {.nome = "NUL in mezzo fa parte della parola",
       .voci = {{1, "cane"}, {2, "ca\0ne"s}},
       .domanda = "ca\0ne"s,
       .risposta = "Nella pagina due.htm compare la parola \"ca\0ne\"\n"s},
      {.nome = "accentata, cercata in UTF-8",
       .voci = {{3, "perch\u00E9"}},
       .domanda = "perch\u00E9",
       .risposta = "Nella pagina tre.htm compare la parola \"perch\u00E9\"\n"},
      {.nome = "accentata, cercata in Windows-1252: la risposta la ripete com'e scritta",
       .voci = {{3, "perch\u00E9"}},
       .domanda = "perch\xE9",
       .risposta = "Nella pagina tre.htm compare la parola \"perch\xE9\"\n"},
      {.nome = "non trovata, ripetuta com'e scritta",
       .voci = {{3, "perch\u00E9"}},
       .domanda = "perch\xE8",
       .risposta = "La parola \"perch\xE8\" non compare in nessuna pagina\n"},
      {.nome = "parola vuota",
       .voci = {{1, "cane"}},
       .domanda = "",
       .risposta = "La parola \"\" non compare in nessuna pagina\n"},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    indice idx(pagine, chiave_prova);
    for (const voce& v : c.voci) {
      inserisci(idx, v.pagina, v.parola);
    }
    EXPECT_EQ(risposta(idx, c.domanda), c.risposta);
  }
}

TEST(IndiceRicerca, LIndiceTieneLeSueCopieDelleParoleEDeiNomi) {
  std::vector<std::string> pagine = {"uno.htm", "due.htm"};
  indice idx(pagine, chiave_prova);
  {
    std::string parola = "gatto";
    inserisci(idx, 2, parola);
    inserisci(idx, 1, parola);
    parola.assign("xxxxx");
  }
  pagine.assign({"altra.htm", "altra.htm"});
  // From the last page to the first, whatever the order the pages were added in.
  EXPECT_EQ(risposta(idx, "gatto"),
            "Nella pagina due.htm compare la parola \"gatto\"\n"
            "Nella pagina uno.htm compare la parola \"gatto\"\n");
  EXPECT_EQ(idx.pagine(), (elenco_nomi{"uno.htm", "due.htm"}));
}

// A word on 100,000 pages and another of its bucket on the first one only, added as threads
// add them: three writers, each taking every third group of 32 pages, the last groups first.
// The answers come from the last page to the first, and the rare word's is one line.
TEST(IndiceRicerca, CentomilaPagineAggiunteInDisordine) {
  constexpr std::uint32_t quante = 100'000;
  std::vector<std::string> nomi;
  for (std::uint32_t p = 1; p <= quante; ++p) {
    nomi.push_back("p" + std::to_string(p));
  }
  indice idx(nomi, chiave_prova);
  ASSERT_EQ(numero_secchio("enumoc"), numero_secchio("comune"));
  const std::string_view comune[] = {"comune"};
  const std::string_view rara[] = {"enumoc"};
  const std::uint64_t h_comune[] = {impronta(comune[0], chiave_prova)};
  const std::uint64_t h_rara[] = {impronta(rara[0], chiave_prova)};
  {
    std::array<std::optional<indice::scrittura>, 3> scritture;
    for (auto& s : scritture) {
      s.emplace(idx);
    }
    for (std::uint32_t gruppo = (quante - 1) / 32 + 1; gruppo-- > 0;) {
      indice::scrittura& s = *scritture[gruppo % 3];
      for (std::uint32_t p = gruppo * 32 + 1; p <= std::min(quante, gruppo * 32 + 32); ++p) {
        s.aggiungi(p, p == 1 ? rara : comune, p == 1 ? h_rara : h_comune);
      }
    }
  }
  EXPECT_EQ(idx.voci(), quante);
  EXPECT_EQ(risposta(idx, "enumoc"), trovata("p1", "enumoc"));
  std::string attesa;
  for (std::uint32_t p = quante; p >= 2; --p) {
    attesa += trovata("p" + std::to_string(p), "comune");
  }
  EXPECT_TRUE(risposta(idx, "comune") == attesa);
}

// ---------------------------------------------------------------------------------------------
// Equality: the same pages, and every word on the same pages.

TEST(IndiceUguaglianza, TabellaDiIndici) {
  struct voce {
    std::uint32_t pagina;
    std::string parola;
  };
  struct lato {
    std::vector<std::string> pagine;
    std::vector<voce> voci;
    chiave_impronta chiave = chiave_prova;
  };
  const lato base{{"a.htm", "b.htm"}, {{1, "cane"}, {2, "ab"}, {2, "gatto"}}};
  struct caso {
    const char* nome;
    lato altro;
    bool uguali;
  };
  const caso casi[] = {
      {.nome = "stesse voci", .altro = base, .uguali = true},
      {.nome = "stesse voci, parole con un'altra chiave",
       .altro = {base.pagine, base.voci, chiave_impronta(7)},
       .uguali = true},
      // The order the entries were added in does not matter, in a bucket or across buckets
      // (gatto is in another one than cane and ab).
      {.nome = "altro ordine fra secchi diversi",
       .altro = {{"a.htm", "b.htm"}, {{2, "gatto"}, {1, "cane"}, {2, "ab"}}},
       .uguali = true},
      {.nome = "altro ordine nello stesso secchio",
       .altro = {{"a.htm", "b.htm"}, {{2, "ab"}, {1, "cane"}, {2, "gatto"}}},
       .uguali = true},
      {.nome = "altri nomi di pagina", .altro = {{"a.htm", "c.htm"}, base.voci}, .uguali = false},
      {.nome = "altra pagina di una voce",
       .altro = {{"a.htm", "b.htm"}, {{1, "cane"}, {1, "ab"}, {2, "gatto"}}},
       .uguali = false},
      {.nome = "altra parola nello stesso secchio",
       .altro = {{"a.htm", "b.htm"}, {{1, "cane"}, {2, "ba"}, {2, "gatto"}}},
       .uguali = false},
      {.nome = "una voce in meno",
       .altro = {{"a.htm", "b.htm"}, {{1, "cane"}, {2, "ab"}}},
       .uguali = false},
      {.nome = "una voce in piu",
       .altro = {{"a.htm", "b.htm"}, {{1, "cane"}, {2, "ab"}, {2, "gatto"}, {1, "gatto"}}},
       .uguali = false},
  };
  const auto costruisci = [](const lato& l) {
    indice idx(l.pagine, l.chiave);
    for (const voce& v : l.voci) {
      inserisci(idx, v.pagina, v.parola);
    }
    return idx;
  };
  const indice a = costruisci(base);
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const indice b = costruisci(c.altro);
    EXPECT_EQ(a == b, c.uguali);
    EXPECT_EQ(b == a, c.uguali);
  }
}

}  // namespace
}  // namespace cerca::prova
