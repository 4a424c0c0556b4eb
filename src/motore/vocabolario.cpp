// The vocabulary of the pages: forms by text, prefixes, the nearest spelling.

#include "vocabolario.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <new>
#include <tuple>
#include <utility>

#include "piega.h"

namespace cerca {

namespace {

// `distanza_osa` of `a`, no longer than `b`, with three rows of `b.size() + 1` cells each
// from `righe`.
unsigned distanza_in(std::u32string_view a, std::u32string_view b, unsigned massima,
                     unsigned* righe) {
  const unsigned oltre = massima + 1;
  const std::size_t n = b.size();
  // The row before the last, the last, and the one being made.
  unsigned* prima = righe;
  unsigned* ultima = righe + n + 1;
  unsigned* ora = righe + 2 * (n + 1);
  for (std::size_t j = 0; j <= n; ++j) {
    ultima[j] = static_cast<unsigned>(std::min<std::size_t>(j, oltre));
  }
  unsigned minimo_ultima = 0;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    ora[0] = static_cast<unsigned>(std::min<std::size_t>(i, oltre));
    unsigned minimo = ora[0];
    for (std::size_t j = 1; j <= n; ++j) {
      const unsigned costo = a[i - 1] == b[j - 1] ? 0 : 1;
      unsigned d = std::min({ultima[j] + 1, ora[j - 1] + 1, ultima[j - 1] + costo});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d = std::min(d, prima[j - 2] + 1);
      }
      ora[j] = std::min(d, oltre);
      minimo = std::min(minimo, ora[j]);
    }
    // A cell comes from the row above it or, by a swap, the one above that: past the bound in
    // two rows running, past it to the end.
    if (minimo > massima && minimo_ultima > massima) {
      return oltre;
    }
    minimo_ultima = minimo;
    std::swap(prima, ultima);
    std::swap(ultima, ora);
  }
  return std::min(ultima[n], oltre);
}

}  // namespace

unsigned distanza_osa(std::u32string_view a, std::u32string_view b, unsigned massima) {
  if (a.size() > b.size()) {
    std::swap(a, b);
  }
  if (b.size() - a.size() > massima) {
    return massima + 1;
  }
  // A word's rows on the stack; a longer one's on the heap.
  constexpr std::size_t corta = 64;
  if (b.size() < corta) {
    std::array<unsigned, 3 * corta> righe;
    return distanza_in(a, b, massima, righe.data());
  }
  std::vector<unsigned> righe(3 * (b.size() + 1));
  return distanza_in(a, b, massima, righe.data());
}

namespace {

// The set of the characters of `t` as bits: one edit changes at most two of them, one in,
// one out.
std::uint64_t segni_di(std::u32string_view t) noexcept {
  std::uint64_t s = 0;
  for (const char32_t c : t) {
    s |= std::uint64_t{1} << (c % 64);
  }
  return s;
}

// A byte that starts no well-formed character, as `caratteri_nfc` counts it.
constexpr char32_t byte_solo = 0x110000;

// `punti`, as `caratteri_nfc` gives them, as bytes: UTF-8, and each byte of its own as itself.
void in_byte(std::u32string_view punti, std::string& s) {
  s.clear();
  for (const char32_t c : punti) {
    if (c >= byte_solo) {
      s.push_back(static_cast<char>(c - byte_solo));
    } else if (c < 0x80) {
      s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (c >> 6)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      s.push_back(static_cast<char>(0xE0 | (c >> 12)));
      s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xF0 | (c >> 18)));
      s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

// The characters of `s`, made by `in_byte`, into `punti` (replaced).
void in_punti(std::string_view s, std::u32string& punti) {
  punti.clear();
  for (std::size_t i = 0; i < s.size();) {
    const carattere_letto c = leggi_carattere(s, i);
    if (c.lunghezza == 0) {
      punti.push_back(byte_solo + static_cast<unsigned char>(s[i++]));
      continue;
    }
    punti.push_back(c.codice);
    i += c.lunghezza;
  }
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> vocabolario::tieni(std::string_view t) {
  if (testi_.size() + t.size() > UINT32_MAX) {
    throw std::bad_alloc();
  }
  const auto inizio = static_cast<std::uint32_t>(testi_.size());
  testi_.append(t);
  return {inizio, static_cast<std::uint32_t>(t.size())};
}

vocabolario::vocabolario(std::vector<parola_del_vocabolario> parole, const posizioni& posti) {
  std::sort(parole.begin(), parole.end(), [](const auto& x, const auto& y) {
    return std::tie(x.forma, x.impronta, x.senza_radice) <
           std::tie(y.forma, y.impronta, y.senza_radice);
  });
  parole.erase(std::unique(parole.begin(), parole.end(),
                           [](const auto& x, const auto& y) {
                             return x.impronta == y.impronta && x.forma == y.forma &&
                                    x.senza_radice == y.senza_radice;
                           }),
               parole.end());
  // Each form once, with its pages (none: on no page, left out below); a word keeps the place
  // of its form in `tutte`.
  std::vector<forma> tutte;
  std::vector<std::pair<std::string_view, std::uint32_t>> senza_radice;
  std::u32string punti;
  std::string nfc;
  for (std::size_t k = 0; k < parole.size(); ++k) {
    const parola_del_vocabolario& w = parole[k];
    if (k == 0 || parole[k - 1].impronta != w.impronta || parole[k - 1].forma != w.forma) {
      forma& f = tutte.emplace_back();
      for (const std::unique_ptr<posizioni::parte>& p : posti.parti()) {
        f.pagine += lettura_forma(*p, w.impronta).quante();
      }
      if (f.pagine == 0) {
        continue;
      }
      caratteri_nfc(w.forma, punti);
      in_byte(punti, nfc);
      f.impronta = w.impronta;
      f.segni = segni_di(punti);
      f.caratteri = static_cast<std::uint32_t>(punti.size());
      std::tie(f.inizio, f.lunghezza) = tieni(w.forma);
      // The NFC text apart only when it is not the form's own.
      std::tie(f.inizio_nfc, f.lunghezza_nfc) =
          nfc == w.forma ? std::pair{f.inizio, f.lunghezza} : tieni(nfc);
    }
    if (tutte.back().pagine > 0) {
      senza_radice.emplace_back(w.senza_radice, static_cast<std::uint32_t>(tutte.size() - 1));
    }
  }
  const std::vector<std::uint32_t> nuovo_posto = ordina_forme(tutte);
  tieni_parole(std::move(senza_radice), nuovo_posto);
  testi_.shrink_to_fit();
}

std::vector<std::uint32_t> vocabolario::ordina_forme(const std::vector<forma>& tutte) {
  // The forms on some page, by count of characters, then text; a form's old place to its new.
  std::vector<std::uint32_t> ordine;
  for (std::uint32_t k = 0; k < tutte.size(); ++k) {
    if (tutte[k].pagine > 0) {
      ordine.push_back(k);
    }
  }
  std::sort(ordine.begin(), ordine.end(), [&](std::uint32_t x, std::uint32_t y) {
    const forma& a = tutte[x];
    const forma& b = tutte[y];
    return a.caratteri != b.caratteri ? a.caratteri < b.caratteri
                                      : testo(a.inizio, a.lunghezza) < testo(b.inizio, b.lunghezza);
  });
  std::vector<std::uint32_t> nuovo_posto(tutte.size(), 0);
  forme_.reserve(ordine.size());
  for (const std::uint32_t k : ordine) {
    nuovo_posto[k] = static_cast<std::uint32_t>(forme_.size());
    forme_.push_back(tutte[k]);
  }
  const std::uint32_t piu_lunga = forme_.empty() ? 0 : forme_.back().caratteri;
  per_caratteri_.assign(std::size_t{piu_lunga} + 2, 0);
  for (const forma& f : forme_) {
    ++per_caratteri_[f.caratteri + 1];
  }
  for (std::size_t k = 1; k < per_caratteri_.size(); ++k) {
    per_caratteri_[k] += per_caratteri_[k - 1];
  }
  return nuovo_posto;
}

void vocabolario::tieni_parole(std::vector<std::pair<std::string_view, std::uint32_t>> senza_radice,
                               const std::vector<std::uint32_t>& nuovo_posto) {
  // The words never stemmed, in byte order, each once with each of its forms.
  std::sort(senza_radice.begin(), senza_radice.end());
  senza_radice.erase(std::unique(senza_radice.begin(), senza_radice.end()), senza_radice.end());
  parole_.reserve(senza_radice.size());
  for (std::size_t k = 0; k < senza_radice.size(); ++k) {
    const auto& [t, n] = senza_radice[k];
    const forma& f = forme_[nuovo_posto[n]];
    // A word that is its form's text keeps the form's bytes; one like the word before, its.
    std::pair<std::uint32_t, std::uint32_t> dove{f.inizio, f.lunghezza};
    if (testo(f.inizio, f.lunghezza) != t) {
      dove = k > 0 && senza_radice[k - 1].first == t
                 ? std::pair{parole_.back().inizio, parole_.back().lunghezza}
                 : tieni(t);
    }
    parole_.push_back({.inizio = dove.first, .lunghezza = dove.second, .forma = nuovo_posto[n]});
  }
}

std::vector<std::uint64_t> vocabolario::espandi(std::string_view prefisso,
                                                std::size_t massimo) const {
  const auto primo = std::lower_bound(
      parole_.begin(), parole_.end(), prefisso,
      [&](const parola& p, std::string_view x) { return testo(p.inizio, p.lunghezza) < x; });
  std::vector<std::uint32_t> numeri;
  for (auto p = primo; p != parole_.end() && testo(p->inizio, p->lunghezza).starts_with(prefisso);
       ++p) {
    numeri.push_back(p->forma);
  }
  std::sort(numeri.begin(), numeri.end());
  numeri.erase(std::unique(numeri.begin(), numeri.end()), numeri.end());
  if (numeri.size() > massimo) {
    const auto prima = [&](std::uint32_t x, std::uint32_t y) {
      const forma& a = forme_[x];
      const forma& b = forme_[y];
      return a.pagine != b.pagine ? a.pagine > b.pagine
                                  : testo(a.inizio, a.lunghezza) < testo(b.inizio, b.lunghezza);
    };
    std::nth_element(numeri.begin(), numeri.begin() + static_cast<std::ptrdiff_t>(massimo),
                     numeri.end(), prima);
    numeri.resize(massimo);
  }
  std::vector<std::uint64_t> impronte;
  impronte.reserve(numeri.size());
  for (const std::uint32_t n : numeri) {
    impronte.push_back(forme_[n].impronta);
  }
  return impronte;
}

std::optional<std::string_view> vocabolario::vicina(std::string_view chiave,
                                                    unsigned massima) const {
  std::u32string cercata;
  caratteri_nfc(chiave, cercata);
  const std::uint64_t segni = segni_di(cercata);
  const std::size_t l = cercata.size();
  std::optional<std::uint32_t> migliore;
  unsigned distanza_migliore = massima + 1;
  std::u32string punti;
  const std::size_t da = l > massima ? l - massima : 0;
  const std::size_t a =
      std::min(l + massima, per_caratteri_.empty() ? 0 : per_caratteri_.size() - 2);
  for (std::size_t c = da; c <= a && !per_caratteri_.empty(); ++c) {
    for (std::uint32_t k = per_caratteri_[c]; k < per_caratteri_[c + 1]; ++k) {
      const forma& f = forme_[k];
      if (static_cast<unsigned>(std::popcount(f.segni ^ segni)) >
          2 * std::min(distanza_migliore, massima)) {
        continue;
      }
      in_punti(testo(f.inizio_nfc, f.lunghezza_nfc), punti);
      const unsigned d = distanza_osa(cercata, punti, distanza_migliore);
      if (d > distanza_migliore || d > massima) {
        continue;
      }
      if (migliore) {
        const forma& m = forme_[*migliore];
        const bool meglio =
            d < distanza_migliore ||
            (f.pagine != m.pagine ? f.pagine > m.pagine
                                  : testo(f.inizio, f.lunghezza) < testo(m.inizio, m.lunghezza));
        if (!meglio) {
          continue;
        }
      }
      migliore = k;
      distanza_migliore = d;
    }
  }
  if (!migliore) {
    return std::nullopt;
  }
  return testo(forme_[*migliore].inizio, forme_[*migliore].lunghezza);
}

std::size_t vocabolario::byte() const noexcept {
  return testi_.capacity() + forme_.capacity() * sizeof(forma) +
         per_caratteri_.capacity() * sizeof(std::uint32_t) + parole_.capacity() * sizeof(parola);
}

}  // namespace cerca
