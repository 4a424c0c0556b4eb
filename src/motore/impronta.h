// The word hash and the compare of words: a hash keyed by each run, and the compares that
// every probe of every word table makes, inline, 16 bytes at a time where a word lies in a
// longer text.

#ifndef CERCA_IMPRONTA_H_
#define CERCA_IMPRONTA_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "blocchi.h"
#include "piattaforma.h"

namespace cerca {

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

// A word and its hash (`impronta` with the key of the table it goes to), which travel together
// from the page's split to the index.
struct parola_con_impronta {
  std::string_view testo;
  std::uint64_t impronta;
};

// A page's words with their hashes, in order.
using parole_con_impronte = std::vector<parola_con_impronta>;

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

#endif  // CERCA_IMPRONTA_H_
