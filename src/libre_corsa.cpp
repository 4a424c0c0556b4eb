// The indexing run: pages read and put through the pipeline on a pool of threads, merged into
// the index on the calling thread in list order, with the scratch file written in that order.

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stop_token>
#include <thread>

#include "libre.h"

namespace cerca {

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
  bool senza_memoria = false;  // the page did not fit in memory
  std::string testo;           // the tag-free text, for the scratch file
  parole argv;                 // views into `testo`
};

// The pipeline run on a page that was read.
std::unique_ptr<pagina_fatta> elabora(pagina_letta letta, const dizionario& stop) {
  auto fatta = std::make_unique<pagina_fatta>();
  fatta->e = letta.e;
  if (letta.e == pagina_letta::esito::letta) {
    fatta->argv = parole_pagina(letta.byte, stop, fatta->testo);
  }
  return fatta;
}

// The worker threads. Each takes the next page not yet taken, at most `finestra` pages ahead
// of the merge, so that a slow page (or a pipe waiting for its turn) holds only a bounded
// amount of finished work in memory. The threads stop and are joined when the object ends;
// none ever waits for anything but a page's file and this object.
class officina {
 public:
  officina(const std::vector<std::string>& nomi, std::size_t primo, const identita& sito,
           const dizionario& stop, unsigned fili)
      : nomi_(nomi),
        sito_(sito),
        stop_(stop),
        finestra_(32 * std::size_t{fili}),
        fatte_(nomi.size()),
        prossima_(primo),
        prese_(primo) {
    lavoratori_.reserve(fili);
    for (unsigned f = 0; f < fili; ++f) {
      lavoratori_.emplace_back([this](std::stop_token fermo) { lavora(fermo); });
    }
  }

  // Page `k` once a worker has made it; pages are taken in order.
  std::unique_ptr<pagina_fatta> prendi(std::size_t k) {
    std::unique_lock blocco(m_);
    pronta_.wait(blocco, [&] { return fatte_[k] != nullptr; });
    std::unique_ptr<pagina_fatta> fatta = std::move(fatte_[k]);
    prese_ = k + 1;
    blocco.unlock();
    spazio_.notify_one();
    return fatta;
  }

 private:
  void lavora(std::stop_token fermo) {
    while (true) {
      std::size_t k = 0;
      {
        std::unique_lock blocco(m_);
        if (!spazio_.wait(blocco, fermo, [&] {
              return prossima_ >= nomi_.size() || prossima_ < prese_ + finestra_;
            })) {
          return;
        }
        if (prossima_ >= nomi_.size()) {
          return;
        }
        k = prossima_++;
      }
      std::unique_ptr<pagina_fatta> fatta;
      try {
        fatta = elabora(leggi_pagina(nomi_[k], sito_, false), stop_);
      } catch (const std::bad_alloc&) {
        // Reported by the merge when this page's turn comes, as the memory stop.
        fatta = std::make_unique<pagina_fatta>();
        fatta->senza_memoria = true;
      }
      {
        std::lock_guard blocco(m_);
        fatte_[k] = std::move(fatta);
      }
      pronta_.notify_one();
    }
  }

  const std::vector<std::string>& nomi_;
  const identita sito_;
  const dizionario& stop_;
  const std::size_t finestra_;

  std::mutex m_;
  std::condition_variable pronta_;      // a page was made
  std::condition_variable_any spazio_;  // the merge took a page
  std::vector<std::unique_ptr<pagina_fatta>> fatte_;
  std::size_t prossima_;  // the next page to take
  std::size_t prese_;     // pages the merge has taken

  // Last, so that the threads are stopped and joined before the rest goes.
  std::vector<std::jthread> lavoratori_;
};

}  // namespace

indice indicizza(std::vector<std::string> pagine, console& con, unsigned fili) {
  indice lista(std::move(pagine));
  const std::vector<std::string>& nomi = lista.pagine();
  if (nomi.empty()) {
    togli_sito_vecchio();
    return lista;
  }
  sito scratch(con);
  std::optional<dizionario> stop;
  std::unique_ptr<officina> aiuto;

  const auto manca = [&](std::size_t k) {
    aiuto.reset();
    scratch.sostituisci({}, con);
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
      pagina_letta letta = leggi_pagina(nomi[k], scratch.chi(), true);
      if (letta.e == pagina_letta::esito::mancante) {
        manca(k);
      }
      if (!stop) {
        auto byte = leggi_file(std::string(nome_dizionario));
        if (!byte) {
          ferma(con, "Non trovo il file dizionario.txt.\n", attesa::carattere);
        }
        stop.emplace(std::move(*byte));
        if (fili > 1 && nomi.size() > 1) {
          aiuto = std::make_unique<officina>(nomi, 1, scratch.chi(), *stop, fili);
        }
      }
      fatta = elabora(std::move(letta), *stop);
    }
    if (fatta->senza_memoria) {
      throw std::bad_alloc();
    }
    if (fatta->e == pagina_letta::esito::mancante) {
      manca(k);
    }
    scratch.sostituisci(fatta->testo, con);
    for (const std::string_view parola : fatta->argv) {
      lista.inserisci(static_cast<std::uint32_t>(k + 1), parola);
    }
  }
  // The workers, done, hold the page names: they go before the index leaves.
  aiuto.reset();
  scratch.togli();
  return lista;
}

}  // namespace cerca
