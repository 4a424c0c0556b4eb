// The pure stages of the page pipeline: word streams and tokenizer, extraction of titles and
// paragraphs, tag stripping, word sets and the two filters, and the chain that joins them.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <new>

#include "libre.h"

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

/*** Word streams and tokenizer ***/

std::string testostringa(std::string_view byte) {
  // One pass into a buffer sized once: every byte is written, a whitespace one as a space, but
  // the write position moves on only past word bytes and past the first space after a word.
  std::string testo(byte.size() + 1, '\0');
  char* fine = testo.data();
  bool dopo_parola = false;
  for (const char c : byte) {
    const bool vuoto = spazio(static_cast<unsigned char>(c));
    *fine = vuoto ? ' ' : c;
    fine += static_cast<std::ptrdiff_t>(!vuoto || dopo_parola);
    dopo_parola = !vuoto;
  }
  *fine = ' ';
  fine += static_cast<std::ptrdiff_t>(dopo_parola);
  testo.resize(static_cast<std::size_t>(fine - testo.data()));
  return testo;
}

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

}  // namespace

parole parser(std::string_view testo) {
  // Byte by byte: in valid UTF-8 a splitting character starts only at a lead byte, and a
  // continuation byte never looks like one. A table lookup passes over the bytes of a word;
  // only the few lead bytes marked `forse` need the full test.
  parole vet;
  // Tokens of page text average six bytes or more: one reservation nearly always suffices.
  vet.reserve(testo.size() / 5 + 1);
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
      vet.push_back(testo.substr(inizio, i - inizio));
    }
    i += lungo;
    inizio = i;
  }
  if (inizio < n) {
    vet.push_back(testo.substr(inizio));
  }
  return vet;
}

/*** Page text extraction ***/

namespace {

constexpr char minuscola(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// True when the bytes of `frase` from `i` on start with `attese` (lower case), letters matched
// in either case.
bool comincia_con(std::string_view frase, std::size_t i, std::string_view attese) {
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
bool apre_paragrafo(std::string_view pagina, std::size_t i) {
  return i + 1 < pagina.size() && minuscola(pagina[i]) == 'p' &&
         (pagina[i + 1] == '>' || spazio(static_cast<unsigned char>(pagina[i + 1])));
}

// Finds the next '>' from a position on. Searches only move forward, so a search never
// rescans what an earlier one passed over: the whole scan of a text stays linear.
class prossimo_maggiore {
 public:
  explicit prossimo_maggiore(std::string_view frase) : frase_(frase) {}

  std::size_t da(std::size_t i) {
    if (i < da_ || i > trovato_) {
      da_ = i;
      trovato_ = frase_.find('>', i);
    }
    return trovato_;
  }

 private:
  std::string_view frase_;
  std::size_t da_ = 1;  // no '>' in [da_, trovato_)
  std::size_t trovato_ = 0;
};

// Appends `byte` to `testo` with each run of whitespace made one space, as it stands in the
// word-joined text.
void aggiungi_unito(std::string& testo, std::string_view byte) {
  // Written in place into room made once, as `testostringa` does.
  const std::size_t prima = testo.size();
  testo.resize(prima + byte.size());
  char* fine = testo.data() + prima;
  bool dopo_spazio = false;
  for (const char c : byte) {
    const bool vuoto = spazio(static_cast<unsigned char>(c));
    *fine = vuoto ? ' ' : c;
    fine += static_cast<std::ptrdiff_t>(!vuoto || !dopo_spazio);
    dopo_spazio = vuoto;
  }
  testo.resize(static_cast<std::size_t>(fine - testo.data()));
}

// The position one character of the word-joined text past `i`: past the whole run of
// whitespace that starts at `i`, which that text holds as one space, or past one byte.
std::size_t un_carattere_dopo(std::string_view pagina, std::size_t i) {
  if (i >= pagina.size() || !spazio(static_cast<unsigned char>(pagina[i]))) {
    return i + 1;
  }
  while (i < pagina.size() && spazio(static_cast<unsigned char>(pagina[i]))) {
    ++i;
  }
  return i;
}

}  // namespace

std::string search_p(std::string_view pagina) {
  // The scan runs over the raw bytes. Every position it keeps (an opener's body start, just
  // after a '>'; a closer's '<') starts a character of the word-joined text, so the tests,
  // the comparisons and the resume step give what they give on that text.
  std::string corpi;
  prossimo_maggiore maggiore(pagina);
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
    i = pagina.find('<', i);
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
      if (inizio < fine) {
        aggiungi_unito(corpi, pagina.substr(inizio, fine - inizio));
      }
      corpi.push_back(' ');
      cont_open = 0;
      cont_close = 0;
      i = un_carattere_dopo(pagina, std::max(inizio, fine));
    } else {
      ++i;
    }
  }
  return corpi;
}

std::string delete_tag(std::string_view frase) {
  std::string testo;
  testo.reserve(frase.size());
  std::size_t i = 0;
  while (i < frase.size()) {
    const std::size_t apre = frase.find('<', i);
    const std::size_t chiude = apre == std::string_view::npos ? apre : frase.find('>', apre + 1);
    if (chiude == std::string_view::npos) {
      testo.append(frase.substr(i));
      break;
    }
    testo.append(frase.substr(i, apre - i));
    i = chiude + 1;
  }
  return testo;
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

std::uint64_t impronta(std::string_view parola) noexcept {
  // Two words of input per multiply-mix. Most words are short: up to 16 bytes they are read
  // whole by two loads that may overlap (with the length mixed in, the pair of loads tells
  // any two words of one length apart), so no loop and no copy of a variable length is made.
  constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15u;
  constexpr std::uint64_t k2 = 0xBF58476D1CE4E5B9u;
  constexpr std::uint64_t k3 = 0x94D049BB133111EBu;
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

namespace {

constexpr std::uint64_t alti(std::uint64_t h) noexcept {
  return h & 0xFFFFFFFF00000000u;
}

}  // namespace

std::size_t insieme_parole::posto(std::string_view parola, std::uint64_t h) const {
  return sonda(posti_.size(), h, [&](std::size_t i) {
    const std::uint64_t s = posti_[i];
    return s == 0 || (alti(s) == alti(h) && stesse_parole(parole_[(s & 0xFFFFFFFFu) - 1], parola));
  });
}

void insieme_parole::ricostruisci(std::size_t posti) {
  posti_.assign(posti, 0);
  for (std::size_t w = 0; w < parole_.size(); ++w) {
    const std::uint64_t h = impronta(parole_[w]);
    posti_[sonda(posti, h, [&](std::size_t i) { return posti_[i] == 0; })] = alti(h) | (w + 1);
  }
}

std::pair<std::uint32_t, bool> insieme_parole::aggiungi(std::string_view parola, std::uint64_t h) {
  // At most half the slots are taken, so that a probe meets an empty slot soon.
  if (2 * (parole_.size() + 1) > posti_.size()) {
    // Numbers are 32 bits, and their value plus one must fit in a slot.
    if (parole_.size() >= UINT32_MAX - 1) {
      throw std::bad_alloc();
    }
    ricostruisci(std::max<std::size_t>(16, 2 * posti_.size()));
  }
  const std::size_t i = posto(parola, h);
  if (posti_[i] != 0) {
    return {static_cast<std::uint32_t>((posti_[i] & 0xFFFFFFFFu) - 1), false};
  }
  const auto numero = static_cast<std::uint32_t>(parole_.size());
  parole_.push_back(parola);
  posti_[i] = alti(h) | (std::uint64_t{numero} + 1);
  return {numero, true};
}

std::optional<std::uint32_t> insieme_parole::trova(std::string_view parola, std::uint64_t h) const {
  if (posti_.empty()) {
    return std::nullopt;
  }
  const std::uint64_t s = posti_[posto(parola, h)];
  if (s == 0) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>((s & 0xFFFFFFFFu) - 1);
}

/*** Word list filters ***/

dizionario::dizionario(std::string_view byte) {
  std::string convertito;
  testo_ = testo_interno(senza_bom(byte), convertito);
  per_ogni_parola(testo_, [&](std::string_view parola) { parole_.aggiungi(parola); });
}

void make_dictionary(parole& argv, std::vector<std::uint64_t>& impronte, const dizionario& stop) {
  std::size_t tenute = 0;
  for (std::size_t k = 0; k < argv.size(); ++k) {
    if (!stop.contiene(argv[k], impronte[k])) {
      impronte[tenute] = impronte[k];
      argv[tenute++] = argv[k];
    }
  }
  argv.resize(tenute);
  impronte.resize(tenute);
}

void make_dictionary(parole& argv, const dizionario& stop) {
  std::vector<std::uint64_t> impronte(argv.size());
  std::transform(argv.begin(), argv.end(), impronte.begin(), impronta);
  make_dictionary(argv, impronte, stop);
}

void confronta(parole& argv, std::vector<std::uint64_t>& impronte) {
  // The words met are known by their place in `argv` itself: a kept word is moved only
  // towards the front, straight to its final place, so a place once taken keeps its word.
  // Each slot is empty (0) or holds a kept word's place plus one in its low 32 bits and the
  // high 32 bits of its hash in the high ones, so that a probe seldom reads a word in vain.
  // The table is sized once for every token to be new, and stays at most half full.
  if (argv.size() >= UINT32_MAX) {
    throw std::bad_alloc();
  }
  std::size_t dimensione = 16;
  while (dimensione < 2 * argv.size()) {
    dimensione *= 2;
  }
  std::vector<std::uint64_t> posti(dimensione, 0);
  impronte.clear();
  impronte.reserve(argv.size());
  std::size_t tenute = 0;
  for (const std::string_view parola : argv) {
    const std::uint64_t h = impronta(parola);
    const std::size_t i = sonda(dimensione, h, [&](std::size_t k) {
      const std::uint64_t s = posti[k];
      return s == 0 || (alti(s) == alti(h) && stesse_parole(argv[(s & 0xFFFFFFFFu) - 1], parola));
    });
    if (posti[i] == 0) {
      posti[i] = alti(h) | (tenute + 1);
      argv[tenute++] = parola;
      impronte.push_back(h);
    }
  }
  argv.resize(tenute);
}

void confronta(parole& argv) {
  std::vector<std::uint64_t> impronte;
  confronta(argv, impronte);
}

/*** The page pipeline ***/

parole parole_pagina(std::string_view pagina, const dizionario& stop, std::string& testo) {
  std::vector<std::uint64_t> impronte;
  return parole_pagina(pagina, stop, testo, impronte);
}

parole parole_pagina(std::string_view pagina, const dizionario& stop, std::string& testo,
                     std::vector<std::uint64_t>& impronte) {
  std::string convertita;
  testo = decodifica_riferimenti(delete_tag(search_p(testo_interno(pagina, convertita))));
  parole argv = parser(testo);
  // Repeats first: the stop words, the most repeated words of a page, are then looked up once.
  // Each word is hashed once, for both filters and for the index.
  confronta(argv, impronte);
  make_dictionary(argv, impronte, stop);
  return argv;
}

/*** Console dialogue ***/

std::optional<std::int64_t> scelta(std::string_view risposta) {
  const auto cifra = [](char c) { return c >= '0' && c <= '9'; };
  if (risposta.size() > 1 && risposta[0] == '+' && cifra(risposta[1])) {
    risposta.remove_prefix(1);
  }
  std::int64_t valore = 0;
  const char* const fine = risposta.data() + risposta.size();
  const auto [letto, errore] = std::from_chars(risposta.data(), fine, valore);
  if (errore != std::errc{} || letto != fine) {
    return std::nullopt;
  }
  return valore;
}

}  // namespace cerca
