// The ends a run does not choose: signals that interrupt it, and what they must undo first.

#include "segnali.h"

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>

#include "piattaforma.h"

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

}  // namespace cerca
