// The lists of the pages' forms against a plain map from each form to its pages, counts and
// places, on generated sites added through one writer and through several on threads of their
// own, as a run adds them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include "posizioni.h"

namespace cerca {
namespace {

// A page: the hashes of its text's tokens and of its title's words.
struct pagina_generata {
  std::vector<std::uint64_t> testo;
  std::vector<std::uint64_t> titolo;
};

// A form's entry on one page, as the reference keeps it.
struct voce_attesa {
  std::vector<std::uint32_t> testo;
  std::vector<std::uint32_t> titolo;
  friend bool operator==(const voce_attesa&, const voce_attesa&) = default;
};

using mappa = std::map<std::uint64_t, std::map<std::uint32_t, voce_attesa>>;

// Adds `p` as page `numero` through `s`, its text cut into pieces of `per_pezzo` tokens, each
// given as its distinct words (distinct hashes, which may share a form) and its tokens as their
// numbers, as a page's words come; the whole text as one piece through `aggiungi`.
void aggiungi(posizioni::scrittura& s, std::uint32_t numero, const pagina_generata& p,
              std::size_t per_pezzo = SIZE_MAX) {
  std::vector<std::uint64_t> parole;
  std::vector<std::uint32_t> gettoni;
  std::map<std::uint64_t, std::uint32_t> numeri;
  const auto pezzo = [&](std::span<const std::uint64_t> testo) {
    parole.clear();
    gettoni.clear();
    numeri.clear();
    for (const std::uint64_t h : testo) {
      const auto [i, nuova] = numeri.try_emplace(h, static_cast<std::uint32_t>(parole.size()));
      if (nuova) {
        parole.push_back(h);
      }
      gettoni.push_back(i->second);
    }
  };
  if (per_pezzo == SIZE_MAX) {
    pezzo(p.testo);
    s.aggiungi(numero, parole, gettoni, p.titolo);
    return;
  }
  s.inizia(numero);
  for (std::size_t da = 0; da < p.testo.size(); da += per_pezzo) {
    pezzo(std::span(p.testo).subspan(da, std::min(per_pezzo, p.testo.size() - da)));
    s.aggiungi_testo(parole, gettoni);
  }
  s.finisci(p.titolo);
}

// The reference: for each form, the pages whose text holds it, with its places (page n being
// `pagine[n - 1]`).
mappa riferimento(const std::vector<pagina_generata>& pagine) {
  mappa m;
  for (std::size_t n = 0; n < pagine.size(); ++n) {
    const auto numero = static_cast<std::uint32_t>(n + 1);
    for (std::size_t i = 0; i < pagine[n].testo.size(); ++i) {
      m[chiave_forma(pagine[n].testo[i])][numero].testo.push_back(static_cast<std::uint32_t>(i));
    }
    for (std::size_t i = 0; i < pagine[n].titolo.size(); ++i) {
      const auto su = m.find(chiave_forma(pagine[n].titolo[i]));
      if (su != m.end() && su->second.contains(numero)) {
        su->second[numero].titolo.push_back(static_cast<std::uint32_t>(i));
      }
    }
  }
  return m;
}

// What the store holds for every form of `attesa` and for forms it lacks: each part's list read
// whole, the places of every other page read and the rest skipped, merged into one map.
mappa letta(const posizioni& p, const mappa& attesa, const std::vector<std::uint64_t>& assenti) {
  mappa m;
  std::vector<std::uint32_t> testo;
  std::vector<std::uint32_t> titolo;
  for (const auto& [chiave, pagine] : attesa) {
    std::size_t quante = 0;
    for (const std::unique_ptr<posizioni::parte>& parte : p.parti()) {
      lettura_forma f(*parte, chiave | 0x5A);  // the low byte does not count
      quante += f.quante();
      for (std::size_t k = 0; !f.finita(); f.prossima(), ++k) {
        voce_attesa& v = m[chiave][f.pagina()];
        if (k % 2 == 0) {
          f.posti(testo, titolo);
          EXPECT_EQ(testo.size(), f.nel_testo());
          EXPECT_EQ(titolo.size(), f.nel_titolo());
          v = {.testo = testo, .titolo = titolo};
        } else {
          // Skipped: only the counts are known, which the reference's places give.
          const voce_attesa& a = pagine.at(f.pagina());
          EXPECT_EQ(f.nel_testo(), a.testo.size());
          EXPECT_EQ(f.nel_titolo(), a.titolo.size());
          v = a;
        }
      }
    }
    EXPECT_EQ(quante, pagine.size());
  }
  for (const std::uint64_t h : assenti) {
    for (const std::unique_ptr<posizioni::parte>& parte : p.parti()) {
      EXPECT_TRUE(lettura_forma(*parte, h).finita());
    }
  }
  return m;
}

// A generated site: `n` pages of words drawn from `parole` forms, page 1 holding every form,
// form 1 on every page, some forms on some pages many times over and far into long texts, some
// words in titles only, some forms on one page only.
std::vector<pagina_generata> sito(std::size_t n, std::size_t parole, std::uint32_t seme) {
  std::mt19937_64 caso(seme);
  std::vector<std::uint64_t> forme(parole);
  for (std::uint64_t& h : forme) {
    h = chiave_forma(caso());
  }
  std::vector<pagina_generata> pagine(n);
  for (std::size_t k = 0; k < n; ++k) {
    pagina_generata& p = pagine[k];
    const std::size_t lunghezza = k % 7 == 3 ? 20000 : caso() % 60;
    if (k == 0) {
      p.testo = forme;
    }
    for (std::size_t i = 0; i < lunghezza; ++i) {
      // A few forms come often: counts of hundreds, places of every size.
      const std::size_t f = caso() % 4 == 0 ? caso() % 3 : caso() % parole;
      p.testo.push_back(forme[f] | (caso() & 0xFF));
    }
    p.testo.push_back(forme[1]);
    // Forms of this page alone: once in the text, twice, once and in the title.
    const std::uint64_t sua[] = {chiave_forma(caso()), chiave_forma(caso()), chiave_forma(caso())};
    p.testo.insert(p.testo.begin() + static_cast<std::ptrdiff_t>(p.testo.size() / 2), sua[0]);
    p.testo.push_back(sua[1]);
    p.testo.push_back(sua[1]);
    p.testo.push_back(sua[2]);
    p.titolo.push_back(sua[2]);
    for (std::size_t i = caso() % 5; i > 0; --i) {
      p.titolo.push_back(forme[caso() % parole]);
    }
    // A title word no text of the site holds.
    if (k % 5 == 0) {
      p.titolo.push_back(chiave_forma(caso()));
    }
  }
  return pagine;
}

// Pages given whole and in pieces of a few tokens, which a form may come again in.
TEST(ClassificaPosizioni, ComeUnaMappaDaUnoScrittore) {
  const std::vector<pagina_generata> pagine = sito(40, 300, 1);
  const mappa attesa = riferimento(pagine);
  EXPECT_EQ(attesa.at(chiave_forma(pagine[0].testo[1])).size(), pagine.size());
  posizioni p;
  for (const std::size_t per_pezzo : {SIZE_MAX, std::size_t{1}, std::size_t{7}, std::size_t{500}}) {
    SCOPED_TRACE(per_pezzo);
    p.svuota();
    {
      posizioni::scrittura s(p);
      for (std::size_t k = 0; k < pagine.size(); ++k) {
        aggiungi(s, static_cast<std::uint32_t>(k + 1), pagine[k], per_pezzo);
      }
    }
    EXPECT_EQ(letta(p, attesa, {pagine[0].titolo.back(), 0}), attesa);
  }
  // A page with no word is no error; a page not past the one before is refused.
  posizioni::scrittura s(p);
  aggiungi(s, 3, {});
  aggiungi(s, 9, pagine[0]);
  EXPECT_THROW(aggiungi(s, 9, pagine[0]), std::invalid_argument);
}

// Pages handed out in batches to several writers, each on a thread of its own, as a run does.
TEST(ClassificaPosizioni, ComeUnaMappaDaPiuScrittoriSuPiuFili) {
  const std::vector<pagina_generata> pagine = sito(300, 500, 2);
  constexpr std::size_t fili = 4;
  constexpr std::size_t per_lotto = 8;
  posizioni p;
  {
    std::vector<std::jthread> lavoratori;
    for (std::size_t f = 0; f < fili; ++f) {
      lavoratori.emplace_back([&, f] {
        posizioni::scrittura s(p);
        for (std::size_t da = f * per_lotto; da < pagine.size(); da += fili * per_lotto) {
          for (std::size_t k = da; k < std::min(pagine.size(), da + per_lotto); ++k) {
            aggiungi(s, static_cast<std::uint32_t>(k + 1), pagine[k]);
          }
        }
      });
    }
  }
  ASSERT_EQ(p.parti().size(), fili);
  const mappa attesa = riferimento(pagine);
  EXPECT_EQ(letta(p, attesa, {}), attesa);

  // A part's list found page by page, from where it was left, as a phrase's words are.
  const std::uint64_t ovunque = pagine[0].testo[1];
  for (const std::unique_ptr<posizioni::parte>& parte : p.parti()) {
    lettura_forma f(*parte, ovunque);
    std::uint32_t cercata = 1;
    for (; !f.finita(); cercata += 3) {
      if (f.fino_a(cercata)) {
        EXPECT_EQ(f.pagina(), cercata);
      } else if (!f.finita()) {
        EXPECT_GT(f.pagina(), cercata);
      }
    }
    EXPECT_FALSE(f.fino_a(cercata));
  }
  p.svuota();
  EXPECT_TRUE(p.parti().empty());
}

}  // namespace
}  // namespace cerca
