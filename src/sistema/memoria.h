// Memory and threads: the limit that makes memory run out as a failed allocation, which the run
// can report, rather than as the system killing the process; the handlers that report it; the
// C library's choices for the allocator; and how many threads a run takes and how it uses them.

#ifndef CERCA_MEMORIA_H_
#define CERCA_MEMORIA_H_

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace cerca {

// The two ways of running: the dialogue of queries, or the words of the command line
// answered at once. The way decides where a fatal stop prints its message (standard output,
// or standard error), whether it waits for the user where the dialogue does (never, for the
// words), and the status it ends the run with (`stato_arresto`).
enum class modo_corsa { dialogo, riga };

// The exit status of a fatal stop: 1 in the dialogue, 2 for the words of the command line.
constexpr int stato_arresto(modo_corsa modo) noexcept {
  return modo == modo_corsa::dialogo ? 1 : 2;
}

/*** Out of memory ***/

// The out-of-memory stop made where the allocation failed, for a thread that cannot hand the
// failure on: flushes stdout, writes `messaggio` without allocating where the fatal stops of
// `modo` print (descriptor 1 in the dialogue, 2 for the words) and ends the process with
// `stato_arresto(modo)`. When several threads make it at once, one message is written.
[[noreturn]] void esci_senza_memoria(std::string_view messaggio, modo_corsa modo) noexcept;

// Returns once a thrown exception would find memory for itself, or makes the stop of
// `esci_senza_memoria` with `messaggio`. When several threads work, memory may be short only
// for a moment: the threads that ran out before this one give theirs back as their exceptions
// unwind. A tenth of a second is given them before the stop.
void attendi_eccezione(std::string_view messaggio, modo_corsa modo) noexcept;

// Handlers for `std::set_new_handler`, made of the texts the caller gives (of static storage,
// so that no state is kept anywhere for them): a new-handler is a plain function with no
// argument, one instance for each text and way of running.
// - `gestore_che_riprova<messaggio, modo>`, for indexing and for a server's queries: when an
//   allocation fails, throws `std::bad_alloc` as usual if there is still room for the
//   exception (so that the merge reports the stop in list order, or one request fails alone),
//   else makes the stop of `esci_senza_memoria` with `messaggio`;
// - `gestore_che_ferma<messaggio, modo>`, for the queries at the console: always that stop,
//   leaving the scratch file as the other fatal stops do.
// Without them a throw that finds no memory for its exception object ends in
// std::terminate().
template <const std::string_view& messaggio, modo_corsa modo>
void gestore_che_riprova() {
  attendi_eccezione(messaggio, modo);
  throw std::bad_alloc();
}
template <const std::string_view& messaggio, modo_corsa modo>
void gestore_che_ferma() {
  esci_senza_memoria(messaggio, modo);
}

// The handler of `gestore_che_riprova` or `gestore_che_ferma` for `modo`, chosen at run time.
template <const std::string_view& messaggio>
std::new_handler gestore_che_riprova(modo_corsa modo) noexcept {
  return modo == modo_corsa::dialogo ? &gestore_che_riprova<messaggio, modo_corsa::dialogo>
                                     : &gestore_che_riprova<messaggio, modo_corsa::riga>;
}
template <const std::string_view& messaggio>
std::new_handler gestore_che_ferma(modo_corsa modo) noexcept {
  return modo == modo_corsa::dialogo ? &gestore_che_ferma<messaggio, modo_corsa::dialogo>
                                     : &gestore_che_ferma<messaggio, modo_corsa::riga>;
}

/*** The machine's memory ***/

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

/*** Threads ***/

// The most threads an indexing run uses, however many cores it may run on. On 15 cores, at a
// hundred copies of a manual of 685 pages (68,500 pages in the page cache), the run on 15
// threads took as long as on 12, or longer, in rounds taken in turn on a quiet machine (a
// median of 0.185 s against 0.183 s, then 0.213 s against 0.202 s), while it took 3% more
// processor time and an eighth more peak memory for the batches made ahead: past 12 the reads
// of the page cache, not the cores, set the pace.
inline constexpr unsigned massimo_fili = 12;

// The threads for `core` cores that the process may run on, and the CPU quota of its control
// groups `quota` in cores (1.5: a time and a half of one core each period; nullopt: none): the
// smaller of the two, rounded up, from 1 to `massimo_fili`.
unsigned fili_per(unsigned core, std::optional<double> quota) noexcept;

// The smallest CPU quota, in cores, of the control groups named in `gruppi` (the text of
// /proc/self/cgroup) and of every group above them, read under `radice` (/sys/fs/cgroup): for
// the line "0::path" of cgroup v2, the quota and period of `radice`/path/cpu.max; for the line of
// the CPU controller of cgroup v1, `radice`/cpu/path/cpu.cfs_quota_us and cpu.cfs_period_us.
// nullopt when no group has a quota ("max", -1) or none can be read; a line, a path or a file it
// does not understand is passed over.
std::optional<double> quota_dei_gruppi(std::string_view gruppi, const std::string& radice);

// How many threads the indexing run uses by default: `fili_per` the cores of this process's
// CPU set and the quota of its control groups under /sys/fs/cgroup.
unsigned fili_predefiniti() noexcept;

// How the run uses its threads: how many workers, and how many batches of pages they may
// make ahead of the merge.
struct piano_fili {
  unsigned fili;
  std::size_t lotti_avanti;
};

// Sets the C library's choices for a run of `fili` threads within the process's limits, so
// that the threads it starts fit them, and returns the run's plan. Each worker holds a page
// open and the merge a pipe, a free descriptor each. Under a memory limit, the 64 MB of
// address space that malloc reserves for each thread's own arena, and the 8 MB of each stack,
// would take what one thread needs to index: the threads then share one arena and get small
// stacks, and make few pages ahead; a limit the program set itself, `proprio`
// (`limita_alla_macchina`), is not one.
piano_fili fissa_piano_dei_fili(unsigned fili, std::optional<std::uint64_t> proprio) noexcept;

// The plan of a run made again on one thread after memory ran out on several, with what the
// threads freed given back to the system first, so that under a memory limit the try on one
// thread has all of it, not a heap that the threads' leftovers cut up.
piano_fili piano_di_ripiego() noexcept;

// The C library's choices for a server's answers, and for freeing an index that was replaced.
void scelte_del_servizio() noexcept;

}  // namespace cerca

#endif  // CERCA_MEMORIA_H_
