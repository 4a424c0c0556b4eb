// The ends a run does not choose: signals that interrupt it, and memory that runs out, with the
// limit that makes it run out where the machine's does.

#include "segnali.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>

#include "porta.h"

namespace cerca {

/*** Signals ***/

struct stato_segnali {
  static constexpr std::array<int, 3> custoditi = {SIGINT, SIGTERM, SIGHUP};

  // The waiting thread's body, and its start for pthread_create.
  void veglia();
  static void* avvia_veglia(void* stato) noexcept;
  // Undoes what is registered, with async-signal-safe calls only.
  void annulla() const noexcept;
  // The handler used when there is no waiting thread.
  static void al_segnale(int n) noexcept;

  sigset_t attesi{};  // the signals the guard acts on
  sigset_t prima{};   // the maker's mask before the guard
  std::mutex m;
  bool finito = false;
  // The actions the handler replaced, one for each of `custoditi`, while it is installed.
  std::optional<std::array<struct sigaction, custoditi.size()>> azioni_prima;
  // What a signal must undo. A handler reads it without the lock: each flag is set only after
  // the data it guards is written, and cleared before that data changes.
  std::atomic<bool> con_lavoro{false};
  const char* percorso = nullptr;  // the scratch file's name
  identita lavoro;
  std::atomic<bool> con_terminale{false};
  int terminale = -1;
  termios modo{};
  // The waiting thread, when it runs.
  std::optional<pthread_t> filo;
};

namespace {

// The state of the guard whose handler is installed, for the handler to find: a signal
// handler is given nothing but the signal's number, so this one pointer is the only state of a
// run kept outside `main`. It is set while the handler is installed and null otherwise.
std::atomic<const stato_segnali*> stato_col_gestore{nullptr};
static_assert(std::atomic<const stato_segnali*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// Ends the process as signal `n` would have: its usual action, raised again on the calling
// thread, where it is unblocked. Async-signal-safe.
[[noreturn]] void finisci_come(int n) noexcept {
  ::signal(n, SIG_DFL);
  sigset_t solo{};
  sigemptyset(&solo);
  sigaddset(&solo, n);
  ::pthread_sigmask(SIG_UNBLOCK, &solo, nullptr);
  ::raise(n);
  // Not reached: the signal's usual action ends the process.
  std::_Exit(128 + n);
}

}  // namespace

stato_segnali& guardia_segnali::stato() noexcept {
  return *std::launder(reinterpret_cast<stato_segnali*>(memoria_.data()));
}

guardia_segnali::guardia_segnali() {
  static_assert(sizeof(stato_segnali) <= sizeof(memoria_));
  static_assert(alignof(stato_segnali) <= alignof(std::max_align_t));
  stato_segnali& s = *std::construct_at(reinterpret_cast<stato_segnali*>(memoria_.data()));
  constexpr auto& custoditi = stato_segnali::custoditi;
  sigemptyset(&s.attesi);
  for (const int n : custoditi) {
    // An ignored signal (nohup, a background job of a script) is left as the caller set it.
    struct sigaction azione {};
    if (::sigaction(n, nullptr, &azione) == 0 && azione.sa_handler != SIG_IGN) {
      sigaddset(&s.attesi, n);
    }
  }
  ::pthread_sigmask(SIG_BLOCK, &s.attesi, &s.prima);
  // Started without std::thread, which allocates: a run short of memory still gets its guard
  // (or the handler) and goes on to the message it has to print, not to the memory stop.
  pthread_t filo{};
  if (::pthread_create(&filo, nullptr, stato_segnali::avvia_veglia, &s) == 0) {
    s.filo = filo;
    return;
  }
  // No thread to spare (a limit on processes, no memory for a stack). The handler is
  // installed before the signals are unblocked, so that one that came meanwhile is handled as
  // soon as they are; while it runs the other two wait.
  stato_col_gestore.store(&s);
  s.azioni_prima.emplace();
  struct sigaction azione {};
  azione.sa_handler = stato_segnali::al_segnale;
  azione.sa_mask = s.attesi;
  for (std::size_t k = 0; k < custoditi.size(); ++k) {
    if (sigismember(&s.attesi, custoditi[k]) == 1) {
      ::sigaction(custoditi[k], &azione, &(*s.azioni_prima)[k]);
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &s.prima, nullptr);
}

guardia_segnali::~guardia_segnali() {
  stato_segnali& s = stato();
  constexpr auto& custoditi = stato_segnali::custoditi;
  if (s.filo) {
    {
      std::lock_guard blocco(s.m);
      s.finito = true;
    }
    // Any signal of the set wakes the thread; with `finito` set it just ends.
    for (const int n : custoditi) {
      if (sigismember(&s.attesi, n) == 1) {
        ::pthread_sigqueue(*s.filo, n, sigval{});
        break;
      }
    }
    ::pthread_join(*s.filo, nullptr);
    // A signal sent to the process after the thread stopped waiting is delivered now.
    ::pthread_sigmask(SIG_SETMASK, &s.prima, nullptr);
  } else if (s.azioni_prima) {
    for (std::size_t k = 0; k < custoditi.size(); ++k) {
      if (sigismember(&s.attesi, custoditi[k]) == 1) {
        ::sigaction(custoditi[k], &(*s.azioni_prima)[k], nullptr);
      }
    }
    stato_col_gestore.store(nullptr);
  }
  std::destroy_at(&s);
}

sigpipe_trattenuto::sigpipe_trattenuto() noexcept {
  sigset_t solo;
  sigemptyset(&solo);
  sigaddset(&solo, SIGPIPE);
  sigset_t prima;
  sigemptyset(&prima);
  ::pthread_sigmask(SIG_BLOCK, &solo, &prima);
  gia_trattenuto_ = sigismember(&prima, SIGPIPE) == 1;
}

sigpipe_trattenuto::~sigpipe_trattenuto() {
  if (!gia_trattenuto_) {
    sigset_t solo;
    sigemptyset(&solo);
    sigaddset(&solo, SIGPIPE);
    // A SIGPIPE raised meanwhile is delivered here.
    ::pthread_sigmask(SIG_UNBLOCK, &solo, nullptr);
  }
}

void guardia_segnali::custodisci_lavoro(const char* percorso, const identita& chi) {
  stato_segnali& s = stato();
  std::lock_guard blocco(s.m);
  s.con_lavoro.store(false);
  s.percorso = percorso;
  s.lavoro = chi;
  s.con_lavoro.store(true);
}

void guardia_segnali::lascia_lavoro() noexcept {
  stato_segnali& s = stato();
  std::lock_guard blocco(s.m);
  s.con_lavoro.store(false);
}

void guardia_segnali::custodisci_terminale(int fd, const termios& modo) {
  stato_segnali& s = stato();
  std::lock_guard blocco(s.m);
  s.con_terminale.store(false);
  s.terminale = fd;
  s.modo = modo;
  s.con_terminale.store(true);
}

void guardia_segnali::lascia_terminale() noexcept {
  stato_segnali& s = stato();
  std::lock_guard blocco(s.m);
  s.con_terminale.store(false);
}

void stato_segnali::annulla() const noexcept {
  if (con_lavoro.load()) {
    togli_se_stesso(percorso, lavoro);
  }
  if (con_terminale.load()) {
    ::tcsetattr(terminale, TCSAFLUSH, &modo);
  }
}

void stato_segnali::al_segnale(int n) noexcept {
  if (const stato_segnali* s = stato_col_gestore.load()) {
    s->annulla();
  }
  finisci_come(n);
}

void* stato_segnali::avvia_veglia(void* stato) noexcept {
  static_cast<stato_segnali*>(stato)->veglia();
  return nullptr;
}

void stato_segnali::veglia() {
  // With no signal to wait for the set is empty, and sigwait would wait for nothing for ever.
  if (sigisemptyset(&attesi)) {
    return;
  }
  siginfo_t info{};
  int n = -1;
  while (n < 0) {
    n = ::sigwaitinfo(&attesi, &info);
  }
  // The lock is kept until the process ends, so that nothing is registered or left meanwhile.
  std::unique_lock blocco(m);
  // The destructor's wake-up is queued by this process; a signal sent from outside as the
  // run ends still ends it as that signal.
  if (finito && info.si_code == SI_QUEUE && info.si_pid == ::getpid()) {
    return;
  }
  annulla();
  // On this thread the signal is now the only one not blocked.
  finisci_come(n);
}

/*** Memory ***/

namespace {

// Writes all of `testo` on descriptor `fd`, as far as it can be written, without allocating.
void scrivi_tutto(int fd, std::string_view testo) noexcept {
  while (!testo.empty()) {
    const ssize_t r = ::write(fd, testo.data(), testo.size());
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r <= 0) {
      return;
    }
    testo.remove_prefix(static_cast<std::size_t>(r));
  }
}

// Whether a thrown exception would find memory for itself: its object is allocated with
// malloc, and from a small reserve of the C++ runtime when malloc fails, a reserve that is
// missing when memory was already short at start-up. A kilobyte is several times what a
// std::bad_alloc takes.
bool eccezione_possibile() noexcept {
  const std::unique_ptr<void, decltype(&std::free)> prova(std::malloc(1024), &std::free);
  return prova != nullptr;
}

// Returns once a thrown exception would find memory for itself, or makes the stop of
// `esci_senza_memoria` with `messaggio`. When several threads work, memory may be short only
// for a moment: the threads that ran out before this one give theirs back as their exceptions
// unwind. A tenth of a second is given them before the stop.
void attendi_eccezione(std::string_view messaggio, modo_corsa modo) noexcept {
  constexpr int attese = 100;
  for (int k = 0; !eccezione_possibile(); ++k) {
    if (k == attese) {
      esci_senza_memoria(messaggio, modo);
    }
    const timespec un_millisecondo{.tv_sec = 0, .tv_nsec = 1'000'000};
    ::nanosleep(&un_millisecondo, nullptr);
  }
}

// A new-handler is a plain function with no argument: each way of running has its own
// instance, chosen when it is installed, so that no state is kept anywhere for it.
template <modo_corsa modo>
void memoria_esaurita_indicizzando() {
  // Memory short for a moment only: the run is then made again on one thread.
  attendi_eccezione(memoria_indice, modo);
  throw std::bad_alloc();
}

// A server answers on the words' way of running; the request that ran out fails alone.
void memoria_esaurita_servendo() {
  attendi_eccezione(memoria_ricerca, modo_corsa::riga);
  throw std::bad_alloc();
}

template <modo_corsa modo>
void memoria_esaurita_cercando() {
  esci_senza_memoria(memoria_ricerca, modo);
}

}  // namespace

void esci_senza_memoria(std::string_view messaggio, modo_corsa modo) noexcept {
  // Several threads may run out of memory at once: the first one here takes stdout's lock for
  // good, so that the message is written once and the others wait for the end.
  ::flockfile(stdout);
  // Standard output is synchronized with stdio: flushing stdout puts out all the run printed.
  std::fflush(stdout);
  scrivi_tutto(modo == modo_corsa::dialogo ? STDOUT_FILENO : STDERR_FILENO, messaggio);
  ::_exit(stato_arresto(modo));
}

std::new_handler gestore_memoria_indice(modo_corsa modo) noexcept {
  return modo == modo_corsa::dialogo ? &memoria_esaurita_indicizzando<modo_corsa::dialogo>
                                     : &memoria_esaurita_indicizzando<modo_corsa::riga>;
}

std::new_handler gestore_memoria_ricerca(modo_corsa modo) noexcept {
  return modo == modo_corsa::dialogo ? &memoria_esaurita_cercando<modo_corsa::dialogo>
                                     : &memoria_esaurita_cercando<modo_corsa::riga>;
}

std::new_handler gestore_memoria_servizio() noexcept {
  return &memoria_esaurita_servendo;
}

/*** The machine's memory ***/

namespace {

// The number that `testo` starts with, or nullopt when it starts with none or the number does
// not fit: "max" (no limit) gives nullopt.
std::optional<std::uint64_t> numero_iniziale(std::string_view testo) noexcept {
  std::uint64_t n = 0;
  const auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), n);
  if (errore != std::errc{}) {
    return std::nullopt;
  }
  return n;
}

// Whether the comma-separated list `controllori` names the memory controller.
bool con_memoria(std::string_view controllori) noexcept {
  while (!controllori.empty()) {
    const std::size_t virgola = std::min(controllori.find(','), controllori.size());
    if (controllori.substr(0, virgola) == "memory") {
      return true;
    }
    controllori.remove_prefix(std::min(virgola + 1, controllori.size()));
  }
  return false;
}

// The smaller of `minimo` and the limit in the file `nome`, when it holds one.
void prendi_minore(std::optional<std::uint64_t>& minimo, const std::string& nome) {
  const esito<std::string> testo = leggi_file(nome);
  if (!testo) {
    return;
  }
  if (const std::optional<std::uint64_t> n = numero_iniziale(*testo)) {
    minimo = std::min(minimo.value_or(*n), *n);
  }
}

// The bytes of data this process holds now, its VmData in /proc/self/status, or nullopt when
// that cannot be read.
std::optional<std::uint64_t> dati_tenuti() {
  const esito<std::string> stato = leggi_file("/proc/self/status");
  constexpr std::string_view voce = "\nVmData:";
  const std::size_t dove = stato ? stato->find(voce) : std::string::npos;
  if (dove == std::string::npos) {
    return std::nullopt;
  }
  std::string_view resto = std::string_view(*stato).substr(dove + voce.size());
  resto.remove_prefix(std::min(resto.find_first_not_of(" \t"), resto.size()));
  const std::optional<std::uint64_t> kib = numero_iniziale(resto);
  if (!kib || *kib > UINT64_MAX / 1024) {
    return std::nullopt;
  }
  return *kib * 1024;
}

}  // namespace

std::optional<std::uint64_t> limite_dei_gruppi(std::string_view gruppi, const std::string& radice) {
  std::optional<std::uint64_t> minimo;
  while (!gruppi.empty()) {
    const std::size_t a_capo = std::min(gruppi.find('\n'), gruppi.size());
    const std::string_view riga = gruppi.substr(0, a_capo);
    gruppi.remove_prefix(std::min(a_capo + 1, gruppi.size()));
    const std::size_t primi = riga.find(':');
    const std::size_t secondi = primi == std::string_view::npos ? primi : riga.find(':', primi + 1);
    if (secondi == std::string_view::npos) {
      continue;
    }
    const std::string_view id = riga.substr(0, primi);
    const std::string_view controllori = riga.substr(primi + 1, secondi - primi - 1);
    std::string_view percorso = riga.substr(secondi + 1);
    std::string cartella;
    std::string_view file;
    if (id == "0" && controllori.empty()) {
      cartella = radice;
      file = "/memory.max";
    } else if (con_memoria(controllori)) {
      cartella = radice + "/memory";
      file = "/memory.limit_in_bytes";
    } else {
      continue;
    }
    // A path outside the groups this process can see ("/../x", in a namespace of its own)
    // names no folder under `radice`.
    if (percorso.empty() || percorso.front() != '/' || percorso.find("/..") != std::string::npos) {
      continue;
    }
    // The group, then each group above it up to the root: the least of their limits holds.
    while (true) {
      while (percorso.size() > 1 && percorso.back() == '/') {
        percorso.remove_suffix(1);
      }
      const std::string_view sotto = percorso == "/" ? std::string_view{} : percorso;
      prendi_minore(minimo, cartella + std::string(sotto) + std::string(file));
      if (sotto.empty()) {
        break;
      }
      percorso = percorso.substr(0, std::max<std::size_t>(percorso.rfind('/'), 1));
    }
  }
  return minimo;
}

std::optional<std::uint64_t> memoria_della_macchina() noexcept {
  const std::uint64_t fisica = memoria_fisica();
  if (fisica == 0) {
    return std::nullopt;
  }
  try {
    const esito<std::string> gruppi = leggi_file("/proc/self/cgroup");
    const std::optional<std::uint64_t> limite =
        gruppi ? limite_dei_gruppi(*gruppi, "/sys/fs/cgroup") : std::nullopt;
    return std::min(fisica, limite.value_or(fisica));
  } catch (const std::bad_alloc&) {
    // Too little memory to read a few small files: the groups' limit is not known.
    return fisica;
  }
}

std::optional<std::uint64_t> limita_alla_macchina() noexcept {
  rlimit dati{};
  rlimit indirizzi{};
  if (::getrlimit(RLIMIT_DATA, &dati) != 0 || ::getrlimit(RLIMIT_AS, &indirizzi) != 0 ||
      dati.rlim_cur != RLIM_INFINITY || indirizzi.rlim_cur != RLIM_INFINITY) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> macchina = memoria_della_macchina();
  if (!macchina) {
    return std::nullopt;
  }
  try {
    const std::optional<std::uint64_t> tenuti = dati_tenuti();
    if (!tenuti || *tenuti >= *macchina) {
      return std::nullopt;
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  // The limit stays below RLIM_INFINITY, which would mean none, where rlim_t is narrow.
  dati.rlim_cur = static_cast<rlim_t>(
      std::min<std::uint64_t>(*macchina, std::uint64_t{std::numeric_limits<rlim_t>::max()} - 1));
  if (::setrlimit(RLIMIT_DATA, &dati) != 0) {
    return std::nullopt;
  }
  return dati.rlim_cur;
}

}  // namespace cerca
