// Signals and memory: the ends a run does not choose, and what must be undone before them.

#ifndef CERCA_SEGNALI_H_
#define CERCA_SEGNALI_H_

#include <array>
#include <cstddef>
#include <new>
#include <string_view>

#include "file.h"
#include "messaggi.h"

// A terminal's settings, of <termios.h>: only segnali.cpp and the console, which read and set
// them, need the whole type.
struct termios;

namespace cerca {

// What a `guardia_segnali` holds: the signal sets, the waiting thread or the actions the
// handler replaced, and what a signal must undo. Defined in segnali.cpp, with the system's
// types it is made of.
struct stato_segnali;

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
  // The state the constructor made in `memoria_`.
  stato_segnali& stato() noexcept;

  // The room of the guard's state, made in place so that making the guard allocates nothing;
  // segnali.cpp checks that the state fits.
  alignas(std::max_align_t) std::array<std::byte, 1024> memoria_;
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
