// The word index: which pages hold which words, each distinct word kept once in one of 53
// buckets, and the pages of a word.
//
// Pages are added by several threads at once, each through a `scrittura` of its own, in any
// order: nothing is inserted on one thread in turn. Nothing here reads files or the console,
// or knows the words of an answer.

#ifndef CERCA_INDICE_H_
#define CERCA_INDICE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parole.h"
#include "piega.h"

namespace cerca {

inline constexpr std::int32_t numero_secchi = 53;

// Bucket number 0…52 of a word by the sum of its bytes' low seven bits, modulo 53. The index
// does not place its words by it: words of one sum are easy to make, and would all meet in
// one bucket.
std::int32_t numero_secchio(std::string_view parola) noexcept;

// The word index: the page names and, in 53 buckets, the distinct words of the pages, each
// with the pages that hold it; a word's bucket comes from its hash with the index's key. A word's
// pages are kept in pieces, one for each group of up to 32 consecutive pages that a thread added
// together: a thread links its pieces of a word among themselves, and links them to the word once,
// when it is done. So adding a group costs a piece per word and no lock, threads share nothing but
// the words, and a lookup visits only its word's pieces.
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

  // What the index is made of, told in its .cpp: a word as stored, a piece of its pages, and
  // the buckets with the pieces' blocks.
  struct parola_conservata;
  struct pezzo;
  struct dati;

  // One thread's way of adding pages: what the thread has learnt of the index's words, so
  // that it takes a bucket's lock only the first time it meets a word, and the pieces of the
  // pages it added. Several threads may each add pages through their own at once; every page
  // is added by one of them only, once.
  class scrittura {
   public:
    explicit scrittura(indice& ind);
    scrittura(const scrittura&) = delete;
    scrittura& operator=(const scrittura&) = delete;
    // Makes what it gathered part of the index: the pieces of each word are linked to it.
    ~scrittura();

    // Records that page `pagina` (from 1) holds each word of `parole`, all different and none
    // recorded for that page before, whose hashes (`impronta` with the index's key) are
    // `impronte`; the new words join the index's words. A page of another group than the pages
    // before it, the 32 pages from the first one, first closes their group. When an allocation
    // fails, throws std::bad_alloc: the index is then usable but may lack words of that page.
    void aggiungi(std::uint32_t pagina, std::span<const std::string_view> parole,
                  std::span<const std::uint64_t> impronte);

    // Ends the group of pages being gathered, so that the next page starts a new one.
    void chiudi() noexcept;

   private:
    // A word this thread has met, and its pieces, newest first: the newest is the open
    // group's when `gruppo` is the open group. A word of up to 16 bytes, nearly every one, is
    // copied here too, so that a lookup reads one line of this thread's own memory, not the
    // word the threads share.
    struct alignas(16) vista {
      explicit vista(parola_conservata& p);
      std::string_view testo() const noexcept;

      std::array<char, 16> corta{};  // the word, when no longer, else its first 16 bytes
      std::uint32_t lunghezza = 0;   // the word's length, up to 2^32 - 1
      std::uint32_t gruppo = 0;      // the group of the newest piece
      parola_conservata* parola;
      pezzo* prima = nullptr;   // the newest piece, or null
      pezzo* ultima = nullptr;  // the oldest piece, or null
    };
    struct parola_di {
      const std::vector<vista>* viste;
      std::string_view operator()(std::uint32_t n) const;
    };

    pezzo* nuovo_pezzo();

    dati& dati_;
    std::vector<vista> viste_;
    tavola_parole tavola_;
    // The group being gathered: its first page and its number.
    std::uint32_t prima_ = 0;
    std::uint32_t gruppo_ = 1;
    bool aperto_ = false;
    // Pieces are made in blocks, which the index keeps.
    pezzo* blocco_ = nullptr;
    std::size_t capienza_ = 0;
    std::size_t usati_ = 0;
    std::size_t voci_ = 0;  // entries gathered, not yet counted by the index
  };

  // The pages that hold the word whose form (folded as the index's words are) is `forma`,
  // from the first of the list to the last. Not while pages are added.
  std::vector<std::uint32_t> pagine_della_forma(std::string_view forma) const;

  // Two indexes are equal when they name the same pages and hold the same words, each on the
  // same pages: when every query gets the same answer from both.
  friend bool operator==(const indice& a, const indice& b);

 private:
  // The pages that hold the word `p`, from the first to the last.
  static std::vector<std::uint32_t> pagine_di(const parola_conservata& p);

  elenco_nomi pagine_;
  confronto come_;
  std::unique_ptr<dati> dati_;
};

}  // namespace cerca

#endif  // CERCA_INDICE_H_
