// Following a folder: the watcher over inotify (which names count, a folder that is missing,
// a file behind a link, the seam of a whole tree), the end of a burst of changes (a quiet
// pause, at most a second, a stop during a rebuild), and an indexing run given up.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "aiuto.h"
#include "corsa.h"
#include "opzioni.h"
#include "osserva.h"

namespace cerca::prova {
namespace {

using namespace std::chrono_literals;
using orologio = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// The watcher over inotify

using Osserva = InCartella;

std::unique_ptr<osservatore> inotify() {
  cerca::esito<std::unique_ptr<osservatore>> o = osservatore_inotify();
  if (!o) {
    ADD_FAILURE() << "no inotify: " << std::generic_category().message(o.errore().errore);
    return nullptr;
  }
  return std::move(o).valore();
}

// Whether `o` tells a change within `limite`.
bool cambia(osservatore& o, std::chrono::milliseconds limite = 1s) {
  return o.attendi(orologio::now() + limite, {});
}

// Each row: a set-up, what is watched, one action, and whether the action counts. The watch is
// made after the set-up, and a change is waited for a second when it counts, a tenth of one
// when it does not (events come at once or never).
TEST_F(Osserva, QualiCambiamentiContano) {
  struct caso {
    const char* nome;
    void (*prima)();
    da_osservare cosa;
    void (*azione)();
    bool conta;
  };
  const auto qui = [](std::set<std::string, std::less<>> nomi) {
    return da_osservare{.cartelle = {{.percorso = ".", .nomi = std::move(nomi), .altri = {}}},
                        .file = {}};
  };
  // The seam of a tree walked as it is: every page name and every folder counts.
  const auto pagine_e_cartelle = [](std::string_view nome, bool cartella) {
    return cartella || nome.ends_with(".htm");
  };
  const caso casi[] = {
      {"a page written", [] { scrivi("a.htm", "x"); }, qui({"a.htm"}), [] { scrivi("a.htm", "y"); },
       true},
      {"another file written", [] { scrivi("b.htm", "x"); }, qui({"a.htm"}),
       [] { scrivi("b.htm", "y"); }, false},
      {"the scratch file written", [] {}, qui({"elenco.txt", "dizionario.txt"}),
       [] { scrivi("sito.txt", "testo"); }, false},
      {"a page created", [] {}, qui({"a.htm"}), [] { scrivi("a.htm", "y"); }, true},
      {"a page removed", [] { scrivi("a.htm", "x"); }, qui({"a.htm"}), [] { fs::remove("a.htm"); },
       true},
      {"a page saved anew by a rename", [] { scrivi("a.htm", "x"); }, qui({"a.htm"}),
       [] {
         scrivi(".a.htm.tmp", "y");
         fs::rename(".a.htm.tmp", "a.htm");
       },
       true},
      {"a page renamed away", [] { scrivi("a.htm", "x"); }, qui({"a.htm"}),
       [] { fs::rename("a.htm", "b.htm"); }, true},
      {"a permission taken", [] { scrivi("a.htm", "x"); }, qui({"a.htm"}),
       [] { fs::permissions("a.htm", fs::perms::none); }, true},
      {"a page read", [] { scrivi("a.htm", "x"); }, qui({"a.htm"}),
       [] { static_cast<void>(leggi("a.htm")); }, false},
      // A folder that does not exist yet is watched for in the one above it.
      {"a missing folder made", [] {},
       da_osservare{.cartelle = {{.percorso = "nuova/sotto", .nomi = {"a.htm"}, .altri = {}}},
                    .file = {}},
       [] { fs::create_directory("nuova"); }, true},
      {"a page in a folder beneath", [] { fs::create_directory("sub"); },
       da_osservare{.cartelle = {{.percorso = "sub", .nomi = {"a.htm"}, .altri = {}}}, .file = {}},
       [] { scrivi("sub/a.htm", "y"); }, true},
      {"the folder watched renamed", [] { fs::create_directory("sub"); },
       da_osservare{.cartelle = {{.percorso = "sub", .nomi = {"a.htm"}, .altri = {}}}, .file = {}},
       [] { fs::rename("sub", "altra"); }, true},
      // A page behind a link: its file changes nothing in the link's folder.
      {"the file a link leads to",
       [] {
         fs::create_directory("fuori");
         scrivi("fuori/vera.htm", "x");
         fs::create_symlink("fuori/vera.htm", "a.htm");
       },
       da_osservare{.cartelle = {{.percorso = ".", .nomi = {"a.htm"}, .altri = {}}},
                    .file = {"a.htm"}},
       [] { scrivi("fuori/vera.htm", "y"); }, true},
      {"a tree: a page added", [] {},
       da_osservare{.cartelle = {{.percorso = ".", .nomi = {}, .altri = pagine_e_cartelle}},
                    .file = {}},
       [] { scrivi("nuova.htm", "y"); }, true},
      {"a tree: a folder added", [] {},
       da_osservare{.cartelle = {{.percorso = ".", .nomi = {}, .altri = pagine_e_cartelle}},
                    .file = {}},
       [] { fs::create_directory("cartella"); }, true},
      {"a tree: another file", [] {},
       da_osservare{.cartelle = {{.percorso = ".", .nomi = {}, .altri = pagine_e_cartelle}},
                    .file = {}},
       [] { scrivi("stile.css", "y"); }, false},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    std::vector<fs::path> vecchi;
    for (const auto& voce : fs::directory_iterator(".")) {
      vecchi.push_back(voce.path());
    }
    for (const fs::path& p : vecchi) {
      std::error_code e;
      fs::permissions(p, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow,
                      e);
      fs::remove_all(p);
    }
    c.prima();
    const std::unique_ptr<osservatore> o = inotify();
    ASSERT_NE(o, nullptr);
    o->osserva(c.cosa);
    c.azione();
    EXPECT_EQ(cambia(*o, c.conta ? 1000ms : 100ms), c.conta);
  }
}

// What is watched is replaced whole: a name no longer watched counts no more, and changes are
// told once.
TEST_F(Osserva, OsservaSostituisceEUnCambiamentoSiDiceUnaVolta) {
  const std::unique_ptr<osservatore> o = inotify();
  ASSERT_NE(o, nullptr);
  o->osserva({.cartelle = {{.percorso = ".", .nomi = {"a.htm"}, .altri = {}}}, .file = {}});
  scrivi("a.htm", "x");
  EXPECT_TRUE(cambia(*o));
  EXPECT_FALSE(cambia(*o, 100ms)) << "a change told twice";
  o->osserva({.cartelle = {{.percorso = ".", .nomi = {"b.htm"}, .altri = {}}}, .file = {}});
  scrivi("a.htm", "y");
  EXPECT_FALSE(cambia(*o, 100ms));
  scrivi("b.htm", "y");
  EXPECT_TRUE(cambia(*o));
}

// A stop asked while the watcher waits ends the wait at once.
TEST_F(Osserva, FermoInterrompeLAttesa) {
  const std::unique_ptr<osservatore> o = inotify();
  ASSERT_NE(o, nullptr);
  o->osserva({.cartelle = {{.percorso = ".", .nomi = {"a.htm"}, .altri = {}}}, .file = {}});
  std::stop_source fonte;
  std::jthread fermatore([&] {
    std::this_thread::sleep_for(100ms);
    fonte.request_stop();
  });
  const auto inizio = orologio::now();
  EXPECT_FALSE(o->attendi(orologio::time_point::max(), fonte.get_token()));
  EXPECT_LT(orologio::now() - inizio, 1s);
}

// ---------------------------------------------------------------------------------------------
// Bursts of changes, over a watcher the test drives

// A watcher whose changes the test makes (`cambia`).
class osservatore_finto final : public osservatore {
 public:
  void osserva(const da_osservare&) override {}
  bool attendi(orologio::time_point fino, std::stop_token fermo) override {
    std::unique_lock blocco(m_);
    if (!cv_.wait_until(blocco, fermo, fino, [&] { return cambiamenti_ > 0; })) {
      return false;
    }
    cambiamenti_ = 0;
    return true;
  }
  void cambia() {
    {
      const std::lock_guard blocco(m_);
      ++cambiamenti_;
    }
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable_any cv_;
  int cambiamenti_ = 0;
};

// The times of the rebuilds a `segui_cambiamenti` made, each taking `durata`.
struct ricostruzioni {
  std::mutex m;
  std::vector<orologio::time_point> quando;
  std::atomic<std::chrono::milliseconds::rep> durata{0};  // in milliseconds
  std::atomic<bool> fermata_vista{false};

  segui_cambiamenti::ricostruzione funzione() {
    return [this](std::stop_token fermo) {
      {
        const std::lock_guard blocco(m);
        quando.push_back(orologio::now());
      }
      std::mutex mm;
      std::condition_variable_any cv;
      std::unique_lock blocco(mm);
      if (cv.wait_for(blocco, fermo, std::chrono::milliseconds(durata.load()),
                      [] { return false; }) ||
          fermo.stop_requested()) {
        fermata_vista = true;
      }
      return da_osservare{};
    };
  }
  std::vector<orologio::time_point> viste() {
    const std::lock_guard blocco(m);
    return quando;
  }
};

using Raffica = ::testing::Test;

// One change: the rebuild comes after the quiet pause, not before.
TEST_F(Raffica, UnCambiamentoDopoLaPausa) {
  auto finto = std::make_unique<osservatore_finto>();
  osservatore_finto& o = *finto;
  ricostruzioni r;
  segui_cambiamenti s(std::move(finto), {}, r.funzione(), {.quiete = 200ms, .massimo = 1000ms});
  const auto inizio = orologio::now();
  o.cambia();
  std::this_thread::sleep_for(800ms);
  const std::vector<orologio::time_point> viste = r.viste();
  ASSERT_EQ(viste.size(), 1u);
  EXPECT_GE(viste[0] - inizio, 190ms);
  EXPECT_LT(viste[0] - inizio, 600ms);
}

// A thousand changes at once make one rebuild; a writer that never pauses gets one every
// second or so, the first within a little more than a second of its first change.
TEST_F(Raffica, MilleCambiamentiUnaRicostruzioneEUnoScrittoreCostanteNonLaAffama) {
  {
    auto finto = std::make_unique<osservatore_finto>();
    osservatore_finto& o = *finto;
    ricostruzioni r;
    segui_cambiamenti s(std::move(finto), {}, r.funzione(), {.quiete = 200ms, .massimo = 1000ms});
    for (int k = 0; k < 1000; ++k) {
      o.cambia();
    }
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(r.viste().size(), 1u);
  }
  auto finto = std::make_unique<osservatore_finto>();
  osservatore_finto& o = *finto;
  ricostruzioni r;
  segui_cambiamenti s(std::move(finto), {}, r.funzione(), {.quiete = 200ms, .massimo = 1000ms});
  const auto inizio = orologio::now();
  while (orologio::now() - inizio < 2600ms) {
    o.cambia();
    std::this_thread::sleep_for(50ms);
  }
  const std::vector<orologio::time_point> viste = r.viste();
  ASSERT_GE(viste.size(), 2u);
  EXPECT_LE(viste.size(), 3u);
  EXPECT_GE(viste[0] - inizio, 950ms);
  EXPECT_LT(viste[0] - inizio, 1400ms);
}

// A change during a rebuild makes the next; the end during a rebuild asks it to give up, and
// comes at once.
TEST_F(Raffica, CambiamentoDuranteUnaRicostruzioneEFineDuranteUnaRicostruzione) {
  auto finto = std::make_unique<osservatore_finto>();
  osservatore_finto& o = *finto;
  ricostruzioni r;
  r.durata = 300;
  auto s = std::make_unique<segui_cambiamenti>(std::move(finto), da_osservare{}, r.funzione(),
                                               pause_raffica{.quiete = 50ms, .massimo = 1000ms});
  o.cambia();
  std::this_thread::sleep_for(150ms);
  ASSERT_EQ(r.viste().size(), 1u);
  o.cambia();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(r.viste().size(), 2u);
  EXPECT_FALSE(r.fermata_vista);
  r.durata = 60'000;
  o.cambia();
  std::this_thread::sleep_for(150ms);
  ASSERT_EQ(r.viste().size(), 3u);
  const auto inizio = orologio::now();
  s.reset();
  EXPECT_LT(orologio::now() - inizio, 500ms);
  EXPECT_TRUE(r.fermata_vista);
}

// ---------------------------------------------------------------------------------------------
// An indexing run given up

using CorsaInterrotta = InCartella;

// Asked before it starts, or while it runs on many threads, the run stops with `interrotto`
// before its end, and the scratch file is gone.
TEST_F(CorsaInterrotta, SiFermaSenzaFileDiLavoro) {
  std::vector<std::string> nomi;
  const std::string testo = pagina("Pagina", std::string(20000, 'a') + " comune parola");
  for (int k = 0; k < 3000; ++k) {
    nomi.push_back("p" + std::to_string(k) + ".htm");
    scrivi(nomi.back(), testo);
  }
  scrivi("dizionario.txt", "il\n");
  for (const bool subito : {true, false}) {
    SCOPED_TRACE(subito ? "asked before" : "asked while it runs");
    std::stop_source fonte;
    if (subito) {
      fonte.request_stop();
    }
    std::jthread fermatore([&] {
      if (!subito) {
        while (!fs::exists("sito.txt")) {
          std::this_thread::yield();
        }
        fonte.request_stop();
      }
    });
    per_classifica classificate;
    opzioni scelte;
    scelte.classifica = true;
    const auto inizio = orologio::now();
    opzioni_corsa come;
    come.fili = 4;
    come.scelte = scelte;
    come.classificate = &classificate;
    come.fermo = fonte.get_token();
    const cerca::esito<indice> fatto = indicizza(elenco_nomi(nomi), come);
    fermatore.join();
    ASSERT_FALSE(fatto);
    EXPECT_EQ(fatto.errore().perche, cerca::causa::interrotto);
    EXPECT_FALSE(fs::exists("sito.txt"));
    EXPECT_LT(orologio::now() - inizio, 2s);
  }
}

}  // namespace
}  // namespace cerca::prova
