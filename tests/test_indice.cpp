// The word index: answers from the last page to the first however the pages were added, the
// answer lines of a lookup and the equality of two indexes.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "aiuto.h"
#include "riferimenti.h"

namespace cerca::prova {
namespace {

using namespace std::string_literals;

// Words of one byte sum (cane, ab and ba) interleaved over pages: each query names only its own
// word's pages, newest first.
TEST(IndiceCatena, LeVociDiUnaSommaRispondonoOgnunaPerLaSuaParola) {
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
      {.nome = "solo altre parole della stessa somma",
       .voci = {{1, "cane"}, {2, "ab"}, {3, "ba"}},
       .domanda = "enac",
       .risposta = "La parola \"enac\" non compare in nessuna pagina\n"},
      {.nome = "maiuscole e minuscole contano",
       .voci = {{1, "casa"}},
       .domanda = "Casa",
       .risposta = "La parola \"Casa\" non compare in nessuna pagina\n"},
      {.nome = "indice vuoto",
       .voci = {},
       .domanda = "gatto",
       .risposta = "La parola \"gatto\" non compare in nessuna pagina\n"},
      // '5' adds 53, so cane5 and cane share a byte sum; so do cane and cane followed by a NUL.
      {.nome = "un prefisso non basta",
       .voci = {{1, "cane5"}},
       .domanda = "cane",
       .risposta = "La parola \"cane\" non compare in nessuna pagina\n"},
      {.nome = "una parola piu lunga non basta",
       .voci = {{1, "cane"}},
       .domanda = "cane5",
       .risposta = "La parola \"cane5\" non compare in nessuna pagina\n"},
      // A NUL is part of the word, and shown as U+FFFD, as every control character is.
      {.nome = "NUL in coda distingue",
       .voci = {{1, "cane\0"s}, {2, "cane"}},
       .domanda = "cane\0"s,
       .risposta = "Nella pagina uno.htm compare la parola \"cane\uFFFD\"\n"},
      {.nome = "NUL in mezzo fa parte della parola",
       .voci = {{1, "cane"}, {2, "ca\0ne"s}},
       .domanda = "ca\0ne"s,
       .risposta = "Nella pagina due.htm compare la parola \"ca\uFFFDne\"\n"},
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

// A word on 100,000 pages and another of its byte sum on the first one only, added as threads
// add them (three writers, each taking every third group of 32 pages) but the last groups
// first.
// The answers come from the last page to the first, and the rare word's is one line.
TEST(IndiceRicerca, CentomilaPagineAggiunteInDisordine) {
  constexpr std::uint32_t quante = 100'000;
  std::vector<std::string> nomi;
  for (std::uint32_t p = 1; p <= quante; ++p) {
    nomi.push_back("p" + std::to_string(p));
  }
  indice idx(nomi, chiave_prova);
  const parola_con_impronta comune[] = {{"comune", impronta("comune", chiave_prova)}};
  const parola_con_impronta rara[] = {{"enumoc", impronta("enumoc", chiave_prova)}};
  {
    std::array<std::optional<indice::scrittura>, 3> scritture;
    for (auto& s : scritture) {
      s.emplace(idx);
    }
    for (std::uint32_t gruppo = (quante - 1) / 32 + 1; gruppo-- > 0;) {
      indice::scrittura& s = *scritture[gruppo % 3];
      for (std::uint32_t p = gruppo * 32 + 1; p <= std::min(quante, gruppo * 32 + 32); ++p) {
        s.aggiungi(p, p == 1 ? rara : comune);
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

// Generated sites against a plain map from each word to its pages: a word on every page, a page
// with every word, words on one page only and words of every length of page list, added as a
// run adds them (batches of 32 pages dealt to 1, 2 or 5 writers, each writer's pages ascending)
// and in no order at all through one writer.
TEST(IndiceRicerca, SitiGeneratiComeUnaMappaDaParoleAPagine) {
  for (const unsigned seme : {1u, 2u, 3u}) {
    for (const std::size_t scrittori :
         {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{0}}) {
      SCOPED_TRACE(std::to_string(seme) + " / " + std::to_string(scrittori) + " scrittori");
      std::mt19937 gen(seme);
      const auto quante = static_cast<std::uint32_t>(300 + gen() % 700);
      std::vector<std::string> nomi;
      for (std::uint32_t p = 1; p <= quante; ++p) {
        nomi.push_back("p" + std::to_string(p));
      }
      std::vector<std::string> vocabolario;
      for (int w = 0; w < 500; ++w) {
        vocabolario.push_back("w" + std::to_string(w));
      }
      const auto piena =
          static_cast<std::uint32_t>(1 + gen() % quante);  // the page with every word
      std::map<std::string, std::vector<std::uint32_t>> attese;
      std::vector<std::vector<std::string>> parole(quante + 1);
      for (std::uint32_t p = 1; p <= quante; ++p) {
        std::vector<std::string>& qui = parole[p];
        qui.push_back("ovunque");
        if (p == piena) {
          qui.insert(qui.end(), vocabolario.begin(), vocabolario.end());
        } else {
          // Word w is on a page with chance 1 / (w + 2): some on most pages, most on few.
          for (std::size_t w = 0; w < vocabolario.size(); ++w) {
            if (gen() % (w + 2) == 0) {
              qui.push_back(vocabolario[w]);
            }
          }
          qui.push_back("sola" + std::to_string(p));
        }
        for (const std::string& w : qui) {
          attese[w].push_back(p);
        }
      }
      std::vector<std::uint32_t> ordine(quante);
      std::iota(ordine.begin(), ordine.end(), 1u);
      if (scrittori == 0) {
        std::shuffle(ordine.begin(), ordine.end(), gen);
      }
      indice idx(nomi, chiave_prova);
      {
        std::vector<std::optional<indice::scrittura>> s(std::max<std::size_t>(scrittori, 1));
        for (auto& w : s) {
          w.emplace(idx);
        }
        for (const std::uint32_t p : ordine) {
          const std::vector<std::string_view> viste(parole[p].begin(), parole[p].end());
          s[((p - 1) / 32) % s.size()]->aggiungi(p, con_impronte(viste, chiave_prova));
        }
      }
      for (const auto& [parola, pagine] : attese) {
        ASSERT_EQ(idx.pagine_della_forma(parola), pagine) << parola;
      }
      EXPECT_TRUE(idx.pagine_della_forma("w500").empty());
    }
  }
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
      // The order the entries were added in does not matter, among words of one byte sum or
      // of others (gatto's sum is not that of cane and ab).
      {.nome = "altro ordine fra somme diverse",
       .altro = {{"a.htm", "b.htm"}, {{2, "gatto"}, {1, "cane"}, {2, "ab"}}},
       .uguali = true},
      {.nome = "altro ordine fra parole della stessa somma",
       .altro = {{"a.htm", "b.htm"}, {{2, "ab"}, {1, "cane"}, {2, "gatto"}}},
       .uguali = true},
      {.nome = "altri nomi di pagina", .altro = {{"a.htm", "c.htm"}, base.voci}, .uguali = false},
      {.nome = "altra pagina di una voce",
       .altro = {{"a.htm", "b.htm"}, {{1, "cane"}, {1, "ab"}, {2, "gatto"}}},
       .uguali = false},
      {.nome = "altra parola della stessa somma",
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
