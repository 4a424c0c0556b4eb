// Text: the internal form of what the program reads, and the characters that split words.
//
// Every file and every typed word is brought to one internal form, UTF-8: kept as it is when
// its bytes are valid UTF-8, read as Windows-1252 otherwise. Character references of page text
// are decoded here, and the tokenizer asks here which characters split words. Pure functions
// of their arguments.

#ifndef CERCA_TESTO_H_
#define CERCA_TESTO_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cerca {

// True for the bytes that separate the words of a file: space, \t, \n, \v, \f and \r.
constexpr bool spazio_bianco(unsigned char c) noexcept {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// True when `byte` is well-formed UTF-8: every character in its shortest form, none a
// surrogate (U+D800–U+DFFF) or above U+10FFFF, the last one complete. The empty text is valid,
// and so is a NUL byte.
bool utf8_valido(std::string_view byte) noexcept;

// `byte` read as Windows-1252 and written in UTF-8: each byte becomes one character. The five
// bytes that Windows-1252 leaves undefined, 0x81, 0x8D, 0x8F, 0x90 and 0x9D, become U+0081,
// U+008D, U+008F, U+0090 and U+009D.
std::string da_windows1252(std::string_view byte);

// The internal (UTF-8) form of a file's content: `byte` itself when the whole of it is valid
// UTF-8 (as `utf8_valido` says); otherwise all of it read as Windows-1252, made in
// `convertito`, which the result then views.
std::string_view testo_interno(std::string_view byte, std::string& convertito);

// `byte` without the UTF-8 byte-order mark EF BB BF that may open it; only one mark, and only
// at the start, is dropped.
std::string_view senza_bom(std::string_view byte) noexcept;

// `testo`, UTF-8 without tags, with its character references decoded in one forward pass, so
// that decoded text is never scanned again (`&amp;lt;` gives `&lt;`):
// - `&name;`, for each HTML named reference written with its ';' (case-sensitive), gives its
//   one or two characters;
// - `&#N;` (decimal digits) and `&#xH;` or `&#XH;` (hexadecimal digits), any number of digits,
//   give the character with that code, except that 0, a surrogate and a code above U+10FFFF
//   give U+FFFD, and 0x80–0x9F give the Windows-1252 character of that byte (`&#150;` is
//   U+2013, the five undefined bytes their own code).
// Everything else, an unknown name, a reference without its ';', `&#;` and `&#x;` among them,
// stays as written, byte for byte, whatever the bytes.
std::string decodifica_riferimenti(std::string_view testo);

// `testo` with its character references decoded as a browser decodes them in text: as
// `decodifica_riferimenti` does, and besides
// - `&#N` and `&#xH` without their ';' give the same character, the reference ending at its
//   last digit (`&#97a` gives `aa`);
// - where no name written with its ';' matches, the longest of the 106 legacy names (`amp`,
//   `lt`, `eacute`, `not`…) that the text after the '&' starts with gives its character, and
//   what follows it stays (`&notit;` gives `¬it;`, `&notin;` gives `∉`, `&ampx` gives `&x`).
std::string decodifica_riferimenti_come_browser(std::string_view testo);

// `testo = decodifica_riferimenti(testo)`, or with `come_browser`
// `decodifica_riferimenti_come_browser(testo)`, with no copy of a text that holds no '&' and,
// in one that does, a copy of what follows its first '&' only.
void decodifica_in_luogo(std::string& testo, bool come_browser = false);

// The same, and each of `posti`, ascending places in `testo`, made the place of the same byte in
// the decoded text, or, for a place inside a reference (past its '&'), the place just past what
// the reference gives.
void decodifica_in_luogo(std::string& testo, bool come_browser, std::span<std::size_t> posti);

// The ASCII characters at which the tokenizer splits: space . , ; : ? ( ) ! ' _ - ^ " = + and
// the whitespace controls \t \n \v \f \r.
inline constexpr std::array<bool, 128> separatore_ascii = [] {
  std::array<bool, 128> t{};
  for (const char c : std::string_view(" .,;:?()!'_-^\"=+\t\n\v\f\r")) {
    t[static_cast<unsigned char>(c)] = true;
  }
  return t;
}();

// For valid UTF-8 `testo` and a character that starts at byte `i` (< testo.size()): the number of
// bytes of that character when the tokenizer splits at it, else 0. It splits at the ASCII
// characters of `separatore_ascii`; at « » ’; at every other Unicode White_Space character (U+0085,
// U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000); at ‘ ‚ “ ” „ ‹ › (U+2018,
// U+201A, U+201C–U+201E, U+2039, U+203A); at the dashes U+2010–U+2015; and at … (U+2026). No other
// character splits.
inline std::size_t lunghezza_separatore(std::string_view testo, std::size_t i) noexcept {
  const auto c = static_cast<unsigned char>(testo[i]);
  if (c < 0x80) {
    return separatore_ascii[c] ? 1 : 0;
  }
  const auto dopo = [&](std::size_t k) -> unsigned char {
    return i + k < testo.size() ? static_cast<unsigned char>(testo[i + k]) : 0;
  };
  if (c == 0xC2) {
    const unsigned char d = dopo(1);
    return (d == 0x85 || d == 0xA0 || d == 0xAB || d == 0xBB) ? 2 : 0;
  }
  if (c == 0xE2) {
    const unsigned char d = dopo(1);
    const unsigned char e = dopo(2);
    if (d == 0x80) {
      // Bit k stands for U+2000 + k: U+2000–200A, 2010–2015, 2018–201A, 201C–201E, 2026,
      // 2028, 2029, 202F, 2039 and 203A.
      constexpr std::uint64_t insieme = 0x7FFull | (0x3Full << 0x10) | (0x7ull << 0x18) |
                                        (0x7ull << 0x1C) | (1ull << 0x26) | (0x3ull << 0x28) |
                                        (1ull << 0x2F) | (0x3ull << 0x39);
      return (e >= 0x80 && e <= 0xBF && ((insieme >> (e - 0x80)) & 1) != 0) ? 3 : 0;
    }
    return (d == 0x81 && e == 0x9F) ? 3 : 0;
  }
  if (c == 0xE1) {
    return (dopo(1) == 0x9A && dopo(2) == 0x80) ? 3 : 0;
  }
  if (c == 0xE3) {
    return (dopo(1) == 0x80 && dopo(2) == 0x80) ? 3 : 0;
  }
  return 0;
}

// For valid UTF-8 `testo` and a character that starts at byte `i` (< testo.size()): the number of
// bytes of that character when the tokenizer's default rules take it for whitespace, else 0:
// space, \t \n \v \f \r, U+0085, the no-break space U+00A0, U+1680, U+2000–U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000.
inline std::size_t lunghezza_spazio(std::string_view testo, std::size_t i) noexcept {
  const auto c = static_cast<unsigned char>(testo[i]);
  if (c < 0x80) {
    return spazio_bianco(c) ? 1 : 0;
  }
  const auto dopo = [&](std::size_t k) -> unsigned char {
    return i + k < testo.size() ? static_cast<unsigned char>(testo[i + k]) : 0;
  };
  if (c == 0xC2) {
    return (dopo(1) == 0x85 || dopo(1) == 0xA0) ? 2 : 0;
  }
  if (c == 0xE2) {
    const unsigned char d = dopo(1);
    const unsigned char e = dopo(2);
    const bool spazio =
        (d == 0x80 && ((e >= 0x80 && e <= 0x8A) || e == 0xA8 || e == 0xA9 || e == 0xAF)) ||
        (d == 0x81 && e == 0x9F);
    return spazio ? 3 : 0;
  }
  if (c == 0xE1) {
    return (dopo(1) == 0x9A && dopo(2) == 0x80) ? 3 : 0;
  }
  if (c == 0xE3) {
    return (dopo(1) == 0x80 && dopo(2) == 0x80) ? 3 : 0;
  }
  return 0;
}

// Valid UTF-8 `testo` with each run of whitespace (as `lunghezza_spazio` finds it) made one
// space, and none at either end.
std::string spazi_uniti(std::string_view testo);

}  // namespace cerca

#endif  // CERCA_TESTO_H_
