// Blocks of bytes: the bytes of 16 at a time that are a given byte or whitespace, as bit masks,
// with the vector unit where there is one (SSE2 on x86-64, always), else one byte at a time;
// and the UTF-8 check of the vector unit, where the processor has SSSE3. The choice of the
// vector unit is made here alone: the rooms above use these forms and never ask for it.
// Pure functions, inline but the UTF-8 check: the stages that scan text call them in their
// inner loops.

#ifndef CERCA_BLOCCHI_H_
#define CERCA_BLOCCHI_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

// The vector unit is used where the compiler has SSE2, as on every x86-64, unless the build
// asks for the forms of one byte at a time (CERCA_SENZA_SIMD), which the other machines get
// and which the tests then check.
#if defined(__SSE2__) && !defined(CERCA_SENZA_SIMD)
#define CERCA_SSE2 1
#include <emmintrin.h>
#endif

namespace cerca {

// The bytes of a block that pass a test, kept in the vector unit: tests are combined there
// with &, | and `tranne`, and their bits (bit k for byte k) taken once, by `bit`.
struct byte_scelti {
#if defined(CERCA_SSE2)
  __m128i v;
  friend byte_scelti operator&(byte_scelti a, byte_scelti b) noexcept {
    return {_mm_and_si128(a.v, b.v)};
  }
  friend byte_scelti operator|(byte_scelti a, byte_scelti b) noexcept {
    return {_mm_or_si128(a.v, b.v)};
  }
  // The bytes of this but not of `b`.
  byte_scelti tranne(byte_scelti b) const noexcept {
    return {_mm_andnot_si128(b.v, v)};
  }
  std::uint32_t bit() const noexcept {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(v));
  }
#else
  std::uint32_t m;
  friend byte_scelti operator&(byte_scelti a, byte_scelti b) noexcept {
    return {a.m & b.m};
  }
  friend byte_scelti operator|(byte_scelti a, byte_scelti b) noexcept {
    return {a.m | b.m};
  }
  byte_scelti tranne(byte_scelti b) const noexcept {
    return {m & ~b.m};
  }
  std::uint32_t bit() const noexcept {
    return m;
  }
#endif
};

// The 16 bytes from `p` (all readable), to be tested.
struct blocco16 {
#if defined(CERCA_SSE2)
  __m128i v;
  explicit blocco16(const char* p) noexcept
      : v(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) {}
  explicit blocco16(__m128i w) noexcept : v(w) {}
#else
  std::array<char, 16> p;
  explicit blocco16(const char* q) noexcept {
    std::memcpy(p.data(), q, 16);
  }
#endif

  // The bytes that are `c`.
  byte_scelti sono(char c) const noexcept {
#if defined(CERCA_SSE2)
    return {_mm_cmpeq_epi8(v, _mm_set1_epi8(c))};
#else
    std::uint32_t m = 0;
    for (unsigned k = 0; k < 16; ++k) {
      m |= static_cast<std::uint32_t>(p[k] == c) << k;
    }
    return {m};
#endif
  }

  // Bit k set when byte k is `c`.
  std::uint32_t uguali(char c) const noexcept {
    return sono(c).bit();
  }

  // Bit k set when byte k has its high bit set: when it is not ASCII.
  std::uint32_t alti() const noexcept {
#if defined(CERCA_SSE2)
    return static_cast<std::uint32_t>(_mm_movemask_epi8(v));
#else
    std::uint32_t m = 0;
    for (unsigned k = 0; k < 16; ++k) {
      m |= static_cast<std::uint32_t>((static_cast<unsigned char>(p[k]) & 0x80) != 0) << k;
    }
    return m;
#endif
  }

  // Bit k set when byte k, unsigned, is in one of the ranges `[da, a]` of `intervalli`: one
  // bit mask for them all.
  template <std::size_t n>
  std::uint32_t in_intervalli(
      const std::array<std::pair<unsigned char, unsigned char>, n>& intervalli) const noexcept {
    static_assert(n > 0);
    byte_scelti dentro = tra(intervalli[0].first, intervalli[0].second);
    for (std::size_t k = 1; k < n; ++k) {
      dentro = dentro | tra(intervalli[k].first, intervalli[k].second);
    }
    return dentro.bit();
  }

  // The bytes that, unsigned, are from `da` to `a`.
  byte_scelti tra(unsigned char da, unsigned char a) const noexcept {
#if defined(CERCA_SSE2)
    // Below `da` wraps round to high values; the bytes in the range are those that saturate
    // to zero once `a - da` is taken away too.
    const __m128i sopra = _mm_subs_epu8(_mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(da))),
                                        _mm_set1_epi8(static_cast<char>(a - da)));
    return {_mm_cmpeq_epi8(sopra, _mm_setzero_si128())};
#else
    std::uint32_t m = 0;
    for (unsigned k = 0; k < 16; ++k) {
      const auto c = static_cast<unsigned char>(p[k]);
      m |= static_cast<std::uint32_t>(c >= da && c <= a) << k;
    }
    return {m};
#endif
  }

  // The bytes that are whitespace (`appoggio`): space, \t, \n, \v, \f or \r.
  byte_scelti sono_spazi() const noexcept {
    return tra('\t', '\r') | sono(' ');
  }

  // The block with the bits of `bit` set in every byte: with 0x20, ASCII letters in lower
  // case (and some other bytes changed too).
  blocco16 con_bit(char bit) const noexcept {
#if defined(CERCA_SSE2)
    blocco16 b = *this;
    b.v = _mm_or_si128(v, _mm_set1_epi8(bit));
    return b;
#else
    blocco16 b = *this;
    for (char& c : b.p) {
      c = static_cast<char>(c | bit);
    }
    return b;
#endif
  }

  // The block with the ASCII capital letters made small, every other byte as it is.
  blocco16 minuscole_ascii() const noexcept {
#if defined(CERCA_SSE2)
    return blocco16(_mm_or_si128(v, _mm_and_si128(tra('A', 'Z').v, _mm_set1_epi8(0x20))));
#else
    blocco16 b = *this;
    for (char& c : b.p) {
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c + 32);
      }
    }
    return b;
#endif
  }

  // The block with its first `n` bytes (at most 16) kept and the others made zero.
  blocco16 primi(std::size_t n) const noexcept {
#if defined(CERCA_SSE2)
    blocco16 b = *this;
    const __m128i posti = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    b.v = _mm_and_si128(v, _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(n)), posti));
    return b;
#else
    blocco16 b = *this;
    for (std::size_t k = n; k < 16; ++k) {
      b.p[k] = 0;
    }
    return b;
#endif
  }

  // Bytes 0…7 and 8…15 as numbers, the first byte lowest.
  std::uint64_t meta_bassa() const noexcept {
#if defined(CERCA_SSE2)
    // Through memory, which a 32-bit target can do too; on x86-64 it is one move.
    alignas(16) std::uint64_t d[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(d), v);
    return d[0];
#else
    std::uint64_t x;
    std::memcpy(&x, p.data(), 8);
    return x;
#endif
  }
  std::uint64_t meta_alta() const noexcept {
#if defined(CERCA_SSE2)
    alignas(16) std::uint64_t d[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(d), v);
    return d[1];
#else
    std::uint64_t x;
    std::memcpy(&x, p.data() + 8, 8);
    return x;
#endif
  }

  // True when the first `n` bytes (at most 16) of the two blocks are the same.
  bool primi_uguali(const blocco16& altro, std::size_t n) const noexcept {
#if defined(CERCA_SSE2)
    const __m128i diversi = _mm_xor_si128(v, altro.v);
    const blocco16 d = blocco16(diversi).primi(n);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(d.v, _mm_setzero_si128())) == 0xFFFF;
#else
    return std::memcmp(p.data(), altro.p.data(), n) == 0;
#endif
  }

  // Writes the 16 bytes at `q`, which must have room for all of them.
  void scrivi(char* q) const noexcept {
#if defined(CERCA_SSE2)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), v);
#else
    for (unsigned k = 0; k < 16; ++k) {
      q[k] = p[k];
    }
#endif
  }
};

// Finds the positions of a text that `Regola` picks, from positions that only move forward,
// `larghezza` (16 or 64) at a time, and keeps the mask of the stretch it looked at last, so that
// the next search in it costs no load. `Regola::maschera(p)` gives the mask of the 16 positions
// from `p`, reading up to `Regola::oltre` bytes past them; `Regola::posto(testo, i)` tells one
// position, near the end of the text. At 64, the masks of four blocks are made at once, so that
// the stretches with nothing to pick cost one step of the loop for every 64 bytes.
template <typename Regola, std::size_t larghezza = 16>
class cerca_posti {
  static_assert(larghezza == 16 || larghezza == 64);
  using maschera_t = std::conditional_t<larghezza == 16, std::uint32_t, std::uint64_t>;

 public:
  explicit cerca_posti(std::string_view testo) noexcept : testo_(testo) {}

  // The first position picked at or after `i`, or npos.
  std::size_t da(std::size_t i) noexcept {
    const std::size_t n = testo_.size();
    if (i < base_ || i - base_ >= larghezza) {
      base_ = i;
      carica();
    }
    maschera_t m = maschera_ & (~maschera_t{0} << (i - base_));
    while (m == 0) {
      base_ += larghezza;
      if (base_ >= n) {
        base_ = n;
        maschera_ = 0;
        return std::string_view::npos;
      }
      carica();
      m = maschera_;
    }
    return base_ + static_cast<std::size_t>(std::countr_zero(m));
  }

 private:
  // The mask of the stretch from `base_`; near the end of the text, one position at a time.
  void carica() noexcept {
    if (base_ + larghezza + Regola::oltre <= testo_.size()) {
      const char* const p = testo_.data() + base_;
      maschera_ = 0;
      for (std::size_t b = 0; b < larghezza; b += 16) {
        maschera_ |= maschera_t{Regola::maschera(p + b)} << b;
      }
      return;
    }
    maschera_ = 0;
    for (std::size_t k = base_; k < std::min(testo_.size(), base_ + larghezza); ++k) {
      maschera_ |= static_cast<maschera_t>(Regola::posto(testo_, k)) << (k - base_);
    }
  }

  std::string_view testo_;
  std::size_t base_ = SIZE_MAX;  // the stretch looked at last starts here; none yet
  maschera_t maschera_ = 0;
};

// The position of the first byte `c` of `testo` at or after `da`, or npos: for the short
// searches of a scan, with no call.
inline std::size_t primo_byte(std::string_view testo, std::size_t da, char c) noexcept {
  const std::size_t n = testo.size();
  for (; da + 16 <= n; da += 16) {
    const std::uint32_t m = blocco16(testo.data() + da).uguali(c);
    if (m != 0) {
      return da + static_cast<std::size_t>(std::countr_zero(m));
    }
  }
  for (; da < n; ++da) {
    if (testo[da] == c) {
      return da;
    }
  }
  return std::string_view::npos;
}

// The positions of the byte `c`.
template <char c>
struct byte_uguale {
  static constexpr std::size_t oltre = 0;
  static std::uint32_t maschera(const char* p) noexcept { return blocco16(p).uguali(c); }
  static bool posto(std::string_view testo, std::size_t i) noexcept { return testo[i] == c; }
};

// Whether `byte` is well-formed UTF-8 (every character in its shortest form, none a surrogate
// or above U+10FFFF, the last one complete), checked 16 bytes at a time with SSSE3's byte
// shuffle; none when this machine has no such check (a build without the vector unit, or a
// processor without SSSE3, asked when the program runs), for the caller to check one
// character at a time.
std::optional<bool> utf8_valido_a_blocchi(std::string_view byte) noexcept;

}  // namespace cerca

#endif  // CERCA_BLOCCHI_H_
