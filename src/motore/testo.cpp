// Text: encodings and character references. The routines that bring a file's bytes to the
// internal form, UTF-8, and decode the character references of a page's text.

#include "testo.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "blocchi.h"

namespace cerca {

namespace {

// The characters of the Windows-1252 bytes 0x80–0x9F; the five bytes the code page leaves
// undefined stand for the code of the same value.
constexpr std::array<char32_t, 32> windows1252_80_9f = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The character a Windows-1252 byte stands for.
constexpr char32_t carattere_windows1252(unsigned char c) noexcept {
  return (c >= 0x80 && c <= 0x9F) ? windows1252_80_9f[c - 0x80] : c;
}

// A character in UTF-8: its bytes and how many they are.
struct utf8 {
  std::array<char, 4> byte{};
  std::size_t lunghezza = 0;
};

constexpr utf8 codifica(char32_t c) noexcept {
  utf8 u;
  const auto metti = [&](unsigned v) { u.byte[u.lunghezza++] = static_cast<char>(v); };
  if (c < 0x80) {
    metti(c);
  } else if (c < 0x800) {
    metti(0xC0 | (c >> 6));
    metti(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    metti(0xE0 | (c >> 12));
    metti(0x80 | ((c >> 6) & 0x3F));
    metti(0x80 | (c & 0x3F));
  } else {
    metti(0xF0 | (c >> 18));
    metti(0x80 | ((c >> 12) & 0x3F));
    metti(0x80 | ((c >> 6) & 0x3F));
    metti(0x80 | (c & 0x3F));
  }
  return u;
}

void aggiungi(std::string& testo, char32_t c) {
  const utf8 u = codifica(c);
  testo.append(u.byte.data(), u.lunghezza);
}

// The UTF-8 form of every Windows-1252 byte, computed once.
constexpr std::array<utf8, 256> tabella_windows1252 = [] {
  std::array<utf8, 256> t{};
  for (unsigned c = 0; c < 256; ++c) {
    t[c] = codifica(carattere_windows1252(static_cast<unsigned char>(c)));
  }
  return t;
}();

constexpr std::uint64_t bit_alti = 0x8080808080808080ull;

std::uint64_t otto_byte(const char* p) noexcept {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// In eight bytes loaded as one word whose high bits are `alti` (not all clear), the number of
// bytes before the first one with its high bit set.
std::size_t byte_prima_del_primo_alto(std::uint64_t alti) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(alti)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(alti)) / 8;
  }
}

constexpr bool continuazione(unsigned char c) noexcept {
  return (c & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence that starts with the non-ASCII byte p[0], with
// `resto` bytes available; 0 when there is none. The second byte's range excludes the overlong
// forms (after E0 and F0), the surrogates (after ED) and the codes above U+10FFFF (after F4).
std::size_t sequenza(const unsigned char* p, std::size_t resto) noexcept {
  const unsigned char c = p[0];
  std::size_t lunghezza = 0;
  unsigned char minimo = 0x80;
  unsigned char massimo = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    lunghezza = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    lunghezza = 3;
    minimo = c == 0xE0 ? 0xA0 : 0x80;
    massimo = c == 0xED ? 0x9F : 0xBF;
  } else if (c >= 0xF0 && c <= 0xF4) {
    lunghezza = 4;
    minimo = c == 0xF0 ? 0x90 : 0x80;
    massimo = c == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (resto < lunghezza || p[1] < minimo || p[1] > massimo) {
    return 0;
  }
  for (std::size_t k = 2; k < lunghezza; ++k) {
    if (!continuazione(p[k])) {
      return 0;
    }
  }
  return lunghezza;
}

// The named references, sorted by name, each written with its ';' and, when `antico`, also
// without it.
struct riferimento {
  std::string_view nome;
  std::string_view testo;
  bool antico;
};

constexpr riferimento riferimenti[] = {
#include "riferimenti_html.inc"
};

static_assert(std::size(riferimenti) == 2125, "the WHATWG names written with their ';'");
static_assert(std::count_if(std::begin(riferimenti), std::end(riferimenti),
                            [](const riferimento& r) { return r.antico; }) == 106,
              "the WHATWG names written without their ';' too");
static_assert(std::is_sorted(std::begin(riferimenti), std::end(riferimenti),
                             [](const riferimento& a, const riferimento& b) {
                               return a.nome < b.nome;
                             }));

constexpr std::size_t nome_piu_lungo = [] {
  std::size_t m = 0;
  for (const riferimento& r : riferimenti) {
    m = std::max(m, r.nome.size());
  }
  return m;
}();

constexpr std::size_t antico_piu_lungo = [] {
  std::size_t m = 0;
  for (const riferimento& r : riferimenti) {
    m = r.antico ? std::max(m, r.nome.size()) : m;
  }
  return m;
}();

// Where the names of each first letter begin in the table: those starting with byte c are
// riferimenti[da_lettera[c]] up to riferimenti[da_lettera[c + 1]].
constexpr std::array<std::uint16_t, 129> da_lettera = [] {
  std::array<std::uint16_t, 129> t{};
  for (const riferimento& r : riferimenti) {
    ++t[static_cast<unsigned char>(r.nome[0]) + 1];
  }
  for (std::size_t c = 1; c < t.size(); ++c) {
    t[c] = static_cast<std::uint16_t>(t[c] + t[c - 1]);
  }
  return t;
}();

// The named reference `nome` (not empty, ASCII), or null when no reference has that name. The
// search halves the names of its first letter.
const riferimento* cerca_nome(std::string_view nome) noexcept {
  const auto c = static_cast<unsigned char>(nome[0]);
  const riferimento* inizio = std::begin(riferimenti) + da_lettera[c];
  const riferimento* fine = std::begin(riferimenti) + da_lettera[c + 1];
  const auto* r = std::lower_bound(
      inizio, fine, nome, [](const riferimento& a, std::string_view b) { return a.nome < b; });
  return r == fine || r->nome != nome ? nullptr : r;
}

constexpr bool lettera_o_cifra(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The value of a digit in base 10 or 16, or -1 when `c` is none.
constexpr int cifra(char c, bool esadecimale) noexcept {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (esadecimale && c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (esadecimale && c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// The character a numeric reference stands for, as HTML reads it.
constexpr char32_t carattere_numerico(char32_t codice) noexcept {
  if (codice == 0 || codice > 0x10FFFF || (codice >= 0xD800 && codice <= 0xDFFF)) {
    return 0xFFFD;
  }
  return (codice >= 0x80 && codice <= 0x9F) ? windows1252_80_9f[codice - 0x80] : codice;
}

// When a numeric reference `&#…;` starts at testo[amp], appends its character to `risultato`
// and returns the position after its ';'; otherwise returns `amp`. With `come_browser` the ';'
// may be missing: the reference then ends after its last digit. The code saturates above
// U+10FFFF, so that any number of digits is read.
std::size_t numerico(std::string_view testo, std::size_t amp, bool come_browser,
                     std::string& risultato) {
  std::size_t k = amp + 2;
  const bool esadecimale = k < testo.size() && (testo[k] == 'x' || testo[k] == 'X');
  k += esadecimale ? 1 : 0;
  const std::size_t prima_cifra = k;
  const char32_t base = esadecimale ? 16 : 10;
  char32_t codice = 0;
  for (; k < testo.size(); ++k) {
    const int v = cifra(testo[k], esadecimale);
    if (v < 0) {
      break;
    }
    codice = std::min<char32_t>(codice * base + static_cast<char32_t>(v), 0x110000);
  }
  const bool chiuso = k < testo.size() && testo[k] == ';';
  if (k == prima_cifra || (!chiuso && !come_browser)) {
    return amp;
  }
  aggiungi(risultato, carattere_numerico(codice));
  return chiuso ? k + 1 : k;
}

// When the legacy name of a reference written without its ';' starts at testo[inizio], the
// longest such name; otherwise null.
const riferimento* nome_antico(std::string_view testo, std::size_t inizio) noexcept {
  const std::size_t piu_lungo = std::min(antico_piu_lungo, testo.size() - inizio);
  for (std::size_t lunghezza = piu_lungo; lunghezza > 0; --lunghezza) {
    const riferimento* r = cerca_nome(testo.substr(inizio, lunghezza));
    if (r != nullptr && r->antico) {
      return r;
    }
  }
  return nullptr;
}

// When a named reference `&name;` starts at testo[amp], appends its characters to `risultato`
// and returns the position after its ';'; otherwise returns `amp`. With `come_browser`, where
// no such reference starts there, a legacy name without its ';' does (`nome_antico`), and the
// position after the name is returned.
std::size_t con_nome(std::string_view testo, std::size_t amp, bool come_browser,
                     std::string& risultato) {
  const std::size_t inizio = amp + 1;
  const std::size_t limite = std::min(testo.size(), inizio + nome_piu_lungo + 1);
  std::size_t k = inizio;
  while (k < limite && lettera_o_cifra(testo[k])) {
    ++k;
  }
  if (k == inizio) {
    return amp;
  }
  const riferimento* r =
      k < limite && testo[k] == ';' ? cerca_nome(testo.substr(inizio, k - inizio)) : nullptr;
  if (r != nullptr) {
    risultato += r->testo;
    return k + 1;
  }
  r = come_browser ? nome_antico(testo, inizio) : nullptr;
  if (r == nullptr) {
    return amp;
  }
  risultato += r->testo;
  return inizio + r->nome.size();
}

// `decodifica_riferimenti`, or with `come_browser` `decodifica_riferimenti_come_browser`, and
// each of `posti` (ascending places in `testo`, from `primo` on) made the place in the result
// of the same byte, or past what its reference gives for a place inside one.
std::string decodifica(std::string_view testo, bool come_browser, std::span<std::size_t> posti = {},
                       std::size_t primo = 0) {
  std::string risultato;
  risultato.reserve(testo.size());
  std::size_t k = 0;
  // The places up to `fino` (included), in bytes copied from `i` on.
  const auto copiati = [&](std::size_t i, std::size_t fino) {
    for (; k < posti.size() && posti[k] - primo <= fino; ++k) {
      posti[k] = primo + risultato.size() + (posti[k] - primo - i);
    }
  };
  std::size_t i = 0;
  while (i < testo.size()) {
    const std::size_t amp = testo.find('&', i);
    if (amp == std::string_view::npos) {
      break;
    }
    copiati(i, amp);
    risultato.append(testo, i, amp - i);
    const bool numero = amp + 1 < testo.size() && testo[amp + 1] == '#';
    const std::size_t dopo = numero ? numerico(testo, amp, come_browser, risultato)
                                    : con_nome(testo, amp, come_browser, risultato);
    if (dopo == amp) {
      // Not a reference: the '&' stays, and the scan goes on right after it.
      risultato += '&';
      i = amp + 1;
    } else {
      for (; k < posti.size() && posti[k] - primo < dopo; ++k) {
        posti[k] = primo + risultato.size();
      }
      i = dopo;
    }
  }
  copiati(i, SIZE_MAX);
  risultato.append(testo, i);
  return risultato;
}

}  // namespace

bool utf8_valido(std::string_view byte) noexcept {
  if (const std::optional<bool> valido = utf8_valido_a_blocchi(byte)) {
    return *valido;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(byte.data());
  const std::size_t n = byte.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII, the bulk of most pages, is passed over 32 bytes at a time, then a word of eight.
    if (i + 32 <= n &&
        (blocco16(byte.data() + i).alti() | blocco16(byte.data() + i + 16).alti()) == 0) {
      i += 32;
      continue;
    }
    if (i + 8 <= n) {
      const std::uint64_t alti = otto_byte(byte.data() + i) & bit_alti;
      if (alti == 0) {
        i += 8;
        continue;
      }
      i += byte_prima_del_primo_alto(alti);
    } else if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t lunghezza = sequenza(p + i, n - i);
    if (lunghezza == 0) {
      return false;
    }
    i += lunghezza;
  }
  return true;
}

std::string da_windows1252(std::string_view byte) {
  std::size_t lunghezza = 0;
  for (const char c : byte) {
    lunghezza += tabella_windows1252[static_cast<unsigned char>(c)].lunghezza;
  }
  std::string testo(lunghezza, '\0');
  char* fine = testo.data();
  std::size_t i = 0;
  while (i < byte.size()) {
    // ASCII is copied eight bytes at a time; the output has room for all eight, since every
    // byte still to read gives at least one.
    if (i + 8 <= byte.size()) {
      const std::uint64_t alti = otto_byte(byte.data() + i) & bit_alti;
      std::memcpy(fine, byte.data() + i, 8);
      const std::size_t ascii = alti == 0 ? 8 : byte_prima_del_primo_alto(alti);
      fine += ascii;
      i += ascii;
      if (alti == 0) {
        continue;
      }
    }
    const utf8& u = tabella_windows1252[static_cast<unsigned char>(byte[i])];
    std::memcpy(fine, u.byte.data(), u.lunghezza);
    fine += u.lunghezza;
    ++i;
  }
  return testo;
}

std::string_view testo_interno(std::string_view byte, std::string& convertito) {
  if (utf8_valido(byte)) {
    return byte;
  }
  convertito = da_windows1252(byte);
  return convertito;
}

std::string_view senza_bom(std::string_view byte) noexcept {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  return byte.starts_with(bom) ? byte.substr(bom.size()) : byte;
}

void decodifica_in_luogo(std::string& testo, bool come_browser) {
  decodifica_in_luogo(testo, come_browser, {});
}

void decodifica_in_luogo(std::string& testo, bool come_browser, std::span<std::size_t> posti) {
  // The decoding is one forward pass: from the first '&' on, the rest decodes as it would in
  // the whole text.
  const std::size_t amp = testo.find('&');
  if (amp == std::string::npos) {
    return;
  }
  std::size_t prima = 0;  // the places before the first '&', which stay
  while (prima < posti.size() && posti[prima] < amp) {
    ++prima;
  }
  const std::string coda =
      decodifica(std::string_view(testo).substr(amp), come_browser, posti.subspan(prima), amp);
  testo.replace(amp, std::string::npos, coda);
}

std::string decodifica_riferimenti(std::string_view testo) {
  return decodifica(testo, false);
}

std::string decodifica_riferimenti_come_browser(std::string_view testo) {
  return decodifica(testo, true);
}

std::string spazi_uniti(std::string_view testo) {
  std::string unito;
  unito.reserve(testo.size());
  std::size_t i = 0;
  while (i < testo.size()) {
    if (const std::size_t n = lunghezza_spazio(testo, i)) {
      if (!unito.empty() && unito.back() != ' ') {
        unito.push_back(' ');
      }
      i += n;
    } else {
      unito.push_back(testo[i++]);
    }
  }
  if (!unito.empty() && unito.back() == ' ') {
    unito.pop_back();
  }
  return unito;
}

}  // namespace cerca
