// The indexing run: the scratch file, the worker threads, the writer of the scratch file and
// the merge.

#include "corsa.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <stop_token>
#include <system_error>
#include <thread>

#include "pagina.h"
#include "parole.h"
#include "segnali.h"

namespace cerca {

/*** The scratch file ***/

namespace {

// The scratch file's name for the system: `nome_lavoro` views a string literal, so its bytes
// are followed by a NUL.
constexpr const char* percorso_lavoro = nome_lavoro.data();

}  // namespace

file_lavoro::file_lavoro(console& con) {
  // Another run in the same folder may create its own scratch file between the removal and
  // the creation: then the removal is tried again. A folder, a folder that cannot be written,
  // or a name that keeps coming back make the stop.
  for (int prova = 0; prova < 100 && !fd_.valido(); ++prova) {
    if (!togli_nome(percorso_lavoro)) {
      break;
    }
    fd_ = descrittore{
        ::open(percorso_lavoro, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    if (!fd_.valido() && errno != EEXIST) {
      break;
    }
  }
  const std::optional<identita> chi = fd_.valido() ? identita_di(fd_.fd()) : std::nullopt;
  if (!chi) {
    ferma(con, "\nCi sono stati degli errori nell' aprire il file in scrittura\n", attesa::nessuna);
  }
  chi_ = *chi;
  if (con.segnali != nullptr) {
    con.segnali->custodisci_lavoro(percorso_lavoro, chi_);
    segnali_ = con.segnali;
  }
}

file_lavoro::~file_lavoro() {
  // After a fatal stop the file stays, and so it does when a signal comes later.
  if (segnali_ != nullptr) {
    segnali_->lascia_lavoro();
  }
}

bool file_lavoro::togli() noexcept {
  // A close that fails is a fatal stop like the others, which leave the file behind.
  if (!fd_.chiudi()) {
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
  std::size_t scritti = 0;
  while (scritti < testo.size()) {
    const ssize_t r = ::pwrite(fd_.fd(), testo.data() + scritti, testo.size() - scritti,
                               static_cast<off_t>(scritti));
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r <= 0) {
      return false;
    }
    scritti += static_cast<std::size_t>(r);
  }
  // The cut is the costly half on a journalled file system: a longer text needs none.
  if (testo.size() < lunghezza_ && ::ftruncate(fd_.fd(), static_cast<off_t>(testo.size())) != 0) {
    return false;
  }
  lunghezza_ = testo.size();
  return true;
}

/*** The page list ***/

std::optional<std::string> leggi_elenco(console& con) {
  std::optional<std::string> elenco = leggi_file(std::string(nome_elenco));
  if (!elenco) {
    avvisa(con, "Il file contenente l'elenco delle pagine da indicizare non esiste\n");
  }
  return elenco;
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

// What the pipeline made of one page, ready to be merged.
struct pagina_fatta {
  pagina_letta::esito e = pagina_letta::esito::mancante;
  bool senza_memoria = false;        // the page did not fit in memory
  std::string testo;                 // the tag-free text, for the scratch file
  std::vector<indice::segno> segni;  // the page's words, numbered in the index
};

// What one thread needs to make pages: its reader of pages, with the run's options, and what
// it has learnt of the index's words.
struct attrezzi {
  explicit attrezzi(const opzioni& scelte) : lettura(scelte) {}
  lettore lettura;
  indice::numeri_visti visti;
};

// The pipeline run on a page that was read, its words numbered in `ind`.
std::unique_ptr<pagina_fatta> elabora(pagina_letta letta, const dizionario& stop, indice& ind,
                                      attrezzi& a) {
  auto fatta = std::make_unique<pagina_fatta>();
  fatta->e = letta.e;
  if (letta.e == pagina_letta::esito::letta) {
    std::vector<std::uint64_t> impronte;
    const lista_parole parole = parole_pagina(letta.byte, stop, a.lettura, fatta->testo, impronte);
    fatta->segni = ind.numera(parole, impronte, a.visti);
  }
  return fatta;
}

// The worker threads. Pages are handed out in batches of consecutive pages, so that the
// threads meet at the lock once per batch rather than once per page. A worker takes the next
// batch at most `finestra_` batches ahead of the merge, so that a slow page (or a pipe
// waiting for its turn) holds only a bounded amount of finished work in memory. The threads
// stop and are joined when the object ends; none ever waits for anything but a page's file
// and this object.
class officina {
 public:
  static constexpr std::size_t per_lotto = 16;

  officina(indice& ind, std::size_t primo, const identita& lavoro, const dizionario& stop,
           const opzioni& scelte, unsigned fili, modo_corsa modo)
      : indice_(ind),
        nomi_(ind.pagine()),
        primo_(primo),
        lavoro_(lavoro),
        stop_(stop),
        scelte_(scelte),
        lotti_((nomi_.size() - primo + per_lotto - 1) / per_lotto),
        finestra_(4 * std::size_t{fili}),
        modo_(modo),
        fatti_(lotti_),
        pronti_(lotti_, false) {
    lavoratori_.reserve(fili);
    try {
      for (unsigned f = 0; f < fili; ++f) {
        lavoratori_.emplace_back([this](std::stop_token fermo) { lavora(fermo); });
      }
    } catch (const std::system_error&) {
      // The system gives no more threads (a low memory limit): the run goes on with the ones
      // it gave, or on the calling thread alone when there are none.
    }
  }

  // False when not even one worker could be started.
  bool al_lavoro() const noexcept { return !lavoratori_.empty(); }

  // Page `k` (from `primo` on, taken in order) once a worker has made it.
  std::unique_ptr<pagina_fatta> prendi(std::size_t k) {
    const std::size_t j = (k - primo_) / per_lotto;
    if (k == primo_ || (k - primo_) % per_lotto == 0) {
      std::unique_lock blocco(m_);
      pronto_.wait(blocco, [&] { return pronti_[j]; });
      in_mano_ = std::move(fatti_[j]);
      presi_ = j + 1;
      blocco.unlock();
      spazio_.notify_one();
    }
    return std::move(in_mano_[(k - primo_) % per_lotto]);
  }

 private:
  void lavora(std::stop_token fermo) {
    try {
      lavora_lotti(fermo);
    } catch (const std::bad_alloc&) {
      // Not even the report of a page that did not fit found memory: the stop is made here.
      esci_senza_memoria(memoria_indice, modo_);
    }
  }

  void lavora_lotti(std::stop_token fermo) {
    attrezzi miei(scelte_);
    while (true) {
      std::size_t j = 0;
      {
        std::unique_lock blocco(m_);
        if (!spazio_.wait(blocco, fermo,
                          [&] { return prossimo_ >= lotti_ || prossimo_ < presi_ + finestra_; })) {
          return;
        }
        if (prossimo_ >= lotti_) {
          return;
        }
        j = prossimo_++;
      }
      std::vector<std::unique_ptr<pagina_fatta>> lotto;
      const std::size_t da = primo_ + j * per_lotto;
      for (std::size_t k = da; k < std::min(nomi_.size(), da + per_lotto); ++k) {
        if (fermo.stop_requested()) {
          return;
        }
        lotto.push_back(fai(k, miei));
      }
      {
        std::lock_guard blocco(m_);
        fatti_[j] = std::move(lotto);
        pronti_[j] = true;
      }
      pronto_.notify_one();
    }
  }

  std::unique_ptr<pagina_fatta> fai(std::size_t k, attrezzi& miei) const {
    try {
      return elabora(leggi_pagina(nomi_[k], lavoro_, false), stop_, indice_, miei);
    } catch (const std::bad_alloc&) {
      // Reported by the merge when this page's turn comes, as the memory stop.
      auto fatta = std::make_unique<pagina_fatta>();
      fatta->senza_memoria = true;
      return fatta;
    }
  }

  indice& indice_;
  const std::vector<std::string>& nomi_;
  const std::size_t primo_;  // the first page handed out
  const identita lavoro_;
  const dizionario& stop_;
  const opzioni& scelte_;
  const std::size_t lotti_;
  const std::size_t finestra_;
  const modo_corsa modo_;  // where a memory stop made here prints

  std::mutex m_;
  std::condition_variable pronto_;      // a batch was made
  std::condition_variable_any spazio_;  // the merge took a batch
  std::vector<std::vector<std::unique_ptr<pagina_fatta>>> fatti_;
  std::vector<bool> pronti_;
  std::size_t prossimo_ = 0;  // the next batch to hand out
  std::size_t presi_ = 0;     // batches the merge has taken

  // The merge's side: the batch whose pages it is taking.
  std::vector<std::unique_ptr<pagina_fatta>> in_mano_;

  // Last, so that the threads are stopped and joined before the rest goes.
  std::vector<std::jthread> lavoratori_;
};

// Writes the pages' texts into the scratch file in list order; when `in_disparte`, on a thread
// of its own, so that the merge does not wait for the disk. After a failed write nothing more
// is written, and `in_pari` reports the failure once every earlier text has been dealt with.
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

  // Hands in the next page's text.
  void accoda(std::string testo) {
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

  // Waits until every text handed in has been written; false when a write failed.
  bool in_pari() {
    std::unique_lock blocco(m_);
    spazio_.wait(blocco, [&] { return coda_.empty() && !scrivendo_; });
    return !fallito_;
  }

 private:
  static constexpr std::size_t massimo_in_coda = 64;

  void lavora(std::stop_token fermo) {
    std::unique_lock blocco(m_);
    while (arrivato_.wait(blocco, fermo, [&] { return !coda_.empty(); })) {
      const std::string testo = std::move(coda_.front());
      coda_.pop_front();
      scrivendo_ = true;
      const bool da_scrivere = !fallito_;
      blocco.unlock();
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

}  // namespace

indice indicizza(std::vector<std::string> pagine, console& con, unsigned fili,
                 const opzioni& scelte) {
  indice ind(std::move(pagine), scelte.parole);
  const std::vector<std::string>& nomi = ind.pagine();
  if (nomi.empty()) {
    togli_nome(percorso_lavoro);
    return ind;
  }
  file_lavoro lavoro(con);
  copista scrivi(lavoro, fili > 1);
  std::optional<dizionario> stop;
  attrezzi miei(scelte);  // for the pages made on this thread
  std::unique_ptr<officina> aiuto;

  // A stop at page k comes after the writes of the pages before it, which may fail first.
  const auto in_pari = [&] {
    if (!scrivi.in_pari()) {
      aiuto.reset();
      ferma(con, "\nCi sono stati degli errori nel chiudere il file in scrittura\n",
            attesa::nessuna);
    }
  };
  const auto manca = [&](std::size_t k) {
    aiuto.reset();
    in_pari();
    lavoro.sostituisci({});
    ferma(con, "Non trovo il file " + nomi[k] + "\n", attesa::carattere);
  };

  for (std::size_t k = 0; k < nomi.size(); ++k) {
    std::unique_ptr<pagina_fatta> fatta;
    if (aiuto) {
      fatta = aiuto->prendi(k);
    }
    // Read here, in its turn: the first page, before the stop words are; every page when
    // there is no worker; and a pipe, which waits for its writer only now.
    if (!fatta || fatta->e == pagina_letta::esito::tubo) {
      pagina_letta letta = leggi_pagina(nomi[k], lavoro.chi(), true);
      if (letta.e == pagina_letta::esito::mancante) {
        manca(k);
      }
      if (!stop) {
        auto byte = leggi_file(std::string(nome_dizionario));
        if (!byte) {
          ferma(con, "Non trovo il file dizionario.txt.\n", attesa::carattere);
        }
        if (scelte.parole.esatto()) {
          stop.emplace(*byte);
        } else {
          stop.emplace(*byte, miei.lettura.piega());
        }
        if (fili > 1 && nomi.size() > 1) {
          aiuto =
              std::make_unique<officina>(ind, 1, lavoro.chi(), *stop, scelte, fili, con.modo);
          if (!aiuto->al_lavoro()) {
            aiuto.reset();
          }
        }
      }
      fatta = elabora(std::move(letta), *stop, ind, miei);
    }
    if (fatta->senza_memoria) {
      in_pari();
      throw std::bad_alloc();
    }
    if (fatta->e == pagina_letta::esito::mancante) {
      manca(k);
    }
    ind.inserisci(static_cast<std::uint32_t>(k + 1), fatta->segni);
    scrivi.accoda(std::move(fatta->testo));
  }
  // The workers, done, hold the page names: they go before the index leaves.
  aiuto.reset();
  in_pari();
  if (!lavoro.togli()) {
    ferma(con, "\nCi sono stati degli errori nel chiudere il file in scrittura\n", attesa::nessuna);
  }
  return ind;
}

}  // namespace cerca
