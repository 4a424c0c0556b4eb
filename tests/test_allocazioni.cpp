// Running out of memory at every allocation of an indexing run: this binary replaces the global
// `operator new`, in all its forms, with one that can be told to fail the N-th allocation of the
// thread that indexes. A small site is indexed on one thread, so that N names the same
// allocation each time, for N = 1, 2, 3 … until a run ends before its N-th allocation. Each run
// must either end in the memory stop (std::bad_alloc out of `indicizza`), or, its scratch file
// gone, give the index that a run with all the memory it wants gives. Nothing else may happen: no
// crash, no other exception, no other stop, no other answer.
// The same for a round of ranked queries, as a server answers them: each one out of memory
// fails alone, and every query asked after it gets its answer.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "aiuto.h"

// Under AddressSanitizer the replacement takes from the sanitizer's malloc, which still checks
// every use of the memory, and its leak check still runs at the end; only the check that
// `delete` matches `new` is lost, in this binary alone.

namespace {

// What the replaced `operator new` is told and counts. The one state of the binary: the
// allocation functions are global by nature, and so is what they share.
struct allocazioni {
  std::atomic<bool> attive{false};  // counting, on `filo`
  pthread_t filo{};
  std::uint64_t contate = 0;                    // allocations of `filo` since counting began
  std::uint64_t fallisce = 0;                   // the one that fails (0: none)
  bool da_li_in_poi = false;                    // every allocation after it fails too
  std::atomic<std::uint64_t> di_altri_fili{0};  // allocations of other threads while counting
};

allocazioni& stato() noexcept {
  static allocazioni s;
  return s;
}

// Whether this allocation is to fail: counted on the indexing thread only.
bool da_fallire() noexcept {
  allocazioni& s = stato();
  if (!s.attive.load(std::memory_order_acquire)) {
    return false;
  }
  if (pthread_equal(pthread_self(), s.filo) == 0) {
    s.di_altri_fili.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  const std::uint64_t n = ++s.contate;
  return s.fallisce != 0 && (n == s.fallisce || (s.da_li_in_poi && n > s.fallisce));
}

void* prendi(std::size_t n) noexcept {
  return da_fallire() ? nullptr : std::malloc(n == 0 ? 1 : n);
}

void* prendi_allineata(std::size_t n, std::align_val_t a) noexcept {
  if (da_fallire()) {
    return nullptr;
  }
  void* p = nullptr;
  const auto allineamento = std::max(static_cast<std::size_t>(a), sizeof(void*));
  return ::posix_memalign(&p, allineamento, n == 0 ? 1 : n) == 0 ? p : nullptr;
}

// Gives back what `prendi` or `prendi_allineata` took. Never inlined, so that the compiler,
// which knows that free() does not take what `operator new` gives, sees no free() of it.
[[gnu::noinline]] void libera(void* p) noexcept {
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = prendi(n)) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  return ::operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return prendi(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return prendi(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = prendi_allineata(n, a)) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return ::operator new(n, a);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return prendi_allineata(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return prendi_allineata(n, a);
}
void operator delete(void* p) noexcept {
  libera(p);
}
void operator delete[](void* p) noexcept {
  libera(p);
}
void operator delete(void* p, std::size_t) noexcept {
  libera(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  libera(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  libera(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  libera(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  libera(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  libera(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  libera(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  libera(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  libera(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  libera(p);
}

namespace cerca::prova {
namespace {

// How one run with an allocation made to fail ended.
struct fine_corsa {
  enum class come { indice, arresto, memoria, altro } e = come::altro;
  std::uint64_t allocazioni = 0;  // those the run made, the failed ones among them
  std::optional<indice> ind;
  std::unique_ptr<per_classifica> classificate;
  std::string perche;  // what the exception of `altro` said
};

// Counts the allocations of this thread while it lives, the `fallisce`-th failing (none when 0),
// and every one after it as well with `da_li_in_poi`.
class conta_allocazioni {
 public:
  conta_allocazioni(std::uint64_t fallisce, bool da_li_in_poi) {
    allocazioni& s = stato();
    s.filo = pthread_self();
    s.contate = 0;
    s.fallisce = fallisce;
    s.da_li_in_poi = da_li_in_poi;
    s.attive.store(true, std::memory_order_release);
  }
  conta_allocazioni(const conta_allocazioni&) = delete;
  conta_allocazioni& operator=(const conta_allocazioni&) = delete;
  ~conta_allocazioni() { ferma(); }

  // Stops counting; returns how many allocations were counted.
  std::uint64_t ferma() noexcept {
    stato().attive.store(false, std::memory_order_release);
    return stato().contate;
  }
};

// Indexes `pagine` on this thread with `scelte`, the `fallisce`-th allocation failing (none
// when 0), and every one after it as well with `da_li_in_poi`.
fine_corsa indicizza_con_guasto(const elenco_nomi& pagine, const opzioni& scelte,
                                std::uint64_t fallisce, bool da_li_in_poi) {
  fine_corsa f;
  auto classificate = std::make_unique<per_classifica>();
  elenco_nomi copia = pagine;
  opzioni_corsa come;
  come.scelte = scelte;
  come.classificate = classificate.get();
  conta_allocazioni conta(fallisce, da_li_in_poi);
  try {
    cerca::esito<indice> fatto = indicizza(std::move(copia), come);
    conta.ferma();
    if (fatto) {
      f.e = fine_corsa::come::indice;
      f.ind.emplace(std::move(fatto).valore());
    } else {
      f.e = fine_corsa::come::arresto;
      f.perche = "stop " + std::to_string(static_cast<int>(fatto.errore().perche));
    }
  } catch (const std::bad_alloc&) {
    conta.ferma();
    f.e = fine_corsa::come::memoria;
  } catch (const std::exception& e) {
    conta.ferma();
    f.perche = e.what();
  } catch (...) {
    conta.ferma();
    f.perche = "an exception of no standard type";
  }
  f.allocazioni = conta.ferma();
  f.classificate = std::move(classificate);
  return f;
}

// What a finished run answers to `domande`: plain answer lines, or ranked answers in JSON
// (which holds the scores and the excerpts too).
std::string risposte(fine_corsa& f, const opzioni& scelte,
                     const std::vector<std::string>& domande) {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  console con{.in = in, .out = out, .err = err, .modo = modo_corsa::riga};
  const ricerca r(std::move(*f.ind), std::move(f.classificate), scelte.tutto_testo);
  if (scelte.classifica) {
    rispondi_classificate(r, {}, domande, true, con);
  } else {
    rispondi_parole(r, domande, con);
  }
  return out.str() + err.str();
}

// Writes the site of the tests into the working folder and gives its list: the example site, a
// page in Windows-1252 and one opened by a byte-order mark, and with `grande` a page of more
// distinct words than one piece of a page holds.
elenco_nomi sito_di_prova(bool grande) {
  for (const auto& voce : fs::directory_iterator(CERCA_ESEMPI)) {
    fs::copy(voce.path(), voce.path().filename());
  }
  scrivi("vecchia.htm", pagina("Citt\xE0", "perch\xE9 il lago \x93Lago\x94 citt\xE0"));
  scrivi("bom.htm", "\xEF\xBB\xBF" + pagina("Con BOM", "Lago di Perch\u00E9 ba\u00DF"));
  std::string testo;
  for (std::size_t k = 0; k < parole_per_pezzo + 500; ++k) {
    testo += "w" + std::to_string(k) + (k % 3 == 0 ? " lago " : " ");
  }
  scrivi("grande.htm", pagina("Grande", testo));
  return parole_file(leggi("elenco.txt").value() + " vecchia.htm bom.htm" +
                     (grande ? " grande.htm" : ""));
}

// Ranked queries: words, a phrase, a prefix, a group, a misspelling and an excluded word.
const std::vector<std::string> domande_classificate = {
    "lago",  "lago vulcanico", "\"lago di\"", "lag*",      "garda OR como",
    "laggo", "-lago acqua",    "w4595",       "citt\u00E0"};

using MemoriaAOgniAllocazione = InCartella;

TEST_F(MemoriaAOgniAllocazione, ArrestoPerMemoriaOppureLeRisposteGiuste) {
  const elenco_nomi pagine = sito_di_prova(true);
  struct caso {
    std::string nome;
    opzioni scelte;
    std::vector<std::string> domande;
  };
  opzioni classificate;
  classificate.classifica = true;
  opzioni piegate;
  piegate.tutto_testo = true;
  piegate.parole = {.maiuscole = true, .accenti = true, .radici = true, .unicode = true};
  opzioni piegate_classificate = piegate;
  piegate_classificate.classifica = true;
  // A folder's pages, with no scratch file.
  opzioni cartella = classificate;
  cartella.ricorsiva = true;
  const std::vector<std::string> parole = {"lago", "il",    "Garda",       "vulcanico", "assente",
                                           "w7",   "w4595", "perch\u00E9", "Lago"};
  const std::vector<std::string>& domande = domande_classificate;
  const caso casi[] = {
      {.nome = "parole", .scelte = {}, .domande = parole},
      {.nome = "-r", .scelte = classificate, .domande = domande},
      {.nome = "-t -i -a -s -u", .scelte = piegate, .domande = parole},
      {.nome = "-r -t -i -a -s -u", .scelte = piegate_classificate, .domande = domande},
      {.nome = "-R -r", .scelte = cartella, .domande = domande},
  };
  for (const caso& c : casi) {
    for (const bool da_li_in_poi : {false, true}) {
      SCOPED_TRACE(c.nome + (da_li_in_poi ? ", every allocation from the N-th" : ", the N-th"));
      fine_corsa intera = indicizza_con_guasto(pagine, c.scelte, 0, false);
      ASSERT_EQ(intera.e, fine_corsa::come::indice) << intera.perche;
      const std::uint64_t tutte = intera.allocazioni;
      ASSERT_GT(tutte, 100u);
      const std::string attese = risposte(intera, c.scelte, c.domande);
      ASSERT_NE(attese.find(".htm"), std::string::npos) << attese;
      std::uint64_t fermate = 0;
      std::uint64_t finite = 0;
      std::uint64_t n = 1;
      for (;; ++n) {
        SCOPED_TRACE("N = " + std::to_string(n));
        fine_corsa f = indicizza_con_guasto(pagine, c.scelte, n, da_li_in_poi);
        ASSERT_EQ(stato().di_altri_fili.load(), 0u) << "the run used another thread";
        ASSERT_TRUE(f.e == fine_corsa::come::memoria || f.e == fine_corsa::come::indice)
            << (f.e == fine_corsa::come::arresto ? "a stop other than memory: "
                                                 : "another exception: ")
            << f.perche;
        if (f.e == fine_corsa::come::memoria) {
          ++fermate;
          ASSERT_GE(f.allocazioni, n) << "the memory stop without a failed allocation";
          // As after every fatal stop, the scratch file stays behind.
          fs::remove("sito.txt");
          continue;
        }
        ++finite;
        ASSERT_FALSE(fs::exists(fs::symlink_status("sito.txt"))) << "scratch file left behind";
        ASSERT_EQ(risposte(f, c.scelte, c.domande), attese);
        if (f.allocazioni < n) {
          break;
        }
      }
      // The last run reached no failure: it made as many allocations as the run with all the
      // memory it wants.
      EXPECT_EQ(n - 1, tutte);
      std::cout << "[          ] " << c.nome << (da_li_in_poi ? ", from the N-th on" : ", the N-th")
                << ": " << tutte << " allocations, " << fermate << " memory stops, " << finite - 1
                << " runs that went on to the right answers\n";
    }
  }
}

// A server answers each ranked query on its own: a request that runs out of memory fails alone,
// with std::bad_alloc, and what the run keeps for its answers must stay whole. Each allocation
// of a round of queries on a fresh index fails in turn; then every query, asked again with all
// the memory it wants, gets the answer it always gets. The first queries with a prefix or a
// misspelling make the pages' vocabulary, which the later ones read.
TEST_F(MemoriaAOgniAllocazione, UnaDomandaSenzaMemoriaNonGuastaLeAltre) {
  // The site without its large page, whose words would make each round of queries long.
  const elenco_nomi pagine = sito_di_prova(false);
  opzioni scelte;
  scelte.classifica = true;
  const auto indicizzata = [&] {
    fine_corsa f = indicizza_con_guasto(pagine, scelte, 0, false);
    EXPECT_EQ(f.e, fine_corsa::come::indice) << f.perche;
    return std::make_unique<const ricerca>(std::move(*f.ind), std::move(f.classificate), false);
  };
  const auto risposte_di = [](const ricerca& r) {
    filiera l = filiera_di(r.ind());
    std::string tutte;
    for (const std::string& q : domande_classificate) {
      tutte += json_classificato(q, r.classificata(q, l, 10),
                                 {.nomi = r.ind().pagine(), .pagine = r.dati().pagine});
    }
    return tutte;
  };
  const std::string attese = risposte_di(*indicizzata());
  ASSERT_NE(attese.find(".htm"), std::string::npos) << attese;
  for (const bool da_li_in_poi : {false, true}) {
    SCOPED_TRACE(da_li_in_poi ? "every allocation from the N-th" : "the N-th");
    std::uint64_t fallite = 0;
    for (std::uint64_t n = 1;; ++n) {
      SCOPED_TRACE("N = " + std::to_string(n));
      const std::unique_ptr<const ricerca> r = indicizzata();
      std::uint64_t fatte = 0;
      try {
        conta_allocazioni conta(n, da_li_in_poi);
        const std::string prime = risposte_di(*r);
        fatte = conta.ferma();
        ASSERT_EQ(prime, attese);
      } catch (const std::bad_alloc&) {
        ++fallite;
        fatte = n;
      }
      ASSERT_EQ(stato().di_altri_fili.load(), 0u) << "the answers used another thread";
      ASSERT_EQ(risposte_di(*r), attese) << "after a query that ran out of memory";
      if (fatte < n) {
        // An allocation that fails may also be one the library does without (the buffer of a
        // stable sort): then the answers are as ever.
        std::cout << "[          ] ranked queries"
                  << (da_li_in_poi ? ", from the N-th on" : ", the N-th") << ": " << n - 1
                  << " allocations, " << fallite << " queries out of memory, " << n - 1 - fallite
                  << " that went on to the right answers\n";
        break;
      }
    }
  }
}

}  // namespace
}  // namespace cerca::prova
