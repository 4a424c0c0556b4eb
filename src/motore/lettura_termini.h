// The lists of a term's words read in one part of the store, a page at a time, for the ranking
// and for the excerpts: a word's own list and its stop words' list read as one, a phrase's
// words side by side, and where a phrase's words stand in a run.

#ifndef CERCA_LETTURA_TERMINI_H_
#define CERCA_LETTURA_TERMINI_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "domanda.h"
#include "posizioni.h"

namespace cerca {

// How many times the places `primi` (ascending) start a run of the phrase's places: place
// `i + k` in `altri[k - 1]`, for every later word k. Each place that does is added to `inizi`
// when it is not null.
std::uint32_t occorrenze(std::span<const std::uint32_t> primi,
                         std::span<const std::vector<std::uint32_t>> altri,
                         std::vector<std::size_t>* inizi = nullptr);

// One word of a term read in one part: the pages, ascending, where its form stands as a word
// that is not a stop word, and for a word of a phrase also those where it stands as a stop word
// (`forma_di_stop`), the two lists read as one.
class lettura_parola {
 public:
  lettura_parola(const posizioni::parte& p, std::uint64_t h, bool con_stop);

  // How many pages the lists hold, a page in both counted twice.
  std::uint32_t quante() const noexcept { return sua_.quante() + (stop_ ? stop_->quante() : 0); }

  // True when past the last page; else the current page (from 1).
  bool finita() const noexcept { return finita_; }
  std::uint32_t pagina() const noexcept { return pagina_; }

  // To the next page; not when `finita()`.
  void prossima() noexcept {
    if (qui(sua_)) {
      sua_.prossima();
    }
    if (stop_ && qui(*stop_)) {
      stop_->prossima();
    }
    scegli();
  }

  // To the first page from `p` on, if not there yet; false when the lists have none (then
  // `finita()`) or it is past `p`.
  bool fino_a(std::uint32_t p) noexcept {
    sua_.fino_a(p);
    if (stop_) {
      stop_->fino_a(p);
    }
    scegli();
    return !finita_ && pagina_ == p;
  }

  // The places of the current page, ascending, in the text into `testo` and in the title into
  // `titolo` (each replaced); at most once per page, not when `finita()`.
  void posti(std::vector<std::uint32_t>& testo, std::vector<std::uint32_t>& titolo);

 private:
  // True when `f` stands on the current page.
  bool qui(const lettura_forma& f) const noexcept { return !f.finita() && f.pagina() == pagina_; }

  // The current page: the lower of the two lists' own.
  void scegli() noexcept {
    finita_ = sua_.finita() && (!stop_ || stop_->finita());
    if (finita_) {
      return;
    }
    pagina_ = UINT32_MAX;
    pagina_ = sua_.finita() ? pagina_ : std::min(pagina_, sua_.pagina());
    pagina_ = !stop_ || stop_->finita() ? pagina_ : std::min(pagina_, stop_->pagina());
  }

  lettura_forma sua_;
  std::optional<lettura_forma> stop_;  // only with stop words of the form on some page
  bool finita_ = true;
  std::uint32_t pagina_ = 0;
  std::vector<std::uint32_t> altri_testo_;
  std::vector<std::uint32_t> altri_titolo_;
};

// The readers of a term's words in one part, and the places they read.
struct lettura_frase {
  std::vector<lettura_parola> parole;
  std::vector<std::vector<std::uint32_t>> testo;
  std::vector<std::vector<std::uint32_t>> titolo;

  // A reader for each word of `t` in `p`, a phrase's with its stop words.
  lettura_frase(const termine& t, const posizioni::parte& p);

  // The phrase's count on page `pagina`, which every reader has reached: in the text, and in the
  // title.
  std::pair<std::uint32_t, std::uint32_t> conti();
};

}  // namespace cerca

#endif  // CERCA_LETTURA_TERMINI_H_
