// The word index: the writers' parts, their words and chains of pages, the answers.

#include "indice.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

#include "catene.h"
#include "tavola.h"

namespace cerca {

/*** The index's data ***/

// The words one writer met, each with the pages it added that hold it.
struct indice::parte {
  // A word and its pages: the first as its number, each next one as its distance from the page
  // before; a page not past the one before comes as 0, then its number.
  struct voce {
    const char* testo;
    std::size_t lunghezza;
    catena pagine;
    std::uint32_t ultima = 0;  // the last page added
    std::uint32_t quante = 0;  // how many pages
  };
  struct parola_di {
    const std::vector<voce>* voci;
    std::string_view operator()(std::uint32_t n) const {
      const voce& v = (*voci)[n];
      return {v.testo, v.lunghezza};
    }
  };

  // The word `parola`, of hash `h`, or null.
  const voce* trova(std::string_view parola, std::uint64_t h) const {
    const std::optional<std::uint32_t> n = tavola.trova(parola, h, parola_di{&voci});
    return n ? &voci[*n] : nullptr;
  }

  // The pages of `v`, in the order they were added.
  static void pagine_di(const voce& v, std::vector<std::uint32_t>& pagine) {
    lettura_catena l(v.pagine);
    std::uint32_t p = 0;
    while (!l.finita()) {
      const auto d = static_cast<std::uint32_t>(l.numero());
      p = d != 0 || l.finita() ? p + d : static_cast<std::uint32_t>(l.numero());
      pagine.push_back(p);
    }
  }

  std::vector<voce> voci;
  tavola_parole tavola;
  deposito catene;  // the chains, and the bytes of the words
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

void indice::scrittura::aggiungi(std::uint32_t pagina, std::span<const std::string_view> parole,
                                 std::span<const std::uint64_t> impronte) {
  parte& q = parte_;
  const parte::parola_di parola_di{&q.voci};
  for (std::size_t k = 0; k < parole.size(); ++k) {
    const std::uint64_t h = impronte[k];
    std::optional<std::uint32_t> n = q.tavola.trova(parole[k], h, parola_di);
    if (!n) {
      riserva_una(q.voci);
      q.tavola.riserva(q.voci.size() + 1);
      char* const copia = reinterpret_cast<char*>(q.catene.prendi(parole[k].size()));
      std::copy(parole[k].begin(), parole[k].end(), copia);
      const std::string_view testo(copia, parole[k].size());
      q.voci.push_back({.testo = testo.data(), .lunghezza = testo.size(), .pagine = {}});
      try {
        n = q.tavola.aggiungi(testo, h, parola_di).first;
      } catch (...) {
        q.voci.pop_back();
        throw;
      }
    }
    parte::voce& v = q.voci[*n];
    // Each entry added whole or not at all, so that a failed allocation leaves the lists whole.
    unsigned lunghezza = 0;
    if (pagina > v.ultima) {
      const std::uint64_t byte = varint(pagina - v.ultima, lunghezza);
      q.catene.aggiungi_byte(v.pagine, byte, lunghezza);
    } else {
      // A 0, then the page.
      const std::uint64_t byte = varint(pagina, lunghezza) << 8;
      q.catene.aggiungi_byte(v.pagine, byte, lunghezza + 1);
      q.in_ordine = false;
    }
    v.ultima = pagina;
    ++v.quante;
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
      quante += voci[k]->quante;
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
      for (const indice::parte::voce& v : p->voci) {
        indice::parte::pagine_di(v, m[std::string_view(v.testo, v.lunghezza)]);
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
