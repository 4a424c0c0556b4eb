// The ends a run does not choose: signals that interrupt it, and memory that runs out.

#include "segnali.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <system_error>

namespace cerca {

/*** Signals ***/

guardia_segnali::guardia_segnali() {
  sigemptyset(&attesi_);
  for (const int n : {SIGINT, SIGTERM, SIGHUP}) {
    // An ignored signal (nohup, a background job of a script) is left as the caller set it.
    struct sigaction azione {};
    if (::sigaction(n, nullptr, &azione) == 0 && azione.sa_handler != SIG_IGN) {
      sigaddset(&attesi_, n);
    }
  }
  ::pthread_sigmask(SIG_BLOCK, &attesi_, &prima_);
  try {
    filo_ = std::thread([this] { veglia(); });
  } catch (const std::system_error&) {
    // No thread to spare: the signals act as they would without the guard.
    ::pthread_sigmask(SIG_SETMASK, &prima_, nullptr);
  }
}

guardia_segnali::~guardia_segnali() {
  if (filo_.joinable()) {
    {
      std::lock_guard blocco(m_);
      finito_ = true;
    }
    // Any signal of the set wakes the thread; with `finito_` set it just ends.
    for (const int n : {SIGINT, SIGTERM, SIGHUP}) {
      if (sigismember(&attesi_, n) == 1) {
        ::pthread_sigqueue(filo_.native_handle(), n, sigval{});
        break;
      }
    }
    filo_.join();
    // A signal sent to the process after the thread stopped waiting is delivered now.
    ::pthread_sigmask(SIG_SETMASK, &prima_, nullptr);
  }
}

void guardia_segnali::custodisci_lavoro(const char* percorso, const identita& chi) {
  std::lock_guard blocco(m_);
  percorso_ = percorso;
  lavoro_ = chi;
}

void guardia_segnali::lascia_lavoro() noexcept {
  std::lock_guard blocco(m_);
  percorso_ = nullptr;
}

void guardia_segnali::custodisci_terminale(int fd, const termios& modo) {
  std::lock_guard blocco(m_);
  terminale_ = fd;
  modo_ = modo;
}

void guardia_segnali::lascia_terminale() noexcept {
  std::lock_guard blocco(m_);
  terminale_ = -1;
}

void guardia_segnali::veglia() {
  // With no signal to wait for the set is empty, and sigwait would wait for nothing for ever.
  if (sigisemptyset(&attesi_)) {
    return;
  }
  siginfo_t info{};
  int n = -1;
  while (n < 0) {
    n = ::sigwaitinfo(&attesi_, &info);
  }
  // The lock is kept until the process ends, so that nothing is registered or left meanwhile.
  std::unique_lock blocco(m_);
  // The destructor's wake-up is queued by this process; a signal sent from outside as the
  // run ends still ends it as that signal.
  if (finito_ && info.si_code == SI_QUEUE && info.si_pid == ::getpid()) {
    return;
  }
  if (percorso_ != nullptr) {
    togli_se_stesso(percorso_, lavoro_);
  }
  if (terminale_ >= 0) {
    ::tcsetattr(terminale_, TCSAFLUSH, &modo_);
  }
  // Ends the process as the signal would have: its usual action, raised again on this thread,
  // where it is now the only one not blocked.
  ::signal(n, SIG_DFL);
  sigset_t solo{};
  sigemptyset(&solo);
  sigaddset(&solo, n);
  ::pthread_sigmask(SIG_UNBLOCK, &solo, nullptr);
  ::raise(n);
  // Not reached: the signal's usual action ends the process.
  std::_Exit(128 + n);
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

// A new-handler is a plain function with no argument: each way of running has its own
// instance, chosen when it is installed, so that no state is kept anywhere for it.
template <modo_corsa modo>
void memoria_esaurita_indicizzando() {
  if (eccezione_possibile()) {
    throw std::bad_alloc();
  }
  esci_senza_memoria(memoria_indice, modo);
}

template <modo_corsa modo>
void memoria_esaurita_cercando() {
  esci_senza_memoria(memoria_ricerca, modo);
}

}  // namespace

void esci_senza_memoria(std::string_view messaggio, modo_corsa modo) noexcept {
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

}  // namespace cerca
