// Chains of bytes: lists that only grow at their end, each kept in slices of growing size that
// one writer's store hands out, with numbers written in them as varints.
//
// A list of a few bytes takes a slice of 16, a long one slices of up to 4 KB, so that many
// short lists and a few long ones both waste little; nothing is ever moved or copied as a list
// grows. And entries kept in blocks, for the tables that hold chains. Nothing here knows
// threads: a store and its chains belong to one writer at a time.

#ifndef CERCA_CATENE_H_
#define CERCA_CATENE_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cerca {

// Where a chain's bytes stand. An empty chain is all zeros. A slice of level l holds
// `dati_fetta(l)` bytes, then the address of the next slice.
struct catena {
  std::uint8_t* testa = nullptr;   // the first slice, or null while the chain is empty
  std::uint8_t* scrivi = nullptr;  // where the next byte goes
  std::uint32_t resto = 0;         // bytes still free in the slice `scrivi` is in
  std::uint32_t livello = 0;       // the level of that slice
};

// The varint of `n`, below 2^56, in the low bytes of the result, as `deposito::aggiungi_numero`
// writes it; `lunghezza` gets how many bytes it takes, at most 8.
constexpr std::uint64_t varint(std::uint64_t n, unsigned& lunghezza) noexcept {
  std::uint64_t v = 0;
  lunghezza = 0;
  while (n >= 0x80) {
    v |= ((n & 0x7F) | 0x80) << (8 * lunghezza++);
    n >>= 7;
  }
  return v | (n << (8 * lunghezza++));
}

// The bytes of data a slice of level `livello` holds: 8 at level 0, doubling with the level
// to 4,088 from level 8 on (the slice itself being 8 bytes more).
constexpr std::size_t dati_fetta(std::uint32_t livello) noexcept {
  return (std::size_t{16} << (livello < 8 ? livello : 8)) - sizeof(std::uint8_t*);
}

// The slices of one writer's chains, made in blocks that it keeps until it ends.
class deposito {
 public:
  deposito() = default;
  deposito(const deposito&) = delete;
  deposito& operator=(const deposito&) = delete;
  deposito(deposito&&) noexcept = default;
  deposito& operator=(deposito&&) noexcept = default;

  // Appends the byte `b` to `c`, a chain of this store. When an allocation fails, throws
  // std::bad_alloc and leaves the chain as it was.
  void aggiungi(catena& c, std::uint8_t b) {
    if (c.resto == 0) {
      nuova_fetta(c);
    }
    *c.scrivi++ = b;
    --c.resto;
  }

  // Appends `n` to `c` as a varint: seven bits a byte, the lowest first, the high bit set on
  // every byte but the last. When an allocation fails, throws std::bad_alloc; the chain then
  // ends in part of the number (below 2^56, in none of it: its bytes go at once).
  void aggiungi_numero(catena& c, std::uint64_t n) {
    if (n < (std::uint64_t{1} << 56)) {
      unsigned lunghezza = 0;
      const std::uint64_t v = varint(n, lunghezza);
      aggiungi_byte(c, v, lunghezza);
      return;
    }
    while (n >= 0x80) {
      aggiungi(c, static_cast<std::uint8_t>(n | 0x80));
      n >>= 7;
    }
    aggiungi(c, static_cast<std::uint8_t>(n));
  }

  // Appends the `n` low bytes of `byte` (`n` at most 8), the lowest first, to `c`: all of them,
  // or when an allocation fails none, throwing std::bad_alloc. An entry of a list made of a few
  // varints (`varint`) is so added whole or not at all.
  void aggiungi_byte(catena& c, std::uint64_t byte, unsigned n) {
    if (n > c.resto) [[unlikely]] {
      aggiungi_byte_in_nuova(c, byte, n);
      return;
    }
    if constexpr (std::endian::native == std::endian::little &&
                  sizeof(std::uint8_t*) >= sizeof byte) {
      // All 8 at once: past the slice's data are the 8 bytes of its link, not yet written
      // while it is the newest, so the store stays within the slice. A link of 4 bytes (on a
      // 32-bit target) leaves no such room.
      std::memcpy(c.scrivi, &byte, sizeof byte);
      c.scrivi += n;
    } else {
      for (unsigned k = 0; k < n; ++k, byte >>= 8) {
        *c.scrivi++ = static_cast<std::uint8_t>(byte);
      }
    }
    c.resto -= n;
  }

  // `n` bytes of the store's blocks, for the caller to fill, which last as long as the store:
  // besides the slices, what a writer keeps with its chains (the bytes of its words). Throws
  // std::bad_alloc.
  std::uint8_t* prendi(std::size_t n);

  // The bytes of the blocks this store holds.
  std::size_t byte() const noexcept { return byte_; }

 private:
  // Gives `c` its next slice (its first, when it is empty).
  void nuova_fetta(catena& c);
  // `aggiungi_byte` when the bytes do not fit in the newest slice.
  void aggiungi_byte_in_nuova(catena& c, std::uint64_t byte, unsigned n);
  // A slice of the level after that of `c`'s newest (level 0 when `c` is empty), and the level.
  std::pair<std::uint8_t*, std::uint32_t> fetta_dopo(const catena& c);
  // Makes `fetta`, of level `livello`, `c`'s newest slice.
  static void collega(catena& c, std::uint8_t* fetta, std::uint32_t livello) noexcept;

  std::vector<std::unique_ptr<std::uint8_t[]>> blocchi_;
  std::uint8_t* libero_ = nullptr;  // the free bytes of the newest block
  std::size_t resto_ = 0;
  std::size_t byte_ = 0;
};

// Entries in blocks of a fixed size, so that none is ever moved or copied as they grow, and
// there is no room made for twice as many.
template <typename T>
class in_blocchi {
 public:
  T& operator[](std::uint32_t n) noexcept { return blocchi_[n / per_blocco][n % per_blocco]; }
  const T& operator[](std::uint32_t n) const noexcept {
    return blocchi_[n / per_blocco][n % per_blocco];
  }
  std::uint32_t size() const noexcept { return quanti_; }

  // Room for one entry more, as number `size()`; throws std::bad_alloc past `massimo`.
  void riserva_una(std::uint32_t massimo) {
    if (quanti_ >= massimo) {
      throw std::bad_alloc();
    }
    if (quanti_ % per_blocco == 0 && quanti_ / per_blocco == blocchi_.size()) {
      if (blocchi_.size() == blocchi_.capacity()) {
        blocchi_.reserve(std::max<std::size_t>(16, 2 * blocchi_.size()));
      }
      blocchi_.push_back(std::make_unique_for_overwrite<T[]>(per_blocco));
    }
  }
  // Takes the entry that `riserva_una` made room for.
  T& aggiungi(const T& t) noexcept { return (*this)[quanti_++] = t; }

 private:
  static constexpr std::size_t per_blocco = 1024;
  std::vector<std::unique_ptr<T[]>> blocchi_;
  std::uint32_t quanti_ = 0;
};

// Words kept one after another in a string: each is its length as a varint (as `varint` writes
// it), then its bytes, any byte (NUL too). `aggiungi_parola` appends one; `per_ogni_parola`
// reads them back in order.
inline void aggiungi_parola(std::string& s, std::string_view parola) {
  unsigned lunghezza = 0;
  std::uint64_t v = varint(parola.size(), lunghezza);
  for (unsigned k = 0; k < lunghezza; ++k, v >>= 8) {
    s.push_back(static_cast<char>(v & 0xFF));
  }
  s.append(parola);
}

// Calls `f` on each word of `s`, as `aggiungi_parola` wrote them, in order.
template <typename F>
void per_ogni_parola(std::string_view s, F&& f) {
  for (std::size_t i = 0; i < s.size();) {
    std::uint64_t n = 0;
    for (unsigned spostamento = 0; i < s.size(); spostamento += 7) {
      const auto b = static_cast<std::uint8_t>(s[i++]);
      n |= spostamento < 64 ? static_cast<std::uint64_t>(b & 0x7F) << spostamento : 0;
      if ((b & 0x80) == 0) {
        break;
      }
    }
    const std::size_t quanti = std::min<std::uint64_t>(n, s.size() - i);
    f(s.substr(i, quanti));
    i += quanti;
  }
}

// Reads a chain from its first byte to its last. The chain must not grow meanwhile.
class lettura_catena {
 public:
  explicit lettura_catena(const catena& c) noexcept
      : p_(c.testa),
        fine_fetta_(c.testa != nullptr ? c.testa + dati_fetta(0) : nullptr),
        fine_(c.scrivi) {}

  // True when every byte has been read.
  bool finita() const noexcept { return p_ == fine_; }

  // The next byte; not when `finita()`.
  std::uint8_t byte() noexcept {
    if (p_ == fine_fetta_) {
      std::memcpy(&p_, fine_fetta_, sizeof p_);
      fine_fetta_ = p_ + dati_fetta(++livello_);
    }
    return *p_++;
  }

  // Passes the next `n` varints, or what is left of the chain when it holds fewer.
  void salta_numeri(std::uint64_t n) noexcept {
    // A varint ends at its first byte without the high bit.
    const std::uint8_t* p = p_;
    while (n > 0 && p != fine_) {
      if (p == fine_fetta_) {
        std::memcpy(&p, fine_fetta_, sizeof p);
        fine_fetta_ = p + dati_fetta(++livello_);
      }
      n -= (*p++ & 0x80) == 0 ? 1 : 0;
    }
    p_ = p;
  }

  // The next varint, as `deposito::aggiungi_numero` writes it; not when `finita()`. A varint
  // cut short by the chain's end reads as far as it goes; one of more than ten bytes keeps
  // its first 64 bits.
  std::uint64_t numero() noexcept {
    std::uint64_t n = 0;
    for (unsigned spostamento = 0;; spostamento += 7) {
      const std::uint8_t b = byte();
      if (spostamento < 64) {
        n |= static_cast<std::uint64_t>(b & 0x7F) << spostamento;
      }
      if ((b & 0x80) == 0 || finita()) {
        return n;
      }
    }
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* fine_fetta_;  // the end of the data of the slice `p_` is in
  const std::uint8_t* fine_;        // where the chain ends
  std::uint32_t livello_ = 0;
};

}  // namespace cerca

#endif  // CERCA_CATENE_H_
