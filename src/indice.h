// The word index: which pages hold which words, in 53 buckets of entries chained newest first,
// and the answer to a query.
//
// Words are numbered as they arrive, possibly from several threads at once; entries are then
// inserted in page order on one thread. Nothing here reads files or the console: an answer is
// written to the stream it is given.

#ifndef CERCA_INDICE_H_
#define CERCA_INDICE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parole.h"
#include "piega.h"

namespace cerca {

inline constexpr std::int32_t numero_secchi = 53;

// Bucket number 0…52 of a word: the sum of its bytes' low seven bits, modulo 53.
std::int32_t numero_secchio(std::string_view parola) noexcept;

// The distinct words of an index, each stored once and known by a number. Words may be added
// from several threads at once: they are spread by hash over parts, each with a lock of its
// own, so that threads seldom wait for each other.
class vocabolario {
 public:
  // An empty vocabulary whose words are hashed with `chiave`.
  explicit vocabolario(const chiave_impronta& chiave);

  // The number of `parola`, whose hash (with the vocabulary's key) is `h`, the word added when
  // missing, and a view of the word's bytes as stored, valid as long as the object. Safe to
  // call from several threads at once. When an allocation fails, throws std::bad_alloc and
  // leaves the vocabulary usable.
  std::pair<std::uint32_t, std::string_view> numero(std::string_view parola, std::uint64_t h);

  // The key its words are hashed with.
  const chiave_impronta& chiave() const noexcept { return chiave_; }

  // The number of `parola`, or nullopt when it was never added. Not while words are added.
  std::optional<std::uint32_t> trova(std::string_view parola) const;

  // The word numbered `n`. Not while words are added.
  std::string_view operator[](std::uint32_t n) const {
    return parti_[n & (numero_parti - 1)]->parole[n >> bit_parti];
  }

 private:
  static constexpr unsigned bit_parti = 6;
  static constexpr std::uint32_t numero_parti = 1u << bit_parti;

  struct parte {
    std::mutex m;
    std::deque<std::string> testi;  // the bytes of each word; never moved
    insieme_parole parole;          // views into `testi`
  };
  chiave_impronta chiave_;
  std::vector<std::unique_ptr<parte>> parti_;
};

// The word index: the page names, 53 buckets of entries chained newest first, and the text of
// every distinct word once. Entries are kept in blocks, so that no chain is ever walked to free
// them and the table never copies itself to grow.
class indice {
 public:
  // An index of the pages named `pagine`, page n being `pagine[n - 1]`, with no entry yet,
  // whose words are hashed with `chiave` and compare as `come` says: its words are given
  // folded so, and so are its queries.
  indice(std::vector<std::string> pagine, const chiave_impronta& chiave, confronto come = {});

  const std::vector<std::string>& pagine() const noexcept { return pagine_; }

  // The page names, taken from an index that is given up.
  std::vector<std::string> lascia_pagine() && noexcept { return std::move(pagine_); }

  // The key the index's words are hashed with.
  const chiave_impronta& chiave() const noexcept { return parole_.chiave(); }

  // How many entries the index holds: one for each word of each page.
  std::size_t voci() const noexcept { return voci_; }

  // A word of a page as an entry needs it: the word's number and its bucket.
  struct segno {
    std::uint32_t parola;
    std::uint32_t secchio;
  };

  // What one thread has learnt of the index's words, so that it asks the shared vocabulary,
  // and waits for its locks, only the first time it meets a word.
  class numeri_visti {
   public:
    // The segno of `parola`, whose hash is `h`, when this thread has met it.
    std::optional<segno> trova(std::string_view parola, std::uint64_t h) const {
      const auto n = tavola_.trova(parola, h, parola_di{&visti_});
      return n ? std::optional<segno>(visti_[*n].s) : std::nullopt;
    }
    // Remembers that `conservata`, the word as the index stores it, of hash `h`, is `s`.
    void aggiungi(std::string_view conservata, std::uint64_t h, segno s) {
      riserva_una(visti_);
      if (tavola_.aggiungi(conservata, h, parola_di{&visti_}).second) {
        visti_.push_back({conservata, s});
      }
    }

   private:
    struct visto {
      std::string_view parola;
      segno s;
    };
    struct parola_di {
      const std::vector<visto>* visti;
      std::string_view operator()(std::uint32_t n) const { return (*visti)[n].parola; }
    };
    std::vector<visto> visti_;
    tavola_parole tavola_;
  };

  // The words `parole`, whose hashes (`impronta` with the index's key) are `impronte`, as
  // entries need them, the
  // new ones added to the index's words. Safe to call from several threads at once, each with
  // its own `visti`, and while `inserisci` runs, which does not touch the words: so pages'
  // words are numbered on the threads that made them.
  std::vector<segno> numera(std::span<const std::string_view> parole,
                            std::span<const std::uint64_t> impronte, numeri_visti& visti);

  // Records that page `pagina` (from 1) holds each word of `segni`, in order, each in front of
  // its bucket. When an allocation fails, throws std::bad_alloc and records none of them.
  void inserisci(std::uint32_t pagina, std::span<const segno> segni);

  // Writes the answer to the query `q`, typed in UTF-8 or Windows-1252 (read as `testo_interno`
  // reads a page) and folded as the index's words are, to `out`: "Nella pagina %s compare la
  // parola \"%s\"\n" for each page that holds the word, newest entry first, with the page's
  // name and `q` as typed; or, when none does, "La parola \"%s\" non compare in nessuna
  // pagina\n" with `q`. One write. Returns whether a page was named.
  bool rispondi(std::string_view q, std::ostream& out) const;

  // Two indexes are equal when they name the same pages and every bucket holds the same
  // entries (page and word) in the same order.
  friend bool operator==(const indice& a, const indice& b);

 private:
  // No entry: the end of a chain, the head of an empty bucket.
  static constexpr std::uint32_t nessuna = UINT32_MAX;

  // One index entry: a page holds a word. Entries are numbered in insertion order.
  struct voce {
    // The page's number, from 1, in the order of the page list.
    std::uint32_t pagina;
    // The word's number in the index's vocabulary.
    std::uint32_t parola;
    // The next (older) entry of the same bucket, or `nessuna`.
    std::uint32_t dopo;
    // The next (older) entry of the same word, further down the same bucket, or `nessuna`: a
    // lookup follows these, and walks past no other word's entries.
    std::uint32_t stessa;
  };

  // A new entry for page `pagina` and word number `parola` in front of the chain whose head is
  // `testa`; returns it, the bucket's new head, which the caller stores. The room for it is
  // made beforehand.
  std::uint32_t aggiungi_voce(std::uint32_t testa, std::uint32_t pagina,
                              std::uint32_t parola) noexcept;

  const voce& voce_numero(std::uint32_t e) const { return blocchi_[e >> bit_blocco][e & maschera]; }

  static constexpr unsigned bit_blocco = 16;
  static constexpr std::uint32_t maschera = (1u << bit_blocco) - 1;

  std::vector<std::string> pagine_;
  confronto come_;
  std::array<std::uint32_t, numero_secchi> secchi_;  // the head of each bucket
  std::vector<std::unique_ptr<voce[]>> blocchi_;
  std::size_t voci_ = 0;
  vocabolario parole_;
  std::vector<std::uint32_t> ultime_;  // each word number's newest entry
};

}  // namespace cerca

#endif  // CERCA_INDICE_H_
