// Helpers shared by the tests: a fresh working folder per test, small file helpers, and a way
// to run the real program on a scripted standard input.

#ifndef CERCA_TESTS_AIUTO_H_
#define CERCA_TESTS_AIUTO_H_

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "argomenti.h"
#include "console.h"
#include "corsa.h"
#include "dividi.h"
#include "estrazione.h"
#include "file.h"
#include "impronta.h"
#include "indice.h"
#include "memoria.h"
#include "pagina.h"
#include "parole_vuote.h"
#include "riferimenti.h"
#include "segnali.h"
#include "stampa.h"
#include "testo.h"

// Defined when the tests are built with a sanitizer, which does not work under a limit on the
// address space.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CERCA_SANITIZZATO 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CERCA_SANITIZZATO 1
#endif
#endif

// Defined when the tests are built with ThreadSanitizer, whose fixed memory layout does not
// survive the stack limit of `avvio::senza_fili`.
#if defined(__SANITIZE_THREAD__)
#define CERCA_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CERCA_TSAN 1
#endif
#endif

namespace cerca::prova {

namespace fs = std::filesystem;

// Writes `contenuto` to `nome` byte for byte.
inline void scrivi(const fs::path& nome, std::string_view contenuto) {
  std::ofstream f(nome, std::ios::binary | std::ios::trunc);
  f.write(contenuto.data(), static_cast<std::streamsize>(contenuto.size()));
  ASSERT_TRUE(f.good()) << nome;
}

// The bytes of `nome`, or nullopt when it does not exist.
inline std::optional<std::string> leggi(const fs::path& nome) {
  std::ifstream f(nome, std::ios::binary);
  if (!f) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The key of the word hash in the tables the tests build; a run draws its own.
inline constexpr chiave_impronta chiave_prova(20'260'101);

// Records that page `pagina` holds `parola`, as the indexing run records a page's words.
inline void inserisci(indice& ind, std::uint32_t pagina, std::string_view parola) {
  const parola_con_impronta p{.testo = parola, .impronta = impronta(parola, ind.chiave())};
  indice::scrittura(ind).aggiungi(pagina, std::span(&p, 1));
}

// The words the page pipeline gives for `pagina`, in order, read as `scelte` says.
inline std::vector<std::string> parole_di(std::string_view pagina, const parole_vuote& stop,
                                          const opzioni& scelte = {}) {
  filiera l(scelte);
  std::string testo;
  std::vector<std::string> parole;
  for (const parola_con_impronta& p : parole_pagina(pagina, stop, l, testo)) {
    parole.emplace_back(p.testo);
  }
  return parole;
}

// The answer lines of the one-word query `q`, folded as the index's words are.
inline std::string risposta(const indice& ind, std::string_view q) {
  opzioni o;
  o.parole = ind.confronto_parole();
  filiera l(o);
  const parole_vuote nessuna(std::string_view{}, ind.chiave());
  return testo_parola(q, pagine_della_parola(q, ind, l, nessuna), ind.pagine());
}

// The index made as the program makes it, on `con`: a stop prints its message, waits and
// throws `arresto` as `ferma_corsa` says.
inline indice indicizza_o_ferma(elenco_nomi pagine, console& con, unsigned fili,
                                const opzioni& scelte = {},
                                per_classifica* classificate = nullptr) {
  opzioni_corsa come;
  come.segnali = con.segnali;
  come.fili = fili;
  come.scelte = scelte;
  come.classificate = classificate;
  esito<indice> fatto = indicizza(std::move(pagine), come);
  if (!fatto) {
    ferma_corsa(con, fatto.errore());
  }
  return std::move(fatto).valore();
}

// ---------------------------------------------------------------------------------------------
// The dialogue's texts, as the program prints them

inline std::string domanda() {
  return "Inserisci una parola da ricercare\n\n";
}

inline std::string menu() {
  return "\nPremi il tasto 1 per cercare un' altra parola\n"
         "Premi il tasto 2 per uscire dal programma\n\n"
         " La tua scelta > ";
}

inline std::string trovata(std::string_view pagina, std::string_view parola) {
  return "Nella pagina " + std::string(pagina) + " compare la parola \"" + std::string(parola) +
         "\"\n";
}

inline std::string assente(std::string_view parola) {
  return "La parola \"" + std::string(parola) + "\" non compare in nessuna pagina\n";
}

// One round of the query loop: the prompt, the answer lines, the menu.
inline std::string giro(std::string_view risposta) {
  return domanda() + std::string(risposta) + menu();
}

inline std::string manca_pagina(std::string_view nome) {
  return "Non trovo il file " + std::string(nome) + "\n";
}

constexpr std::string_view manca_elenco =
    "Il file contenente l'elenco delle pagine da indicizare non esiste\n";
constexpr std::string_view manca_dizionario = "Non trovo il file dizionario.txt.\n";
constexpr std::string_view sito_non_aperto =
    "\nCi sono stati degli errori nell' aprire il file in scrittura\n";
constexpr std::string_view sito_non_chiuso =
    "\nCi sono stati degli errori nel chiudere il file in scrittura\n";
// The memory stops, while indexing and while searching.
constexpr std::string_view arresto_memoria_indice =
    "\nMemoria esaurita: l'indice non entra nella memoria disponibile\n";
constexpr std::string_view arresto_memoria_ricerca = "\nMemoria esaurita durante la ricerca\n";

// The line on standard error when standard output cannot be written, for the reason `ragione`.
inline std::string guasto(std::string_view ragione) {
  return "cerca: impossibile scrivere sull'uscita: " + std::string(ragione) + "\n";
}

// A page whose title and attributed paragraph hold the given texts.
inline std::string pagina(std::string_view titolo, std::string_view testo) {
  return "<html><head><title>" + std::string(titolo) + "</title></head>\n<body>\n<p class=testo>" +
         std::string(testo) + "</p>\n</body></html>\n";
}

// ---------------------------------------------------------------------------------------------
// Running the program

// What a run of the program printed and how it ended.
struct esito {
  std::string uscita;
  std::string errori;    // what it printed on standard error
  int stato = -1;        // exit status, or -1 when it did not exit normally
  bool scaduto = false;  // still running at the deadline, and killed
};

// How long a run of the program may take before a test calls it hung.
inline constexpr int secondi_limite = 30;

// How a run of the program starts.
struct avvio {
  // Descriptors that become its standard input (closed when -1), output and error (the
  // test's own when -1).
  int ingresso = -1;
  int uscita = -1;
  int errori = -1;
  std::vector<std::string> argomenti{};
  // Descriptors closed once the three above are in place.
  std::vector<int> chiusi{};
  // SIGPIPE ignored, as many supervisors start their programs.
  bool senza_sigpipe = false;
  // The limit of its address space, in bytes.
  rlim_t memoria = RLIM_INFINITY;
  // The limit of its data (`ulimit -d`, `prlimit --data`), soft and hard, in bytes.
  rlim_t dati = RLIM_INFINITY;
  // The limit of its open descriptors.
  rlim_t descrittori = RLIM_INFINITY;
  // On one core only, the first this process may run on, so that it indexes on one thread.
  bool un_core = false;
  // The user it runs as, when not 0: the test, run as root, gives up its rights.
  uid_t utente = 0;
  // The program run, when not the one built (a copy that another user can reach, say).
  std::string programma{};
  // Where no thread can be made: a thread's stack is as large as the stack limit, and one of
  // 64 TiB finds no room in the address space. The main thread's stack does not mind.
  bool senza_fili = false;
  // How long it may run before the test calls it hung and kills it.
  std::chrono::milliseconds limite = std::chrono::seconds(secondi_limite);
  // Variables added to the test's environment, "NAME=value".
  std::vector<std::string> ambiente{};
  // The `cgroup.procs` file of the control group it joins before it starts, when not empty.
  std::string gruppo{};
};

// Whether a run can be started with `avvio::senza_fili`.
#ifdef CERCA_TSAN
inline constexpr bool senza_fili_possibile = false;
#else
inline constexpr bool senza_fili_possibile = true;
#endif

// The program running in a session of its own, as `avvio` says, with SIGINT, SIGTERM and
// SIGHUP at their usual action and unblocked; killed and reaped on destruction if it is still
// running.
class figlio {
 public:
  explicit figlio(avvio a) {
    std::string programma = a.programma.empty() ? std::string(CERCA_PROGRAMMA) : a.programma;
    std::vector<char*> riga{programma.data()};
    for (std::string& p : a.argomenti) {
      riga.push_back(p.data());
    }
    riga.push_back(nullptr);
    std::vector<char*> variabili;
    for (char** v = environ; *v != nullptr; ++v) {
      variabili.push_back(*v);
    }
    for (std::string& v : a.ambiente) {
      variabili.push_back(v.data());
    }
    variabili.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls until the exec: the test may run threads.
      if (a.ingresso < 0 ? ::close(0) < 0 : ::dup2(a.ingresso, 0) < 0) {
        ::_exit(127);
      }
      if ((a.uscita >= 0 && ::dup2(a.uscita, 1) < 0) ||
          (a.errori >= 0 && ::dup2(a.errori, 2) < 0)) {
        ::_exit(127);
      }
      for (const int fd : a.chiusi) {
        ::close(fd);
      }
      ::setsid();
      sigset_t nessuno;
      sigemptyset(&nessuno);
      ::sigprocmask(SIG_SETMASK, &nessuno, nullptr);
      for (const int n : {SIGINT, SIGTERM, SIGHUP}) {
        ::signal(n, SIG_DFL);
      }
      ::signal(SIGPIPE, a.senza_sigpipe ? SIG_IGN : SIG_DFL);
      const rlimit limite{a.memoria, a.memoria};
      const rlimit dati{a.dati, a.dati};
      const rlimit descrittori{a.descrittori, a.descrittori};
      if (::setrlimit(RLIMIT_AS, &limite) != 0 ||
          (a.dati != RLIM_INFINITY && ::setrlimit(RLIMIT_DATA, &dati) != 0) ||
          (a.descrittori != RLIM_INFINITY && ::setrlimit(RLIMIT_NOFILE, &descrittori) != 0)) {
        ::_exit(127);
      }
      // Pid 0 names the process that writes it.
      if (!a.gruppo.empty()) {
        const int gruppo = ::open(a.gruppo.c_str(), O_WRONLY | O_CLOEXEC);
        if (gruppo < 0 || ::write(gruppo, "0", 1) != 1 || ::close(gruppo) != 0) {
          ::_exit(127);
        }
      }
      // A stack no thread can have: 2^46 bytes, or 2^31 where a limit has 32 bits (more would
      // overflow the C library's sums for a thread's stack).
      const auto enorme = static_cast<rlim_t>(std::min<std::uint64_t>(
          std::uint64_t{1} << 46, std::uint64_t{std::numeric_limits<rlim_t>::max()} / 2 + 1));
      const rlimit pila{enorme, enorme};
      if (a.senza_fili && ::setrlimit(RLIMIT_STACK, &pila) != 0) {
        ::_exit(127);
      }
      if (a.utente != 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(a.utente) != 0 || ::setuid(a.utente) != 0)) {
        ::_exit(127);
      }
      if (a.un_core) {
        cpu_set_t insieme;
        if (::sched_getaffinity(0, sizeof insieme, &insieme) != 0) {
          ::_exit(127);
        }
        int primo = 0;
        while (!CPU_ISSET(primo, &insieme)) {
          ++primo;
        }
        CPU_ZERO(&insieme);
        CPU_SET(primo, &insieme);
        if (::sched_setaffinity(0, sizeof insieme, &insieme) != 0) {
          ::_exit(127);
        }
      }
      ::execve(programma.c_str(), riga.data(), variabili.data());
      ::_exit(127);
    }
  }
  // Standard output into the file `uscita`, standard input `ingresso` (closed when -1).
  figlio(const fs::path& uscita, int ingresso) : figlio(apri_uscita(uscita), ingresso) {}
  figlio(const figlio&) = delete;
  figlio& operator=(const figlio&) = delete;
  ~figlio() {
    if (pid_ > 0 && !raccolto_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool avviato() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  bool in_corso() {
    if (raccolto_) {
      return false;
    }
    int s = 0;
    if (::waitpid(pid_, &s, WNOHANG) != pid_) {
      return true;
    }
    raccolto_ = true;
    stato_ = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    segnale_ = WIFSIGNALED(s) ? WTERMSIG(s) : 0;
    return false;
  }

  // The exit status (-1 when a signal ended it), or nullopt when it still runs at the limit.
  std::optional<int> fine(std::chrono::milliseconds limite) {
    const auto scadenza = std::chrono::steady_clock::now() + limite;
    while (in_corso()) {
      if (std::chrono::steady_clock::now() > scadenza) {
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return stato_;
  }

  // The signal that ended the run, 0 when it exited or still runs.
  int segnale() const { return segnale_; }

 private:
  figlio(descrittore uscita, int ingresso)
      : figlio(avvio{.ingresso = ingresso, .uscita = uscita.fd()}) {}

  static descrittore apri_uscita(const fs::path& nome) {
    return descrittore(::open(nome.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  }

  pid_t pid_ = -1;
  bool raccolto_ = false;
  int stato_ = -1;
  int segnale_ = 0;
};

// A memory control group of the test's process, as /proc/self/cgroup names it: the folder its
// hierarchy is mounted on, its own folder, and the name of its limit's file.
struct gruppo_memoria {
  fs::path radice;
  fs::path cartella;
  std::string limite;
};

// The test's memory groups: the line "0::path" of cgroup v2 and the memory controller's of v1.
inline std::vector<gruppo_memoria> gruppi_di_memoria() {
  std::vector<gruppo_memoria> gruppi;
  std::istringstream righe(leggi("/proc/self/cgroup").value_or(""));
  for (std::string riga; std::getline(righe, riga);) {
    const std::size_t primi = riga.find(':');
    const std::size_t secondi = riga.find(':', primi + 1);
    if (primi == std::string::npos || secondi == std::string::npos) {
      continue;
    }
    const std::string controllori = "," + riga.substr(primi + 1, secondi - primi - 1) + ",";
    const fs::path sotto = fs::path(riga.substr(secondi + 1)).relative_path();
    gruppo_memoria g;
    if (riga.starts_with("0::")) {
      g = {.radice = "/sys/fs/cgroup", .cartella = {}, .limite = "memory.max"};
    } else if (controllori.find(",memory,") != std::string::npos) {
      g = {.radice = "/sys/fs/cgroup/memory", .cartella = {}, .limite = "memory.limit_in_bytes"};
    } else {
      continue;
    }
    g.cartella = sotto.empty() ? g.radice : g.radice / sotto;
    gruppi.push_back(g);
  }
  return gruppi;
}

// The memory the machine gives the test's processes, read as the test reads it: MemTotal, and
// the limits of the test's memory groups and of every group above them.
inline std::uint64_t memoria_attesa() {
  std::uint64_t minimo = 0;
  std::istringstream info(leggi("/proc/meminfo").value_or(""));
  for (std::string voce; info >> voce;) {
    if (voce == "MemTotal:") {
      info >> minimo;
      minimo *= 1024;
      break;
    }
  }
  for (const gruppo_memoria& g : gruppi_di_memoria()) {
    for (fs::path p = g.cartella; p.native().starts_with(g.radice.native()); p = p.parent_path()) {
      std::uint64_t n = 0;
      if (std::istringstream(leggi(p / g.limite).value_or("")) >> n) {
        minimo = std::min(minimo, n);
      }
      if (p == g.radice) {
        break;
      }
    }
  }
  return minimo;
}

// A memory control group of the test's own, under its own, with a limit of `byte`; removed on
// destruction, once no process is left in it.
class gruppo_di_prova {
 public:
  explicit gruppo_di_prova(std::uint64_t byte) {
    for (const gruppo_memoria& g : gruppi_di_memoria()) {
      std::string modello = (g.cartella / "cerca-XXXXXX").string();
      if (::mkdtemp(modello.data()) == nullptr) {
        continue;
      }
      std::ofstream(fs::path(modello) / g.limite) << byte << "\n";
      std::uint64_t letto = 0;
      if (std::istringstream(leggi(fs::path(modello) / g.limite).value_or("")) >> letto &&
          letto == byte) {
        cartella_ = modello;
        return;
      }
      ::rmdir(modello.c_str());
    }
  }
  gruppo_di_prova(const gruppo_di_prova&) = delete;
  gruppo_di_prova& operator=(const gruppo_di_prova&) = delete;
  ~gruppo_di_prova() {
    if (!cartella_.empty()) {
      ::rmdir(cartella_.c_str());
    }
  }

  // The group's folder, or empty when none could be made.
  const fs::path& cartella() const { return cartella_; }

 private:
  fs::path cartella_;
};

// A test that runs in a fresh temporary folder of its own, the current directory for the
// test's duration, removed afterwards.
class InCartella : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modello = (fs::temp_directory_path() / "cerca-XXXXXX").string();
    ASSERT_NE(::mkdtemp(modello.data()), nullptr);
    radice_ = modello;
    lavoro_ = radice_ / "lavoro";
    fs::create_directory(lavoro_);
    prima_ = fs::current_path();
    fs::current_path(lavoro_);
  }

  void TearDown() override {
    fs::current_path(prima_);
    std::error_code ignorato;
    fs::remove_all(radice_, ignorato);
  }

  // Runs the program in the working folder with the command-line arguments `argomenti` and
  // `ingresso` as its standard input (or /dev/null when absent) and returns its standard
  // output, standard error and exit status. Runs at the same time need each an `etichetta` of
  // its own, which names their input and output files.
  esito esegui(std::optional<std::string_view> ingresso = std::nullopt,
               std::vector<std::string> argomenti = {}, std::string_view etichetta = {}) const {
    return esegui_con(avvio{.argomenti = std::move(argomenti)}, ingresso, etichetta);
  }

  // As `esegui`, with the arguments, limits and core of `come` (its descriptors are set here).
  esito esegui_con(avvio come, std::optional<std::string_view> ingresso = std::nullopt,
                   std::string_view etichetta = {}) const {
    const fs::path file_in = radice_ / ("stdin" + std::string(etichetta));
    if (ingresso) {
      scrivi(file_in, *ingresso);
    }
    const fs::path in = ingresso ? file_in : fs::path("/dev/null");
    const descrittore fd_in(::open(in.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_in.valido()) {
      ADD_FAILURE() << "cannot open " << in;
      return {};
    }
    come.ingresso = fd_in.fd();
    return esegui(std::move(come), etichetta);
  }

  // Runs the program in the working folder as `a` says, and returns what it wrote on the
  // standard output and error that `a` leaves to the test's (-1), captured in files named
  // after `etichetta`, with its exit status.
  esito esegui(avvio a, std::string_view etichetta = {}) const {
    const fs::path file_out = radice_ / ("stdout" + std::string(etichetta));
    const fs::path file_err = radice_ / ("stderr" + std::string(etichetta));
    const bool proprie_uscita = a.uscita < 0;
    const bool proprie_errori = a.errori < 0;
    esito e;
    {
      const auto apri = [](const fs::path& nome) {
        return descrittore(::open(nome.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      };
      const descrittore fd_out = proprie_uscita ? apri(file_out) : descrittore();
      const descrittore fd_err = proprie_errori ? apri(file_err) : descrittore();
      if ((proprie_uscita && !fd_out.valido()) || (proprie_errori && !fd_err.valido())) {
        ADD_FAILURE() << "cannot open the run's files";
        return e;
      }
      a.uscita = proprie_uscita ? fd_out.fd() : a.uscita;
      a.errori = proprie_errori ? fd_err.fd() : a.errori;
      // Polled, so that a run that hangs fails its test instead of stopping the suite.
      const auto limite = a.limite;
      figlio f(std::move(a));
      const std::optional<int> stato = f.fine(limite);
      e.stato = stato.value_or(-1);
      e.scaduto = !stato;
    }
    e.uscita = proprie_uscita ? leggi(file_out).value_or("") : "";
    e.errori = proprie_errori ? leggi(file_err).value_or("") : "";
    return e;
  }

  fs::path radice_;
  fs::path lavoro_;
  fs::path prima_;
};

// A tmpfs of 64 KiB mounted on the working folder for the object's life.
class disco_piccolo {
 public:
  disco_piccolo(const fs::path& sopra, const fs::path& cartella) : cartella_(cartella) {
    fs::current_path(sopra);
    montato_ = ::mount("tmpfs", cartella.c_str(), "tmpfs", 0, "size=64k") == 0;
    fs::current_path(cartella);
  }
  disco_piccolo(const disco_piccolo&) = delete;
  disco_piccolo& operator=(const disco_piccolo&) = delete;
  ~disco_piccolo() {
    if (montato_) {
      fs::current_path(cartella_.parent_path());
      ::umount(cartella_.c_str());
      fs::current_path(cartella_);
    }
  }
  bool montato() const { return montato_; }

 private:
  fs::path cartella_;
  bool montato_ = false;
};

// ---------------------------------------------------------------------------------------------
// A terminal for the key wait

// A pseudo-terminal: `schiavo` is the program's side, `padrone` the user's; both stay invalid
// when the machine gives none.
struct terminale {
  descrittore padrone;
  descrittore schiavo;
  terminale() {
    padrone = descrittore(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    std::array<char, 128> nome{};
    if (padrone.valido() && ::grantpt(padrone.fd()) == 0 && ::unlockpt(padrone.fd()) == 0 &&
        ::ptsname_r(padrone.fd(), nome.data(), nome.size()) == 0) {
      schiavo = descrittore(::open(nome.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    }
  }
};

// Waits until run `f`, whose terminal is `fd`, leaves canonical mode to wait for a key, and
// puts the terminal's settings then in `modo`. Fails when the run ends first or the terminal
// stays canonical for ten seconds; call it inside ASSERT_NO_FATAL_FAILURE.
inline void attendi_modo_tasto(figlio& f, int fd, termios& modo) {
  using namespace std::chrono_literals;
  const auto scadenza = std::chrono::steady_clock::now() + 10s;
  do {
    ASSERT_TRUE(f.in_corso()) << "ended without waiting for a key";
    ASSERT_LT(std::chrono::steady_clock::now(), scadenza) << "the terminal stayed canonical";
    std::this_thread::sleep_for(5ms);
    ASSERT_EQ(::tcgetattr(fd, &modo), 0);
  } while (modo.c_lflag & ICANON);
}

}  // namespace cerca::prova

#endif  // CERCA_TESTS_AIUTO_H_
