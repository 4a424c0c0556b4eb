// Signals and memory: the ends a run does not choose, what must be undone before them, and the
// limit that makes memory run out as a failed allocation, which the run can report, rather than
// as the system killing the process.

#ifndef CERCA_SEGNALI_H_
#define CERCA_SEGNALI_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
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

// Handlers for `std::set_new_handler`, one for each phase of a run made the way `modo` says.
// When an allocation fails, the indexing one throws `std::bad_alloc` as usual if there is
// still room for the exception (so that the merge reports the stop in list order); otherwise,
// and always for the query one, it makes the stop of `esci_senza_memoria` with
// `memoria_indice` or `memoria_ricerca`, leaving the scratch file as the other fatal stops do.
// Without them a throw that finds no memory for its exception object ends in
// std::terminate().
std::new_handler gestore_memoria_indice(modo_corsa modo) noexcept;
std::new_handler gestore_memoria_ricerca(modo_corsa modo) noexcept;

// The handler for a server's queries: as the indexing one, with the stop of
// `esci_senza_memoria` made with `memoria_ricerca` on the words' way of running, so that
// memory that runs out while one request is answered fails that request alone.
std::new_handler gestore_memoria_servizio() noexcept;

// The out-of-memory stop made where the allocation failed, for a thread that cannot hand the
// failure on: flushes stdout, writes `messaggio` without allocating where the fatal stops of
// `modo` print (descriptor 1 in the dialogue, 2 for the words) and ends the process with
// `stato_arresto(modo)`. When several threads make it at once, one message is written.
[[noreturn]] void esci_senza_memoria(std::string_view messaggio, modo_corsa modo) noexcept;

// The smallest memory limit, in bytes, of the control groups named in `gruppi` (the text of
// /proc/self/cgroup, one "id:controllers:path" a line) and of every group above them, read
// under `radice` (where the groups are mounted, /sys/fs/cgroup): for the line "0::path" of
// cgroup v2, `radice`/path/memory.max; for the line of the memory controller of cgroup v1,
// `radice`/memory/path/memory.limit_in_bytes. nullopt when no group has a limit ("max") or
// none can be read; a line, a path or a file it does not understand is passed over.
std::optional<std::uint64_t> limite_dei_gruppi(std::string_view gruppi, const std::string& radice);

// What this machine can give this process, in bytes: the smaller of its physical memory and
// the limit of its control groups (`limite_dei_gruppi` of /proc/self/cgroup under
// /sys/fs/cgroup). Swap does not count: an index that lives in swap answers at the speed of a
// disk. nullopt when the physical memory cannot be told.
std::optional<std::uint64_t> memoria_della_macchina() noexcept;

// When neither the data nor the address space of this process is limited (`ulimit -d`, `-v`),
// lowers the soft limit of its data (RLIMIT_DATA: what malloc takes, from the heap and from
// private mappings alike) to `memoria_della_macchina()`, the hard limit left as it was. An
// allocation past what the machine can give then fails, and the run makes its memory stop,
// where the system, which promises more memory than it has, would kill the process once it
// touched the pages. Sets nothing when that memory cannot be told, or when the process holds
// as much data already (the shadow memory of a sanitizer), which would fail every allocation.
// Returns the soft limit it set, or nullopt when it set none.
std::optional<std::uint64_t> limita_alla_macchina() noexcept;

}  // namespace cerca

#endif  // CERCA_SEGNALI_H_
