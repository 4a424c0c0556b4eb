// What the fuzz targets share: a check that turns a broken property into a crash libFuzzer
// keeps, and plain reference versions of the byte rules, written to be obviously right rather
// than fast, against which the library's versions are compared.

#ifndef CERCA_FUZZ_RIFERIMENTI_H_
#define CERCA_FUZZ_RIFERIMENTI_H_

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libre.h"

namespace cerca::fuzz {

// Aborts when `vero` is false, so that libFuzzer saves the input as a crash.
inline void verifica(bool vero, const char* proprieta) {
  if (!vero) {
    std::fprintf(stderr, "\nproprieta violata: %s\n", proprieta);
    std::abort();
  }
}

// The bytes that separate the words of a file.
inline constexpr std::string_view bianchi = " \t\n\v\f\r";

inline bool tra(std::string_view insieme, char c) {
  return insieme.find(c) != std::string_view::npos;
}

// The maximal runs of `testo` that hold no byte of `insieme`, in order, as views into `testo`.
inline std::vector<std::string_view> pezzi(std::string_view testo, std::string_view insieme) {
  std::vector<std::string_view> risultato;
  std::size_t inizio = 0;
  bool dentro = false;
  for (std::size_t i = 0; i <= testo.size(); ++i) {
    const bool taglia = i == testo.size() || tra(insieme, testo[i]);
    if (taglia && dentro) {
      risultato.push_back(testo.substr(inizio, i - inizio));
      dentro = false;
    } else if (!taglia && !dentro) {
      inizio = i;
      dentro = true;
    }
  }
  return risultato;
}

inline bool contiene(const std::vector<std::string_view>& lista, std::string_view parola) {
  return std::find(lista.begin(), lista.end(), parola) != lista.end();
}

// `lista` without the words that `dizionario` lists.
inline std::vector<std::string_view> senza_stop(const std::vector<std::string_view>& lista,
                                                std::string_view dizionario) {
  const auto stop = pezzi(dizionario, bianchi);
  std::vector<std::string_view> risultato;
  for (const auto parola : lista) {
    if (!contiene(stop, parola)) {
      risultato.push_back(parola);
    }
  }
  return risultato;
}

// `lista` with each word kept at its first occurrence only.
inline std::vector<std::string_view> senza_ripetizioni(const std::vector<std::string_view>& lista) {
  std::vector<std::string_view> risultato;
  for (const auto parola : lista) {
    if (!contiene(risultato, parola)) {
      risultato.push_back(parola);
    }
  }
  return risultato;
}

// True when `a` and `b` hold the same views: the same bytes at the same addresses, so that
// nothing was copied, reordered, dropped or added.
inline bool stesse_viste(const parole& a, const std::vector<std::string_view>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].data() != b[k].data() || a[k].size() != b[k].size()) {
      return false;
    }
  }
  return true;
}

// `testo` without its tags: a '<' with a '>' somewhere after it starts a tag that ends there.
inline std::string senza_tag(std::string_view testo) {
  std::string risultato;
  for (std::size_t i = 0; i < testo.size(); ++i) {
    if (testo[i] == '<') {
      const std::size_t chiude = testo.find('>', i + 1);
      if (chiude != std::string_view::npos) {
        i = chiude;
        continue;
      }
    }
    risultato.push_back(testo[i]);
  }
  return risultato;
}

// True when some '<' of `testo` has a '>' after it.
inline bool ha_tag(std::string_view testo) {
  const std::size_t apre = testo.find('<');
  return apre != std::string_view::npos && testo.find('>', apre + 1) != std::string_view::npos;
}

// The bodies of titles and paragraphs of word-joined text, each followed by a space,
// found with a fresh search for every '>' and one byte at a time: the library's scan shares its
// searches and runs over raw bytes, this one does neither.
inline std::string elementi(std::string_view frase) {
  const auto n = static_cast<std::int64_t>(frase.size());
  const auto segue = [&](std::int64_t i, std::string_view nome) {
    if (i + 1 + static_cast<std::int64_t>(nome.size()) > n) {
      return false;
    }
    for (std::size_t k = 0; k < nome.size(); ++k) {
      char c = frase[static_cast<std::size_t>(i + 1) + k];
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
      if (c != nome[k]) {
        return false;
      }
    }
    return true;
  };
  std::int64_t inizio = 0;
  std::int64_t fine = -1;
  std::int32_t aperti = 0;
  std::int32_t chiusi = 0;
  const auto apri = [&](std::int64_t da) {
    const std::size_t maggiore = frase.find('>', static_cast<std::size_t>(da));
    if (maggiore != std::string_view::npos) {
      inizio = static_cast<std::int64_t>(maggiore) + 1;
      ++aperti;
    }
  };
  const auto chiudi = [&](std::int64_t i) {
    if (chiusi < aperti) {
      fine = i - 1;
      ++chiusi;
    }
  };
  std::string risultato;
  std::int64_t i = 0;
  while (i < n) {
    if (frase[static_cast<std::size_t>(i)] == '<') {
      if (segue(i, "title")) {
        apri(i + 5);
      } else if (segue(i, "/ti")) {
        chiudi(i);
      } else if (segue(i, "p ") || segue(i, "p>")) {
        apri(i + 1);
      } else if (segue(i, "/p")) {
        chiudi(i);
      }
    }
    if (aperti > 0 && aperti == chiusi) {
      for (std::int64_t k = inizio; k <= fine; ++k) {
        risultato.push_back(frase[static_cast<std::size_t>(k)]);
      }
      risultato.push_back(' ');
      aperti = 0;
      chiusi = 0;
      i = std::max(inizio, fine + 1) + 1;
    } else {
      ++i;
    }
  }
  return risultato;
}

// One character of a UTF-8 text: its code and where its bytes lie.
struct carattere {
  char32_t codice;
  std::size_t inizio;
  std::size_t lunghezza;
};

// The characters of `byte` read by the definition of UTF-8, or nullopt when it is not
// well-formed: the lead byte tells how many continuation bytes follow, each of the form
// 10xxxxxx; the code must need all those bytes, and be neither a surrogate nor above U+10FFFF.
inline std::optional<std::vector<carattere>> caratteri_utf8(std::string_view byte) {
  constexpr char32_t minimo[] = {0, 0x80, 0x800, 0x10000};
  std::vector<carattere> risultato;
  std::size_t i = 0;
  while (i < byte.size()) {
    const auto c = static_cast<unsigned char>(byte[i]);
    std::size_t seguono = 0;
    char32_t codice = 0;
    if (c < 0x80) {
      codice = c;
    } else if ((c & 0xE0) == 0xC0) {
      seguono = 1;
      codice = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      seguono = 2;
      codice = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      seguono = 3;
      codice = c & 0x07;
    } else {
      return std::nullopt;
    }
    if (byte.size() - i <= seguono) {
      return std::nullopt;
    }
    for (std::size_t k = 1; k <= seguono; ++k) {
      const auto b = static_cast<unsigned char>(byte[i + k]);
      if ((b & 0xC0) != 0x80) {
        return std::nullopt;
      }
      codice = (codice << 6) | (b & 0x3F);
    }
    if (codice < minimo[seguono] || codice > 0x10FFFF || (codice >= 0xD800 && codice <= 0xDFFF)) {
      return std::nullopt;
    }
    risultato.push_back({codice, i, seguono + 1});
    i += seguono + 1;
  }
  return risultato;
}

// The UTF-8 bytes of the code `c`: the last six bits in each continuation byte, from the
// end, and what is left in the lead byte after its length prefix.
inline std::string utf8_di(char32_t c) {
  constexpr unsigned prefisso[] = {0, 0x00, 0xC0, 0xE0, 0xF0};
  const std::size_t n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  std::string s(n, '\0');
  for (std::size_t k = n - 1; k > 0; --k) {
    s[k] = static_cast<char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  s[0] = static_cast<char>(prefisso[n] | c);
  return s;
}

// The characters at which the tokenizer splits, listed one by one.
inline constexpr std::u32string_view caratteri_separatori =
    U" .,;:?()!'\u00BB\u00AB_-^\"=+\u2019"
    U"\t\n\v\f\r\u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009"
    U"\u200A\u2028\u2029\u202F\u205F\u3000"
    U"\u2018\u201A\u201C\u201D\u201E\u2039\u203A"
    U"\u2010\u2011\u2012\u2013\u2014\u2015\u2026";

// The tokens of the valid UTF-8 text `testo`: its maximal runs of characters that are not in
// `caratteri_separatori`, in order, as views into `testo`.
inline std::vector<std::string_view> token_utf8(std::string_view testo) {
  std::vector<std::string_view> risultato;
  std::size_t inizio = 0;
  bool dentro = false;
  const std::vector<carattere> caratteri = caratteri_utf8(testo).value();
  for (const carattere& c : caratteri) {
    if (caratteri_separatori.find(c.codice) != std::u32string_view::npos) {
      if (dentro) {
        risultato.push_back(testo.substr(inizio, c.inizio - inizio));
      }
      dentro = false;
    } else if (!dentro) {
      inizio = c.inizio;
      dentro = true;
    }
  }
  if (dentro) {
    risultato.push_back(testo.substr(inizio));
  }
  return risultato;
}

}  // namespace cerca::fuzz

#endif  // CERCA_FUZZ_RIFERIMENTI_H_
