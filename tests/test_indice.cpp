#include "aiuto.h"

// The word index: bucket numbers, chains kept newest first, the answer lines of a lookup, the
// diagnostic listing of a bucket and the equality of two indexes.

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "libre.h"

namespace cerca::prova {
namespace {

using namespace std::string_literals;

TEST(IndiceSecchi, NumeroDiSecchioDiOgniParola) {
  struct caso {
    std::string parola;
    std::int32_t secchio;
  };
  const caso casi[] = {
      {"il", 1},     // 105 + 108 = 213
      {"cane", 36},  // 407
      {"casa", 37},      {"Casa", 5},  {"dorme", 5}, {"ab", 36},
      {"ba", 36},        {"\xE8", 51},                              // 0xE8 counts as 0x68
      {"perch\xE9", 52}, {"", 0},      {"\x80", 0},  {"\xFF", 21},  // 127
      {"\0a"s, 44},                                                 // a NUL adds nothing
      {"\xE1\x61", 35},  // 0xE1 counts as 0x61, like the a after it: 194
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.parola);
    EXPECT_EQ(sum_of_ascii(c.parola), c.secchio);
  }
}

TEST(IndiceSecchi, UnaParolaLunghissimaHaIlSecchioDellaSuaSommaVera) {
  // 18 000 000 bytes of 127 sum past the largest signed 32-bit number.
  const std::string parola(18'000'000, '\xFF');
  EXPECT_EQ(sum_of_ascii(parola), static_cast<std::int32_t>(18'000'000ull * 127 % 53));
}

// The entries of chain `p`, newest first, as (page, word) pairs.
std::vector<std::pair<std::uint32_t, std::string>> catena(const indice& idx, std::uint32_t p) {
  std::vector<std::pair<std::uint32_t, std::string>> voci;
  for (; p != indice::nessuno; p = idx.voce(p).pun) {
    voci.emplace_back(idx.voce(p).inf, idx.parola(idx.voce(p).parola));
  }
  return voci;
}

TEST(IndiceCatena, LeVociNuoveStannoInTesta) {
  indice idx({"uno.htm", "due.htm", "tre.htm"});
  for (std::int32_t b = 0; b < numero_secchi; ++b) {
    EXPECT_EQ(idx.secchio(b), indice::nessuno);
  }
  // cane and ab share bucket 36.
  idx.inserisci(1, "cane");
  idx.inserisci(2, "ab");
  idx.inserisci(3, "cane");
  EXPECT_EQ(idx.voci(), 3u);
  EXPECT_EQ(catena(idx, idx.secchio(36)), (std::vector<std::pair<std::uint32_t, std::string>>{
                                              {3, "cane"}, {2, "ab"}, {1, "cane"}}));
  // Entries are numbered in insertion order, and a word's text is held once.
  EXPECT_EQ(idx.secchio(36), 2u);
  EXPECT_EQ(idx.voce(2).parola, idx.voce(0).parola);
  EXPECT_NE(idx.voce(1).parola, idx.voce(0).parola);

  std::ostringstream out;
  idx.visualizzaContatto(idx.secchio(36), out);
  EXPECT_EQ(out.str(),
            "Nella pagina 3 abbiamo cane\n"
            "Nella pagina 2 abbiamo ab\n"
            "Nella pagina 1 abbiamo cane\n");
}

// The entries of one word are linked newest first inside their bucket, past the other words'
// entries, and a lookup follows those links only.
TEST(IndiceCatena, LeVociDiUnaParolaSonoLegateNelSecchio) {
  indice idx({"uno.htm", "due.htm", "tre.htm"});
  idx.inserisci(1, "cane");
  idx.inserisci(1, "ab");
  idx.inserisci(2, "cane");
  idx.inserisci(3, "ba");
  idx.inserisci(3, "cane");
  ASSERT_EQ(idx.secchio(36), 4u);
  const std::vector<std::uint32_t> pun = {indice::nessuno, 0, 1, 2, 3};
  const std::vector<std::uint32_t> stessa = {indice::nessuno, indice::nessuno, 0, indice::nessuno,
                                             2};
  for (std::uint32_t e = 0; e < 5; ++e) {
    SCOPED_TRACE("voce " + std::to_string(e));
    EXPECT_EQ(idx.voce(e).pun, pun[e]);
    EXPECT_EQ(idx.voce(e).stessa, stessa[e]);
  }
  std::ostringstream cane;
  idx.cerca("cane", cane);
  EXPECT_EQ(cane.str(),
            "Nella pagina tre.htm compare la parola \"cane\"\n"
            "Nella pagina due.htm compare la parola \"cane\"\n"
            "Nella pagina uno.htm compare la parola \"cane\"\n");
  std::ostringstream ab;
  idx.cerca("ab", ab);
  EXPECT_EQ(ab.str(), "Nella pagina uno.htm compare la parola \"ab\"\n");
}

TEST(IndiceCatena, VisualizzaUnSecchioVuotoOConByteQualunque) {
  indice idx({"uno.htm"});
  std::ostringstream vuoto;
  idx.visualizzaContatto(indice::nessuno, vuoto);
  EXPECT_EQ(vuoto.str(), "");

  const std::string parola = "ca\0ne\xE8"s;
  idx.inserisci(12, parola);
  std::ostringstream out;
  idx.visualizzaContatto(idx.secchio(sum_of_ascii(parola)), out);
  EXPECT_EQ(out.str(), "Nella pagina 12 abbiamo " + parola + "\n");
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
      {"pagine 1 e 3: prima la 3",
       {{1, "cane"}, {2, "gatto"}, {3, "cane"}},
       "cane",
       "Nella pagina tre.htm compare la parola \"cane\"\n"
       "Nella pagina uno.htm compare la parola \"cane\"\n"},
      {"una sola pagina",
       {{2, "gatto"}, {3, "cane"}},
       "gatto",
       "Nella pagina due.htm compare la parola \"gatto\"\n"},
      {"secchio con sole altre parole",
       {{1, "cane"}, {2, "ab"}, {3, "ba"}},
       "enac",
       "La parola \"enac\" non compare in nessuna pagina\n"},
      {"maiuscole e minuscole contano",
       {{1, "casa"}},
       "Casa",
       "La parola \"Casa\" non compare in nessuna pagina\n"},
      {"secchio vuoto", {}, "gatto", "La parola \"gatto\" non compare in nessuna pagina\n"},
      // '5' adds 53, so cane5 and cane share a bucket; so do cane and cane followed by a NUL.
      {"un prefisso non basta",
       {{1, "cane5"}},
       "cane",
       "La parola \"cane\" non compare in nessuna pagina\n"},
      {"una parola piu lunga non basta",
       {{1, "cane"}},
       "cane5",
       "La parola \"cane5\" non compare in nessuna pagina\n"},
      {"NUL in coda distingue",
       {{1, "cane\0"s}, {2, "cane"}},
       "cane\0"s,
       "Nella pagina uno.htm compare la parola \"cane\0\"\n"s},
      {"NUL in mezzo fa parte della parola",
       {{1, "cane"}, {2, "ca\0ne"s}},
       "ca\0ne"s,
       "Nella pagina due.htm compare la parola \"ca\0ne\"\n"s},
      {"accentata, cercata in UTF-8",
       {{3, "perch\u00E9"}},
       "perch\u00E9",
       "Nella pagina tre.htm compare la parola \"perch\u00E9\"\n"},
      {"accentata, cercata in Windows-1252: la risposta la ripete com'e scritta",
       {{3, "perch\u00E9"}},
       "perch\xE9",
       "Nella pagina tre.htm compare la parola \"perch\xE9\"\n"},
      {"non trovata, ripetuta com'e scritta",
       {{3, "perch\u00E9"}},
       "perch\xE8",
       "La parola \"perch\xE8\" non compare in nessuna pagina\n"},
      {"parola vuota", {{1, "cane"}}, "", "La parola \"\" non compare in nessuna pagina\n"},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    indice idx(pagine);
    for (const voce& v : c.voci) {
      idx.inserisci(v.pagina, v.parola);
    }
    std::ostringstream out;
    idx.cerca(c.domanda, out);
    EXPECT_EQ(out.str(), c.risposta);
  }
}

TEST(IndiceRicerca, LIndiceTieneLeSueCopieDelleParoleEDeiNomi) {
  std::vector<std::string> pagine = {"uno.htm", "due.htm"};
  indice idx(pagine);
  {
    std::string parola = "gatto";
    idx.inserisci(2, parola);
    idx.inserisci(1, parola);
    parola.assign("xxxxx");
  }
  pagine.assign({"altra.htm", "altra.htm"});
  std::ostringstream out;
  idx.cerca("gatto", out);
  EXPECT_EQ(out.str(),
            "Nella pagina uno.htm compare la parola \"gatto\"\n"
            "Nella pagina due.htm compare la parola \"gatto\"\n");
  EXPECT_EQ(idx.pagine(), (std::vector<std::string>{"uno.htm", "due.htm"}));
}

TEST(IndiceRicerca, UnMilioneDiVociInUnSecchio) {
  constexpr std::uint32_t voci = 1'000'000;
  indice idx({"solo.htm", "altra.htm"});
  const std::int32_t b = sum_of_ascii("comune");
  ASSERT_EQ(sum_of_ascii("enumoc"), b);
  idx.inserisci(1, "enumoc");
  for (std::uint32_t k = 1; k < voci; ++k) {
    idx.inserisci(2, "comune");
  }
  EXPECT_EQ(idx.voci(), voci);
  std::uint32_t lunghezza = 0;
  for (std::uint32_t e = idx.secchio(b); e != indice::nessuno; e = idx.voce(e).pun) {
    ++lunghezza;
  }
  EXPECT_EQ(lunghezza, voci);

  // The only hit is the oldest entry, at the far end of the chain.
  std::ostringstream out;
  idx.cerca("enumoc", out);
  EXPECT_EQ(out.str(), "Nella pagina solo.htm compare la parola \"enumoc\"\n");
}

// ---------------------------------------------------------------------------------------------
// Equality: the same pages and the same entries in every bucket, in the same order.

TEST(IndiceUguaglianza, TabellaDiIndici) {
  struct voce {
    std::uint32_t pagina;
    std::string parola;
  };
  struct lato {
    std::vector<std::string> pagine;
    std::vector<voce> voci;
  };
  const lato base{{"a.htm", "b.htm"}, {{1, "cane"}, {2, "ab"}, {2, "gatto"}}};
  struct caso {
    const char* nome;
    lato altro;
    bool uguali;
  };
  const caso casi[] = {
      {"stesse voci", base, true},
      // gatto is in another bucket: the order across buckets does not matter.
      {"altro ordine fra secchi diversi",
       {{"a.htm", "b.htm"}, {{2, "gatto"}, {1, "cane"}, {2, "ab"}}},
       true},
      {"altro ordine nello stesso secchio",
       {{"a.htm", "b.htm"}, {{2, "ab"}, {1, "cane"}, {2, "gatto"}}},
       false},
      {"altri nomi di pagina", {{"a.htm", "c.htm"}, base.voci}, false},
      {"altra pagina di una voce",
       {{"a.htm", "b.htm"}, {{1, "cane"}, {1, "ab"}, {2, "gatto"}}},
       false},
      {"altra parola nello stesso secchio",
       {{"a.htm", "b.htm"}, {{1, "cane"}, {2, "ba"}, {2, "gatto"}}},
       false},
      {"una voce in meno", {{"a.htm", "b.htm"}, {{1, "cane"}, {2, "ab"}}}, false},
      {"una voce in piu",
       {{"a.htm", "b.htm"}, {{1, "cane"}, {2, "ab"}, {2, "gatto"}, {1, "gatto"}}},
       false},
  };
  const auto costruisci = [](const lato& l) {
    indice idx(l.pagine);
    for (const voce& v : l.voci) {
      idx.inserisci(v.pagina, v.parola);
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
