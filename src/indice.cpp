// The word index: the buckets of words, the pieces of their pages, the answers.

#include "indice.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <new>
#include <optional>

namespace cerca {

std::int32_t numero_secchio(std::string_view parola) noexcept {
  // Summed wide and reduced at the end: a word of any length gives the bucket of its true sum.
  std::uint64_t somma = 0;
  for (const char c : parola) {
    somma += static_cast<unsigned char>(c) & 0x7Fu;
  }
  return static_cast<std::int32_t>(somma % numero_secchi);
}

namespace {

// The bucket of a word whose hash is `h`: from the hash's low 32 bits, which the word tables
// inside a bucket do not read, scaled to 0…52. The run's key decides it, so that words cannot
// be chosen, without the key, that all meet in one bucket, behind one lock.
std::size_t secchio_di(std::uint64_t h) noexcept {
  return static_cast<std::size_t>(((h & 0xFFFFFFFFu) * numero_secchi) >> 32);
}

}  // namespace

/*** The index's data ***/

// The pages of a group that hold a word.
struct indice::pezzo {
  // The word's next piece, or null.
  pezzo* dopo;
  // The group's first page.
  std::uint32_t prima;
  // Bit k set: page `prima + k` holds the word.
  std::uint32_t pagine;
};

// A word of the index, stored once, and its pieces, newest linked first.
struct indice::parola_conservata {
  explicit parola_conservata(std::string_view parola) : testo(parola) {}

  std::string testo;
  std::atomic<pezzo*> pezzi{nullptr};
};

namespace {

// A bucket: its words, each numbered in `tavola` by its place in `parole`.
struct secchio {
  std::mutex m;
  std::deque<indice::parola_conservata> parole;  // never moved
  tavola_parole tavola;

  struct parola_di {
    const std::deque<indice::parola_conservata>* parole;
    std::string_view operator()(std::uint32_t n) const { return (*parole)[n].testo; }
  };

  // The word `parola`, of hash `h`, or null. Not while words are added.
  const indice::parola_conservata* trova(std::string_view parola, std::uint64_t h) const {
    const std::optional<std::uint32_t> n = tavola.trova(parola, h, parola_di{&parole});
    return n ? &parole[*n] : nullptr;
  }
};

}  // namespace

struct indice::dati {
  explicit dati(const chiave_impronta& c) : chiave(c) {}

  // The word `parola`, whose hash is `h`, stored when missing. Safe from several threads.
  parola_conservata& conserva(std::string_view parola, std::uint64_t h) {
    secchio& s = secchi[secchio_di(h)];
    const std::lock_guard blocco(s.m);
    const secchio::parola_di parola_di{&s.parole};
    if (const std::optional<std::uint32_t> n = s.tavola.trova(parola, h, parola_di)) {
      return s.parole[*n];
    }
    parola_conservata& nuova = s.parole.emplace_back(parola);
    try {
      s.tavola.aggiungi(nuova.testo, h, parola_di);
    } catch (...) {
      s.parole.pop_back();
      throw;
    }
    return nuova;
  }

  chiave_impronta chiave;
  std::array<secchio, numero_secchi> secchi;
  std::atomic<std::size_t> voci{0};
  std::mutex m;  // for `blocchi`
  std::vector<std::unique_ptr<pezzo[]>> blocchi;
};

indice::indice(elenco_nomi pagine, const chiave_impronta& chiave, confronto come)
    : pagine_(std::move(pagine)), come_(come), dati_(std::make_unique<dati>(chiave)) {}
indice::indice(indice&&) noexcept = default;
indice& indice::operator=(indice&&) noexcept = default;
indice::~indice() = default;

const chiave_impronta& indice::chiave() const noexcept {
  return dati_->chiave;
}

std::size_t indice::voci() const noexcept {
  return dati_->voci.load();
}

/*** Adding pages ***/

indice::scrittura::vista::vista(parola_conservata& p) : parola(&p) {
  const std::string_view t = p.testo;
  std::copy_n(t.data(), std::min(t.size(), corta.size()), corta.data());
  lunghezza = static_cast<std::uint32_t>(std::min<std::size_t>(t.size(), UINT32_MAX));
}

std::string_view indice::scrittura::vista::testo() const noexcept {
  if (lunghezza <= corta.size()) {
    return {corta.data(), lunghezza};
  }
  return parola->testo;
}

std::string_view indice::scrittura::parola_di::operator()(std::uint32_t n) const {
  return (*viste)[n].testo();
}

indice::scrittura::scrittura(indice& ind) : dati_(*ind.dati_) {}

indice::scrittura::~scrittura() {
  chiudi();
  for (const vista& v : viste_) {
    if (v.prima == nullptr) {
      continue;
    }
    std::atomic<pezzo*>& testa = v.parola->pezzi;
    v.ultima->dopo = testa.load(std::memory_order_relaxed);
    while (!testa.compare_exchange_weak(v.ultima->dopo, v.prima, std::memory_order_release,
                                        std::memory_order_relaxed)) {
    }
  }
  dati_.voci.fetch_add(voci_, std::memory_order_relaxed);
}

indice::pezzo* indice::scrittura::nuovo_pezzo() {
  // Blocks grow from a few pieces, for a thread that adds little, to 4,096.
  constexpr std::size_t massimo = 4096;
  if (blocco_ == nullptr || usati_ == capienza_) {
    const std::size_t capienza = std::min(massimo, std::max<std::size_t>(16, 2 * capienza_));
    auto nuovo = std::make_unique<pezzo[]>(capienza);
    pezzo* const inizio = nuovo.get();
    {
      const std::lock_guard blocco(dati_.m);
      dati_.blocchi.push_back(std::move(nuovo));
    }
    blocco_ = inizio;
    capienza_ = capienza;
    usati_ = 0;
  }
  return &blocco_[usati_++];
}

void indice::scrittura::aggiungi(std::uint32_t pagina, std::span<const std::string_view> parole,
                                 std::span<const std::uint64_t> impronte) {
  constexpr std::uint32_t per_gruppo = 32;
  if (aperto_ && (pagina < prima_ || pagina - prima_ >= per_gruppo)) {
    chiudi();
  }
  if (!aperto_) {
    prima_ = pagina;
    aperto_ = true;
  }
  const std::uint32_t bit = 1u << (pagina - prima_);
  for (std::size_t k = 0; k < parole.size(); ++k) {
    const std::uint64_t h = impronte[k];
    std::optional<std::uint32_t> n = tavola_.trova(parole[k], h, parola_di{&viste_});
    if (!n) {
      parola_conservata& conservata = dati_.conserva(parole[k], h);
      riserva_una(viste_);
      n = tavola_.aggiungi(conservata.testo, h, parola_di{&viste_}).first;
      viste_.emplace_back(conservata);
    }
    vista& v = viste_[*n];
    if (v.gruppo != gruppo_) {
      // The word's first page of the group: a new piece, its newest.
      pezzo* const nuovo = nuovo_pezzo();
      *nuovo = {v.prima, prima_, 0};
      v.prima = nuovo;
      if (v.ultima == nullptr) {
        v.ultima = nuovo;
      }
      v.gruppo = gruppo_;
    }
    v.prima->pagine |= bit;
    ++voci_;
  }
}

void indice::scrittura::chiudi() noexcept {
  ++gruppo_;
  aperto_ = false;
}

/*** Answers ***/

std::vector<std::uint32_t> indice::pagine_di(const parola_conservata& p) {
  std::vector<std::uint32_t> pagine;
  for (const pezzo* q = p.pezzi.load(std::memory_order_acquire); q != nullptr; q = q->dopo) {
    for (std::uint32_t bit = q->pagine; bit != 0; bit &= bit - 1) {
      pagine.push_back(q->prima + static_cast<std::uint32_t>(__builtin_ctz(bit)));
    }
  }
  // The pieces come as the threads linked them: the order is made here.
  std::sort(pagine.begin(), pagine.end());
  return pagine;
}

std::vector<std::uint32_t> indice::pagine_della_forma(std::string_view forma) const {
  const std::uint64_t h = impronta(forma, dati_->chiave);
  const parola_conservata* p = dati_->secchi[secchio_di(h)].trova(forma, h);
  return p != nullptr ? pagine_di(*p) : std::vector<std::uint32_t>{};
}

bool operator==(const indice& a, const indice& b) {
  if (a.pagine_ != b.pagine_ || a.voci() != b.voci()) {
    return false;
  }
  // Every word of one on the same pages in the other, and as many words on pages in both.
  const auto su_pagine = [](const indice& i) {
    std::size_t n = 0;
    for (const secchio& s : i.dati_->secchi) {
      for (const indice::parola_conservata& p : s.parole) {
        n += p.pezzi.load() != nullptr ? 1 : 0;
      }
    }
    return n;
  };
  if (su_pagine(a) != su_pagine(b)) {
    return false;
  }
  // Each word is looked for in the bucket that the other index's key gives it.
  for (const secchio& s : a.dati_->secchi) {
    for (const indice::parola_conservata& p : s.parole) {
      if (p.pezzi.load() == nullptr) {
        continue;
      }
      const std::uint64_t h = impronta(p.testo, b.dati_->chiave);
      const indice::parola_conservata* q = b.dati_->secchi[secchio_di(h)].trova(p.testo, h);
      if (q == nullptr || indice::pagine_di(p) != indice::pagine_di(*q)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace cerca
