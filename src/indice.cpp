// The word index: the writers' parts, their words and chains of pages, the answers.

#include "indice.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "catene.h"
#include "porta.h"
#include "tavola.h"

namespace cerca {

/*** The index's data ***/

// The words one writer met, each with the pages it added that hold it, in as little memory as
// a page of millions of words, each met once, allows: 16 bytes an entry (12 on a 32-bit
// target), a slot of 4 bytes in a table at most half full, and the word's bytes.
struct indice::parte {
  // A word's entry. A word met on one page keeps that page here and only its bytes in the
  // part's store (its record: the length as a varint, then the bytes); one met on more pages
  // has a record that starts with a `molte`, its chain of pages and their count, before them.
  struct voce {
    std::uint32_t alti;    // the high 32 bits of the word's hash
    std::uint32_t ultima;  // the last page added
    std::uintptr_t dati;   // the address of the word's record, bit 0 set when it is a `molte`
  };
  // The pages of a word met on more than one: the first as its number, each next one as its
  // distance from the page before; a page not past the one before comes as 0, then its number.
  struct molte {
    catena pagine;
    std::uint32_t quante;
  };

  static constexpr std::size_t per_blocco = 1024;

  voce& operator[](std::uint32_t n) noexcept { return blocchi[n / per_blocco][n % per_blocco]; }
  const voce& operator[](std::uint32_t n) const noexcept {
    return blocchi[n / per_blocco][n % per_blocco];
  }

  // The bytes of the word of `v`.
  static std::string_view testo(const voce& v) noexcept {
    const auto* p = reinterpret_cast<const std::uint8_t*>(v.dati & ~std::uintptr_t{1});
    if ((v.dati & 1) != 0) {
      // Its chain, which a word found is nearly always wanted for, may lie in the line before.
      anticipa_lettura(p);
      p += sizeof(molte);
    }
    std::uint64_t n = 0;
    for (unsigned spostamento = 0;; spostamento += 7) {
      const std::uint8_t b = *p++;
      n |= static_cast<std::uint64_t>(b & 0x7F) << spostamento;
      if ((b & 0x80) == 0) {
        break;
      }
    }
    return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)};
  }

  // The record of `v`'s pages, when it has more than one.
  static molte* molte_di(const voce& v) noexcept {
    return (v.dati & 1) != 0 ? reinterpret_cast<molte*>(v.dati & ~std::uintptr_t{1}) : nullptr;
  }

  // How many pages `v` has.
  static std::uint32_t quante(const voce& v) noexcept {
    const molte* m = molte_di(v);
    return m != nullptr ? m->quante : 1;
  }

  // The slot of the word `parola`, whose hash has the high bits `alti`, or the empty slot
  // where it would go. The table must have slots.
  std::size_t posto(std::string_view parola, std::uint32_t alti) const noexcept {
    return sonda(posti, alti, [&](std::uint32_t s) {
      if (s == 0) {
        return true;
      }
      const voce& v = (*this)[s - 1];
      return v.alti == alti && stesse_parole(testo(v), parola);
    });
  }

  // The word `parola`, of hash `h`, or null.
  const voce* trova(std::string_view parola, std::uint64_t h) const noexcept {
    if (posti.empty()) {
      return nullptr;
    }
    const std::uint32_t s = posti[posto(parola, static_cast<std::uint32_t>(h >> 32))];
    return s != 0 ? &(*this)[s - 1] : nullptr;
  }

  // Room for one word more: its entry, and a slot in a table that stays at most half full.
  // Throws std::bad_alloc, the part unchanged.
  void riserva_una() {
    if (voci % per_blocco == 0 && voci / per_blocco == blocchi.size()) {
      cerca::riserva_una(blocchi);
      blocchi.push_back(std::make_unique_for_overwrite<voce[]>(per_blocco));
    }
    if (2 * (voci + 1) > posti.size()) {
      // A slot holds a number plus one in 32 bits, and its first place comes from 32 bits.
      if (voci >= UINT32_MAX - 1 || posti.size() >= massimo_posti) {
        throw std::bad_alloc();
      }
      std::vector<std::uint32_t> nuovi(std::max<std::size_t>(64, 2 * posti.size()), 0);
      for (std::uint32_t n = 0; n < voci; ++n) {
        nuovi[primo_vuoto(nuovi, (*this)[n].alti)] = n + 1;
      }
      posti.swap(nuovi);
    }
  }

  // The pages of `v`, in the order they were added.
  static void pagine_di(const voce& v, std::vector<std::uint32_t>& pagine) {
    const molte* m = molte_di(v);
    if (m == nullptr) {
      pagine.push_back(v.ultima);
      return;
    }
    lettura_catena l(m->pagine);
    std::uint32_t p = 0;
    while (!l.finita()) {
      const auto d = static_cast<std::uint32_t>(l.numero());
      p = d != 0 || l.finita() ? p + d : static_cast<std::uint32_t>(l.numero());
      pagine.push_back(p);
    }
  }

  static constexpr std::size_t massimo_posti = sizeof(std::size_t) > 4
                                                   ? static_cast<std::size_t>(std::uint64_t{1}
                                                                              << 32)
                                                   : std::size_t{1} << 30;

  std::vector<std::unique_ptr<voce[]>> blocchi;  // the entries, `per_blocco` a block
  std::uint32_t voci = 0;                        // how many
  // Each slot is empty (0), or holds an entry's number plus one; a word's first slot is the
  // high 32 bits of its hash, so that the table grows without hashing its words again.
  std::vector<std::uint32_t> posti;
  deposito catene;  // the records and the chains
  // False once a page came that was not past every page before it.
  bool in_ordine = true;
};

struct indice::dati {
  explicit dati(const chiave_impronta& c) : chiave(c) {}

  chiave_impronta chiave;
  std::atomic<std::size_t> voci{0};
  std::mutex m;  // for `parti` and `libere`
  std::vector<std::unique_ptr<parte>> parti;
  // The parts whose writers are done, for the next writers to go on with, so that writers
  // made one after another (one a page, say) fill one part rather than many.
  std::vector<parte*> libere;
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

namespace {

// A part of `d` for a writer: one that no writer holds, or a new one.
indice::parte& parte_per_scrivere(indice::dati& d) {
  {
    const std::lock_guard blocco(d.m);
    if (!d.libere.empty()) {
      indice::parte& p = *d.libere.back();
      d.libere.pop_back();
      return p;
    }
  }
  auto p = std::make_unique<indice::parte>();
  const std::lock_guard blocco(d.m);
  d.libere.reserve(d.parti.size() + 1);
  d.parti.push_back(std::move(p));
  return *d.parti.back();
}

}  // namespace

indice::scrittura::scrittura(indice& ind) : dati_(*ind.dati_), parte_(parte_per_scrivere(dati_)) {}

indice::scrittura::~scrittura() {
  dati_.voci.fetch_add(voci_, std::memory_order_relaxed);
  const std::lock_guard blocco(dati_.m);
  // Room was made when the part was: this cannot fail.
  dati_.libere.push_back(&parte_);
}

namespace {

// The varint of `n` written at `p`; returns the byte after it.
std::uint8_t* scrivi_varint(std::uint8_t* p, std::uint64_t n) noexcept {
  for (; n >= 0x80; n >>= 7) {
    *p++ = static_cast<std::uint8_t>(n | 0x80);
  }
  *p++ = static_cast<std::uint8_t>(n);
  return p;
}

// How many bytes the varint of `n` takes.
std::size_t byte_varint(std::uint64_t n) noexcept {
  std::size_t k = 1;
  for (; n >= 0x80; n >>= 7) {
    ++k;
  }
  return k;
}

// A record of `parola` in `d`, after `prima` bytes left for its head, aligned to `allineamento`:
// the address of the record.
std::uint8_t* record(deposito& d, std::string_view parola, std::size_t prima,
                     std::size_t allineamento) {
  std::uint8_t* const r =
      d.prendi(prima + byte_varint(parola.size()) + parola.size(), allineamento);
  std::uint8_t* const p = scrivi_varint(r + prima, parola.size());
  std::copy(parola.begin(), parola.end(), p);
  return r;
}

}  // namespace

void indice::scrittura::aggiungi(std::uint32_t pagina, std::span<const std::string_view> parole,
                                 std::span<const std::uint64_t> impronte) {
  parte& q = parte_;
  for (std::size_t k = 0; k < parole.size(); ++k) {
    const std::string_view parola = parole[k];
    const auto alti = static_cast<std::uint32_t>(impronte[k] >> 32);
    std::size_t i = q.posti.empty() ? 0 : q.posto(parola, alti);
    if (q.posti.empty() || q.posti[i] == 0) {
      // A new word: its entry, its slot (found again if the table grew) and its record are all
      // taken before the entry counts. A record is at an even address, so that bit 0 is free.
      q.riserva_una();
      i = q.posto(parola, alti);
      const auto dati = reinterpret_cast<std::uintptr_t>(record(q.catene, parola, 0, 2));
      q[q.voci] = {.alti = alti, .ultima = pagina, .dati = dati};
      q.posti[i] = ++q.voci;
      ++voci_;
      continue;
    }
    parte::voce& v = q[q.posti[i] - 1];
    if (v.ultima == pagina) {
      // Met on this page before, in an earlier piece of it.
      continue;
    }
    parte::molte* m = parte::molte_di(v);
    if (m == nullptr) {
      // A second page: the word's record becomes one with a chain, whose first entry is the
      // page it had. Both are made before the entry changes.
      std::uint8_t* const r =
          record(q.catene, parte::testo(v), sizeof(parte::molte), alignof(parte::molte));
      parte::molte nuova{.pagine = {}, .quante = 1};
      unsigned lunghezza = 0;
      const std::uint64_t prima = varint(v.ultima, lunghezza);
      q.catene.aggiungi_byte(nuova.pagine, prima, lunghezza);
      m = std::construct_at(reinterpret_cast<parte::molte*>(r), nuova);
      v.dati = reinterpret_cast<std::uintptr_t>(r) | 1;
    }
    // Each entry added whole or not at all, so that a failed allocation leaves the lists whole.
    unsigned lunghezza = 0;
    if (pagina > v.ultima) {
      const std::uint64_t byte = varint(pagina - v.ultima, lunghezza);
      q.catene.aggiungi_byte(m->pagine, byte, lunghezza);
    } else {
      // A 0, then the page.
      const std::uint64_t byte = varint(pagina, lunghezza) << 8;
      q.catene.aggiungi_byte(m->pagine, byte, lunghezza + 1);
      q.in_ordine = false;
    }
    v.ultima = pagina;
    ++m->quante;
    ++voci_;
  }
}

/*** Answers ***/

namespace {

// The pages of several ascending lists, in one ascending list: the list with the smallest
// first page gives every page it has below the smallest first page of the others, in one go,
// so that lists made of runs (a thread's batches of consecutive pages) merge a run at a time.
std::vector<std::uint32_t> unisci(std::vector<std::span<const std::uint32_t>> liste,
                                  std::size_t quante) {
  std::vector<std::uint32_t> tutte;
  tutte.reserve(quante);
  std::erase_if(liste, [](std::span<const std::uint32_t> l) { return l.empty(); });
  while (!liste.empty()) {
    std::size_t prima = 0;
    std::uint32_t soglia = std::numeric_limits<std::uint32_t>::max();
    for (std::size_t k = 1; k < liste.size(); ++k) {
      if (liste[k].front() < liste[prima].front()) {
        soglia = std::min(soglia, liste[prima].front());
        prima = k;
      } else {
        soglia = std::min(soglia, liste[k].front());
      }
    }
    std::span<const std::uint32_t>& l = liste[prima];
    const auto fino = liste.size() == 1 ? l.end() : std::lower_bound(l.begin(), l.end(), soglia);
    tutte.insert(tutte.end(), l.begin(), fino);
    l = l.subspan(static_cast<std::size_t>(fino - l.begin()));
    if (l.empty()) {
      liste.erase(liste.begin() + static_cast<std::ptrdiff_t>(prima));
    }
  }
  return tutte;
}

// The pages, ascending, of the words `voci` of the parts `parti` (null where a part lacks it).
std::vector<std::uint32_t> pagine_delle_voci(std::span<const std::unique_ptr<indice::parte>> parti,
                                             std::span<const indice::parte::voce* const> voci) {
  std::size_t quante = 0;
  std::size_t trovate = 0;
  bool in_ordine = true;
  for (std::size_t k = 0; k < voci.size(); ++k) {
    if (voci[k] != nullptr) {
      quante += indice::parte::quante(*voci[k]);
      ++trovate;
      in_ordine = in_ordine && parti[k]->in_ordine;
    }
  }
  std::vector<std::uint32_t> lette;
  lette.reserve(quante);
  std::vector<std::span<const std::uint32_t>> liste;
  for (const indice::parte::voce* v : voci) {
    if (v != nullptr) {
      const std::size_t da = lette.size();
      indice::parte::pagine_di(*v, lette);
      liste.emplace_back(lette.data() + da, lette.size() - da);
    }
  }
  if (trovate <= 1 && in_ordine) {
    return lette;
  }
  if (!in_ordine) {
    std::sort(lette.begin(), lette.end());
    return lette;
  }
  return unisci(std::move(liste), quante);
}

}  // namespace

std::vector<std::uint32_t> indice::pagine_della_forma(std::string_view forma) const {
  const std::uint64_t h = impronta(forma, dati_->chiave);
  std::vector<const parte::voce*> voci;
  voci.reserve(dati_->parti.size());
  for (const std::unique_ptr<parte>& p : dati_->parti) {
    voci.push_back(p->trova(forma, h));
  }
  return pagine_delle_voci(dati_->parti, voci);
}

bool operator==(const indice& a, const indice& b) {
  if (a.pagine_ != b.pagine_ || a.voci() != b.voci()) {
    return false;
  }
  // Each index as a map from each word to its pages.
  const auto mappa = [](const indice& i) {
    std::map<std::string_view, std::vector<std::uint32_t>> m;
    for (const std::unique_ptr<indice::parte>& p : i.dati_->parti) {
      for (std::uint32_t n = 0; n < p->voci; ++n) {
        const indice::parte::voce& v = (*p)[n];
        indice::parte::pagine_di(v, m[indice::parte::testo(v)]);
      }
    }
    for (auto& [parola, pagine] : m) {
      std::sort(pagine.begin(), pagine.end());
    }
    return m;
  };
  return mappa(a) == mappa(b);
}

}  // namespace cerca
