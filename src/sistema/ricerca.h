// The search layer: what a run's answers stand on once its pages are indexed, and the two kinds
// of answer, a word's pages and a ranked answer. The console and the server both ask it; it
// prints nothing, and reads no file but a page again, for its excerpt.

#ifndef CERCA_RICERCA_H_
#define CERCA_RICERCA_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "indice.h"
#include "pagina.h"
#include "parole_vuote.h"
#include "risposta_classificata.h"

namespace cerca {

// A pipeline for queries, with the options the words of `ind` were folded with.
filiera filiera_di(const indice& ind);

// The pages, ascending, that hold the one-word query `q`, typed in UTF-8 or Windows-1252 and
// folded by `l` (compared with `stop`, whose key is the index's) as the pages' words are.
std::vector<std::uint32_t> pagine_della_parola(std::string_view q, const indice& ind, filiera& l,
                                               const parole_vuote& stop);

// The finished index of a run, what its ranked answers keep, and its stop words, read only:
// several threads may ask it at once, each with a pipeline of its own (`filiera_di`).
class ricerca {
 public:
  // Takes the index and what the run kept beside it (not null, `dati->stop` set, as every run
  // that indexed sets it; held where it was made, since the pages' pipelines point to its stop
  // words); `tutto_testo` is -t, the text a page is read again into.
  ricerca(indice ind, std::unique_ptr<const per_classifica> dati, bool tutto_testo);

  const indice& ind() const noexcept { return ind_; }
  const per_classifica& dati() const noexcept { return *dati_; }
  const parole_vuote& stop() const noexcept { return *dati_->stop; }

  // The pages of the one-word query `q`, as `pagine_della_parola` gives them.
  std::vector<std::uint32_t> pagine(std::string_view q, filiera& l) const;

  // The ranked answer to `q`, folded by `l`: the `quanti` pages after the first `da` (all when
  // 0), each excerpt cut, with its anchor, from its page read again from its file into the text
  // the ranked answers index (`testo_e_ancore`, with -t without navigation; none for a page
  // that can no longer be read, or that has changed, or a pipe), and its other spelling, if
  // any. Needs a run made with ranked answers. The first query with a prefix or a word on no
  // page makes the pages' vocabulary (`vocabolario_di`, with `l`), which every later one
  // reads; several threads may ask at once, and wait for the one that makes it.
  risposta_classificata classificata(std::string_view q, filiera& l, std::size_t quanti,
                                     std::size_t da = 0) const;

  // The pages' vocabulary, made with `l` when first asked for.
  const vocabolario& vocabolario_delle_pagine(filiera& l) const;

 private:
  indice ind_;
  std::unique_ptr<const per_classifica> dati_;
  bool tutto_testo_;
  // The vocabulary, once made.
  struct pigro {
    std::once_flag fatto;
    std::optional<vocabolario> v;
  };
  std::unique_ptr<pigro> vocabolario_;
};

}  // namespace cerca

#endif  // CERCA_RICERCA_H_
