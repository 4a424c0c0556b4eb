// Words: the tokenizer, word hashing, the one word table, and the two filters of a page's words.
//
// A word is a view into the text it was split from. Pure functions and plain containers: no
// file, thread or console is known here.

#ifndef CERCA_PAROLE_H_
#define CERCA_PAROLE_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "blocchi.h"
#include "piega.h"
#include "porta.h"

namespace cerca {

// A page's words, in order: views into the text they were split from.
using lista_parole = std::vector<std::string_view>;

// Names in order, all in one block of memory: the page names of the page list, without a string
// of its own for each. A name is any run of bytes, NUL included.
class elenco_nomi {
 public:
  using value_type = std::string_view;
  using const_iterator = std::vector<std::string_view>::const_iterator;
  using iterator = const_iterator;

  // No name.
  elenco_nomi() = default;
  // The names `nomi`, copied: a list made in code (tests, benchmarks).
  elenco_nomi(std::initializer_list<std::string_view> nomi);
  elenco_nomi(const std::vector<std::string>& nomi);
  // A copy has a block of its own; a list moved keeps its block, and its views stay valid.
  elenco_nomi(const elenco_nomi& altro);
  elenco_nomi& operator=(const elenco_nomi& altro);
  elenco_nomi(elenco_nomi&&) noexcept = default;
  elenco_nomi& operator=(elenco_nomi&&) noexcept = default;

  // How many names the list holds.
  std::size_t size() const noexcept { return nomi_.size(); }
  bool empty() const noexcept { return nomi_.empty(); }
  // Name `k`, from 0: a view valid while the list lives.
  std::string_view operator[](std::size_t k) const noexcept { return nomi_[k]; }
  // The names in order, also as a span for the printers.
  const_iterator begin() const noexcept { return nomi_.begin(); }
  const_iterator end() const noexcept { return nomi_.end(); }
  operator std::span<const std::string_view>() const noexcept { return nomi_; }

  // Two lists are equal when they hold the same names in the same order.
  friend bool operator==(const elenco_nomi& a, const elenco_nomi& b) {
    return std::ranges::equal(a.nomi_, b.nomi_);
  }

 private:
  friend elenco_nomi parole_file(std::string_view byte);

  // A list of no name yet whose memory holds a copy of `byte`, for the names to view.
  explicit elenco_nomi(std::string_view byte);
  // The names `nomi`, copied one after another into a block of their own.
  static elenco_nomi copiati(std::span<const std::string_view> nomi);

  // The bytes the names are views into: a block that stays where it is when the list moves.
  std::unique_ptr<char[]> byte_;
  std::vector<std::string_view> nomi_;
};

// The whitespace-separated words of `byte`, in order: the page names of the page list.
elenco_nomi parole_file(std::string_view byte);

// The tokens of the UTF-8 text `testo`: its maximal runs of characters at which the tokenizer
// does not split (see `lunghezza_separatore`), in order, as views into `testo`. No token is
// empty or holds a splitting character. With `unicode` (-u), the splitting characters are
// those that `ruolo_di` says split, and a run made of format characters alone is no token;
// the format characters of a token stay in it, for its form to drop (`piegatore`).
lista_parole dividi_parole(std::string_view testo, bool unicode = false);

// The key of the word hash. A run draws its seed at random, so that no one can pick in
// advance words whose hashes collide (a page made of them would make every word table probe
// for ever); what the run answers never depends on it.
class chiave_impronta {
 public:
  // The key made from `seme`: equal seeds give equal keys. Three words drawn from the seed by
  // the steps of splitmix64, each a mix of all its bits.
  constexpr explicit chiave_impronta(std::uint64_t seme) noexcept {
    for (std::uint64_t& k : k_) {
      seme += 0x9E3779B97F4A7C15u;
      std::uint64_t z = seme;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
      k = z ^ (z >> 31);
    }
  }

 private:
  friend inline std::uint64_t impronta(std::string_view parola,
                                       const chiave_impronta& chiave) noexcept;
  friend inline std::uint64_t impronta_in_testo(std::string_view parola,
                                                const chiave_impronta& chiave) noexcept;
  std::array<std::uint64_t, 3> k_{};
};

// The 64-bit hash of a word with key `chiave`, which the word tables use.
inline std::uint64_t impronta(std::string_view parola, const chiave_impronta& chiave) noexcept;

// What `togli_ripetute` leaves of `dividi_parole(testo)`: each distinct token once, at its
// first occurrence, in order, and in `impronte` the hash of each (`impronta` with `chiave`).
// Repeats are dropped as the tokens are found, so that the memory taken grows with the
// distinct words only: a page of one short word repeated needs no more than that word. With
// `unicode`, the tokens of `dividi_parole(testo, true)`.
lista_parole parole_distinte(std::string_view testo, const chiave_impronta& chiave,
                             std::vector<std::uint64_t>& impronte, bool unicode = false);

// True when `a` and `b` hold the same bytes. Words of up to 16 bytes, most of them, are
// compared inline by loads that may overlap, with no call.
inline bool stesse_parole(std::string_view a, std::string_view b) noexcept;

// The same for words that lie in longer texts, so that the 16 bytes from each word's first
// byte can all be read: they are hashed and compared by whole blocks of 16, with no copy and
// no branch on a length under 17. `impronta_in_testo(p, k)` is `impronta(p, k)`, and
// `stesse_parole_in_testo(a, b)` is `stesse_parole(a, b)`.
inline std::uint64_t impronta_in_testo(std::string_view parola,
                                       const chiave_impronta& chiave) noexcept;
inline bool stesse_parole_in_testo(std::string_view a, std::string_view b) noexcept;

// The one word table: it numbers the words added to it 0, 1, 2 … and finds a word's number.
// It keeps no bytes: its user keeps word n and gives it back through `parola_di(n)`, a callable
// from a number to a `std::string_view` passed to each call. Open addressing with linear
// probing, at most half full: a lookup costs the hash the caller gives (`impronta`, with any
// key, the same for every call) and, on average, one compare of bytes. The table grows
// without reading its words again.
class tavola_parole {
 public:
  // The number of `parola`, whose hash (`impronta`) is `h`, or nullopt when it was not added.
  template <typename P>
  std::optional<std::uint32_t> trova(std::string_view parola, std::uint64_t h,
                                     const P& parola_di) const {
    if (posti_.empty()) {
      return std::nullopt;
    }
    const std::uint64_t s = posti_[posto(parola, h, parola_di)];
    if (s == 0) {
      return std::nullopt;
    }
    return numero(s);
  }

  // Adds `parola`, whose hash is `h`, when it is missing, as the next number; the caller then
  // keeps it as that number. Returns the word's number and whether it was added. Throws
  // std::bad_alloc past 2^32 - 2 words.
  template <typename P>
  std::pair<std::uint32_t, bool> aggiungi(std::string_view parola, std::uint64_t h,
                                          const P& parola_di) {
    if (2 * (quanti_ + 1) > posti_.size() && posti_.size() < massimo_posti) {
      ricostruisci(std::max<std::size_t>(16, 2 * posti_.size()));
    }
    const std::size_t i = posto(parola, h, parola_di);
    if (posti_[i] != 0) {
      return {numero(posti_[i]), false};
    }
    // A slot holds a number plus one in 32 bits.
    if (quanti_ >= UINT32_MAX - 1) {
      throw std::bad_alloc();
    }
    const auto n = static_cast<std::uint32_t>(quanti_++);
    posti_[i] = alti(h) | (std::uint64_t{n} + 1);
    return {n, true};
  }

  // Makes room for `quanti` words in all, so that the table does not grow before it holds
  // them.
  void riserva(std::size_t quanti) {
    std::size_t posti = std::max<std::size_t>(16, posti_.size());
    while (posti < 2 * quanti && posti < massimo_posti) {
      posti *= 2;
    }
    if (posti > posti_.size()) {
      ricostruisci(posti);
    }
  }

  // How many words were added.
  std::size_t size() const noexcept { return quanti_; }

 private:
  // The slot's index comes from the 32 hash bits a slot keeps, so that a table of up to 2^32
  // slots (2^31 where sizes are 32 bits) grows without hashing its words again; past that it
  // only fills up, which it can: numbers are 32 bits.
  static constexpr std::size_t massimo_posti = sizeof(std::size_t) > 4
                                                   ? static_cast<std::size_t>(std::uint64_t{1}
                                                                              << 32)
                                                   : std::size_t{1} << 31;

  static constexpr std::uint64_t alti(std::uint64_t h) noexcept { return h & ~0xFFFFFFFFull; }
  static constexpr std::uint32_t numero(std::uint64_t s) noexcept {
    return static_cast<std::uint32_t>((s & 0xFFFFFFFFu) - 1);
  }
  static constexpr std::size_t primo_posto(std::uint64_t h, std::size_t maschera) noexcept {
    return static_cast<std::size_t>(h >> 32) & maschera;
  }

  // The slot of `parola`, or the empty slot where it would go.
  template <typename P>
  std::size_t posto(std::string_view parola, std::uint64_t h, const P& parola_di) const {
    const std::size_t maschera = posti_.size() - 1;
    std::size_t i = primo_posto(h, maschera);
    while (true) {
      const std::uint64_t s = posti_[i];
      if (s == 0 ||
          (alti(s) == alti(h) && stesse_parole(std::string_view(parola_di(numero(s))), parola))) {
        return i;
      }
      i = (i + 1) & maschera;
    }
  }

  void ricostruisci(std::size_t posti) {
    std::vector<std::uint64_t> nuovi(posti, 0);
    const std::size_t maschera = posti - 1;
    for (const std::uint64_t s : posti_) {
      if (s != 0) {
        std::size_t i = primo_posto(s, maschera);
        while (nuovi[i] != 0) {
          i = (i + 1) & maschera;
        }
        nuovi[i] = s;
      }
    }
    posti_.swap(nuovi);
  }

  // Each slot is empty (0) or holds a word's number plus one in its low 32 bits, and the high
  // 32 bits of the word's hash in its high ones, so that a probe seldom reads a word in vain.
  std::vector<std::uint64_t> posti_;
  std::size_t quanti_ = 0;
};

// Makes room in `v` for one element more, so that a push_back after it cannot fail.
template <typename T>
void riserva_una(std::vector<T>& v) {
  if (v.size() == v.capacity()) {
    v.reserve(std::max<std::size_t>(16, 2 * v.size()));
  }
}

// A set of words, each known by a number (0, 1, 2 … in the order they were first added). It
// holds views: the bytes of every word added must outlive the set.
class insieme_parole {
 public:
  // Adds `parola`, whose hash is `h`, when missing. Returns its number and whether it was new.
  // When an allocation fails, throws std::bad_alloc and leaves the set as it was.
  std::pair<std::uint32_t, bool> aggiungi(std::string_view parola, std::uint64_t h);

  // The number of `parola`, whose hash is `h`, or nullopt when it is not in the set.
  std::optional<std::uint32_t> trova(std::string_view parola, std::uint64_t h) const {
    return tavola_.trova(parola, h, parola_di{&parole_});
  }

  std::string_view operator[](std::uint32_t numero) const { return parole_[numero]; }
  std::size_t size() const noexcept { return parole_.size(); }

 private:
  struct parola_di {
    const std::vector<std::string_view>* parole;
    std::string_view operator()(std::uint32_t n) const { return (*parole)[n]; }
  };

  std::vector<std::string_view> parole_;
  tavola_parole tavola_;
};

// The stop words: the whitespace-separated words of the stop-word file, read as
// `testo_interno` reads a page (a byte-order mark at its start is skipped), matched character
// for character, or folded. The words of pages are hashed with its key, so that the stop words
// are looked up by the hash each page word already has.
class dizionario {
 public:
  // The stop words of the file content `byte`, hashed with `chiave`.
  dizionario(std::string_view byte, const chiave_impronta& chiave);
  // The same, each stop word folded by `piega` without its stem (`piega_senza_radice`), as the
  // words of the pages are before they are compared with it. When `piega` has `unicode`, the
  // stop words are the tokens of the file as `dividi_parole(…, true)` splits a page.
  dizionario(std::string_view byte, const chiave_impronta& chiave, piegatore& piega);
  dizionario(const dizionario&) = delete;
  dizionario& operator=(const dizionario&) = delete;

  // The key of the hashes that `contiene` takes.
  const chiave_impronta& chiave() const noexcept { return chiave_; }

  // True when `parola`, whose hash (`impronta` with `chiave()`) is `h`, is a stop word.
  bool contiene(std::string_view parola, std::uint64_t h) const {
    return parole_.trova(parola, h).has_value();
  }

  // How many distinct stop words there are, and stop word `n` (from 0).
  std::size_t size() const noexcept { return parole_.size(); }
  std::string_view operator[](std::uint32_t n) const { return parole_[n]; }

 private:
  chiave_impronta chiave_;
  std::string testo_;                // the file's text in UTF-8, which `parole_` views
  std::deque<std::string> piegate_;  // the stop words that folding changed, which it views too
  insieme_parole parole_;
};

// The table with which `parole_distinte` finds a page's repeats, kept from page to page by one
// thread: a page then costs no allocation and no clearing, only one probe for each token, and
// that probe also finds the stop words. Each page is a new generation of the slots, and a slot
// of an older one is empty; the stop words are in all of them.
class tavola_distinte {
 public:
  // As `parole_distinte(testo, chiave, impronte)`, into `parole`, whose content it replaces;
  // with `stop`, of key `chiave`, the words it holds are left out as well, as `togli_stop`
  // would leave them. The table keeps the stop words it was given last: a set given to it
  // must stay, unchanged, for as long as it is given (another set is told by its address).
  // With `posti` not null, it also receives each token's place, in order: a stop word's
  // number in `stop` for a stop word, else the stop words' count plus the word's index in
  // `parole`. With `unicode`, the tokens are those of `dividi_parole(testo, true)`.
  void dividi(std::string_view testo, const chiave_impronta& chiave, const dizionario* stop,
              lista_parole& parole, std::vector<std::uint64_t>& impronte,
              std::vector<std::uint32_t>* posti = nullptr, bool unicode = false);

  // Keeps each distinct word of `parole` once, at its first occurrence, as `togli_ripetute`
  // does, given the hash of each (with any one key), `impronte[k]` that of `parole[k]`, and
  // keeps the hashes in step. Stop words stay.
  void tieni_distinte(lista_parole& parole, std::vector<std::uint64_t>& impronte);

 private:
  // The generation of the stop words, which no page takes.
  static constexpr std::uint32_t sempre_ = UINT32_MAX;

  // `dividi`, with each token's place written to `posti` when `con_posti`, split by the rule
  // `R`.
  template <bool con_posti, typename R>
  void dividi_in(std::string_view testo, const chiave_impronta& chiave, const dizionario* stop,
                 lista_parole& parole, std::vector<std::uint64_t>& impronte,
                 std::vector<std::uint32_t>* posti);

  // Makes `posti` slots (a power of two) with the stop words and the page's words whose
  // hashes are `di_pagina`, the first one at place `primo`.
  void rifai(std::size_t posti, std::span<const std::uint64_t> di_pagina, std::size_t primo);

  // Each slot is empty (0), or holds a generation (high 32 bits) and the place of its word
  // (low 32 bits); the stop words have the generation `sempre_`.
  std::vector<std::uint64_t> posti_;
  std::uint32_t generazione_ = 0;
  const dizionario* stop_ = nullptr;  // the stop words in `viste_`
  std::size_t per_stop_ = 0;          // how many
  std::string testo_stop_;            // the stop words, and room to read 16 bytes from each
  // The places of the words: the stop words first, as views of `testo_stop_`, then, while
  // `dividi` runs, the page's words; and their hashes.
  lista_parole viste_;
  std::vector<std::uint64_t> impronte_;
};

// Keeps each distinct word of `parole` once, at its first occurrence, the order unchanged, and
// returns the hash (`impronta` with `chiave`) of each word kept, in order.
std::vector<std::uint64_t> togli_ripetute(lista_parole& parole, const chiave_impronta& chiave);

// Removes from `parole` every word that `stop` holds, keeping the order of the rest, given
// the hash of each word, `impronte[k]` that of `parole[k]`; the hashes of the words removed
// are removed too.
void togli_stop(lista_parole& parole, std::vector<std::uint64_t>& impronte, const dizionario& stop);

// ---------------------------------------------------------------------------------------------
// Inline definitions: the hash and the compare of words are in every probe of every table.

// The 128-bit product of `a` and `b`, folded to 64 bits: one step of a multiply-mix hash.
inline std::uint64_t mescola(std::uint64_t a, std::uint64_t b) noexcept {
  const prodotto_128 r = moltiplica(a, b);
  return r.basso ^ r.alto;
}

namespace dettaglio {

inline std::uint64_t otto(const unsigned char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The hash of a word from its length `n` and the two numbers `a` and `b` of its last 16
// bytes, the whole word when it is shorter, zero-padded; `h` holds the key and the length
// mixed with the blocks of 16 before those.
inline std::uint64_t fine_impronta(std::uint64_t h, std::uint64_t a, std::uint64_t b,
                                   const std::array<std::uint64_t, 3>& k) noexcept {
  return mescola(mescola(h ^ a, k[2] ^ b), k[1]);
}

// The hash of a word of more than 16 bytes: its blocks of 16 from the start, and its last 16
// bytes, which may overlap the last block.
inline std::uint64_t impronta_lunga(const unsigned char* p, std::size_t n,
                                    const std::array<std::uint64_t, 3>& k) noexcept {
  std::uint64_t h = k[0] ^ n;
  while (n > 16) {
    h = mescola(h ^ otto(p), k[1] ^ otto(p + 8));
    p += 16;
    n -= 16;
  }
  p -= 16 - n;
  return fine_impronta(h, otto(p), otto(p + 8), k);
}

}  // namespace dettaglio

inline std::uint64_t impronta(std::string_view parola, const chiave_impronta& chiave) noexcept {
  // Two words of input per multiply-mix, the length mixed in first, so that the zero padding
  // of a short word cannot make it another word's hash. Both factors of every product hold a key,
  // so that no input can be chosen, without the key, to make a factor zero or to make two
  // words collide.
  const auto* p = reinterpret_cast<const unsigned char*>(parola.data());
  const std::size_t n = parola.size();
  if (n > 16) {
    return dettaglio::impronta_lunga(p, n, chiave.k_);
  }
  std::array<unsigned char, 16> corta{};
  std::memcpy(corta.data(), p, n);
  return dettaglio::fine_impronta(chiave.k_[0] ^ n, dettaglio::otto(corta.data()),
                                  dettaglio::otto(corta.data() + 8), chiave.k_);
}

inline std::uint64_t impronta_in_testo(std::string_view parola,
                                       const chiave_impronta& chiave) noexcept {
  const std::size_t n = parola.size();
  if (n > 16) {
    return dettaglio::impronta_lunga(reinterpret_cast<const unsigned char*>(parola.data()), n,
                                     chiave.k_);
  }
  const blocco16 corta = blocco16(parola.data()).primi(n);
  return dettaglio::fine_impronta(chiave.k_[0] ^ n, corta.meta_bassa(), corta.meta_alta(),
                                  chiave.k_);
}

inline bool stesse_parole(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size();
  if (n != b.size()) {
    return false;
  }
  if (n > 16) {
    return std::memcmp(a.data(), b.data(), n) == 0;
  }
  // A load from each end, of 8 or 4 bytes, covers every byte of a word of 8 to 16 or 4 to 8
  // bytes; the first, middle and last bytes cover a shorter one.
  const auto estremi = [&]<typename T>(T) {
    T x[2];
    T y[2];
    std::memcpy(&x[0], a.data(), sizeof(T));
    std::memcpy(&x[1], a.data() + n - sizeof(T), sizeof(T));
    std::memcpy(&y[0], b.data(), sizeof(T));
    std::memcpy(&y[1], b.data() + n - sizeof(T), sizeof(T));
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
  };
  if (n >= 8) {
    return estremi(std::uint64_t{});
  }
  if (n >= 4) {
    return estremi(std::uint32_t{});
  }
  return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

inline bool stesse_parole_in_testo(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size();
  if (n != b.size()) {
    return false;
  }
  if (n > 16) {
    return std::memcmp(a.data(), b.data(), n) == 0;
  }
  return blocco16(a.data()).primi_uguali(blocco16(b.data()), n);
}

}  // namespace cerca

#endif  // CERCA_PAROLE_H_
