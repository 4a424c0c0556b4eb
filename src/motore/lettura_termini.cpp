// The lists of a term's words read in one part of the store.

#include "lettura_termini.h"

#include <cstddef>

#include "pagina_classificata.h"

namespace cerca {

namespace {

// `v` and `altri`, each ascending and apart, into `v`, ascending.
void unisci(std::vector<std::uint32_t>& v, const std::vector<std::uint32_t>& altri) {
  // The join is kept as an offset taken before the insert, which may reallocate `v` and would
  // invalidate an iterator.
  const auto meta = static_cast<std::ptrdiff_t>(v.size());
  v.insert(v.end(), altri.begin(), altri.end());
  std::inplace_merge(v.begin(), v.begin() + meta, v.end());
}

}  // namespace

std::uint32_t occorrenze(std::span<const std::uint32_t> primi,
                         std::span<const std::vector<std::uint32_t>> altri,
                         std::vector<std::size_t>* inizi) {
  std::uint32_t n = 0;
  // One cursor for each later word, never moved back: `primi` ascends, so the place sought in a
  // given list only grows, and each list is walked at most once.
  std::vector<std::size_t> cursori(altri.size(), 0);
  for (const std::uint32_t i : primi) {
    bool tiene = true;
    for (std::size_t k = 0; k < altri.size() && tiene; ++k) {
      const std::vector<std::uint32_t>& a = altri[k];
      std::size_t& c = cursori[k];
      // With `primi` {3, 7} and one later list {4, 9}, 3 seeks 4 and counts; 7 seeks 8, the cursor
      // stops at 9, and the total is 1.
      const std::uint32_t cercato = i + static_cast<std::uint32_t>(k + 1);
      while (c < a.size() && a[c] < cercato) {
        ++c;
      }
      tiene = c < a.size() && a[c] == cercato;
    }
    if (tiene) {
      ++n;
      if (inizi != nullptr) {
        inizi->push_back(i);
      }
    }
  }
  return n;
}

lettura_parola::lettura_parola(const posizioni::parte& p, std::uint64_t h, bool con_stop)
    : sua_(p, h) {
  if (con_stop) {
    stop_.emplace(p, forma_di_stop(h));
    // An empty stop list is dropped at once, so the later steps read one list only.
    if (stop_->finita()) {
      stop_.reset();
    }
  }
  scegli();
}

void lettura_parola::posti(std::vector<std::uint32_t>& testo, std::vector<std::uint32_t>& titolo) {
  const bool di_stop = stop_ && qui(*stop_);
  // The current page is the lower of the two lists' own, so when `sua_` is not on it, `stop_`
  // exists and is.
  if (!qui(sua_)) {
    stop_->posti(testo, titolo);
    return;
  }
  sua_.posti(testo, titolo);
  if (di_stop) {
    // Read apart, since reading replaces the lists given, then merged.
    stop_->posti(altri_testo_, altri_titolo_);
    unisci(testo, altri_testo_);
    unisci(titolo, altri_titolo_);
  }
}

lettura_frase::lettura_frase(const termine& t, const posizioni::parte& p) {
  for (const std::uint64_t h : t.impronte) {
    parole.emplace_back(p, h, t.frase);
  }
  testo.resize(parole.size());
  titolo.resize(parole.size());
}

std::pair<std::uint32_t, std::uint32_t> lettura_frase::conti() {
  for (std::size_t k = 0; k < parole.size(); ++k) {
    parole[k].posti(testo[k], titolo[k]);
  }
  // Needs at least one word in the term; with exactly one, `altri` is empty and every place
  // counts.
  const std::uint32_t nel_testo = occorrenze(testo[0], std::span(testo).subspan(1));
  // One word missing from the title rules out a run there, so the count is skipped.
  const bool nel_titolo =
      std::all_of(titolo.begin(), titolo.end(), [](const auto& v) { return !v.empty(); });
  return {nel_testo, nel_titolo ? occorrenze(titolo[0], std::span(titolo).subspan(1)) : 0};
}

}  // namespace cerca
