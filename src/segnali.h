// Signals and memory: the ends a run does not choose, and what must be undone before them.

#ifndef CERCA_SEGNALI_H_
#define CERCA_SEGNALI_H_

#include <pthread.h>
#include <signal.h>
#include <termios.h>

#include <array>
#include <atomic>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>

#include "file.h"
#include "messaggi.h"

namespace cerca {

// Makes SIGINT, SIGTERM and SIGHUP end the run the way they would, but only after undoing
// what the run has registered: the scratch file is removed while its name is still that
// file, and a terminal in key mode gets its settings back. A thread of its own waits for the
// signals, so nothing runs in a signal handler; when no thread can be made (a limit on
// processes or on memory), a handler does the same undoing with async-signal-safe calls
// alone, so that the cleanup never depends on a thread that may not exist. Signals that were
// ignored when the guard was made stay ignored.
class guardia_segnali {
 public:
  // Blocks the three signals in the calling thread, so that every thread started from it
  // later inherits the mask, and starts the waiting thread; when that thread cannot be
  // started, installs the handler instead and unblocks the signals again. Made before any
  // other thread exists, and at most one at a time.
  guardia_segnali();
  guardia_segnali(const guardia_segnali&) = delete;
  guardia_segnali& operator=(const guardia_segnali&) = delete;
  // Stops the waiting thread and restores the calling thread's mask, so that a signal that
  // came meanwhile acts now, or puts back the actions the handler replaced. Runs on the
  // thread that made the guard.
  ~guardia_segnali();

  // The scratch file `chi` exists now at `percorso` (a name that outlives the guard), or no
  // longer.
  void custodisci_lavoro(const char* percorso, const identita& chi);
  void lascia_lavoro() noexcept;

  // The terminal `fd` is leaving the settings `modo`, or has them back.
  void custodisci_terminale(int fd, const termios& modo);
  void lascia_terminale() noexcept;

 private:
  static constexpr std::array<int, 3> custoditi = {SIGINT, SIGTERM, SIGHUP};

  // The waiting thread's body, and its start for pthread_create.
  void veglia();
  static void* avvia_veglia(void* guardia) noexcept;
  // Undoes what is registered, with async-signal-safe calls only.
  void annulla() const noexcept;
  // The handler used when there is no waiting thread.
  static void al_segnale(int n) noexcept;

  sigset_t attesi_{};  // the signals the guard acts on
  sigset_t prima_{};   // the maker's mask before the guard
  std::mutex m_;
  bool finito_ = false;
  // The actions the handler replaced, one for each of `custoditi`, while it is installed.
  std::optional<std::array<struct sigaction, custoditi.size()>> azioni_prima_;
  // What a signal must undo. A handler reads it without the lock: each flag is set only after
  // the data it guards is written, and cleared before that data changes.
  std::atomic<bool> con_lavoro_{false};
  const char* percorso_ = nullptr;  // the scratch file's name
  identita lavoro_;
  std::atomic<bool> con_terminale_{false};
  int terminale_ = -1;
  termios modo_{};
  // The waiting thread, when it runs.
  std::optional<pthread_t> filo_;
};

// Handlers for `std::set_new_handler`, one for each phase of a run made the way `modo` says.
// When an allocation fails, the indexing one throws `std::bad_alloc` as usual if there is
// still room for the exception (so that the merge reports the stop in list order); otherwise,
// and always for the query one, it makes the stop of `esci_senza_memoria` with
// `memoria_indice` or `memoria_ricerca`, leaving the scratch file as the other fatal stops do.
// Without them a throw that finds no memory for its exception object ends in
// std::terminate().
std::new_handler gestore_memoria_indice(modo_corsa modo) noexcept;
std::new_handler gestore_memoria_ricerca(modo_corsa modo) noexcept;

// The out-of-memory stop made where the allocation failed, for a thread that cannot hand the
// failure on: flushes stdout, writes `messaggio` without allocating where the fatal stops of
// `modo` print (descriptor 1 in the dialogue, 2 for the words) and ends the process with
// `stato_arresto(modo)`. When several threads make it at once, one message is written.
[[noreturn]] void esci_senza_memoria(std::string_view messaggio, modo_corsa modo) noexcept;

}  // namespace cerca

#endif  // CERCA_SEGNALI_H_
