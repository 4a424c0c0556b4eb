// What the fuzz targets share: a check that turns a broken property into a crash libFuzzer
// keeps, and plain reference versions of the byte rules, written to be obviously right rather
// than fast, against which the library's versions are compared.

#ifndef CERCA_FUZZ_RIFERIMENTI_H_
#define CERCA_FUZZ_RIFERIMENTI_H_

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// The bytes at which the tokenizer splits, the Windows-1252 quotes » « and ’ included.
inline constexpr std::string_view separatori = " .,;:?()!'\xBB\xAB_-^\"=+\x92";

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

// The bodies of titles and attributed paragraphs of word-joined text, each followed by a space,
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
      } else if (segue(i, "p ")) {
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

}  // namespace cerca::fuzz

#endif  // CERCA_FUZZ_RIFERIMENTI_H_
