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
#include <unordered_map>
#include <utility>
#include <vector>

#include "aiuto.h"
#include "riferimenti.h"

namespace cerca::prova {
namespace {

using namespace std::string_literals;

// Two words of one length, `radice` and six digits, whose hashes with the tests' key agree in
// their high 32 bits: the bits the index keeps of a word's hash and takes its first slot from,
// so that only their bytes tell the two apart. A search of some 2^16 words finds them.
std::pair<std::string, std::string> gemelle(std::string_view radice) {
  std::unordered_map<std::uint32_t, std::string> viste;
  for (std::uint32_t k = 0;; ++k) {
    const std::string numero = std::to_string(k);
    std::string parola = std::string(radice) + std::string(6 - numero.size(), '0') + numero;
    const auto alti = static_cast<std::uint32_t>(impronta(parola, chiave_prova) >> 32);
    const auto [vista, nuova] = viste.try_emplace(alti, parola);
    if (!nuova) {
      return {vista->second, std::move(parola)};
    }
  }
}

// Two words whose hashes collide, interleaved over pages with a third: each query names only
// its own word's pages, newest first.
TEST(IndiceCatena, ParoleGemelleRispondonoOgnunaPerLaSua) {
  const auto [a, b] = gemelle("cane");
  indice idx({"uno.htm", "due.htm", "tre.htm"}, chiave_prova);
  inserisci(idx, 1, a);
  inserisci(idx, 1, b);
  inserisci(idx, 2, a);
  inserisci(idx, 2, "gatto");
  inserisci(idx, 3, b);
  inserisci(idx, 3, a);
  EXPECT_EQ(idx.voci(), 6u);
  EXPECT_EQ(risposta(idx, a),
            trovata("tre.htm", a) + trovata("due.htm", a) + trovata("uno.htm", a));
  EXPECT_EQ(risposta(idx, b), trovata("tre.htm", b) + trovata("uno.htm", b));
  EXPECT_EQ(risposta(idx, "gatto"), trovata("due.htm", "gatto"));
}

// ---------------------------------------------------------------------------------------------
// Lookup: the pages are named as the index was given them.

TEST(IndiceRicerca, RigheDiRisposta) {
  const std::vector<std::string> pagine = {"uno.htm", "due.htm", "tre.htm"};
  const auto [gemella, altra_gemella] = gemelle("cane");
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
      {.nome = "solo la sua gemella",
       .voci = {{1, gemella}, {2, "gatto"}},
       .domanda = altra_gemella,
       .risposta = assente(altra_gemella)},
      {.nome = "maiuscole e minuscole contano",
       .voci = {{1, "casa"}},
       .domanda = "Casa",
       .risposta = "La parola \"Casa\" non compare in nessuna pagina\n"},
      {.nome = "indice vuoto",
       .voci = {},
       .domanda = "gatto",
       .risposta = "La parola \"gatto\" non compare in nessuna pagina\n"},
      // A word with more bytes after it, or a NUL, is another word.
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

// A word on 100,000 pages and another whose hash collides with its hash on the first one only,
// added as threads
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
  const auto [parola_comune, parola_rara] = gemelle("comune");
  const parola_con_impronta comune[] = {{parola_comune, impronta(parola_comune, chiave_prova)}};
  const parola_con_impronta rara[] = {{parola_rara, impronta(parola_rara, chiave_prova)}};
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
  EXPECT_EQ(risposta(idx, parola_rara), trovata("p1", parola_rara));
  std::string attesa;
  for (std::uint32_t p = quante; p >= 2; --p) {
    attesa += trovata("p" + std::to_string(p), parola_comune);
  }
  EXPECT_TRUE(risposta(idx, parola_comune) == attesa);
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
  const auto [g1, g2] = gemelle("cane");
  const lato base{{"a.htm", "b.htm"}, {{1, g1}, {2, g2}, {2, "gatto"}}};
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
      // The order the entries were added in does not matter, among words whose hashes collide
      // or among others.
      {.nome = "altro ordine fra impronte diverse",
       .altro = {{"a.htm", "b.htm"}, {{2, "gatto"}, {1, g1}, {2, g2}}},
       .uguali = true},
      {.nome = "altro ordine fra gemelle",
       .altro = {{"a.htm", "b.htm"}, {{2, g2}, {1, g1}, {2, "gatto"}}},
       .uguali = true},
      {.nome = "altri nomi di pagina", .altro = {{"a.htm", "c.htm"}, base.voci}, .uguali = false},
      {.nome = "altra pagina di una voce",
       .altro = {{"a.htm", "b.htm"}, {{1, g1}, {1, g2}, {2, "gatto"}}},
       .uguali = false},
      {.nome = "la gemella al posto dell'altra",
       .altro = {{"a.htm", "b.htm"}, {{1, g1}, {2, g1}, {2, "gatto"}}},
       .uguali = false},
      {.nome = "una voce in meno",
       .altro = {{"a.htm", "b.htm"}, {{1, g1}, {2, g2}}},
       .uguali = false},
      {.nome = "una voce in piu",
       .altro = {{"a.htm", "b.htm"}, {{1, g1}, {2, g2}, {2, "gatto"}, {1, "gatto"}}},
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
