// The title and paragraph scan's inner steps, for what finds the same bodies while doing more
// (tags dropped as the bodies are copied) and for the plain scan the tests keep beside it: the
// tests of the openers and closers, the searches for '<' and '>', and the loop that calls a
// function with each body. Not for other rooms.

#ifndef CERCA_ESTRAZIONE_INTERNO_H_
#define CERCA_ESTRAZIONE_INTERNO_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "blocchi.h"
#include "testo.h"

namespace cerca::dettaglio {

constexpr char minuscola(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// True when the bytes of `frase` from `i` on start with `attese` (lower case), letters matched
// in either case.
inline bool comincia_con(std::string_view frase, std::size_t i, std::string_view attese) {
  if (frase.size() - i < attese.size()) {
    return false;
  }
  for (std::size_t k = 0; k < attese.size(); ++k) {
    if (minuscola(frase[i + k]) != attese[k]) {
      return false;
    }
  }
  return true;
}

// True when a paragraph opener's name starts at `i`: p or P, then '>' or whitespace. At the
// end of the page the word-joined text would show a space, but no '>' can follow it there, so
// the opener would open nothing anyway.
inline bool apre_paragrafo(std::string_view pagina, std::size_t i) {
  return i + 1 < pagina.size() && minuscola(pagina[i]) == 'p' &&
         (pagina[i + 1] == '>' || spazio_bianco(static_cast<unsigned char>(pagina[i + 1])));
}

// Finds the next '>' from a position on. Searches only move forward, so a search never
// rescans what an earlier one passed over: the whole scan of a text stays linear.
class prossimo_maggiore {
 public:
  explicit prossimo_maggiore(std::string_view frase) : frase_(frase) {}

  std::size_t da(std::size_t i) {
    if (i < da_ || i > trovato_) {
      da_ = i;
      trovato_ = primo_byte(frase_, i, '>');
    }
    return trovato_;
  }

 private:
  std::string_view frase_;
  std::size_t da_ = 1;  // no '>' in [da_, trovato_)
  std::size_t trovato_ = 0;
};

// The position one character of the word-joined text past `i`: past the whole run of
// whitespace that starts at `i`, which that text holds as one space, or past one byte.
inline std::size_t un_carattere_dopo(std::string_view pagina, std::size_t i) {
  if (i >= pagina.size() || !spazio_bianco(static_cast<unsigned char>(pagina[i]))) {
    return i + 1;
  }
  while (i < pagina.size() && spazio_bianco(static_cast<unsigned char>(pagina[i]))) {
    ++i;
  }
  return i;
}

// The '<' that the title and paragraph scan must look at: those followed by t or p, or by '/'
// and t or p, in either case. No other tag opens or closes a body.
struct minori_che_contano {
  static constexpr std::size_t oltre = 2;
  static std::uint32_t maschera(const char* p) noexcept {
    const blocco16 primo(p + 1);
    const blocco16 secondo(p + 2);
    return (blocco16(p).sono('<') & (t_o_p(primo) | (primo.sono('/') & t_o_p(secondo)))).bit();
  }
  static bool posto(std::string_view testo, std::size_t i) noexcept {
    const auto t_o_p_a = [&](std::size_t k) {
      const char c = k < testo.size() ? minuscola(testo[k]) : '\0';
      return c == 't' || c == 'p';
    };
    return testo[i] == '<' &&
           (t_o_p_a(i + 1) || (i + 1 < testo.size() && testo[i + 1] == '/' && t_o_p_a(i + 2)));
  }

 private:
  static byte_scelti t_o_p(const blocco16& b) noexcept {
    const blocco16 minuscole = b.con_bit(0x20);
    return minuscole.sono('t') | minuscole.sono('p');
  }
};

// Calls `corpo` with each body the title and paragraph scan writes, in order, as bytes of the
// page: from the latest opener's body to the latest closer, empty when the closer comes first.
template <typename F>
void per_ogni_corpo(std::string_view pagina, F&& corpo) {
  // The scan runs over the raw bytes. Every position it keeps (an opener's body start, just
  // after a '>'; a closer's '<') starts a character of the word-joined text, so the tests,
  // the comparisons and the resume step give what they give on that text.
  prossimo_maggiore maggiore(pagina);
  cerca_posti<minori_che_contano, 64> minore(pagina);
  const std::size_t n = pagina.size();
  std::size_t inizio = 0;  // first byte of the latest opener's body
  std::size_t fine = 0;    // the '<' of the latest closer: the body ends before it
  std::int32_t cont_open = 0;
  std::int32_t cont_close = 0;

  // An opener's body starts after the first '>' from `da` on; a '<' with no '>' after it is
  // no tag at all.
  const auto apri = [&](std::size_t da) {
    const std::size_t g = maggiore.da(da);
    if (g != std::string_view::npos) {
      inizio = g + 1;
      ++cont_open;
    }
  };
  // A closer ends the open body just before its '<'; with nothing open it means nothing.
  const auto chiudi = [&](std::size_t i) {
    if (cont_close < cont_open) {
      fine = i;
      ++cont_close;
    }
  };

  std::size_t i = 0;
  while (i < n) {
    // Only a '<' can open or close a body: the bytes before the next one need no look.
    i = minore.da(i);
    if (i == std::string_view::npos) {
      break;
    }
    // The byte after the '<' tells which test can match: most tags are none of the four.
    const std::size_t dopo = i + 1;
    const char primo = dopo < n ? minuscola(pagina[dopo]) : '\0';
    if (primo == 't') {
      if (comincia_con(pagina, dopo, "title")) {
        apri(i + 5);
      }
    } else if (primo == 'p') {
      if (apre_paragrafo(pagina, dopo)) {
        apri(dopo);
      }
    } else if (primo == '/') {
      if (comincia_con(pagina, dopo, "/ti") || comincia_con(pagina, dopo, "/p")) {
        chiudi(i);
      }
    }
    if (cont_open == cont_close && cont_open > 0) {
      corpo(inizio < fine ? pagina.substr(inizio, fine - inizio) : std::string_view());
      cont_open = 0;
      cont_close = 0;
      i = un_carattere_dopo(pagina, std::max(inizio, fine));
    } else {
      ++i;
    }
  }
}

}  // namespace cerca::dettaglio

#endif  // CERCA_ESTRAZIONE_INTERNO_H_
