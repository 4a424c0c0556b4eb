// Blocks of bytes: the work that is too long to be inline, the UTF-8 check of the vector unit.

#include "blocchi.h"

#if defined(CERCA_SSE2)
#include <tmmintrin.h>
#endif

namespace cerca {

#if defined(CERCA_SSE2)

namespace {

// UTF-8 checked 16 bytes at a time, with SSSE3's byte shuffle as a table of 16: every error
// of a character shows in its first two bytes, or in a continuation byte where none belongs
// or none where one must be. Each byte is looked at with the byte before it: three tables,
// of the first byte's high and low halves and of the second byte's high half, give the
// errors that each part allows, and a pair is in error where all three allow one. Whether a
// continuation byte belongs is known from the two and three bytes before it, the leads of
// three- and four-byte characters. A character cut by the end shows against the zeros that
// follow it. This is the method of J. Keiser and D. Lemire, "Validating UTF-8 in less than one
// instruction per byte" (Software: Practice and Experience, 2021).
namespace utf8_a_blocchi {

// The errors of a pair of bytes, one bit each.
constexpr unsigned char corta = 1 << 0;         // a lead byte not followed by a continuation
constexpr unsigned char lunga = 1 << 1;         // a continuation after ASCII
constexpr unsigned char lunga_3 = 1 << 2;       // E0 80–9F: a three-byte form too long
constexpr unsigned char grande = 1 << 3;        // F4 90–BF, F5–FF …: beyond U+10FFFF
constexpr unsigned char surrogato = 1 << 4;     // ED A0–BF: U+D800–U+DFFF
constexpr unsigned char lunga_2 = 1 << 5;       // C0, C1: a two-byte form too long
constexpr unsigned char grande_80 = 1 << 6;     // F5–FF 80–8F, and F0 80–8F (too long)
constexpr unsigned char due_continue = 1 << 7;  // a continuation after a continuation
constexpr unsigned char riporto = corta | lunga | due_continue;

inline __m128i tabella(std::array<unsigned char, 16> t) noexcept {
  __m128i v;
  std::memcpy(&v, t.data(), 16);
  return v;
}

// The state of a check: the errors found, the block before, and its characters not yet
// complete.
struct verifica {
  __m128i errori = _mm_setzero_si128();
  __m128i prima = _mm_setzero_si128();
  __m128i sospesi = _mm_setzero_si128();

  // An ASCII block.
  void ascii(__m128i b) noexcept {
    errori = _mm_or_si128(errori, sospesi);
    sospesi = _mm_setzero_si128();
    prima = b;
  }

  __attribute__((target("ssse3"), always_inline)) void controlla(__m128i b) noexcept {
    if (_mm_movemask_epi8(b) == 0) {
      ascii(b);
      return;
    }
    const __m128i primo_alto =
        tabella({lunga, lunga, lunga, lunga, lunga, lunga, lunga, lunga, due_continue, due_continue,
                 due_continue, due_continue, corta | lunga_2, corta, corta | lunga_3 | surrogato,
                 corta | grande | grande_80});
    constexpr unsigned char oltre = riporto | grande | grande_80;
    const __m128i primo_basso =
        tabella({riporto | lunga_3 | lunga_2 | grande_80, riporto | lunga_2, riporto, riporto,
                 riporto | grande, oltre, oltre, oltre, oltre, oltre, oltre, oltre, oltre,
                 oltre | surrogato, oltre, oltre});
    constexpr unsigned char cont = lunga | lunga_2 | due_continue;
    const __m128i secondo_alto =
        tabella({corta, corta, corta, corta, corta, corta, corta, corta, cont | lunga_3 | grande_80,
                 cont | lunga_3 | grande, cont | surrogato | grande, cont | surrogato | grande,
                 corta, corta, corta, corta});
    // The last bytes of a block that must be followed by more: leads of two, three or four.
    const __m128i massimi = tabella({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xF0 - 1, 0xE0 - 1, 0xC0 - 1});
    const __m128i quattro = _mm_set1_epi8(0x0F);
    const auto alta = [&](__m128i x) { return _mm_and_si128(_mm_srli_epi16(x, 4), quattro); };
    const __m128i p1 = _mm_alignr_epi8(b, prima, 15);
    const __m128i coppie =
        _mm_and_si128(_mm_and_si128(_mm_shuffle_epi8(primo_alto, alta(p1)),
                                    _mm_shuffle_epi8(primo_basso, _mm_and_si128(p1, quattro))),
                      _mm_shuffle_epi8(secondo_alto, alta(b)));
    const __m128i terzi =
        _mm_subs_epu8(_mm_alignr_epi8(b, prima, 14), _mm_set1_epi8(static_cast<char>(0xE0 - 1)));
    const __m128i quarti =
        _mm_subs_epu8(_mm_alignr_epi8(b, prima, 13), _mm_set1_epi8(static_cast<char>(0xF0 - 1)));
    const __m128i dovute =
        _mm_and_si128(_mm_cmpgt_epi8(_mm_or_si128(terzi, quarti), _mm_setzero_si128()),
                      _mm_set1_epi8(static_cast<char>(0x80)));
    errori = _mm_or_si128(errori, _mm_xor_si128(dovute, coppie));
    sospesi = _mm_subs_epu8(b, massimi);
    prima = b;
  }
};

__attribute__((target("ssse3"))) bool valido(std::string_view byte) noexcept {
  verifica v;
  const char* const p = byte.data();
  const std::size_t n = byte.size();
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32));
    const __m128i b3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48));
    // ASCII, the bulk of most pages, 64 bytes at a time.
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(b0, b1), _mm_or_si128(b2, b3))) == 0) {
      v.ascii(b3);
      continue;
    }
    v.controlla(b0);
    v.controlla(b1);
    v.controlla(b2);
    v.controlla(b3);
  }
  for (; i + 16 <= n; i += 16) {
    v.controlla(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
  }
  if (i < n) {
    std::array<char, 16> resto{};
    std::memcpy(resto.data(), p + i, n - i);
    v.controlla(_mm_loadu_si128(reinterpret_cast<const __m128i*>(resto.data())));
  }
  v.controlla(_mm_setzero_si128());
  return _mm_movemask_epi8(_mm_cmpeq_epi8(v.errori, _mm_setzero_si128())) == 0xFFFF;
}

}  // namespace utf8_a_blocchi

}  // namespace

std::optional<bool> utf8_valido_a_blocchi(std::string_view byte) noexcept {
  if (!__builtin_cpu_supports("ssse3")) {
    return std::nullopt;
  }
  return utf8_a_blocchi::valido(byte);
}

#else

std::optional<bool> utf8_valido_a_blocchi(std::string_view) noexcept {
  return std::nullopt;
}

#endif

}  // namespace cerca
