// The tokenizer's inner steps, for the rooms that split text as it does while doing more (the
// filters, the stop words): the byte classes, the rules of splitting, and the loops that call
// a function with each token or each whitespace-separated word. Not for other rooms.

#ifndef CERCA_DIVIDI_INTERNO_H_
#define CERCA_DIVIDI_INTERNO_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "blocchi.h"
#include "dividi.h"
#include "piattaforma.h"
#include "piega.h"
#include "testo.h"

namespace cerca::dettaglio {

// The positions of whitespace (`appoggio`).
struct posti_spazio {
  static constexpr std::size_t oltre = 0;
  static std::uint32_t maschera(const char* p) noexcept { return blocco16(p).sono_spazi().bit(); }
  static bool posto(std::string_view testo, std::size_t i) noexcept {
    return spazio_bianco(static_cast<unsigned char>(testo[i]));
  }
};

// The positions of the other bytes.
struct posti_non_spazio {
  static constexpr std::size_t oltre = 0;
  static std::uint32_t maschera(const char* p) noexcept {
    return ~blocco16(p).sono_spazi().bit() & 0xFFFFu;
  }
  static bool posto(std::string_view testo, std::size_t i) noexcept {
    return !posti_spazio::posto(testo, i);
  }
};

// Calls `f` with each whitespace-separated word of `byte`, in order: the ends of the words are
// found 16 bytes at a time.
template <typename F>
void per_ogni_parola(std::string_view byte, F&& f) {
  cerca_posti<posti_non_spazio> inizi(byte);
  cerca_posti<posti_spazio> fini(byte);
  for (std::size_t i = inizi.da(0); i != std::string_view::npos;) {
    const std::size_t fine = std::min(fini.da(i), byte.size());
    f(byte.substr(i, fine - i));
    i = inizi.da(fine);
  }
}

// All ones when `si`, else zero.
constexpr std::uint64_t tutti_se(bool si) noexcept {
  return -static_cast<std::uint64_t>(si);
}

// `a` when `maschera` is all ones, `b` when it is zero, with no branch.
inline std::string_view scegli(std::uint64_t maschera, std::string_view a,
                               std::string_view b) noexcept {
  const auto m = static_cast<std::uintptr_t>(maschera);
  const auto da = reinterpret_cast<std::uintptr_t>(a.data());
  const auto db = reinterpret_cast<std::uintptr_t>(b.data());
  return {reinterpret_cast<const char*>((da & m) | (db & ~m)),
          static_cast<std::size_t>((a.size() & m) | (b.size() & ~m))};
}

// What a byte says to the tokenizer: never a splitting character, one by itself (the ASCII ones),
// or the lead byte of some splitting characters, which only `lunghezza_separatore` can tell.
enum class classe_byte : unsigned char { parola, separa, forse };

constexpr std::array<classe_byte, 256> classi_byte = [] {
  std::array<classe_byte, 256> t{};
  for (unsigned c = 0; c < 128; ++c) {
    t[c] = separatore_ascii[c] ? classe_byte::separa : classe_byte::parola;
  }
  for (const unsigned c : {0xC2u, 0xE1u, 0xE2u, 0xE3u}) {
    t[c] = classe_byte::forse;
  }
  return t;
}();

// The bytes of a block of 16 that may split words: bit k for byte k when it is one of the
// ASCII splitting characters (`separatore_ascii`), or one of the lead bytes of the others
// (C2, E1, E2, E3), which only `lunghezza_separatore` can tell.
inline CERCA_IN_LINEA std::uint32_t forse_separatori(const blocco16& b) noexcept {
  constexpr std::array<std::pair<unsigned char, unsigned char>, 10> intervalli = {{{0x09, 0x0D},
                                                                                   {0x20, 0x22},
                                                                                   {0x27, 0x29},
                                                                                   {0x2B, 0x2E},
                                                                                   {0x3A, 0x3B},
                                                                                   {0x3D, 0x3D},
                                                                                   {0x3F, 0x3F},
                                                                                   {0x5E, 0x5F},
                                                                                   {0xC2, 0xC2},
                                                                                   {0xE1, 0xE3}}};
  return b.in_intervalli(intervalli);
}

// The splitting characters of the default rule: those of `lunghezza_separatore`. Every run
// of other characters is a token.
struct regola_separatori {
  static constexpr const std::array<classe_byte, 256>& classi = classi_byte;
  static std::uint32_t forse(const blocco16& b) noexcept { return forse_separatori(b); }
  static std::size_t lunghezza(std::string_view testo, std::size_t i) noexcept {
    return lunghezza_separatore(testo, i);
  }
  static bool tiene(std::string_view) noexcept { return true; }
};

// The splitting characters of -u: every character that `ruolo_di` says splits; in ASCII,
// every one but the letters and digits. A run of other characters is a token when it holds
// some character that is not a format character, which a word's form then drops.
struct regola_unicode {
  static constexpr std::array<classe_byte, 256> classi = [] {
    std::array<classe_byte, 256> t{};
    for (unsigned c = 0; c < 128; ++c) {
      const bool alfanumerico =
          (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      t[c] = alfanumerico ? classe_byte::parola : classe_byte::separa;
    }
    for (unsigned c = 0xC0; c < 256; ++c) {
      t[c] = classe_byte::forse;
    }
    return t;
  }();
  // The ASCII bytes but letters and digits, and the lead bytes of every other character.
  static std::uint32_t forse(const blocco16& b) noexcept {
    constexpr std::array<std::pair<unsigned char, unsigned char>, 5> intervalli = {
        {{0x00, 0x2F}, {0x3A, 0x40}, {0x5B, 0x60}, {0x7B, 0x7F}, {0xC0, 0xFF}}};
    return b.in_intervalli(intervalli);
  }
  static std::size_t lunghezza(std::string_view testo, std::size_t i) noexcept {
    const carattere_letto c = leggi_carattere(testo, i);
    return c.lunghezza != 0 && ruolo_di(c.codice) == ruolo_unicode::separa ? c.lunghezza : 0;
  }
  static bool tiene(std::string_view token) noexcept {
    // ASCII holds no format character.
    if (static_cast<unsigned char>(token[0]) < 0x80) {
      return true;
    }
    for (std::size_t i = 0; i < token.size();) {
      const carattere_letto c = leggi_carattere(token, i);
      if (c.lunghezza == 0 || ruolo_di(c.codice) != ruolo_unicode::formato) {
        return true;
      }
      i += c.lunghezza;
    }
    return false;
  }
};

// The tokenizer's steps. In valid UTF-8 a splitting character starts only at a lead byte, and
// a continuation byte never looks like one. Blocks of 16 bytes give the bytes that may split
// at once; a word's bytes are passed over with no look, and only the few lead bytes of `forse`
// need the full test. The rest of the text, under 16 bytes, is looked at byte by byte. Each
// step moves on `inizio`, where the token being read starts (or the first byte not yet passed
// when none is).

// The byte at `q`, which may split: when it starts a splitting character and `inizio` has not
// passed it, it ends the token before it, if any, given to `f`, and the next token starts after
// the character. A character that splits, of several bytes, may reach into the next block;
// nothing inside it splits.
template <typename R, typename F>
inline CERCA_IN_LINEA void a_separatore(std::string_view testo, std::size_t q, std::size_t& inizio,
                                        F& f) {
  if (q < inizio) {
    return;
  }
  const std::size_t lungo = testo[q] & 0x80 ? R::lunghezza(testo, q) : 1;
  if (lungo == 0) {
    return;
  }
  if (inizio < q) {
    f(testo.substr(inizio, q - inizio));
  }
  inizio = q + lungo;
}

// Each byte of the block at `i` that `forse` marks (bit k for byte i + k), in order, as
// `a_separatore` takes it.
template <typename R, typename M, typename F>
inline CERCA_IN_LINEA void separa_ogni(std::string_view testo, std::size_t i, M forse,
                                       std::size_t& inizio, F& f) {
  for (; forse != 0; forse &= forse - 1) {
    a_separatore<R>(testo, i + static_cast<std::size_t>(std::countr_zero(forse)), inizio, f);
  }
}

// The 64 bytes at `i`, where only ASCII splits (the bytes `forse` marks) and no character that
// splits runs on into them (`inizio` <= `i`). A token ends at each splitting byte after a word
// byte and starts at each word byte after a splitting one (the byte before them is one when no
// token runs into them): each token that ends in them is found from its end and given to `f`,
// with no branch on what lies between tokens.
template <typename F>
inline CERCA_IN_LINEA void token_ascii_64(std::string_view testo, std::size_t i,
                                          std::uint64_t forse, std::size_t& inizio, F& f) {
  const std::uint64_t dopo_separa = (forse << 1) | static_cast<std::uint64_t>(inizio == i);
  const std::uint64_t inizi = ~forse & dopo_separa;
  for (std::uint64_t fini = forse & ~dopo_separa; fini != 0; fini &= fini - 1) {
    const auto e = static_cast<std::size_t>(std::countr_zero(fini));
    const std::uint64_t prima = inizi & ((std::uint64_t{1} << e) - 1);
    const std::size_t da =
        prima != 0 ? i + 63 - static_cast<std::size_t>(std::countl_zero(prima)) : inizio;
    f(testo.substr(da, i + e - da));
  }
  if ((forse >> 63) != 0) {
    inizio = i + 64;
  } else if (inizi != 0) {
    inizio = i + 63 - static_cast<std::size_t>(std::countl_zero(inizi));
  }
}

// The text from `i` (not before `inizio`) to its end, byte by byte, and the last token.
template <typename R, typename F>
inline CERCA_IN_LINEA void coda_a_byte(std::string_view testo, std::size_t i, std::size_t inizio,
                                       F& f) {
  const std::size_t n = testo.size();
  while (i < n) {
    const classe_byte c = R::classi[static_cast<unsigned char>(testo[i])];
    if (c == classe_byte::parola) {
      ++i;
      continue;
    }
    const std::size_t lungo = c == classe_byte::separa ? 1 : R::lunghezza(testo, i);
    if (lungo == 0) {
      ++i;
      continue;
    }
    if (inizio < i) {
      f(testo.substr(inizio, i - inizio));
    }
    i += lungo;
    inizio = i;
  }
  if (inizio < n) {
    f(testo.substr(inizio));
  }
}

// Calls `f` with each token of `testo` under the rule `R`, in order.
template <typename R, typename F>
inline CERCA_IN_LINEA void per_ogni_token(std::string_view testo, F&& f_tutti) {
  const auto f = [&](std::string_view token) CERCA_IN_LINEA {
    if (R::tiene(token)) {
      f_tutti(token);
    }
  };
  const std::size_t n = testo.size();
  std::size_t inizio = 0;
  std::size_t i = 0;
  // Four blocks at a time: the bytes that may split, and the bytes past ASCII, of 64 bytes in
  // two masks, each token found from its end where only ASCII splits; then one block at a
  // time; then byte by byte.
  for (; i + 64 <= n; i += 64) {
    const char* const p = testo.data() + i;
    const blocco16 b[4] = {blocco16(p), blocco16(p + 16), blocco16(p + 32), blocco16(p + 48)};
    std::uint64_t m = 0;
    std::uint64_t alti = 0;
    for (unsigned k = 0; k < 4; ++k) {
      m |= std::uint64_t{R::forse(b[k])} << (16 * k);
      alti |= std::uint64_t{b[k].alti()} << (16 * k);
    }
    if ((m & alti) == 0 && inizio <= i) {
      token_ascii_64(testo, i, m, inizio, f);
      continue;
    }
    separa_ogni<R>(testo, i, m, inizio, f);
  }
  for (; i + 16 <= n; i += 16) {
    separa_ogni<R>(testo, i, R::forse(blocco16(testo.data() + i)), inizio, f);
  }
  coda_a_byte<R>(testo, std::max(i, inizio), inizio, f);
}

}  // namespace cerca::dettaglio

#endif  // CERCA_DIVIDI_INTERNO_H_
