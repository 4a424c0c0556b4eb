// The word table: words numbered 0, 1, 2 … in the order they were added, found by their hash,
// the bytes kept by the table's user; and a set of words made of it.

#ifndef CERCA_TAVOLA_H_
#define CERCA_TAVOLA_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "impronta.h"
#include "piattaforma.h"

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

// The open-addressing table of the program: slots of a policy's type in a vector whose size is
// a power of two, at most half full, probed linearly by `sonda`, its user keeping the keys. The
// policy `P` holds what differs from one use to another, the slots' encoding and the growth:
//   `P::posto`, the slot's type, whose value-initialized `posto{}` is the empty slot;
//   `P::minimo` and `P::massimo`, the slots of a first table and the most it grows to (past
//   which it fills up, while a slot stays empty);
// and a policy object `p`, of `P` or a type made from it, given to each call that needs one,
// which may refer to the user's entries:
//   `p.primo(s)`, where the key of the full slot `s` is looked for first, from what the slot or
//   its entry keeps: the table grows without hashing its keys again;
//   `p.primo(k)` and `p.uguale(s, k)`, for each kind of key `k` looked up: where `k` is looked
//   for first, and whether the full slot `s` holds it (the hash bits kept, then the bytes).
template <typename P>
class tabella_aperta {
 public:
  using posto = typename P::posto;

  // The index of the slot that holds `k`, or of the empty slot where it would go. Not on an
  // empty table.
  template <typename K, typename Q>
  CERCA_IN_LINEA std::size_t posto_di(const K& k, const Q& p) const {
    return sonda(posti_, p.primo(k),
                 [&](const posto& s) CERCA_IN_LINEA { return s == posto{} || p.uguale(s, k); });
  }

  // The slot that holds `k`, or the empty slot when none does (on an empty table too).
  template <typename K, typename Q>
  posto trova(const K& k, const Q& p) const {
    return posti_.empty() ? posto{} : posti_[posto_di(k, p)];
  }

  // Room for one key more than the `quanti` held, the table kept at most half full. Throws
  // std::bad_alloc, the table unchanged, when the allocation fails or when a full table of
  // `P::massimo` slots would have no empty slot left.
  template <typename Q>
  void riserva_una(std::size_t quanti, const Q& p) {
    if (2 * (quanti + 1) <= posti_.size()) {
      return;
    }
    if (posti_.size() < P::massimo) {
      ricostruisci(std::max<std::size_t>(P::minimo, 2 * posti_.size()), p);
    } else if (quanti + 2 > posti_.size()) {
      throw std::bad_alloc();
    }
  }

  // Makes room for `quanti` keys in all, so that the table does not grow before it holds them.
  template <typename Q>
  void riserva(std::size_t quanti, const Q& p) {
    std::size_t n = std::max<std::size_t>(P::minimo, posti_.size());
    while (n < 2 * quanti && n < P::massimo) {
      n *= 2;
    }
    if (n > posti_.size()) {
      ricostruisci(n, p);
    }
  }

  posto& operator[](std::size_t i) noexcept { return posti_[i]; }
  const posto& operator[](std::size_t i) const noexcept { return posti_[i]; }

  // Every slot, the empty ones too, for a walk over the keys.
  std::span<const posto> posti() const noexcept { return posti_; }

  bool empty() const noexcept { return posti_.empty(); }

 private:
  template <typename Q>
  void ricostruisci(std::size_t n, const Q& p) {
    std::vector<posto> nuovi(n, posto{});
    for (const posto& s : posti_) {
      if (s != posto{}) {
        nuovi[primo_vuoto(nuovi, p.primo(s))] = s;
      }
    }
    posti_.swap(nuovi);
  }

  std::vector<posto> posti_;
};

// The most slots a table whose first slots come from 32 bits of a hash grows to: 2^32 (2^31
// where sizes are 32 bits). Past that it only fills up.
inline constexpr std::size_t massimo_posti_32 = sizeof(std::size_t) > 4
                                                    ? static_cast<std::size_t>(std::uint64_t{1}
                                                                               << 32)
                                                    : std::size_t{1} << 31;

// The word table: it numbers the words added to it 0, 1, 2 … and finds a word's number.
// It keeps no bytes: its user keeps word n and gives it back through `parola_di(n)`, a callable
// from a number to a `std::string_view` passed to each call. At most half full, a lookup costs
// the hash the caller gives (`impronta`, with any key, the same for every call) and, on
// average, one compare of bytes. The table grows without reading its words again.
class tabella_parole {
 public:
  // The number of `parola`, whose hash (`impronta`) is `h`, or nullopt when it was not added.
  template <typename P>
  std::optional<std::uint32_t> trova(std::string_view parola, std::uint64_t h,
                                     const P& parola_di) const {
    const std::uint64_t s = posti_.trova(chiave{parola, h}, con_parole<P>{{}, parola_di});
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
    const con_parole<P> p{{}, parola_di};
    posti_.riserva_una(quanti_, p);
    const std::size_t i = posti_.posto_di(chiave{parola, h}, p);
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
  void riserva(std::size_t quanti) { posti_.riserva(quanti, politica{}); }

  // How many words were added.
  std::size_t size() const noexcept { return quanti_; }

 private:
  struct chiave {
    std::string_view parola;
    std::uint64_t h;
  };

  static constexpr std::uint64_t alti(std::uint64_t h) noexcept { return h & ~0xFFFFFFFFull; }
  static constexpr std::uint32_t numero(std::uint64_t s) noexcept {
    return static_cast<std::uint32_t>((s & 0xFFFFFFFFu) - 1);
  }

  // Each slot is empty (0) or holds a word's number plus one in its low 32 bits, and the high
  // 32 bits of the word's hash in its high ones, so that a probe seldom reads a word in vain
  // and the first slot comes from the slot alone.
  struct politica {
    using posto = std::uint64_t;
    static constexpr std::size_t minimo = 16;
    static constexpr std::size_t massimo = massimo_posti_32;

    static std::size_t primo(std::uint64_t s) noexcept { return static_cast<std::size_t>(s >> 32); }
    static std::size_t primo(const chiave& k) noexcept { return primo(k.h); }
  };
  // The policy with the words, for the compares.
  template <typename D>
  struct con_parole : politica {
    const D& parola_di;
    bool uguale(std::uint64_t s, const chiave& k) const {
      return alti(s) == alti(k.h) &&
             stesse_parole(std::string_view(parola_di(numero(s))), k.parola);
    }
  };

  tabella_aperta<politica> posti_;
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
    return tabella_.trova(parola, h, parola_di{&parole_});
  }

  std::string_view operator[](std::uint32_t numero) const { return parole_[numero]; }
  std::size_t size() const noexcept { return parole_.size(); }

 private:
  struct parola_di {
    const std::vector<std::string_view>* parole;
    std::string_view operator()(std::uint32_t n) const { return (*parole)[n]; }
  };

  std::vector<std::string_view> parole_;
  tabella_parole tabella_;
};

}  // namespace cerca

#endif  // CERCA_TAVOLA_H_
