// The pool of workers alone, with makers that are not pages: every item is made once and taken
// in order, the workers keep within their window, and a worker out of memory ends where the
// consumer can tell.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "squadra.h"

namespace cerca {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t per_lotto = squadra<std::string>::per_lotto;

// What the maker makes of item k.
std::string fatto_di(std::size_t k) {
  return "item " + std::to_string(k);
}

// A maker that counts how many times each of `quanti` items was made, and the makers made.
struct contatori {
  explicit contatori(std::size_t quanti) : volte(quanti) {}
  std::vector<std::atomic<int>> volte;
  std::atomic<int> artefici{0};
  std::atomic<std::size_t> fatti{0};

  squadra<std::string>::fabbrica fabbrica(std::size_t fallisce_a = SIZE_MAX) {
    return [this, fallisce_a] {
      ++artefici;
      // What a worker keeps from item to item: the last one it made.
      auto ultimo = std::make_shared<std::size_t>(SIZE_MAX);
      return [this, fallisce_a, ultimo](std::size_t k, std::string& fatto) {
        if (k == fallisce_a) {
          throw std::bad_alloc();
        }
        // A worker makes its items in rising order.
        EXPECT_TRUE(*ultimo == SIZE_MAX || *ultimo < k);
        *ultimo = k;
        ++volte[k];
        ++fatti;
        fatto = fatto_di(k);
      };
    };
  }
};

TEST(Squadra, OgniElementoUnaVoltaEInOrdine) {
  struct caso {
    std::size_t primo, fine;
    unsigned fili;
    std::size_t finestra;
  };
  const caso casi[] = {
      {0, 1, 1, 1},
      {1, per_lotto, 3, 1},
      {1, per_lotto + 1, 3, 1},
      {1, per_lotto + 2, 3, 2},
      {0, 10 * per_lotto + 7, 4, 8},
      {5, 1000, 8, 1},
      {0, 1000, 2, 16},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(testing::Message() << c.primo << ".." << c.fine << " on " << c.fili
                                    << " threads, window " << c.finestra);
    contatori conta(c.fine);
    {
      squadra<std::string> s(c.primo, c.fine, c.fili, c.finestra, conta.fabbrica());
      ASSERT_TRUE(s.al_lavoro());
      for (std::size_t k = c.primo; k < c.fine; ++k) {
        const std::string* fatto = s.prendi(k);
        ASSERT_NE(fatto, nullptr) << k;
        EXPECT_EQ(*fatto, fatto_di(k));
        EXPECT_EQ(s.ultima_del_lotto(k), (k + 1 - c.primo) % per_lotto == 0 || k + 1 == c.fine);
      }
    }
    for (std::size_t k = 0; k < c.fine; ++k) {
      EXPECT_EQ(conta.volte[k].load(), k < c.primo ? 0 : 1) << k;
    }
    EXPECT_LE(conta.artefici.load(), static_cast<int>(c.fili));
  }
}

// Workers that the consumer does not follow stop at their window; taking a batch lets them go on.
TEST(Squadra, NonPiuDellaFinestraAvanti) {
  constexpr std::size_t finestra = 2;
  contatori conta(100 * per_lotto);
  squadra<std::string> s(0, 100 * per_lotto, 6, finestra, conta.fabbrica());
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(conta.fatti.load(), finestra * per_lotto);
  ASSERT_NE(s.prendi(0), nullptr);
  const auto scadenza = std::chrono::steady_clock::now() + 5s;
  while (conta.fatti.load() < (finestra + 1) * per_lotto &&
         std::chrono::steady_clock::now() < scadenza) {
    std::this_thread::sleep_for(1ms);
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(conta.fatti.load(), (finestra + 1) * per_lotto);
  // The pool ends with its workers waiting, and nothing taken past the first batch.
}

// A maker that runs out of memory at item 40: the items of its batch before it are handed in,
// and the consumer is told at item 40 itself.
TEST(Squadra, SenzaMemoriaDettoAlPrimoElementoNonFatto) {
  for (const unsigned fili : {1u, 4u}) {
    SCOPED_TRACE(fili);
    constexpr std::size_t fallisce = 40;
    contatori conta(200);
    squadra<std::string> s(0, 200, fili, 8, conta.fabbrica(fallisce));
    for (std::size_t k = 0; k < fallisce; ++k) {
      const std::string* fatto = s.prendi(k);
      ASSERT_NE(fatto, nullptr) << k;
      EXPECT_EQ(*fatto, fatto_di(k));
    }
    EXPECT_EQ(s.prendi(fallisce), nullptr);
  }
}

// A maker whose making fails before its first item is a worker out of memory too.
TEST(Squadra, FabbricaSenzaMemoria) {
  squadra<std::string> s(0, 10, 2, 1,
                         []() -> squadra<std::string>::artefice { throw std::bad_alloc(); });
  EXPECT_EQ(s.prendi(0), nullptr);
}

}  // namespace
}  // namespace cerca
