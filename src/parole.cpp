// Words: the tokenizer, word hashing, the word sets and the two filters.

#include "parole.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "testo.h"

namespace cerca {

namespace {

// Calls `f` with each maximal run of bytes of `byte` that `separa` does not hold, in order.
template <typename S, typename F>
void per_ogni_tratto(std::string_view byte, S separa, F&& f) {
  const std::size_t n = byte.size();
  const auto fuori = [&](std::size_t i) { return separa(static_cast<unsigned char>(byte[i])); };
  std::size_t i = 0;
  while (true) {
    while (i < n && fuori(i)) {
      ++i;
    }
    if (i == n) {
      return;
    }
    const std::size_t inizio = i;
    while (i < n && !fuori(i)) {
      ++i;
    }
    f(byte.substr(inizio, i - inizio));
  }
}

// Calls `f` with each whitespace-separated word of `byte`, in order.
template <typename F>
void per_ogni_parola(std::string_view byte, F&& f) {
  per_ogni_tratto(
      byte, [](unsigned char c) { return spazio(c); }, std::forward<F>(f));
}

}  // namespace

/*** Tokenizer ***/

std::vector<std::string> parole_file(std::string_view byte) {
  std::vector<std::string> parole_lette;
  per_ogni_parola(byte, [&](std::string_view parola) { parole_lette.emplace_back(parola); });
  return parole_lette;
}

namespace {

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

// Calls `f` with each token of `testo`, in order.
template <typename F>
void per_ogni_token(std::string_view testo, F&& f) {
  // Byte by byte: in valid UTF-8 a splitting character starts only at a lead byte, and a
  // continuation byte never looks like one. A table lookup passes over the bytes of a word;
  // only the few lead bytes marked `forse` need the full test.
  const std::size_t n = testo.size();
  std::size_t inizio = 0;
  std::size_t i = 0;
  while (i < n) {
    const classe_byte c = classi_byte[static_cast<unsigned char>(testo[i])];
    if (c == classe_byte::parola) {
      ++i;
      continue;
    }
    const std::size_t lungo = c == classe_byte::separa ? 1 : lunghezza_separatore(testo, i);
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

}  // namespace

lista_parole dividi_parole(std::string_view testo) {
  lista_parole vet;
  // Tokens of page text average six bytes or more: one reservation nearly always suffices.
  vet.reserve(testo.size() / 5 + 1);
  per_ogni_token(testo, [&](std::string_view parola) { vet.push_back(parola); });
  return vet;
}

/*** Word sets ***/

namespace {

// The 128-bit product of `a` and `b`, folded to 64 bits: one step of a multiply-mix hash.
std::uint64_t mescola(std::uint64_t a, std::uint64_t b) noexcept {
  __extension__ using u128 = unsigned __int128;
  const u128 r = static_cast<u128>(a) * b;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

}  // namespace

std::uint64_t impronta(std::string_view parola, const chiave_impronta& chiave) noexcept {
  // Two words of input per multiply-mix. Most words are short: up to 16 bytes they are read
  // whole by two loads that may overlap (with the length mixed in, the pair of loads tells
  // any two words of one length apart), so no loop and no copy of a variable length is made.
  // Both factors of every product hold a key, so that no input can be chosen, without the
  // key, to make a factor zero or to make two words collide.
  const std::uint64_t k1 = chiave.k_[0];
  const std::uint64_t k2 = chiave.k_[1];
  const std::uint64_t k3 = chiave.k_[2];
  const auto* p = reinterpret_cast<const unsigned char*>(parola.data());
  std::size_t n = parola.size();
  const auto carica = [](const unsigned char* q, std::size_t byte) {
    std::uint64_t v = 0;
    std::memcpy(&v, q, byte);
    return v;
  };
  std::uint64_t h = k1 ^ n;
  while (n > 16) {
    h = mescola(h ^ carica(p, 8), k2 ^ carica(p + 8, 8));
    p += 16;
    n -= 16;
  }
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (n >= 8) {
    a = carica(p, 8);
    b = carica(p + n - 8, 8);
  } else if (n >= 4) {
    a = carica(p, 4);
    b = carica(p + n - 4, 4);
  } else if (n > 0) {
    a = (std::uint64_t{p[0]} << 16) | (std::uint64_t{p[n / 2]} << 8) | p[n - 1];
  }
  return mescola(mescola(h ^ a, k3 ^ b), k2);
}

bool stesse_parole(std::string_view a, std::string_view b) noexcept {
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

std::pair<std::uint32_t, bool> insieme_parole::aggiungi(std::string_view parola, std::uint64_t h) {
  // Room first, so that an allocation that fails leaves the table and the words in step: a
  // thread that runs out of memory leaves the set usable by the others.
  riserva_una(parole_);
  const auto esito = tavola_.aggiungi(parola, h, parola_di{&parole_});
  if (esito.second) {
    parole_.push_back(parola);
  }
  return esito;
}

lista_parole parole_distinte(std::string_view testo, const chiave_impronta& chiave,
                             std::vector<std::uint64_t>& impronte) {
  lista_parole parole;
  impronte.clear();
  tavola_parole tenute;
  const auto parola_di = [&](std::uint32_t n) { return parole[n]; };
  per_ogni_token(testo, [&](std::string_view parola) {
    const std::uint64_t h = impronta(parola, chiave);
    if (tenute.aggiungi(parola, h, parola_di).second) {
      parole.push_back(parola);
      impronte.push_back(h);
    }
  });
  return parole;
}

/*** Word list filters ***/

dizionario::dizionario(std::string_view byte, const chiave_impronta& chiave) : chiave_(chiave) {
  std::string convertito;
  testo_ = testo_interno(senza_bom(byte), convertito);
  per_ogni_parola(testo_, [&](std::string_view parola) {
    parole_.aggiungi(parola, impronta(parola, chiave_));
  });
}

dizionario::dizionario(std::string_view byte, const chiave_impronta& chiave, piegatore& piega)
    : chiave_(chiave) {
  std::string convertito;
  testo_ = testo_interno(senza_bom(byte), convertito);
  std::string spazio;
  per_ogni_parola(testo_, [&](std::string_view parola) {
    std::string_view piegata = piega.piega_senza_radice(parola, spazio);
    if (piegata.data() != parola.data()) {
      piegata = piegate_.emplace_back(piegata);
    }
    parole_.aggiungi(piegata, impronta(piegata, chiave_));
  });
}

void togli_stop(lista_parole& parole, std::vector<std::uint64_t>& impronte,
                const dizionario& stop) {
  std::size_t tenute = 0;
  for (std::size_t k = 0; k < parole.size(); ++k) {
    if (!stop.contiene(parole[k], impronte[k])) {
      impronte[tenute] = impronte[k];
      parole[tenute++] = parole[k];
    }
  }
  parole.resize(tenute);
  impronte.resize(tenute);
}

std::vector<std::uint64_t> togli_ripetute(lista_parole& parole, const chiave_impronta& chiave) {
  // The words met are known by their place in `parole` itself: a kept word is moved only
  // towards the front, straight to its final place, so a place once taken keeps its word.
  // The table is sized once for every token to be new.
  tavola_parole tenute;
  const auto parola_di = [&](std::uint32_t n) { return parole[n]; };
  tenute.riserva(parole.size());
  std::vector<std::uint64_t> impronte;
  impronte.reserve(parole.size());
  for (const std::string_view parola : parole) {
    const std::uint64_t h = impronta(parola, chiave);
    const auto [numero, nuova] = tenute.aggiungi(parola, h, parola_di);
    if (nuova) {
      parole[numero] = parola;
      impronte.push_back(h);
    }
  }
  parole.resize(tenute.size());
  return impronte;
}

}  // namespace cerca
