// The word index: the writers' parts, their words and chains of pages, the answers.

#include "indice.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>

#include "catene.h"
#include "parti.h"
#include "tabella.h"

namespace cerca {

/*** The index's data ***/

// The words one writer met, each with the pages it added that hold it, in as little memory as
// a page of millions of words, each met once, allows: a word met on one page takes 16 bytes
// (12 on a 32-bit target), a slot of 4 bytes in a table at most half full, and its bytes; one
// met on more takes an entry of 48 bytes with its chain of pages, found from its slot in one
// step, so that its bytes and the end of its chain are read at once.
struct indice::parte {
  // What every word's entry starts with. Its record, in the part's store, is its length as a
  // varint, then its bytes.
  struct parola {
    std::uint32_t alti;    // the high 32 bits of the word's hash
    std::uint32_t ultima;  // the last page added; 0 for an entry given up for a `molte`
    const std::uint8_t* record;
  };
  // A word of more than one page, its pages as a chain: the first as its number, each next one
  // as its distance from the page before; a page not past the one before comes as 0, then its
  // number.
  struct molte : parola {
    catena pagine;
    std::uint32_t quante;
  };

  // A slot's bit for the `molte`.
  static constexpr std::uint32_t di_molte = std::uint32_t{1} << 31;

  static bool e_di_molte(std::uint32_t s) noexcept { return (s & di_molte) != 0; }
  const parola& di_posto(std::uint32_t s) const noexcept {
    return e_di_molte(s) ? static_cast<const parola&>(piu[(s & ~di_molte) - 1]) : sole[s - 1];
  }

  // The bytes of the word whose record is `r`.
  static std::string_view testo(const std::uint8_t* r) noexcept {
    std::uint64_t n = 0;
    for (unsigned spostamento = 0;; spostamento += 7) {
      const std::uint8_t b = *r++;
      n |= static_cast<std::uint64_t>(b & 0x7F) << spostamento;
      if ((b & 0x80) == 0) {
        break;
      }
    }
    return {reinterpret_cast<const char*>(r), static_cast<std::size_t>(n)};
  }

  // How many pages the word of slot `s` has.
  std::uint32_t quante(std::uint32_t s) const noexcept {
    return e_di_molte(s) ? piu[(s & ~di_molte) - 1].quante : 1;
  }

  // A word looked up: its bytes and the high 32 bits of its hash.
  struct chiave {
    std::string_view parola;
    std::uint32_t alti;
  };

  // The table's slots: empty (0), or one plus the number of a word's entry, among those of one
  // page or, with the bit `di_molte`, among the `molte`. A word's first slot comes from the
  // high 32 bits of its hash, which its entry keeps.
  struct politica {
    using posto = std::uint32_t;
    static constexpr std::size_t minimo = 64;
    static constexpr std::size_t massimo =
        sizeof(std::size_t) > 4 ? massimo_posti_32 : std::size_t{1} << 30;

    const parte& q;

    std::size_t primo(std::uint32_t s) const noexcept { return q.di_posto(s).alti; }
    static std::size_t primo(const chiave& k) noexcept { return k.alti; }
    bool uguale(std::uint32_t s, const chiave& k) const noexcept {
      const parola& w = q.di_posto(s);
      return w.alti == k.alti && stesse_parole(testo(w.record), k.parola);
    }
  };

  // The slot of the word `p`, of hash `h`, or 0.
  std::uint32_t trova(std::string_view p, std::uint64_t h) const noexcept {
    return posti.trova(chiave{p, static_cast<std::uint32_t>(h >> 32)}, politica{*this});
  }

  // Room for one word more: its entry, and a slot in a table that stays at most half full.
  // Throws std::bad_alloc, the part unchanged.
  void riserva_una() {
    sole.riserva_una(di_molte - 1);
    posti.riserva_una(std::size_t{sole.size()} + piu.size(), politica{*this});
  }

  // The pages of the word of slot `s`, in the order they were added.
  void pagine_di(std::uint32_t s, std::vector<std::uint32_t>& pagine) const {
    if (!e_di_molte(s)) {
      pagine.push_back(sole[s - 1].ultima);
      return;
    }
    lettura_catena l(piu[(s & ~di_molte) - 1].pagine);
    std::uint32_t p = 0;
    while (!l.finita()) {
      const auto d = static_cast<std::uint32_t>(l.numero());
      p = d != 0 || l.finita() ? p + d : static_cast<std::uint32_t>(l.numero());
      pagine.push_back(p);
    }
  }

  in_blocchi<parola> sole;  // the words of one page, and those given up for a `molte`
  in_blocchi<molte> piu;    // the words of more than one
  tabella_aperta<politica> posti;
  deposito catene;  // the records and the chains
  // False once a page came that was not past every page before it.
  bool in_ordine = true;
};

struct indice::dati {
  explicit dati(const chiave_impronta& c) : chiave(c) {}

  chiave_impronta chiave;
  std::atomic<std::size_t> voci{0};
  // A writer's part goes on with the pages of the next writers: pages are merged or sorted
  // at lookup.
  elenco_parti<parte> parti;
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

indice::scrittura::scrittura(indice& ind)
    : dati_(*ind.dati_), parte_(dati_.parti.prendi(/*riprendi=*/true)) {}

indice::scrittura::~scrittura() {
  dati_.voci.fetch_add(voci_, std::memory_order_relaxed);
  dati_.parti.lascia(parte_);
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

// A record of `parola` in `d`: its length as a varint, then its bytes.
const std::uint8_t* record(deposito& d, std::string_view parola) {
  std::uint8_t* const r = d.prendi(byte_varint(parola.size()) + parola.size());
  std::copy(parola.begin(), parola.end(), scrivi_varint(r, parola.size()));
  return r;
}

}  // namespace

void indice::scrittura::aggiungi(std::uint32_t pagina,
                                 std::span<const parola_con_impronta> parole) {
  parte& q = parte_;
  for (const parola_con_impronta& p : parole) {
    const std::string_view parola = p.testo;
    const auto alti = static_cast<std::uint32_t>(p.impronta >> 32);
    const parte::chiave k{parola, alti};
    std::size_t i = q.posti.empty() ? 0 : q.posti.posto_di(k, parte::politica{q});
    if (q.posti.empty() || q.posti[i] == 0) {
      // A new word: its entry, its slot (found again if the table grew) and its record are all
      // taken before the entry counts.
      q.riserva_una();
      i = q.posti.posto_di(k, parte::politica{q});
      const std::uint8_t* const r = record(q.catene, parola);
      q.sole.aggiungi({.alti = alti, .ultima = pagina, .record = r});
      q.posti[i] = q.sole.size();
      ++voci_;
      continue;
    }
    const std::uint32_t s = q.posti[i];
    if (!parte::e_di_molte(s)) {
      parte::parola& sola = q.sole[s - 1];
      if (sola.ultima == pagina) {
        // Met on this page before, in an earlier piece of it.
        continue;
      }
      // A second page: the word gets an entry with a chain, whose first entry is the page it
      // had. Both are made before its slot names it.
      q.piu.riserva_una(parte::di_molte - 1);
      parte::molte piu{sola, {}, 1};
      unsigned lunghezza = 0;
      const std::uint64_t prima = varint(sola.ultima, lunghezza);
      q.catene.aggiungi_byte(piu.pagine, prima, lunghezza);
      q.piu.aggiungi(piu);
      q.posti[i] = parte::di_molte | q.piu.size();
      sola.ultima = 0;
    }
    parte::molte& m = q.piu[(q.posti[i] & ~parte::di_molte) - 1];
    if (m.ultima == pagina) {
      continue;
    }
    // Each entry added whole or not at all, so that a failed allocation leaves the lists whole.
    unsigned lunghezza = 0;
    if (pagina > m.ultima) {
      const std::uint64_t byte = varint(pagina - m.ultima, lunghezza);
      q.catene.aggiungi_byte(m.pagine, byte, lunghezza);
    } else {
      // A 0, then the page.
      const std::uint64_t byte = varint(pagina, lunghezza) << 8;
      q.catene.aggiungi_byte(m.pagine, byte, lunghezza + 1);
      q.in_ordine = false;
    }
    m.ultima = pagina;
    ++m.quante;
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

// The pages, ascending, of a word whose slot in each part of `parti` is `posti` (0 where a part
// lacks it).
std::vector<std::uint32_t> pagine_dei_posti(std::span<const std::unique_ptr<indice::parte>> parti,
                                            std::span<const std::uint32_t> posti) {
  std::size_t quante = 0;
  std::size_t trovate = 0;
  bool in_ordine = true;
  for (std::size_t k = 0; k < posti.size(); ++k) {
    if (posti[k] != 0) {
      quante += parti[k]->quante(posti[k]);
      ++trovate;
      in_ordine = in_ordine && parti[k]->in_ordine;
    }
  }
  std::vector<std::uint32_t> lette;
  lette.reserve(quante);
  std::vector<std::span<const std::uint32_t>> liste;
  for (std::size_t k = 0; k < posti.size(); ++k) {
    if (posti[k] != 0) {
      const std::size_t da = lette.size();
      parti[k]->pagine_di(posti[k], lette);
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
  return pagine_della_forma(forma, impronta(forma, dati_->chiave));
}

std::vector<std::uint32_t> indice::pagine_della_forma(std::string_view forma,
                                                      std::uint64_t h) const {
  std::vector<std::uint32_t> posti;
  posti.reserve(dati_->parti.tutte().size());
  for (const std::unique_ptr<parte>& p : dati_->parti.tutte()) {
    posti.push_back(p->trova(forma, h));
  }
  return pagine_dei_posti(dati_->parti.tutte(), posti);
}

bool operator==(const indice& a, const indice& b) {
  if (a.pagine_ != b.pagine_ || a.voci() != b.voci()) {
    return false;
  }
  // Each index as a map from each word to its pages.
  const auto mappa = [](const indice& i) {
    std::map<std::string_view, std::vector<std::uint32_t>> m;
    for (const std::unique_ptr<indice::parte>& p : i.dati_->parti.tutte()) {
      for (const std::uint32_t s : p->posti.posti()) {
        if (s != 0) {
          p->pagine_di(s, m[indice::parte::testo(p->di_posto(s).record)]);
        }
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
