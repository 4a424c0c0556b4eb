// The indexing run: the scratch file, the worker threads, the writer of the scratch file and
// the merge.

#include "corsa.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <stop_token>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "dividi.h"
#include "file.h"
#include "impronta.h"
#include "pagina.h"
#include "parole_vuote.h"
#include "porta.h"
#include "segnali.h"

namespace cerca {

/*** The scratch file ***/

namespace {

// True when the error number `errore` of a file that cannot be read says that it does not exist
// (0: not a file nor a pipe, which counts as one that does not exist).
bool non_esiste(int errore) {
  return errore == 0 || errore == ENOENT || errore == ENOTDIR;
}

// A stop of the run, thrown from where it is found to `indicizza`, which returns it.
struct fermata {
  arresto_corsa arresto;
};

// What the export threw, carried to `indicizza`, which removes the scratch file and throws it
// again.
struct dalla_destinazione {
  std::exception_ptr errore;
};

// The scratch file's name for the system: `nome_lavoro` views a string literal, so its bytes
// are followed by a NUL.
constexpr const char* percorso_lavoro = nome_lavoro.data();

}  // namespace

// The scratch file "sito.txt": it holds the text a page's words came from, the run's choice of
// which (`sostituisci`).
// It is created afresh, so that no other file is ever written through its name. `togli`
// removes it at the end of the run; after a fatal stop it stays behind as it was. While it
// exists, the console's signal guard (when there is one) removes it if a signal ends the run.
class file_lavoro {
 public:
  // Removes whatever stands at "sito.txt", unless it is a folder (a symbolic link is removed,
  // not followed; a hard link loses this name only), then creates the file anew, and tells
  // `segnali` (when not null) of it. When that fails, throws the stop `lavoro_non_aperto`.
  explicit file_lavoro(guardia_segnali* segnali);
  // No file, for a run that writes none: no file has its identity, and every write and the
  // removal succeed at once.
  file_lavoro() = default;
  file_lavoro(const file_lavoro&) = delete;
  file_lavoro& operator=(const file_lavoro&) = delete;
  ~file_lavoro();

  // The identity of the scratch file, so that a page that is the scratch file can read empty.
  identita chi() const noexcept { return chi_; }

  // True when there is a file to write.
  bool presente() const noexcept { return fd_.valido(); }

  // Makes `testo` the whole content of the file: one write at the start, then a cut to its
  // length when it is shorter than what was there. False when that fails (a full disk).
  bool sostituisci(std::string_view testo) noexcept;

  // Leaves the file to the signal guard for the rest of the run: a stop leaves it behind, but a
  // signal while the run waits to end still removes it.
  void resta_custodito() noexcept;

  // Closes the file and removes it, unless the name has meanwhile been given to another file
  // (another run in the same folder makes its own). When the close reports a failure, returns
  // false and leaves the file, as every fatal stop does.
  bool togli() noexcept;

  // The error number of the first write or close that failed, 0 while none has.
  int errore() const noexcept { return errore_; }

 private:
  descrittore fd_;
  identita chi_;
  std::size_t lunghezza_ = 0;  // the file's length
  int errore_ = 0;
  // The guard told of the file, or null.
  guardia_segnali* segnali_ = nullptr;
};

file_lavoro::file_lavoro(guardia_segnali* segnali) {
  // Another run in the same folder may create its own scratch file between the removal and
  // the creation: then the removal is tried again. A folder, a folder that cannot be written,
  // or a name that keeps coming back make the stop.
  int perche = EEXIST;
  for (int prova = 0; prova < 100 && !fd_.valido(); ++prova) {
    if (const esito<void> tolto = togli_nome(percorso_lavoro); !tolto) {
      perche = tolto.errore().errore;
      break;
    }
    fd_ = descrittore{
        ::open(percorso_lavoro, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    if (!fd_.valido() && errno != EEXIST) {
      perche = errno;
      break;
    }
  }
  const esito<identita> chi =
      fd_.valido() ? identita_di(fd_.fd()) : esito<identita>(fallimento(causa::non_aperto));
  if (!chi) {
    if (fd_.valido()) {
      perche = chi.errore().errore;
    }
    throw fermata{
        {.perche = arresto_corsa::causa::lavoro_non_aperto, .pagina = {}, .errore = perche}};
  }
  chi_ = *chi;
  if (segnali != nullptr) {
    segnali->custodisci_lavoro(percorso_lavoro, chi_);
    segnali_ = segnali;
  }
}

file_lavoro::~file_lavoro() {
  // After a fatal stop the file stays, and so it does when a signal comes later.
  if (segnali_ != nullptr) {
    segnali_->lascia_lavoro();
  }
}

void file_lavoro::resta_custodito() noexcept {
  segnali_ = nullptr;
}

bool file_lavoro::togli() noexcept {
  if (!presente()) {
    return true;
  }
  // A close that fails is a fatal stop like the others, which leave the file behind.
  if (const esito<void> chiuso = fd_.chiudi(); !chiuso) {
    errore_ = errore_ != 0 ? errore_ : chiuso.errore().errore;
    return false;
  }
  togli_se_stesso(percorso_lavoro, chi_);
  if (segnali_ != nullptr) {
    segnali_->lascia_lavoro();
    segnali_ = nullptr;
  }
  return true;
}

bool file_lavoro::sostituisci(std::string_view testo) noexcept {
  if (!presente()) {
    return true;
  }
  std::size_t scritti = 0;
  while (scritti < testo.size()) {
    const ssize_t r = ::pwrite(fd_.fd(), testo.data() + scritti, testo.size() - scritti,
                               static_cast<off_t>(scritti));
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r <= 0) {
      // A write that takes nothing without an error leaves no room for the rest.
      errore_ = errore_ != 0 ? errore_ : (r < 0 ? errno : ENOSPC);
      return false;
    }
    scritti += static_cast<std::size_t>(r);
  }
  // The cut is the costly half on a journalled file system: a longer text needs none.
  if (testo.size() < lunghezza_ && ::ftruncate(fd_.fd(), static_cast<off_t>(testo.size())) != 0) {
    errore_ = errore_ != 0 ? errore_ : errno;
    return false;
  }
  lunghezza_ = testo.size();
  return true;
}

/*** The page list ***/

std::optional<std::string> leggi_elenco(int& errore) {
  esito<std::string> elenco = leggi_file(std::string(nome_elenco));
  if (!elenco) {
    errore = non_esiste(elenco.errore().errore) ? 0 : elenco.errore().errore;
    return std::nullopt;
  }
  errore = 0;
  return std::move(elenco).valore();
}

/*** Threads ***/

unsigned fili_predefiniti() noexcept {
  // The cores of the affinity mask, not of the machine: `taskset -c 0` gives one thread.
  cpu_set_t insieme;
  CPU_ZERO(&insieme);
  unsigned core = 1;
  if (::sched_getaffinity(0, sizeof insieme, &insieme) == 0) {
    core = static_cast<unsigned>(CPU_COUNT(&insieme));
  }
  return std::clamp(core, 1u, massimo_fili);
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
// stacks, and make few pages ahead; a limit the program set itself, `proprio`, is not one.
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

// The memory of a page's bytes kept from one page to the next.
constexpr std::size_t memoria_da_tenere = std::size_t{1} << 20;

// Keeps the memory of the bytes of a page read, `letti`, in `appoggio`, for the next page to be
// read into, so that pages read one after another take no new allocation. The memory of a
// large page goes back, so that one page does not hold it all run.
void tieni_per_la_prossima(std::string& letti, std::string& appoggio) noexcept {
  if (letti.capacity() <= memoria_da_tenere) {
    appoggio = std::move(letti);
  }
}

// What the pipeline made of one page, ready to be merged.
struct pagina_fatta {
  pagina_letta::stato e = pagina_letta::stato::mancante;
  int errore = 0;                    // for a page that cannot be read, why
  std::string testo;                 // the tag-free text, for the scratch file
  pagina_classificata classificata;  // with -r, what the ranked answers keep of it
  std::string esportata;             // for an export, what it made of the page
};

// What one thread needs to make pages: its pipeline of pages, with the run's options, its
// writer into the index, and with -r its writer into the lists of the pages' forms `posti`.
struct attrezzi {
  attrezzi(const opzioni& scelte, indice& ind, posizioni* posti) : lettura(scelte), scrittura(ind) {
    if (posti != nullptr) {
      liste.emplace(*posti);
    }
  }
  filiera lettura;
  indice::scrittura scrittura;
  std::optional<posizioni::scrittura> liste;
  // For an export, the distinct words of the page being made, as the index keys them, in the
  // order they first occur: their bytes one after another, and where each ends; kept from page
  // to page for their memory.
  std::string parole;
  std::vector<std::size_t> fini;
  std::vector<std::string_view> viste;
};

// The words of page `pagina` given to the index, a piece at a time, through `a`'s writer, and
// kept in `a` for the export as well, each once: a word that comes again in a later piece of the
// page (which only a page of thousands of distinct words has) is found in the set of the words
// kept before it.
class verso_indice_ed_esportazione {
 public:
  verso_indice_ed_esportazione(attrezzi& a, std::uint32_t pagina) : a_(a), pagina_(pagina) {
    a_.parole.clear();
    a_.fini.clear();
  }
  void operator()(const pezzo& dato) {
    const std::span<const parola_con_impronta> parole = dato.parole;
    a_.scrittura.aggiungi(pagina_, parole);
    if (pezzi_++ == 1) {
      std::size_t inizio = 0;
      for (const std::size_t fine : a_.fini) {
        viste_.emplace(a_.parole.substr(inizio, fine - inizio));
        inizio = fine;
      }
    }
    for (const parola_con_impronta& p : parole) {
      if (pezzi_ > 1 && !viste_.emplace(p.testo).second) {
        continue;
      }
      a_.parole += p.testo;
      a_.fini.push_back(a_.parole.size());
    }
  }

  // The words kept, as views of `a`.
  std::span<const std::string_view> parole() {
    a_.viste.clear();
    std::size_t inizio = 0;
    for (const std::size_t fine : a_.fini) {
      a_.viste.push_back(std::string_view(a_.parole).substr(inizio, fine - inizio));
      inizio = fine;
    }
    return a_.viste;
  }

 private:
  attrezzi& a_;
  const std::uint32_t pagina_;
  std::size_t pezzi_ = 0;
  std::unordered_set<std::string> viste_;  // from the second piece on, the words kept
};

// The pipeline run on page `k` (from 0), which was read, into `fatta`, its words added with `a`
// to the index, or with -r to the lists of the pages' forms, which stand in for the index's;
// with the export `esporta`, what it makes of the page, named `nome`, kept in `fatta` too. The
// bytes of a large page are let go once its text (and with -r or an export its title) is made,
// before its words are: a page then takes memory for its text and the index, not for its bytes
// as well.
void elabora(std::size_t k, std::string_view nome, pagina_letta& letta, const parole_vuote& stop,
             attrezzi& a, const destinazione_pagine* esporta, pagina_fatta& fatta) {
  fatta.e = letta.e;
  fatta.errore = letta.errore;
  fatta.testo.clear();
  fatta.classificata = {};
  fatta.esportata.clear();
  if (letta.e != pagina_letta::stato::letta) {
    return;
  }
  const auto pagina = static_cast<std::uint32_t>(k + 1);
  std::optional<std::string> titolo;
  {
    // The page's internal form, made once for its text and its title.
    const pagina_interna interna(letta.byte);
    // The ranked answers' text: with -t, without its navigation.
    fatta.testo =
        testo_pagina(interna, a.lettura.scelte().tutto_testo, a.lettura.scelte().classifica);
    if (a.liste || esporta != nullptr) {
      titolo = titolo_pagina(interna);
    }
  }
  if (letta.byte.capacity() > memoria_da_tenere) {
    std::string().swap(letta.byte);
  }
  if (esporta != nullptr) {
    verso_indice_ed_esportazione verso(a, pagina);
    a.lettura.parole_del_testo(fatta.testo, stop, verso);
    esporta->prepara({.numero = pagina,
                      .nome = nome,
                      .testo = fatta.testo,
                      .titolo = titolo,
                      .parole = verso.parole()},
                     fatta.esportata);
    return;
  }
  if (!a.liste) {
    a.lettura.parole_del_testo(
        fatta.testo, stop, [&](const pezzo& dato) { a.scrittura.aggiungi(pagina, dato.parole); });
    return;
  }
  fatta.classificata =
      classifica_pagina(std::move(titolo), fatta.testo, a.lettura, stop, *a.liste, pagina);
}

// The worker threads. Pages are handed out in batches of consecutive pages, so that the
// threads meet at the lock once per batch rather than once per page. A worker takes the next
// batch at most `finestra_` batches ahead of the merge, so that a slow page (or a pipe
// waiting for its turn) holds only a bounded amount of finished work in memory. The batches
// the merge is done with are freed by the workers that made them, not by the merge. A worker that
// runs out of memory hands in what it made and stops, so that the merge learns of it at the first
// page it could not make. The threads stop and are joined when the object ends; none ever waits for
// anything but a page's file and this object.
class officina {
 public:
  static constexpr std::size_t per_lotto = 32;

  officina(indice& ind, posizioni* posti, std::size_t primo, const identita& lavoro,
           const parole_vuote& stop, const opzioni& scelte, const destinazione_pagine* esporta,
           const piano_fili& piano)
      : indice_(ind),
        posti_(posti),
        nomi_(ind.pagine()),
        primo_(primo),
        lavoro_(lavoro),
        stop_(stop),
        scelte_(scelte),
        esporta_(esporta),
        lotti_((nomi_.size() - primo + per_lotto - 1) / per_lotto),
        finestra_(piano.lotti_avanti),
        fatti_(lotti_),
        pronti_(lotti_, false) {
    lavoratori_.reserve(piano.fili);
    try {
      for (unsigned f = 0; f < piano.fili; ++f) {
        lavoratori_.emplace_back([this](std::stop_token fermo) { lavora(fermo); });
      }
    } catch (const std::system_error&) {
      // The system gives no more threads (a low memory limit): the run goes on with the ones
      // it gave, or on the calling thread alone when there are none.
    }
  }

  // False when not even one worker could be started.
  bool al_lavoro() const noexcept { return !lavoratori_.empty(); }

  // Page `k` (from `primo` on, taken in order) once a worker has made it, or null when the
  // worker ran out of memory before it. Taking the first page of a batch gives the batch
  // before back: what was taken from it is no longer valid.
  pagina_fatta* prendi(std::size_t k) {
    const std::size_t j = (k - primo_) / per_lotto;
    if ((k - primo_) % per_lotto == 0) {
      std::unique_lock blocco(m_);
      pronto_.wait(blocco, [&] { return pronti_[j]; });
      presi_ = j + 1;
      blocco.unlock();
      spazio_.notify_one();
    }
    std::vector<pagina_fatta>& lotto = fatti_[j];
    const std::size_t i = (k - primo_) % per_lotto;
    return i < lotto.size() ? &lotto[i] : nullptr;
  }

  // True when page `k` is the last of its batch.
  bool ultima_del_lotto(std::size_t k) const noexcept {
    return (k + 1 - primo_) % per_lotto == 0 || k + 1 == nomi_.size();
  }

 private:
  // What a worker keeps from batch to batch: its tools, made with its first batch; the
  // batches it made, oldest first, which it frees itself once the merge is past them, so that
  // memory goes back to the allocator of the thread that took it; and the memory of the page it
  // read last, for the next.
  struct banco {
    std::optional<attrezzi> miei;
    std::deque<std::size_t> fatti_qui;
    std::vector<std::vector<pagina_fatta>> da_liberare;
    std::string byte;
  };

  void lavora(std::stop_token fermo) {
    banco b;
    while (const std::optional<std::size_t> j = prossimo_lotto(fermo, b)) {
      b.da_liberare.clear();
      b.fatti_qui.push_back(*j);
      // Handing in a batch allocates nothing: a worker out of memory can still say so.
      std::vector<pagina_fatta> lotto;
      bool senza_memoria = false;
      try {
        if (!fai_lotto(*j, fermo, b, lotto)) {
          return;
        }
      } catch (const std::bad_alloc&) {
        // The page being made is not handed in.
        if (!lotto.empty()) {
          lotto.pop_back();
        }
        senza_memoria = true;
      }
      {
        std::lock_guard blocco(m_);
        fatti_[*j] = std::move(lotto);
        pronti_[*j] = true;
      }
      pronto_.notify_one();
      if (senza_memoria) {
        return;
      }
    }
  }

  // The next batch for this worker, once it is within the window ahead of the merge, or
  // nullopt when none is left or the worker is told to stop; the batches the merge is done
  // with go to `b.da_liberare`, to be freed outside the lock.
  std::optional<std::size_t> prossimo_lotto(std::stop_token fermo, banco& b) {
    std::unique_lock blocco(m_);
    if (!spazio_.wait(blocco, fermo,
                      [&] { return prossimo_ >= lotti_ || prossimo_ < presi_ + finestra_; })) {
      return std::nullopt;
    }
    // The batches before the one the merge holds are done with.
    while (!b.fatti_qui.empty() && b.fatti_qui.front() + 1 < presi_) {
      b.da_liberare.push_back(std::move(fatti_[b.fatti_qui.front()]));
      b.fatti_qui.pop_front();
    }
    if (prossimo_ >= lotti_) {
      return std::nullopt;
    }
    return prossimo_++;
  }

  // The pages of batch `j` read and made into `lotto`; false when the worker was told to stop
  // first. Running out of memory throws std::bad_alloc, `lotto` holding the pages made and the
  // one being made.
  bool fai_lotto(std::size_t j, std::stop_token fermo, banco& b, std::vector<pagina_fatta>& lotto) {
    const std::size_t da = primo_ + j * per_lotto;
    const std::size_t a = std::min(nomi_.size(), da + per_lotto);
    lotto.reserve(a - da);
    if (!b.miei) {
      b.miei.emplace(scelte_, indice_, posti_);
    }
    for (std::size_t k = da; k < a; ++k) {
      if (fermo.stop_requested()) {
        return false;
      }
      pagina_letta letta = leggi_pagina(nomi_[k], lavoro_, false, std::move(b.byte));
      elabora(k, nomi_[k], letta, stop_, *b.miei, esporta_, lotto.emplace_back());
      tieni_per_la_prossima(letta.byte, b.byte);
    }
    return true;
  }

  indice& indice_;
  posizioni* const posti_;  // with -r, the lists of the pages' forms
  const elenco_nomi& nomi_;
  const std::size_t primo_;  // the first page handed out
  const identita lavoro_;
  const parole_vuote& stop_;
  const opzioni& scelte_;
  const destinazione_pagine* const esporta_;  // the export, or null
  const std::size_t lotti_;
  const std::size_t finestra_;

  std::mutex m_;
  std::condition_variable pronto_;      // a batch was made
  std::condition_variable_any spazio_;  // the merge took a batch
  std::vector<std::vector<pagina_fatta>> fatti_;
  std::vector<bool> pronti_;
  std::size_t prossimo_ = 0;  // the next batch to hand out
  std::size_t presi_ = 0;     // batches the merge has taken

  // Last, so that the threads are stopped and joined before the rest goes.
  std::vector<std::jthread> lavoratori_;
};

// Writes the pages' texts into the scratch file in list order; when `in_disparte`, on a thread
// of its own, so that the merge does not wait for the disk. Only what stands in the file last
// matters: of the texts waiting, the thread writes the newest. After a failed write nothing
// more is written, and `in_pari` reports the failure once every earlier text has been dealt
// with.
class copista {
 public:
  copista(file_lavoro& lavoro, bool in_disparte) : lavoro_(lavoro) {
    if (in_disparte) {
      try {
        filo_ = std::jthread([this](std::stop_token fermo) { lavora(fermo); });
      } catch (const std::system_error&) {
        // No thread to spare: the texts are written on the caller's thread.
      }
    }
  }

  // Hands in the text the file must hold now. A text to be written on the thread is moved
  // out of `testo`; when an allocation fails, throws std::bad_alloc and leaves `testo` as it
  // was.
  void accoda(std::string& testo) {
    if (!filo_.joinable()) {
      fallito_ = fallito_ || !lavoro_.sostituisci(testo);
      return;
    }
    std::unique_lock blocco(m_);
    spazio_.wait(blocco, [&] { return coda_.size() < massimo_in_coda; });
    coda_.push_back(std::move(testo));
    blocco.unlock();
    arrivato_.notify_one();
  }

  // Waits until every text handed in has been dealt with; false when a write failed.
  bool in_pari() {
    std::unique_lock blocco(m_);
    spazio_.wait(blocco, [&] { return coda_.empty() && !scrivendo_; });
    return !fallito_;
  }

 private:
  static constexpr std::size_t massimo_in_coda = 64;

  void lavora(std::stop_token fermo) {
    std::unique_lock blocco(m_);
    std::deque<std::string> superati;
    while (arrivato_.wait(blocco, fermo, [&] { return !coda_.empty(); })) {
      const std::string testo = std::move(coda_.back());
      coda_.pop_back();
      superati.swap(coda_);
      scrivendo_ = true;
      const bool da_scrivere = !fallito_;
      blocco.unlock();
      superati.clear();
      const bool scritto = !da_scrivere || lavoro_.sostituisci(testo);
      blocco.lock();
      fallito_ = fallito_ || !scritto;
      scrivendo_ = false;
      spazio_.notify_all();
    }
  }

  file_lavoro& lavoro_;
  std::mutex m_;
  std::condition_variable_any arrivato_;  // a text was handed in
  std::condition_variable spazio_;        // a text was written
  std::deque<std::string> coda_;
  bool scrivendo_ = false;
  bool fallito_ = false;
  // Last, so that the thread is stopped and joined before the rest goes.
  std::jthread filo_;
};

// A seed for the word hash that no one can know in advance: from the system's random source,
// which needs no descriptor; should that fail, from the clock and the addresses the system
// chose for this process.
std::uint64_t seme_casuale() noexcept {
  std::uint64_t seme = 0;
  if (seme_dal_sistema(seme)) {
    return seme;
  }
  timespec ora{};
  ::clock_gettime(CLOCK_MONOTONIC, &ora);
  return static_cast<std::uint64_t>(ora.tv_nsec) ^ (static_cast<std::uint64_t>(ora.tv_sec) << 32) ^
         reinterpret_cast<std::uintptr_t>(&ora) ^ static_cast<std::uint64_t>(::getpid());
}

// Reads the stop words of "dizionario.txt" into `stop`, hashed with `chiave`, folded by `l`
// unless `scelte` asks for exact words; when the file cannot be read, throws the stop
// `dizionario_mancante`, except that with -R a file that does not exist gives no stop word.
void leggi_dizionario(std::optional<parole_vuote>& stop, const opzioni& scelte,
                      const chiave_impronta& chiave, filiera& l) {
  const esito<std::string> byte = leggi_file(std::string(nome_dizionario));
  const int errore = byte ? 0 : byte.errore().errore;
  if (!byte && scelte.ricorsiva && non_esiste(errore)) {
    stop.emplace(std::string_view{}, chiave);
    return;
  }
  if (!byte) {
    throw fermata{{.perche = arresto_corsa::causa::dizionario_mancante,
                   .pagina = std::string(nome_dizionario),
                   .errore = non_esiste(errore) ? 0 : errore}};
  }
  if (scelte.parole.esatto()) {
    stop.emplace(*byte, chiave);
  } else {
    stop.emplace(*byte, chiave, l.piega());
  }
}

// One attempt at indexing the pages of `ind` with the threads of `piano`: the pages taken in
// list order from the workers (or made here), the stops where a page cannot be read, and the
// texts handed to the scratch file.
class corsa_in_ordine {
 public:
  corsa_in_ordine(indice& ind, file_lavoro& lavoro, const opzioni& scelte,
                  const chiave_impronta& chiave, std::optional<parole_vuote>& stop,
                  const piano_fili& piano, per_classifica* classificate,
                  std::vector<pagina_saltata>* saltate, destinazione_pagine* esporta,
                  std::stop_token fermo)
      : ind_(ind),
        nomi_(ind.pagine()),
        lavoro_(lavoro),
        scelte_(scelte),
        chiave_(chiave),
        stop_(stop),
        piano_(piano),
        classificate_(classificate),
        posti_(classificate != nullptr ? &classificate->posti : nullptr),
        saltate_(scelte.ricorsiva ? saltate : nullptr),
        esporta_(esporta),
        fermo_(std::move(fermo)),
        // A thread of its own for the scratch file pays only where a core is left for it: on
        // one or two, it would take a turn from the workers, and a wake-up, at every batch.
        scrivi_(lavoro, piano.fili > 2 && lavoro.presente()),
        miei_(scelte, ind, posti_) {}

  // Every page in list order, then the scratch file's last text. Throws the stops as `fermata`
  // and std::bad_alloc when memory runs out, after the texts of the pages before are written
  // when they can be.
  void corri() {
    if (classificate_ != nullptr) {
      classificate_->pagine.reserve(nomi_.size());
    }
    try {
      for (std::size_t k = 0; k < nomi_.size(); ++k) {
        if (fermo_.stop_requested()) {
          throw fermata{{.perche = arresto_corsa::causa::interrotta, .pagina = {}, .errore = 0}};
        }
        pagina_fatta* fatta = &propria_;
        if (aiuto_) {
          fatta = aiuto_->prendi(k);
          if (fatta == nullptr) {
            // A worker ran out of memory.
            throw std::bad_alloc();
          }
        }
        // Read here, in its turn: the first page, before the stop words are; every page when
        // there is no worker; a pipe, which waits for its writer only now; and a page that
        // found no descriptor free.
        if (!aiuto_ || fatta->e == pagina_letta::stato::tubo ||
            fatta->e == pagina_letta::stato::senza_descrittori) {
          fatta = fai_qui(k, fatta);
        }
        if (fatta->e == pagina_letta::stato::mancante) {
          salta_o_manca(k, *fatta);
        }
        consegna(k, *fatta);
      }
      in_pari();
    } catch (const std::bad_alloc&) {
      // The memory stop, too, comes after the writes of the pages before.
      try {
        in_pari();
      } catch (const std::bad_alloc&) {
        // Not even that: the run stops with what the file holds.
      }
      aiuto_.reset();
      throw;
    }
    // The workers, done, hold the page names: they go before the index leaves.
    aiuto_.reset();
  }

  // True when the run cannot be made anew: a pipe was read, whose text cannot be read again, or
  // a page was handed to the export.
  bool irripetibile() const noexcept { return tubo_letto_ || esportate_; }

 private:
  // Page `k` read and made on this thread, into `fatta`, or into this thread's own page when
  // the workers had to go; the stop words read after the first page, and the workers started.
  pagina_fatta* fai_qui(std::size_t k, pagina_fatta* fatta) {
    pagina_letta letta = leggi_pagina(nomi_[k], lavoro_.chi(), true, std::move(spazio_));
    if (letta.e == pagina_letta::stato::senza_descrittori && aiuto_) {
      // The workers hold the descriptors: the run goes on without them.
      congeda();
      fatta = &propria_;
      letta = leggi_pagina(nomi_[k], lavoro_.chi(), true);
    }
    if (letta.e == pagina_letta::stato::senza_descrittori) {
      illeggibile(arresto_corsa::causa::pagina_senza_descrittori, k, 0);
    }
    if (letta.e == pagina_letta::stato::mancante && saltate_ == nullptr) {
      manca(k, letta.errore);
    }
    tubo_letto_ = tubo_letto_ || letta.da_tubo;
    if (!stop_) {
      leggi_dizionario(stop_, scelte_, chiave_, miei_.lettura);
    }
    if (k == 0 && piano_.fili > 1 && nomi_.size() > 1) {
      aiuto_ = std::make_unique<officina>(ind_, posti_, 1, lavoro_.chi(), *stop_, scelte_, esporta_,
                                          piano_);
      if (!aiuto_->al_lavoro()) {
        aiuto_.reset();
      }
    }
    elabora(k, nomi_[k], letta, *stop_, miei_, esporta_, *fatta);
    tieni_per_la_prossima(letta.byte, spazio_);
    return fatta;
  }

  // Hands page `k` to the export, takes what it gives the ranked answers, and hands its text to
  // the scratch file at the end of its batch; else it waits, for the end of the batch or a stop.
  // What the export throws goes on as `dalla_destinazione`.
  void consegna(std::size_t k, pagina_fatta& fatta) {
    // A page skipped as unreadable (-R) has nothing to export.
    if (esporta_ != nullptr && fatta.e == pagina_letta::stato::letta) {
      esportate_ = true;
      try {
        esporta_->ricevi(fatta.esportata);
      } catch (...) {
        throw dalla_destinazione{std::current_exception()};
      }
    }
    if (classificate_ != nullptr) {
      classificate_->pagine.push_back(std::move(fatta.classificata));
    }
    in_sospeso_ = &fatta;
    if (aiuto_ ? aiuto_->ultima_del_lotto(k) : (k + 1) % officina::per_lotto == 0) {
      scrivi_.accoda(fatta.testo);
      in_sospeso_ = nullptr;
    }
  }

  // A stop at page k comes after the writes of the pages before it, which may fail first.
  void in_pari() {
    if (in_sospeso_ != nullptr) {
      scrivi_.accoda(in_sospeso_->testo);
      in_sospeso_ = nullptr;
    }
    if (!scrivi_.in_pari()) {
      aiuto_.reset();
      throw fermata{{.perche = arresto_corsa::causa::lavoro_non_chiuso,
                     .pagina = {},
                     .errore = lavoro_.errore()}};
    }
  }

  // The workers go, once the text of the page indexed last is safe.
  void congeda() {
    if (aiuto_) {
      in_pari();
      aiuto_.reset();
    }
  }

  // A page that cannot be read stops the run after the pages before it, the scratch file
  // emptied.
  [[noreturn]] void illeggibile(arresto_corsa::causa perche, std::size_t k, int errore) {
    congeda();
    in_pari();
    lavoro_.sostituisci({});
    throw fermata{{.perche = perche, .pagina = std::string(nomi_[k]), .errore = errore}};
  }
  [[noreturn]] void manca(std::size_t k, int errore) {
    illeggibile(arresto_corsa::causa::pagina_mancante, k, non_esiste(errore) ? 0 : errore);
  }
  // With -R a page that cannot be read is told and left with no word; else it stops the run.
  void salta_o_manca(std::size_t k, pagina_fatta& fatta) {
    if (saltate_ == nullptr) {
      manca(k, fatta.errore);
    }
    saltate_->push_back(
        {.nome = std::string(nomi_[k]), .errore = fatta.errore != 0 ? fatta.errore : ENOENT});
    fatta.classificata.numero = static_cast<std::uint32_t>(k + 1);
  }

  indice& ind_;
  const elenco_nomi& nomi_;
  file_lavoro& lavoro_;
  const opzioni& scelte_;
  const chiave_impronta& chiave_;
  std::optional<parole_vuote>& stop_;
  const piano_fili& piano_;
  per_classifica* const classificate_;
  posizioni* const posti_;
  std::vector<pagina_saltata>* const saltate_;  // with -R, the pages that could not be read
  destinazione_pagine* const esporta_;
  bool esportate_ = false;  // a page was handed to the export
  const std::stop_token fermo_;
  copista scrivi_;
  attrezzi miei_;         // for the pages made on this thread
  pagina_fatta propria_;  // the page made on this thread when there is no worker
  std::string spazio_;    // the memory of the page read last on this thread, for the next
  bool tubo_letto_ = false;
  // The latest page indexed whose text is not yet handed to the scratch file. The file is
  // seen only once the run ends or stops, so a text is handed in at the end of each batch of
  // pages, and before a stop.
  pagina_fatta* in_sospeso_ = nullptr;
  // Last, so that the workers are stopped and joined before the rest goes.
  std::unique_ptr<officina> aiuto_;
};

// One attempt at indexing `pagine` with the threads of `piano`, read as `scelte` says, with the
// scratch file `lavoro`, the key `chiave` and the stop words `stop` once read. When memory runs
// out while several threads run, no pipe has been read and no page has gone to the export
// `esporta`, gives `pagine` back and returns nullopt: the run can then be made again from its
// start on one thread, with the memory the threads held freed and no heap cut up by them, which
// is what a run on one thread has. Every other failure stops the run as `indicizza` says.
std::optional<indice> prova_corsa(elenco_nomi& pagine, file_lavoro& lavoro, const opzioni& scelte,
                                  const chiave_impronta& chiave, std::optional<parole_vuote>& stop,
                                  const piano_fili& piano, per_classifica* classificate,
                                  std::vector<pagina_saltata>* saltate,
                                  destinazione_pagine* esporta, const std::stop_token& fermo) {
  indice ind(std::move(pagine), chiave, scelte.parole);
  bool riprova = false;
  if (saltate != nullptr) {
    saltate->clear();
  }
  {
    corsa_in_ordine corsa(ind, lavoro, scelte, chiave, stop, piano, classificate, saltate, esporta,
                          fermo);
    try {
      corsa.corri();
    } catch (const std::bad_alloc&) {
      if (piano.fili <= 1 || corsa.irripetibile()) {
        throw;
      }
      riprova = true;
    }
  }
  if (riprova) {
    pagine = std::move(ind).lascia_pagine();
    return std::nullopt;
  }
  return ind;
}

}  // namespace

std::variant<indice, arresto_corsa> indicizza(elenco_nomi pagine, guardia_segnali* segnali,
                                              unsigned fili, const opzioni& scelte,
                                              per_classifica* classificate,
                                              std::optional<std::uint64_t> limite_proprio,
                                              std::vector<pagina_saltata>* saltate,
                                              destinazione_pagine* esporta, std::stop_token fermo) {
  const chiave_impronta chiave(seme_casuale());
  std::optional<parole_vuote> stop_qui;
  std::optional<parole_vuote>& stop = classificate != nullptr ? classificate->stop : stop_qui;
  // Pages keep what the ranked answers need only when there are ranked answers.
  per_classifica* const pagine_classificate =
      classificate != nullptr && scelte.classifica ? classificate : nullptr;
  if (pagine.empty()) {
    if (!scelte.ricorsiva) {
      (void)togli_nome(percorso_lavoro);
    }
    stop.emplace(std::string_view{}, chiave);
    return indice({}, chiave, scelte.parole);
  }
  std::optional<file_lavoro> lavoro;
  try {
    if (scelte.ricorsiva) {
      lavoro.emplace();
    } else {
      lavoro.emplace(segnali);
    }
    piano_fili piano = fissa_piano_dei_fili(fili, limite_proprio);
    if (esporta != nullptr) {
      // A page made for an export holds its line beside its text, twice the memory: half as
      // many batches ahead keep what the pages waiting for the merge take.
      piano.lotti_avanti = std::max<std::size_t>(piano.lotti_avanti / 2, piano.fili);
    }
    std::optional<indice> ind;
    while (!(ind = prova_corsa(pagine, *lavoro, scelte, chiave, stop, piano, pagine_classificate,
                               saltate, esporta, fermo))) {
      piano = {.fili = 1, .lotti_avanti = 0};
      if (pagine_classificate != nullptr) {
        pagine_classificate->pagine.clear();
        pagine_classificate->posti.svuota();
      }
      // What the threads freed goes back to the system, so that under a memory limit the try
      // on one thread has all of it, not a heap that the threads' leftovers cut up.
      restituisci_memoria_libera();
    }
    if (classificate != nullptr) {
      classificate->parole = parole_di(classificate->pagine);
    }
    if (!lavoro->togli()) {
      throw fermata{{.perche = arresto_corsa::causa::lavoro_non_chiuso,
                     .pagina = {},
                     .errore = lavoro->errore()}};
    }
    return std::move(*ind);
  } catch (const fermata& f) {
    // A run given up leaves nothing behind. After any other stop the file stays as the stop
    // left it, and a signal during the wait that follows still removes it.
    if (lavoro && f.arresto.perche == arresto_corsa::causa::interrotta) {
      lavoro->togli();
    } else if (lavoro) {
      lavoro->resta_custodito();
    }
    return f.arresto;
  } catch (const dalla_destinazione& d) {
    // The export ends the run, as its end would: no scratch file is left behind.
    lavoro->togli();
    std::rethrow_exception(d.errore);
  }
}

}  // namespace cerca
