// Memory and threads: the limit of the machine's memory, the stops when it runs out, the
// allocator's choices, and the plan of a run's threads.

#include "memoria.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <system_error>

#include "file.h"
#include "piattaforma.h"

namespace cerca {

/*** Out of memory ***/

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

// Whether the comma-separated list `controllori` names the controller `nome`.
bool con_controllore(std::string_view controllori, std::string_view nome) noexcept {
  while (!controllori.empty()) {
    const std::size_t virgola = std::min(controllori.find(','), controllori.size());
    if (controllori.substr(0, virgola) == nome) {
      return true;
    }
    controllori.remove_prefix(std::min(virgola + 1, controllori.size()));
  }
  return false;
}

// A line "id:controllers:path" of /proc/self/cgroup, split; nullopt for one that is none.
struct riga_gruppo {
  std::string_view id;
  std::string_view controllori;
  std::string_view percorso;
};
std::optional<riga_gruppo> dividi_riga(std::string_view riga) noexcept {
  const std::size_t primi = riga.find(':');
  const std::size_t secondi = primi == std::string_view::npos ? primi : riga.find(':', primi + 1);
  if (secondi == std::string_view::npos) {
    return std::nullopt;
  }
  return riga_gruppo{.id = riga.substr(0, primi),
                     .controllori = riga.substr(primi + 1, secondi - primi - 1),
                     .percorso = riga.substr(secondi + 1)};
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

// Whether `percorso`, the path of a line of /proc/self/cgroup, names a group this process can
// see: a path outside them ("/../x", in a namespace of its own) names no folder under the root.
bool percorso_visibile(std::string_view percorso) noexcept {
  return !percorso.empty() && percorso.front() == '/' &&
         percorso.find("/..") == std::string_view::npos;
}

// Calls `fai` with the path of the group `percorso` below the root of the groups, then with
// that of each group above it, "" for the root last.
template <class F>
void risali(std::string_view percorso, F fai) {
  while (true) {
    while (percorso.size() > 1 && percorso.back() == '/') {
      percorso.remove_suffix(1);
    }
    const std::string_view sotto = percorso == "/" ? std::string_view{} : percorso;
    fai(sotto);
    if (sotto.empty()) {
      return;
    }
    percorso = percorso.substr(0, std::max<std::size_t>(percorso.rfind('/'), 1));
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
    const std::optional<riga_gruppo> g = dividi_riga(riga);
    if (!g) {
      continue;
    }
    const std::string_view id = g->id;
    const std::string_view controllori = g->controllori;
    const std::string_view percorso = g->percorso;
    if (!percorso_visibile(percorso)) {
      continue;
    }
    std::string cartella;
    std::string_view file;
    if (id == "0" && controllori.empty()) {
      cartella = radice;
      file = "/memory.max";
    } else if (con_controllore(controllori, "memory")) {
      cartella = radice + "/memory";
      file = "/memory.limit_in_bytes";
    } else {
      continue;
    }
    // The group, then each group above it up to the root: the least of their limits holds.
    risali(percorso, [&](std::string_view sotto) {
      prendi_minore(minimo, cartella + std::string(sotto) + std::string(file));
    });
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

/*** Threads ***/

unsigned fili_per(unsigned core, std::optional<double> quota) noexcept {
  unsigned fili = core;
  // A quota below the cores: as many threads as it keeps busy, a part of one counting whole.
  if (quota && *quota < static_cast<double>(fili)) {
    fili = static_cast<unsigned>(std::ceil(std::max(*quota, 0.0)));
  }
  return std::clamp(fili, 1u, massimo_fili);
}

namespace {

// The number in the file `nome`, when it holds one: "max" and -1, no limit, hold none.
std::optional<std::uint64_t> numero_del_file(const std::string& nome) {
  const esito<std::string> testo = leggi_file(nome);
  return testo ? numero_iniziale(*testo) : std::nullopt;
}

}  // namespace

std::optional<double> quota_dei_gruppi(std::string_view gruppi, const std::string& radice) {
  std::optional<double> minima;
  const auto prendi = [&](std::optional<std::uint64_t> quota,
                          std::optional<std::uint64_t> periodo) {
    if (quota && periodo && *periodo != 0) {
      const double core = static_cast<double>(*quota) / static_cast<double>(*periodo);
      minima = std::min(minima.value_or(core), core);
    }
  };
  while (!gruppi.empty()) {
    const std::size_t a_capo = std::min(gruppi.find('\n'), gruppi.size());
    const std::optional<riga_gruppo> g = dividi_riga(gruppi.substr(0, a_capo));
    gruppi.remove_prefix(std::min(a_capo + 1, gruppi.size()));
    if (!g || !percorso_visibile(g->percorso)) {
      continue;
    }
    if (g->id == "0" && g->controllori.empty()) {
      // cgroup v2: "QUOTA PERIOD" in cpu.max, in microseconds, or "max PERIOD" for none.
      risali(g->percorso, [&](std::string_view sotto) {
        const esito<std::string> testo = leggi_file(radice + std::string(sotto) + "/cpu.max");
        const std::string_view t = testo ? std::string_view(*testo) : std::string_view{};
        const std::size_t spazio = t.find(' ');
        prendi(numero_iniziale(t), spazio == std::string_view::npos
                                       ? std::nullopt
                                       : numero_iniziale(t.substr(spazio + 1)));
      });
    } else if (con_controllore(g->controllori, "cpu")) {
      // cgroup v1: the CPU controller's quota and period in files of their own.
      const std::string cartella = radice + "/cpu";
      risali(g->percorso, [&](std::string_view sotto) {
        const std::string qui = cartella + std::string(sotto);
        prendi(numero_del_file(qui + "/cpu.cfs_quota_us"),
               numero_del_file(qui + "/cpu.cfs_period_us"));
      });
    }
  }
  return minima;
}

unsigned fili_predefiniti() noexcept {
  // The cores of the affinity mask, not of the machine: `taskset -c 0` gives one thread.
  cpu_set_t insieme;
  CPU_ZERO(&insieme);
  unsigned core = 1;
  if (::sched_getaffinity(0, sizeof insieme, &insieme) == 0) {
    core = static_cast<unsigned>(CPU_COUNT(&insieme));
  }
  std::optional<double> quota;
  try {
    const esito<std::string> gruppi = leggi_file("/proc/self/cgroup");
    quota = gruppi ? quota_dei_gruppi(*gruppi, "/sys/fs/cgroup") : std::nullopt;
  } catch (const std::bad_alloc&) {
    // Too little memory to read a few small files: the quota is not known.
  }
  return fili_per(core, quota);
}

namespace {

// How many more descriptors this process may open now: those below its limit that are not
// open. A limit too high to matter to a few threads counts as none.
std::size_t descrittori_liberi() noexcept {
  rlimit limite{};
  constexpr rlim_t abbastanza = 4096;
  if (::getrlimit(RLIMIT_NOFILE, &limite) != 0 || limite.rlim_cur >= abbastanza) {
    return SIZE_MAX;
  }
  std::size_t liberi = 0;
  for (int fd = 0; fd < static_cast<int>(limite.rlim_cur); ++fd) {
    liberi += ::fcntl(fd, F_GETFD) == -1 ? 1 : 0;
  }
  return liberi;
}

// True when the memory of this process is limited more tightly than the machine's: its address
// space at all (`ulimit -v`), or its data (`ulimit -d`) below what the machine can give. The
// limit of the data that the program set itself, `proprio` (`limita_alla_macchina`), is the
// machine's, and does not count; nor does a user's that is no tighter.
bool memoria_limitata(std::optional<std::uint64_t> proprio) noexcept {
  rlimit indirizzi{};
  if (::getrlimit(RLIMIT_AS, &indirizzi) == 0 && indirizzi.rlim_cur != RLIM_INFINITY) {
    return true;
  }
  rlimit dati{};
  if (::getrlimit(RLIMIT_DATA, &dati) != 0 || dati.rlim_cur == RLIM_INFINITY ||
      (proprio && dati.rlim_cur == *proprio)) {
    return false;
  }
  // The machine gives at most its physical memory: a limit that is not below it needs no look
  // at the control groups' files.
  const std::uint64_t fisica = memoria_fisica();
  if (fisica != 0 && dati.rlim_cur >= fisica) {
    return false;
  }
  const std::optional<std::uint64_t> macchina = memoria_della_macchina();
  return !macchina || dati.rlim_cur < *macchina;
}

}  // namespace

piano_fili fissa_piano_dei_fili(unsigned fili, std::optional<std::uint64_t> proprio) noexcept {
  const std::size_t liberi = descrittori_liberi();
  if (liberi <= fili) {
    fili = static_cast<unsigned>(std::max<std::size_t>(liberi, 2) - 1);
  }
  const bool limitata = memoria_limitata(proprio);
  if (!limitata) {
    // Blocks of up to 4 MiB (a worker's tables as they grow) come from the heaps, not from
    // mappings of their own: unmapping a block that is freed stops the cores of every thread
    // of the run to flush their TLBs, and a block mapped afresh takes its pages fault by fault.
    // Without this, malloc raises the bound only after it has freed a large mapped block.
    // Nor is the top of a heap given back to the system until 8 MiB of it are free (twice that
    // bound, as malloc would set it itself): else freeing the index at the end gives it back a
    // few hundred KiB at a time, a system call each.
    fissa_soglia_mappature(std::size_t{4} << 20);
    fissa_soglia_restituzione(std::size_t{8} << 20);
  }
  if (fili > 1 && limitata) {
    una_sola_arena();
    // A fixed threshold: malloc would otherwise raise it as the large blocks of a failed try
    // are freed, and the try on one thread after it would then take them from the heap, which
    // the blocks still held cut up, and need more than one thread alone.
    fissa_soglia_mappature(std::size_t{128} << 10);
    pile_dei_nuovi_fili(std::size_t{64} << 10);
  }
  return {.fili = fili, .lotti_avanti = (limitata ? 1 : 4) * std::size_t{fili}};
}

piano_fili piano_di_ripiego() noexcept {
  restituisci_memoria_libera();
  return {.fili = 1, .lotti_avanti = 0};
}

namespace {

// The answers' large lists (the pages of a common word) go straight back to the system once
// answered: a fixed threshold, not the one malloc raises after each large block it frees,
// which would keep every thread's largest answer for good.
constexpr std::size_t soglia_risposte = std::size_t{256} << 10;

// The free top of each thread's heap goes back to the system once it is this large, as malloc
// would do of itself. The indexing run raises the bound for its speed; left so, each heap of
// the run's threads would keep up to that much of an old index freed, every rebuild a little
// more, and `restituisci_memoria_libera` gives back the top of the first heap only.
constexpr std::size_t soglia_restituzione_servizio = std::size_t{128} << 10;

}  // namespace

void scelte_del_servizio() noexcept {
  fissa_soglia_mappature(soglia_risposte);
  fissa_soglia_restituzione(soglia_restituzione_servizio);
}

}  // namespace cerca
