// Signals: the ends a run does not choose, and what must be undone before them.

#ifndef CERCA_SEGNALI_H_
#define CERCA_SEGNALI_H_

#include <array>
#include <cstddef>

#include "file.h"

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

// Holds SIGPIPE back from the calling thread while it lives: a write to a pipe that no one reads
// then fails with EPIPE, and the signal waits. When the hold ends, a signal that came meanwhile
// acts as it would have, ending the run unless it is ignored; so a run writing to a pipe undoes
// what it must before the pipe's close ends it. A signal already held back when it is made
// stays so.
class sigpipe_trattenuto {
 public:
  sigpipe_trattenuto() noexcept;
  sigpipe_trattenuto(const sigpipe_trattenuto&) = delete;
  sigpipe_trattenuto& operator=(const sigpipe_trattenuto&) = delete;
  ~sigpipe_trattenuto();

 private:
  bool gia_trattenuto_ = false;
};

}  // namespace cerca

#endif  // CERCA_SEGNALI_H_
