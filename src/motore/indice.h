// The word index: which pages hold which words, and the pages of a word.
//
// Pages are added by several threads at once, each through a `scrittura` of its own, in any
// order: nothing is inserted on one thread in turn. Nothing here reads files or the console,
// or knows the words of an answer.

#ifndef CERCA_INDICE_H_
#define CERCA_INDICE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dividi.h"
#include "impronta.h"
#include "piega.h"

namespace cerca {

// The word index: the page names and, for each writer that added pages, the distinct words
// it met, each with the pages it added that hold it. A writer is one thread's: it keeps its own
// words in a table of its own, and each word's pages as a chain of varints, every page the
// distance from the one before, so that adding pages takes no lock and threads share nothing.
// A lookup asks each writer's table, and merges the pages they give.
class indice {
 public:
  // An index of the pages named `pagine`, page n being `pagine[n - 1]`, with no entry yet,
  // whose words are hashed with `chiave` and compare as `come` says: its words are given
  // folded so, and so are its queries.
  indice(elenco_nomi pagine, const chiave_impronta& chiave, confronto come = {});
  indice(indice&&) noexcept;
  indice& operator=(indice&&) noexcept;
  ~indice();

  const elenco_nomi& pagine() const noexcept { return pagine_; }

  // The page names, taken from an index that is given up.
  elenco_nomi lascia_pagine() && noexcept { return std::move(pagine_); }

  // How the index's words compare.
  const confronto& confronto_parole() const noexcept { return come_; }

  // The key the index's words are hashed with.
  const chiave_impronta& chiave() const noexcept;

  // How many entries the index holds: one for each word of each page, once its writer is done.
  std::size_t voci() const noexcept;

  // What the index is made of, told in its .cpp: the words and pages of one writer, and the
  // writers' parts.
  struct parte;
  struct dati;

  // One thread's way of adding pages, into a part of the index that is its own while it lasts
  // (a writer made after another is done goes on with the same part). Several threads may each
  // add pages through their own at once; every page is added by one of them only, once. Pages
  // that ascend in each part, as a run adds them, are merged at lookup; in any other order
  // they are sorted then.
  class scrittura {
   public:
    explicit scrittura(indice& ind);
    scrittura(const scrittura&) = delete;
    scrittura& operator=(const scrittura&) = delete;
    // Counts what it added among the index's entries.
    ~scrittura();

    // Records that page `pagina` (from 1) holds each word of `parole`, given with its hash
    // (`impronta` with the index's key). A page's words may come in several calls, one
    // after another with no other page between, and may repeat: a word already recorded for
    // the page is passed over. When an allocation fails, throws std::bad_alloc: the index is
    // then usable but may lack words of that page.
    void aggiungi(std::uint32_t pagina, std::span<const parola_con_impronta> parole);

   private:
    dati& dati_;
    parte& parte_;
    std::size_t voci_ = 0;  // entries added, not yet counted by the index
  };

  // The pages that hold the word whose form (folded as the index's words are) is `forma`,
  // from the first of the list to the last. Not while pages are added.
  std::vector<std::uint32_t> pagine_della_forma(std::string_view forma) const;

  // The same, for the form given with its hash `h`, as the writers take it (`impronta` with the
  // index's key).
  std::vector<std::uint32_t> pagine_della_forma(std::string_view forma, std::uint64_t h) const;

  // Two indexes are equal when they name the same pages and hold the same words, each on the
  // same pages: when every query gets the same answer from both.
  friend bool operator==(const indice& a, const indice& b);

 private:
  elenco_nomi pagine_;
  confronto come_;
  std::unique_ptr<dati> dati_;
};

}  // namespace cerca

#endif  // CERCA_INDICE_H_
