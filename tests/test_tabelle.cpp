// Every table that finds words by their hash, through what its writers take: each word given
// with a hash of the test's own making, so that the hashes collide completely, in the bits a
// slot keeps, or in those that choose the first slot, and the words must be told apart by
// their bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "filtri.h"
#include "filtri_interno.h"
#include "impronta.h"
#include "indice.h"
#include "posizioni.h"
#include "tabella.h"

namespace cerca::prova {
namespace {

// Each use below is a set of words, each given with its hash: `aggiungi` adds a word and tells
// whether the structure found it new, `trova` whether it holds it. `tenuti` are the hash bits a
// slot or an entry keeps and compares before the bytes, `primo` the lowest bit of those that
// choose the first slot. A use whose `per_byte` is false knows its words by the kept bits alone.
// `quante` is how many words a case draws from, enough for the table to grow several times.

// The set of words, on the word table.
struct con_insieme {
  static constexpr std::uint64_t tenuti = ~std::uint64_t{0xFFFFFFFF};
  static constexpr unsigned primo = 32;
  static constexpr bool per_byte = true;
  static constexpr std::size_t quante = 1500;

  bool aggiungi(const std::string& w, std::uint64_t h) {
    parole.push_back(w);  // the set holds views
    const bool nuova = insieme.aggiungi(parole.back(), h).second;
    if (!nuova) {
      parole.pop_back();
    }
    return nuova;
  }
  bool trova(const std::string& w, std::uint64_t h) const {
    return insieme.trova(w, h).has_value();
  }

  std::deque<std::string> parole;
  insieme_parole insieme;
};

// The word index, each word added on a page of its own through one writer: a word is new when
// the index then has it on that page alone.
struct con_indice {
  static constexpr std::uint64_t tenuti = ~std::uint64_t{0xFFFFFFFF};
  static constexpr unsigned primo = 32;
  static constexpr bool per_byte = true;
  static constexpr std::size_t quante = 1500;

  con_indice() : ind(elenco_nomi(), chiave_impronta(5)), scrittura(ind) {}

  bool aggiungi(const std::string& w, std::uint64_t h) {
    const parola_con_impronta p{.testo = w, .impronta = h};
    scrittura.aggiungi(++pagina, std::span(&p, 1));
    return ind.pagine_della_forma(w, h) == std::vector<std::uint32_t>{pagina};
  }
  bool trova(const std::string& w, std::uint64_t h) const {
    return !ind.pagine_della_forma(w, h).empty();
  }

  indice ind;
  indice::scrittura scrittura;
  std::uint32_t pagina = 0;
};

// The lists of the forms, each word a page's one token: a form is new when its list then
// holds one page.
struct con_posizioni {
  static constexpr std::uint64_t tenuti = ~std::uint64_t{0xFF};
  static constexpr unsigned primo = 8;
  static constexpr bool per_byte = false;
  static constexpr std::size_t quante = 1500;

  con_posizioni() : scrittura(posti) {}

  bool aggiungi(const std::string&, std::uint64_t h) {
    const std::uint32_t gettone = 0;
    scrittura.aggiungi(++pagina, std::span(&h, 1), std::span(&gettone, 1), {});
    return lettura_forma(scrittura.sua(), h).quante() == 1;
  }
  bool trova(const std::string&, std::uint64_t h) const {
    return !lettura_forma(scrittura.sua(), h).finita();
  }

  posizioni posti;
  posizioni::scrittura scrittura;
  std::uint32_t pagina = 0;
};

// The table that keeps a page's distinct words: the words added so far, each once, are those
// it keeps of every word given; a word is new when keeping it as well keeps one more.
struct con_distinte {
  static constexpr std::uint64_t tenuti = ~std::uint64_t{0};
  static constexpr unsigned primo = 32;
  static constexpr bool per_byte = true;
  // Each step keeps the distinct words of all the words given so far.
  static constexpr std::size_t quante = 400;

  std::size_t tenute_con(const std::string& w, std::uint64_t h) {
    parole_con_impronte tutte = date;
    tutte.push_back({.testo = w, .impronta = h});
    tabella.tieni_distinte(tutte);
    return tutte.size();
  }
  bool aggiungi(const std::string& w, std::uint64_t h) {
    const bool nuova = tenute_con(w, h) > distinte;
    testi.push_back(w);
    date.push_back({.testo = testi.back(), .impronta = h});
    distinte += nuova ? 1 : 0;
    return nuova;
  }
  bool trova(const std::string& w, std::uint64_t h) { return tenute_con(w, h) == distinte; }

  std::deque<std::string> testi;
  parole_con_impronte date;
  std::size_t distinte = 0;
  tabella_distinte tabella;
};

// The same table as a page's text is split, each token hashed by the hash given with its word:
// the words added so far are the tokens of a text, each once, and a word is new when the text
// with it as well has one distinct word more. Every other split gives the tokens too, each of
// which must name the word of its bytes.
struct con_divise {
  static constexpr std::uint64_t tenuti = ~std::uint64_t{0};
  static constexpr unsigned primo = 32;
  static constexpr bool per_byte = true;
  static constexpr std::size_t quante = 400;

  struct impronte_date {
    const std::map<std::string, std::uint64_t, std::less<>>& date;
    std::uint64_t operator()(std::string_view w) const { return date.find(w)->second; }
    std::uint64_t in_testo(std::string_view w) const { return (*this)(w); }
  };

  std::size_t distinte_con(const std::string& w, std::uint64_t h) {
    date[w] = h;
    const std::string con = testo + w;
    const bool con_gettoni = ++divisioni % 2 == 0;
    const lista_parole gettoni = dividi_parole(con);
    std::size_t distinte_viste = 0;
    std::size_t gettoni_visti = 0;
    tabella.dividi_a_pezzi(con, impronte_date{date}, nullptr, false,
                           {.parole = SIZE_MAX, .gettoni = con_gettoni ? SIZE_MAX : 0},
                           [&](const pezzo& p) {
                             for (const std::uint32_t g : p.gettoni) {
                               EXPECT_EQ(p.parole[g - p.primo].testo, gettoni[gettoni_visti++]);
                             }
                             distinte_viste += p.parole.size();
                           });
    EXPECT_EQ(gettoni_visti, con_gettoni ? gettoni.size() : 0);
    return distinte_viste;
  }
  bool aggiungi(const std::string& w, std::uint64_t h) {
    const bool nuova = distinte_con(w, h) > distinte;
    testo += w + ' ';
    distinte += nuova ? 1 : 0;
    return nuova;
  }
  bool trova(const std::string& w, std::uint64_t h) { return distinte_con(w, h) == distinte; }

  std::map<std::string, std::uint64_t, std::less<>> date;
  std::string testo;
  std::size_t distinte = 0;
  std::size_t divisioni = 0;
  tabella_distinte tabella;
};

template <typename T>
class TabellaAperta : public testing::Test {};

using Usi = testing::Types<con_insieme, con_indice, con_posizioni, con_distinte, con_divise>;
TYPED_TEST_SUITE(TabellaAperta, Usi);

// Words added and looked up against a map, with true hashes, with hashes that all agree (every
// probe walks the whole run, and only the bytes tell), that agree in the kept bits, or that
// agree in the bits of the first slot; and words that differ only past their 16th byte or in a
// NUL. Each table grows through all of them.
TYPED_TEST(TabellaAperta, ComeUnaMappaConImprontePiene) {
  using U = TypeParam;
  const chiave_impronta chiave(17);
  const auto vere = [&](const std::string& w) { return impronta(w, chiave); };
  constexpr std::uint64_t fissa = 0x1234567890ABCDEF;
  struct caso {
    std::string nome;
    std::function<std::uint64_t(const std::string&)> hash;
    std::function<std::string(std::size_t)> parola;
  };
  const auto breve = [](std::size_t k) { return "w" + std::to_string(k); };
  const std::vector<caso> casi = {
      {"vere", vere, breve},
      {"tutte uguali", [](const std::string&) { return fissa; }, breve},
      {"stessi bit tenuti",
       [&](const std::string& w) { return (fissa & U::tenuti) | (vere(w) & ~U::tenuti); }, breve},
      {"stesso primo posto",
       [&](const std::string& w) { return vere(w) & ~(std::uint64_t{0xFFFF} << U::primo); }, breve},
      {"uguali, lunghe, diverse dopo 16 byte", [](const std::string&) { return fissa; },
       [](std::size_t k) { return std::string(20, 'x') + std::to_string(k); }},
      {"uguali, con NUL", [](const std::string&) { return fissa; },
       [](std::size_t k) {
         return std::string("a\0", 2) + std::string(k % 7, '\0') + std::to_string(k / 7);
       }},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    // What the use knows a word by: its bytes, or its kept bits.
    const auto nome = [&](const std::string& w) {
      return U::per_byte ? w : std::to_string(c.hash(w) & U::tenuti);
    };
    U uso;
    std::map<std::string, bool> attese;
    std::mt19937 gen(3);
    // Fewer words where all collide: each probe then walks all of them.
    const bool uguali = c.hash("a") == c.hash("b");
    const std::size_t parole = uguali ? std::min<std::size_t>(300, U::quante) : U::quante;
    for (std::size_t passo = 0; passo < 2 * parole; ++passo) {
      // Half the steps add a word (often one added before), half look one up.
      const std::string w = c.parola(gen() % parole);
      const std::uint64_t h = c.hash(w);
      const bool gia = attese.contains(nome(w));
      if (passo % 2 == 0) {
        ASSERT_EQ(uso.trova(w, h), gia) << w;
        continue;
      }
      ASSERT_EQ(uso.aggiungi(w, h), !gia) << w;
      attese[nome(w)] = true;
    }
    for (std::size_t k = 0; k < parole; ++k) {
      const std::string w = c.parola(k);
      ASSERT_EQ(uso.trova(w, c.hash(w)), attese.contains(nome(w))) << w;
    }
  }
}

}  // namespace
}  // namespace cerca::prova
