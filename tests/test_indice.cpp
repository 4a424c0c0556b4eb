#include "aiuto.h"

// The word index: bucket numbers, chains kept newest first, the answer lines of a lookup and
// the diagnostic listing of a bucket.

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

TEST(IndiceCatena, LeVociNuoveStannoInTesta) {
  deposito dep;
  elemento* testa = nullptr;
  testa = aggiungiContatto(testa, 1, "cane", dep);
  elemento* const prima = testa;
  EXPECT_EQ(prima->inf, 1);
  EXPECT_EQ(prima->parola, "cane");
  EXPECT_EQ(prima->pun, nullptr);

  testa = aggiungiContatto(testa, 2, "ab", dep);
  testa = aggiungiContatto(testa, 3, "cane", dep);
  EXPECT_EQ(testa->pun->pun, prima);

  std::ostringstream out;
  visualizzaContatto(testa, out);
  EXPECT_EQ(out.str(),
            "Nella pagina 3 abbiamo cane\n"
            "Nella pagina 2 abbiamo ab\n"
            "Nella pagina 1 abbiamo cane\n");
}

TEST(IndiceCatena, VisualizzaUnSecchioVuotoOConByteQualunque) {
  std::ostringstream vuoto;
  visualizzaContatto(nullptr, vuoto);
  EXPECT_EQ(vuoto.str(), "");

  deposito dep;
  const std::string parola = "ca\0ne\xE8"s;
  std::ostringstream out;
  visualizzaContatto(aggiungiContatto(nullptr, 12, parola, dep), out);
  EXPECT_EQ(out.str(), "Nella pagina 12 abbiamo " + parola + "\n");
}

// ---------------------------------------------------------------------------------------------
// Lookup: the pages are named by their word of the page list in the test's folder.

class IndiceRicerca : public InCartella {};

TEST_F(IndiceRicerca, RigheDiRisposta) {
  scrivi("elenco.txt", "uno.htm\n\tdue.htm  tre.htm\n");
  struct voce {
    std::int32_t pagina;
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
      {"byte accentati",
       {{3, "perch\xE9"}},
       "perch\xE9",
       "Nella pagina tre.htm compare la parola \"perch\xE9\"\n"},
      {"pagina oltre la fine della lista: la sua ultima parola",
       {{7, "cane"}},
       "cane",
       "Nella pagina tre.htm compare la parola \"cane\"\n"},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    deposito dep;
    tabella lista{};
    for (const voce& v : c.voci) {
      const std::int32_t b = sum_of_ascii(v.parola);
      lista[b] = aggiungiContatto(lista[b], v.pagina, v.parola, dep);
    }
    std::ostringstream out;
    ricercaContatto(lista[sum_of_ascii(c.domanda)], c.domanda, out);
    EXPECT_EQ(out.str(), c.risposta);
  }
}

TEST_F(IndiceRicerca, SenzaElencoLaPaginaRestaVuota) {
  deposito dep;
  const elemento* testa = aggiungiContatto(nullptr, 1, "cane", dep);
  std::ostringstream out;
  ricercaContatto(testa, "cane", out);
  EXPECT_EQ(out.str(),
            "Non esiste il file\n"
            "Nella pagina  compare la parola \"cane\"\n");
}

TEST_F(IndiceRicerca, UnMilioneDiVociInUnSecchio) {
  scrivi("elenco.txt", "solo.htm altra.htm");
  constexpr std::int32_t voci = 1'000'000;
  {
    deposito dep;
    tabella lista{};
    const std::int32_t b = sum_of_ascii("comune");
    ASSERT_EQ(sum_of_ascii("enumoc"), b);
    lista[b] = aggiungiContatto(lista[b], 1, "enumoc", dep);
    for (std::int32_t k = 1; k < voci; ++k) {
      lista[b] = aggiungiContatto(lista[b], 2, "comune", dep);
    }
    std::int32_t lunghezza = 0;
    for (const elemento* e = lista[b]; e != nullptr; e = e->pun) {
      ++lunghezza;
    }
    EXPECT_EQ(lunghezza, voci);

    // The only hit is the oldest entry, at the far end of the chain.
    std::ostringstream out;
    ricercaContatto(lista[b], "enumoc", out);
    EXPECT_EQ(out.str(), "Nella pagina solo.htm compare la parola \"enumoc\"\n");
  }  // the deposit frees the whole chain here
}

}  // namespace
}  // namespace cerca::prova
