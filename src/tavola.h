// The word table: words numbered 0, 1, 2 … in the order they were added, found by their hash,
// the bytes kept by the table's user; and a set of words made of it.

#ifndef CERCA_TAVOLA_H_
#define CERCA_TAVOLA_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "impronta.h"
#include "porta.h"

namespace cerca {

// The probing core of every open-addressing table of the program: from the slot `da` of
// `posti` (an array or a vector of slots, its size a power of two), the first slot at which
// `ferma(slot)` holds, walking on one slot at a time and round the end. The table must hold
// such a slot.
template <typename T, typename F>
constexpr CERCA_IN_LINEA std::size_t sonda(T& posti, std::size_t da, F&& ferma) {
  const std::size_t maschera = posti.size() - 1;
  for (std::size_t i = da & maschera;; i = (i + 1) & maschera) {
    if (ferma(posti[i])) {
      return i;
    }
  }
}

// The first empty slot (one equal to `S{}`) from the slot `da` of `posti`: where a new key
// goes in a table that holds no copy of it.
template <typename T>
constexpr std::size_t primo_vuoto(T& posti, std::size_t da) {
  using S = std::remove_cvref_t<decltype(posti[0])>;
  return sonda(posti, da, [](const S& s) { return s == S{}; });
}

// The word table: it numbers the words added to it 0, 1, 2 … and finds a word's number.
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
    return sonda(posti_, primo_posto(h, posti_.size() - 1), [&](std::uint64_t s) {
      return s == 0 ||
             (alti(s) == alti(h) && stesse_parole(std::string_view(parola_di(numero(s))), parola));
    });
  }

  void ricostruisci(std::size_t posti) {
    std::vector<std::uint64_t> nuovi(posti, 0);
    for (const std::uint64_t s : posti_) {
      if (s != 0) {
        nuovi[primo_vuoto(nuovi, primo_posto(s, posti - 1))] = s;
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

}  // namespace cerca

#endif  // CERCA_TAVOLA_H_
