// The indexing run: the same index on one thread and on many, runs that share a folder, pipes
// as pages, and a scratch file that cannot be written.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "aiuto.h"

namespace cerca::prova {
namespace {

using namespace std::chrono_literals;

// A site of `n` generated pages: words from a small vocabulary and rare made-up ones, titles,
// attributed and bare paragraphs, repeats, inline tags, and some names listed twice.
std::vector<std::string> sito_generato(std::size_t n, unsigned seme) {
  static constexpr std::string_view vocabolario[] = {
      "lago", "il", "monte", "la", "riva", "barca", "di", "pesce", "sole", "vento", "isola"};
  std::mt19937 gen(seme);
  std::vector<std::string> nomi;
  for (std::size_t k = 0; k < n; ++k) {
    const std::string nome = "p" + std::to_string(k) + ".htm";
    std::string corpo;
    const std::size_t parole = gen() % 200;
    for (std::size_t w = 0; w < parole; ++w) {
      corpo += gen() % 5 == 0 ? "raro" + std::to_string(gen() % 1000)
                              : std::string(vocabolario[gen() % std::size(vocabolario)]);
      corpo += gen() % 7 == 0 ? ", <b>x</b>\n" : " ";
    }
    scrivi(nome, k % 3 == 1 ? "<p>" + corpo + "</p>" : pagina("Pagina " + nome, corpo));
    nomi.push_back(nome);
    if (gen() % 10 == 0) {
      nomi.push_back(nome);
    }
  }
  scrivi("dizionario.txt", "il la di\n");
  scrivi("elenco.txt", "");
  return nomi;
}

// The index made by `indicizza` with `fili` threads; nothing may be printed.
indice indicizzato(const std::vector<std::string>& nomi, unsigned fili) {
  std::istringstream in;
  std::ostringstream out;
  console con{in, out};
  indice lista = indicizza_o_ferma(nomi, con, fili);
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(fs::exists(fs::symlink_status("sito.txt")));
  return lista;
}

// The index made by hand: every page through the pipeline, one after another.
indice atteso(const std::vector<std::string>& nomi) {
  const parole_vuote stop(leggi("dizionario.txt").value(), chiave_prova);
  indice lista(nomi, chiave_prova);
  for (std::size_t k = 0; k < nomi.size(); ++k) {
    for (const std::string& parola : parole_di(leggi(nomi[k]).value(), stop)) {
      inserisci(lista, static_cast<std::uint32_t>(k + 1), parola);
    }
  }
  return lista;
}

using Corsa = InCartella;

TEST_F(Corsa, StessoIndiceSuUnFiloESuMolti) {
  struct sito_di_prova {
    std::string nome;
    std::function<std::vector<std::string>()> prepara;  // writes the site, gives its list
  };
  const std::vector<sito_di_prova> siti = {
      {"esempio",
       [] {
         for (const auto& voce : fs::directory_iterator(CERCA_ESEMPI)) {
           fs::copy(voce.path(), voce.path().filename());
         }
         const elenco_nomi nomi = parole_file(leggi("elenco.txt").value());
         return std::vector<std::string>(nomi.begin(), nomi.end());
       }},
      {"generato di 700 pagine", [] { return sito_generato(700, 1); }},
      {"generato di 3 pagine", [] { return sito_generato(3, 2); }},
      {"una pagina", [] { return sito_generato(1, 5); }},
  };
  for (const sito_di_prova& s : siti) {
    SCOPED_TRACE(s.nome);
    const std::vector<std::string> pagine = s.prepara();
    const indice uno = indicizzato(pagine, 1);
    EXPECT_GT(uno.voci(), 0u);
    EXPECT_TRUE(uno == atteso(pagine));
    for (const unsigned fili : {2u, 8u}) {
      SCOPED_TRACE(std::to_string(fili) + " fili");
      EXPECT_TRUE(indicizzato(pagine, fili) == uno);
    }
    for (const auto& voce : fs::directory_iterator(".")) {
      fs::remove_all(voce.path());
    }
  }
}

// Runs started together in one folder each answer as a run alone, and none leaves its scratch
// file behind.
TEST_F(Corsa, QuattroCorseNellaStessaCartella) {
  const std::vector<std::string> nomi = sito_generato(400, 4);
  std::string elenco;
  for (const std::string& nome : nomi) {
    elenco += nome + "\n";
  }
  scrivi("elenco.txt", elenco);
  std::string domande;
  for (const char* parola : {"lago", "raro7", "raro999", "barca", "Pagina", "il"}) {
    domande += std::string(parola) + "\n1\n";
  }
  domande += "riva\n2\n";
  const esito solo = esegui(domande, {}, "-solo");
  ASSERT_EQ(solo.stato, 0);
  ASSERT_GT(solo.uscita.size(), 10'000u);

  std::vector<esito> insieme(4);
  std::vector<std::jthread> corse;
  for (std::size_t k = 0; k < insieme.size(); ++k) {
    corse.emplace_back([&, k] { insieme[k] = esegui(domande, {}, "-" + std::to_string(k)); });
  }
  corse.clear();
  for (const esito& e : insieme) {
    EXPECT_FALSE(e.scaduto);
    EXPECT_EQ(e.stato, 0);
    EXPECT_TRUE(e.uscita == solo.uscita) << "an answer differs from the run alone";
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status("sito.txt")));
}

// A pipe named in the list is read in its turn, waiting for its writer as `cat` would, and
// whole. A writer that comes later is waited for; one that is already waiting when the run
// starts (`printf … > tubo.htm` started first) must not be freed by a thread that opens the
// pipe early and closes it again, which would lose its text. That race is lost only some of
// the time, hence several rounds.
TEST_F(Corsa, TuboLettoAlSuoTurno) {
  scrivi("dizionario.txt", "il\n");
  scrivi("casa.htm", pagina("Casa", "il cane dorme"));
  scrivi("gatti.htm", pagina("Gatti", "il gatto dorme"));
  ASSERT_EQ(::mkfifo("tubo.htm", 0600), 0);
  scrivi("elenco.txt", "casa.htm tubo.htm gatti.htm\n");
  const std::string testo = pagina("Tubo", "il pesce dorme");
  struct caso {
    std::string nome;
    std::chrono::milliseconds ritardo;  // from the run's start to the writer's open()
    int giri;
  };
  for (const caso& c : {caso{.nome = "writer later", .ritardo = 300ms, .giri = 1},
                        caso{.nome = "writer already waiting", .ritardo = -100ms, .giri = 5}}) {
    for (int g = 0; g < c.giri; ++g) {
      SCOPED_TRACE(c.nome + ", round " + std::to_string(g));
      std::jthread scrittore([&] {
        std::this_thread::sleep_for(c.ritardo);
        // A reader that goes early makes the write fail here rather than kill the test.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        const descrittore fd(::open("tubo.htm", O_WRONLY | O_CLOEXEC));
        if (fd.valido()) {
          [[maybe_unused]] const ssize_t scritti = ::write(fd.fd(), testo.data(), testo.size());
        }
      });
      std::this_thread::sleep_for(-c.ritardo);
      const esito e = esegui("dorme\n1\npesce\n2\n");
      // A writer still waiting (the run never opened the pipe) is let go.
      const descrittore libera(::open("tubo.htm", O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      ASSERT_FALSE(e.scaduto) << "the run hung at the pipe";
      EXPECT_EQ(e.stato, 0);
      EXPECT_EQ(e.uscita, giro(trovata("gatti.htm", "dorme") + trovata("tubo.htm", "dorme") +
                               trovata("casa.htm", "dorme")) +
                              giro(trovata("tubo.htm", "pesce")));
    }
  }
}

// The page list is read once: answers name the pages indexed under those numbers, however the
// list changes later, and a list that is a pipe gives its names once.
TEST_F(Corsa, ElencoLettoUnaVolta) {
  scrivi("dizionario.txt", "il\n");
  scrivi("casa.htm", pagina("Casa", "il cane dorme"));
  ASSERT_EQ(::mkfifo("tubo.htm", 0600), 0);
  scrivi("elenco.txt", "casa.htm tubo.htm\n");
  // Indexing waits at the pipe until the list has been replaced.
  std::jthread scrittore([] {
    std::this_thread::sleep_for(200ms);
    scrivi("nuovo.txt", "altra.htm altra.htm\n");
    fs::rename("nuovo.txt", "elenco.txt");
    scrivi("tubo.htm", pagina("Tubo", "il pesce dorme"));
  });
  const esito e = esegui("dorme\n2\n");
  ASSERT_FALSE(e.scaduto);
  EXPECT_EQ(e.stato, 0);
  EXPECT_EQ(e.uscita, giro(trovata("tubo.htm", "dorme") + trovata("casa.htm", "dorme")));
}

TEST_F(Corsa, ElencoCheEUnTubo) {
  scrivi("dizionario.txt", "il\n");
  scrivi("casa.htm", pagina("Casa", "il cane dorme"));
  scrivi("gatti.htm", pagina("Gatti", "il gatto dorme"));
  ASSERT_EQ(::mkfifo("elenco.txt", 0600), 0);
  std::jthread scrittore([] { scrivi("elenco.txt", "casa.htm\ngatti.htm\n"); });
  const esito e = esegui("dorme\n2\n");
  ASSERT_FALSE(e.scaduto);
  EXPECT_EQ(e.stato, 0);
  EXPECT_EQ(e.uscita, giro(trovata("gatti.htm", "dorme") + trovata("casa.htm", "dorme")));
}

TEST_F(Corsa, TuboSenzaScrittoreNonTrattieneUnArrestoPrecedente) {
  scrivi("dizionario.txt", "il\n");
  scrivi("casa.htm", pagina("Casa", "il cane dorme"));
  ASSERT_EQ(::mkfifo("tubo.htm", 0600), 0);
  for (const char* elenco : {"casa.htm manca.htm tubo.htm", "manca.htm tubo.htm casa.htm"}) {
    SCOPED_TRACE(elenco);
    scrivi("elenco.txt", elenco);
    const esito e = esegui("\n");
    ASSERT_FALSE(e.scaduto) << "a worker waited for the pipe's writer";
    EXPECT_EQ(e.stato, 1);
    EXPECT_EQ(e.uscita, manca_pagina("manca.htm"));
    EXPECT_EQ(leggi("sito.txt"), std::string());
  }
}

// The process's limits, scaled down from what pushed the threads to fail where one thread
// did not: few descriptors (each worker holds a page open) and an address space that the
// threads' stacks and malloc arenas would fill. Each row runs on all the cores the test may
// use and must answer as a run on one core without limits does, or stop with a true message.
TEST_F(Corsa, AiLimitiDelProcessoComeUnFiloSolo) {
  // 2,000 pages of 400 words drawn from 200,000: an index that takes tens of MiB.
  std::mt19937 gen(6);
  std::string elenco;
  for (int k = 0; k < 2000; ++k) {
    const std::string nome = "p" + std::to_string(k) + ".htm";
    std::string corpo;
    for (int w = 0; w < 400; ++w) {
      corpo += "w" + std::to_string(gen() % 200'000) + " ";
    }
    scrivi(nome, pagina("Pagina", corpo));
    elenco += nome + "\n";
  }
  scrivi("dizionario.txt", "il la di\n");
  scrivi("elenco.txt", elenco);
  const std::string domande = "w7\n1\nw199999\n1\nPagina\n2\n";
  const esito solo = esegui_con(avvio{.un_core = true}, domande, "-solo");
  ASSERT_EQ(solo.stato, 0);

  struct caso {
    std::string nome;
    avvio come;
    std::string uscita;
    int stato;
  };
  // The fewest descriptors with which one thread indexes the site (5 in a plain build: the
  // standard three, the scratch file and a page); then as many on all threads, a few more,
  // and one fewer, which leaves none for a page.
  rlim_t descrittori = 3;
  while (esegui_con(avvio{.descrittori = descrittori, .un_core = true}, domande, "-prova").stato !=
         0) {
    ASSERT_LT(++descrittori, 64u);
  }
  std::vector<caso> casi = {
      {.nome = "as few descriptors as one thread needs",
       .come = {.descrittori = descrittori},
       .uscita = solo.uscita,
       .stato = 0},
  };
#ifndef CERCA_SANITIZZATO
  // The sanitizers' runtimes cannot work with descriptors run out, nor within a memory limit:
  // UndefinedBehaviorSanitizer tells whether an object's type table can be read through a pipe
  // it opens, so that a check made while the workers hold every descriptor fails, and reports a
  // fault that is not there. A few descriptors more than one thread needs is that case, on all
  // threads.
  casi.push_back({.nome = "3 descriptors more",
                  .come = {.descrittori = descrittori + 3},
                  .uscita = solo.uscita,
                  .stato = 0});
  casi.push_back({.nome = "one descriptor fewer: none for a page",
                  .come = {.descrittori = descrittori - 1},
                  .uscita = "Non posso aprire il file p0.htm: troppi file aperti\n",
                  .stato = 1});
  // The least address space, to a MiB, in which one thread indexes the site, searched above
  // 24 MiB, where the signal guard's thread and its stack always fit; then all threads, which
  // need a little more for their stacks and for what they leave in the heap.
  const auto basta = [&](rlim_t mib, bool un_core) {
    const avvio come{.memoria = mib << 20, .un_core = un_core};
    return esegui_con(come, domande, "-prova").stato == 0;
  };
  rlim_t poco = 24;
  rlim_t abbastanza = 1024;
  ASSERT_FALSE(basta(poco, true));
  ASSERT_TRUE(basta(abbastanza, true));
  while (abbastanza - poco > 1) {
    const rlim_t m = (poco + abbastanza) / 2;
    (basta(m, true) ? abbastanza : poco) = m;
  }
  casi.push_back({.nome = "memory enough for one thread, and 5 MiB",
                  .come = {.memoria = (abbastanza + 5) << 20},
                  .uscita = solo.uscita,
                  .stato = 0});
  casi.push_back({.nome = "memory short for one thread: the stop, printed once",
                  .come = {.memoria = poco << 20},
                  .uscita = std::string(arresto_memoria_indice),
                  .stato = 1});
#endif
  for (caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const esito e = esegui_con(std::move(c.come), domande);
    ASSERT_FALSE(e.scaduto);
    EXPECT_EQ(e.stato, c.stato);
    EXPECT_TRUE(e.uscita == c.uscita) << e.uscita.substr(0, 200);
  }
}

// The stack of each thread of process `pid` but its first, in bytes: the size of the mapping
// of /proc/`pid`/maps that holds the thread's stack pointer, as /proc/`pid`/task/<tid>/syscall
// gives it while the thread waits in the system. nullopt while a thread runs, or while the
// first thread is not waiting in an open.
std::optional<std::vector<std::uint64_t>> pile_dei_fili(pid_t pid) {
  const fs::path processo = "/proc/" + std::to_string(pid);
  std::vector<std::uint64_t> puntatori;
  std::error_code errore;
  for (const fs::directory_entry& filo : fs::directory_iterator(processo / "task", errore)) {
    std::istringstream chiamata(leggi(filo.path() / "syscall").value_or("running"));
    std::vector<std::string> campi{std::istream_iterator<std::string>(chiamata), {}};
    if (campi.size() < 3) {
      return std::nullopt;
    }
    if (filo.path().filename() == std::to_string(pid)) {
      const long numero = std::stol(campi[0]);
#ifdef SYS_open
      const bool in_apertura = numero == SYS_openat || numero == SYS_open;
#else
      const bool in_apertura = numero == SYS_openat;
#endif
      if (!in_apertura) {
        return std::nullopt;
      }
      continue;
    }
    puntatori.push_back(std::stoull(campi[campi.size() - 2], nullptr, 16));
  }
  std::vector<std::uint64_t> pile;
  std::istringstream mappe(leggi(processo / "maps").value_or(""));
  for (std::string riga; std::getline(mappe, riga);) {
    const std::size_t trattino = riga.find('-');
    const std::uint64_t da = std::stoull(riga.substr(0, trattino), nullptr, 16);
    const std::uint64_t a = std::stoull(riga.substr(trattino + 1), nullptr, 16);
    for (const std::uint64_t p : puntatori) {
      if (da <= p && p < a) {
        pile.push_back(a - da);
      }
    }
  }
  return pile;
}

// The threads of a run are planned for a user's tight limit only: with a data limit below the
// machine's memory they get small stacks (and share one arena, and make few batches ahead),
// while without one, under the limit the run sets itself, or under a user's that is no
// tighter than the machine, they keep the system's stacks. The stacks are read while the
// merge waits at a pipe, the second page, and the workers wait for it.
TEST_F(Corsa, PianoDeiFiliSoloSottoUnLimiteStretto) {
  if (fili_predefiniti() < 2) {
    GTEST_SKIP() << "un solo core: la corsa non avvia altri thread";
  }
  scrivi("dizionario.txt", "il\n");
  scrivi("casa.htm", pagina("Casa", "il cane dorme"));
  ASSERT_EQ(::mkfifo("tubo.htm", 0600), 0);
  // More batches of 32 pages than the workers may make ahead of the merge.
  std::string elenco = "casa.htm tubo.htm";
  for (int k = 0; k < 4000; ++k) {
    elenco += " casa.htm";
  }
  scrivi("elenco.txt", elenco);
  scrivi(radice_ / "stdin", "pesce\n2\n");
  constexpr std::uint64_t pila_piccola = 64 << 10;
  struct caso {
    std::string nome;
    avvio come;
    bool pile_piccole;  // every thread the run started has a stack of at most 64 KiB
  };
  std::vector<caso> casi = {{.nome = "no limit of the user's", .come = {}, .pile_piccole = false}};
  std::string saltati;
#ifndef CERCA_SANITIZZATO
  const std::uint64_t macchina = memoria_attesa();
  // The run's own limit is then the group's, below the machine's memory.
  const gruppo_di_prova gruppo(std::min<std::uint64_t>(macchina / 2, std::uint64_t{1} << 30));
  if (!gruppo.cartella().empty()) {
    casi.push_back({.nome = "no limit of the user's, in a control group of less memory",
                    .come = {.gruppo = (gruppo.cartella() / "cgroup.procs").string()},
                    .pile_piccole = false});
  } else {
    saltati = "non posso creare un gruppo di controllo con un limite di memoria";
  }
  casi.push_back({.nome = "a data limit of half the machine's memory",
                  .come = {.dati = static_cast<rlim_t>(macchina / 2)},
                  .pile_piccole = true});
  casi.push_back({.nome = "a data limit of twice the machine's memory",
                  .come = {.dati = static_cast<rlim_t>(macchina * 2)},
                  .pile_piccole = false});
#endif
  const fs::path uscita = radice_ / "stdout";
  for (caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const descrittore in(::open((radice_ / "stdin").c_str(), O_RDONLY | O_CLOEXEC));
    const descrittore out(::open(uscita.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    c.come.ingresso = in.fd();
    c.come.uscita = out.fd();
    figlio f(std::move(c.come));
    ASSERT_TRUE(f.avviato());
    // The signal guard's thread, made before the plan, and the workers with the writer: once
    // they are there, the open the first thread waits in is the pipe's (the files it opens
    // before, the stop words' say, come before the workers).
    std::optional<std::vector<std::uint64_t>> pile;
    const auto scadenza = std::chrono::steady_clock::now() + 10s;
    while (!((pile = pile_dei_fili(f.pid())) && pile->size() >= 3) && f.in_corso() &&
           std::chrono::steady_clock::now() < scadenza) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(pile && pile->size() >= 3) << "the run did not wait at the pipe with its workers";
    const auto piccole = static_cast<std::size_t>(std::count_if(
        pile->begin(), pile->end(), [](std::uint64_t p) { return p <= pila_piccola; }));
    EXPECT_EQ(piccole, c.pile_piccole ? pile->size() - 1 : 0);
    scrivi("tubo.htm", pagina("Tubo", "il pesce nuota"));
    EXPECT_EQ(f.fine(std::chrono::seconds(secondi_limite)), std::optional<int>(0));
    EXPECT_EQ(leggi(uscita), giro(trovata("tubo.htm", "pesce")));
  }
  if (!saltati.empty()) {
    GTEST_SKIP() << saltati;
  }
}

TEST_F(Corsa, DiscoPienoFermaLaCorsa) {
  const disco_piccolo disco(radice_, lavoro_);
  if (!disco.montato()) {
    GTEST_SKIP() << "non posso montare un tmpfs qui (serve root)";
  }
  // The pages lie outside the small disk; only the scratch file is written on it.
  std::string testo;
  for (int k = 0; k < 20'000; ++k) {
    testo += "parola" + std::to_string(k) + " ";
  }
  scrivi(radice_ / "piccola.htm", pagina("Piccola", "poche parole"));
  scrivi(radice_ / "grande.htm", pagina("Grande", testo));
  scrivi("dizionario.txt", "il\n");
  scrivi("elenco.txt", "../piccola.htm ../grande.htm\n");
  const esito e = esegui("poche\n2\n");
  ASSERT_FALSE(e.scaduto);
  EXPECT_EQ(e.stato, 1);
  EXPECT_EQ(e.uscita, sito_non_chiuso);
  EXPECT_EQ(e.errori, "cerca: sito.txt: No space left on device\n");
}

}  // namespace
}  // namespace cerca::prova
