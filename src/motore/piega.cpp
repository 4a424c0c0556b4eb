// Word folding through utf8proc (NFC, case folding, combining marks) and libstemmer (Italian
// stems). Pure-ASCII words, nearly all words of most pages, take a path of their own with no
// library call but the stemmer's: ASCII is already NFC, has no marks, and folds by mapping
// A-Z to a-z.

#include "piega.h"

#include <libstemmer.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace cerca {
namespace {

static_assert(std::is_same_v<utf8proc_int32_t, std::int32_t>);

// utf8proc's options for a word: canonical composition (NFC), plus case folding and the
// removal of marks as asked. STRIPMARK drops every character of category Mn, Mc or Me met
// while decomposing, so the marks of precomposed letters go too; it needs COMPOSE (or
// DECOMPOSE), which the composition after it gives. The length is always passed, never
// NULLTERM, so NUL is an ordinary character.
utf8proc_option_t opzioni_utf8proc(bool maiuscole, bool accenti) noexcept {
  int o = UTF8PROC_STABLE | UTF8PROC_COMPOSE;
  if (maiuscole) {
    o |= UTF8PROC_CASEFOLD;
  }
  if (accenti) {
    o |= UTF8PROC_STRIPMARK;
  }
  return static_cast<utf8proc_option_t>(o);
}

// Throws for a utf8proc error code other than invalid UTF-8.
[[noreturn]] void fallimento_utf8proc(utf8proc_ssize_t codice) {
  // A word whose code points utf8proc cannot count is one that memory cannot hold either: the
  // run makes its memory stop, as for any allocation that fails.
  if (codice == UTF8PROC_ERROR_NOMEM || codice == UTF8PROC_ERROR_OVERFLOW) {
    throw std::bad_alloc();
  }
  throw std::logic_error(utf8proc_errmsg(codice));
}

// The canonical combining class of the code point `c`: 0 for a starter.
int classe(utf8proc_int32_t c) noexcept {
  return utf8proc_get_property(c)->combining_class;
}

// Puts the `n` non-starters from `segni` in canonical order: sorted by class, those of one
// class in the order they came. A short run by insertion, a long one by counting, so that the
// cost of a run is linear in its length.
void ordina_segni(utf8proc_int32_t* segni, std::size_t n) {
  constexpr std::size_t corta = 16;
  if (n <= corta) {
    std::array<int, corta> classi{};
    for (std::size_t k = 0; k < n; ++k) {
      classi[k] = classe(segni[k]);
    }
    for (std::size_t k = 1; k < n; ++k) {
      const utf8proc_int32_t c = segni[k];
      const int cc = classi[k];
      std::size_t j = k;
      for (; j > 0 && classi[j - 1] > cc; --j) {
        segni[j] = segni[j - 1];
        classi[j] = classi[j - 1];
      }
      segni[j] = c;
      classi[j] = cc;
    }
    return;
  }
  std::array<std::size_t, 257> da{};  // where each class starts, once summed
  for (std::size_t k = 0; k < n; ++k) {
    ++da[static_cast<std::size_t>(classe(segni[k])) + 1];
  }
  for (std::size_t c = 1; c < da.size(); ++c) {
    da[c] += da[c - 1];
  }
  const std::vector<utf8proc_int32_t> copia(segni, segni + n);
  for (const utf8proc_int32_t c : copia) {
    segni[da[static_cast<std::size_t>(classe(c))]++] = c;
  }
}

// The code points of `testo` decomposed by utf8proc with `opzioni`, into `punti`, with one slot
// to spare, in canonical order; how many, or a utf8proc error code. As utf8proc_decompose, which
// gives the same code points in the same order, but for the time: it orders a run of
// non-starters by swapping neighbours, in time that grows with the square of the run, so that
// one letter with thousands of marks of two classes after it would take minutes. Here each run
// is sorted on its own, in time linear in its length.
utf8proc_ssize_t scomponi(std::string_view testo, utf8proc_option_t opzioni,
                          std::vector<std::int32_t>& punti) {
  const auto* byte = reinterpret_cast<const utf8proc_uint8_t*>(testo.data());
  const auto n = static_cast<utf8proc_ssize_t>(testo.size());
  std::size_t scritti = 0;
  const bool maiuscole = (opzioni & UTF8PROC_CASEFOLD) != 0;
  for (utf8proc_ssize_t i = 0; i < n;) {
    // ASCII, which most words mixed with other letters are made of, has no decomposition and
    // no mark, and case folding maps only A-Z, to a-z.
    if (byte[i] < 0x80 && scritti + 1 < punti.size()) {
      const utf8proc_uint8_t b = byte[i++];
      punti[scritti++] = maiuscole && b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b;
      continue;
    }
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t lungo = utf8proc_iterate(byte + i, n - i, &c);
    if (lungo < 0) {
      return UTF8PROC_ERROR_INVALIDUTF8;
    }
    i += lungo;
    while (true) {
      const std::size_t liberi = punti.size() - scritti;
      int limite = 0;  // read by utf8proc only for grapheme boundaries, which are not asked
      const utf8proc_ssize_t m = utf8proc_decompose_char(
          c, punti.data() + scritti, static_cast<utf8proc_ssize_t>(liberi), opzioni, &limite);
      if (m < 0) {
        return m;
      }
      // The spare slot stays free.
      if (static_cast<std::size_t>(m) < liberi) {
        scritti += static_cast<std::size_t>(m);
        break;
      }
      // Room for as many code points again as bytes are left: enough for most text at once,
      // and for any text after a few times, each giving room for the rest.
      punti.resize(scritti + static_cast<std::size_t>(m) + 1 + static_cast<std::size_t>(n - i));
    }
  }
  for (std::size_t k = 0; k < scritti;) {
    if (punti[k] < 0x80 || classe(punti[k]) == 0) {
      ++k;
      continue;
    }
    std::size_t fine = k + 1;
    while (fine < scritti && classe(punti[fine]) != 0) {
      ++fine;
    }
    if (fine - k > 1) {
      ordina_segni(punti.data() + k, fine - k);
    }
    k = fine;
  }
  return static_cast<utf8proc_ssize_t>(scritti);
}

// `testo` mapped by utf8proc with `opzioni`, as a view of the UTF-8 that it leaves in `punti`,
// or nullopt when `testo` is not valid UTF-8.
std::optional<std::string_view> mappa(std::string_view testo, utf8proc_option_t opzioni,
                                      std::vector<std::int32_t>& punti) {
  // Re-encoding in place needs room for one byte more than the code points: the spare slot.
  const utf8proc_ssize_t quanti = scomponi(testo, opzioni, punti);
  if (quanti == UTF8PROC_ERROR_INVALIDUTF8) {
    return std::nullopt;
  }
  if (quanti < 0) {
    fallimento_utf8proc(quanti);
  }
  const utf8proc_ssize_t lunghezza = utf8proc_reencode(punti.data(), quanti, opzioni);
  if (lunghezza < 0) {
    fallimento_utf8proc(lunghezza);
  }
  return std::string_view(reinterpret_cast<const char*>(punti.data()),
                          static_cast<std::size_t>(lunghezza));
}

// The stem of the folded word `parola`, as a view of the stemmer's own buffer, valid until its
// next call; a word too long for the stemmer's lengths (2^31 bytes or more) is its own stem.
std::string_view radice(sb_stemmer* stemmer, std::string_view parola) {
  if (parola.size() > static_cast<std::size_t>(INT_MAX)) {
    return parola;
  }
  const sb_symbol* r = sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol*>(parola.data()),
                                       static_cast<int>(parola.size()));
  if (r == nullptr) {
    throw std::bad_alloc();
  }
  return {reinterpret_cast<const char*>(r), static_cast<std::size_t>(sb_stemmer_length(stemmer))};
}

bool solo_ascii(std::string_view s) noexcept {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

// `parola` without its format characters into `fuori`, when it has some: true then, else false
// with `fuori` untouched. Bytes that start no well-formed character are kept.
bool togli_formato(std::string_view parola, std::string& fuori) {
  bool tolti = false;
  std::size_t tenuti = 0;  // the bytes of `parola` before `i` already in `fuori`, or to go there
  for (std::size_t i = 0; i < parola.size();) {
    if (static_cast<unsigned char>(parola[i]) < 0x80) {
      ++i;
      continue;
    }
    const carattere_letto c = leggi_carattere(parola, i);
    if (c.lunghezza == 0) {
      ++i;
      continue;
    }
    if (ruolo_di(c.codice) == ruolo_unicode::formato) {
      if (!tolti) {
        fuori.clear();
        tolti = true;
      }
      fuori.append(parola.substr(tenuti, i - tenuti));
      tenuti = i + c.lunghezza;
    }
    i += c.lunghezza;
  }
  if (tolti) {
    fuori.append(parola.substr(tenuti));
  }
  return tolti;
}

}  // namespace

void caratteri_nfc(std::string_view testo, std::u32string& punti) {
  punti.clear();
  const bool ascii = std::all_of(testo.begin(), testo.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::vector<std::int32_t> appoggio;
  std::string_view nfc = testo;
  if (!ascii) {
    nfc = mappa(testo, opzioni_utf8proc(false, false), appoggio).value_or(testo);
  }
  for (std::size_t i = 0; i < nfc.size();) {
    const carattere_letto c = leggi_carattere(nfc, i);
    if (c.lunghezza == 0) {
      // A byte of its own, apart from every character.
      punti.push_back(char32_t{0x110000} + static_cast<unsigned char>(nfc[i]));
      ++i;
      continue;
    }
    punti.push_back(c.codice);
    i += c.lunghezza;
  }
}

ruolo_unicode ruolo_di(char32_t c) noexcept {
  if (c < 0x80) {
    const bool alfanumerico =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return alfanumerico ? ruolo_unicode::parola : ruolo_unicode::separa;
  }
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return ruolo_unicode::parola;
    case UTF8PROC_CATEGORY_CF:
      return ruolo_unicode::formato;
    default:
      return ruolo_unicode::separa;
  }
}

carattere_letto leggi_carattere(std::string_view testo, std::size_t i) noexcept {
  const auto byte = [&](std::size_t k) -> unsigned {
    return i + k < testo.size() ? static_cast<unsigned char>(testo[i + k]) : 0;
  };
  const unsigned b0 = byte(0);
  if (b0 < 0x80) {
    return {b0, 1};
  }
  const auto segue = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF && segue(1)) {
    return {((b0 & 0x1F) << 6) | (byte(1) & 0x3F), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && segue(1) && segue(2)) {
    const char32_t c = ((b0 & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    return (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) ? carattere_letto{0, 0}
                                                       : carattere_letto{c, 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4 && segue(1) && segue(2) && segue(3)) {
    const char32_t c =
        ((b0 & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    return (c < 0x10000 || c > 0x10FFFF) ? carattere_letto{0, 0} : carattere_letto{c, 4};
  }
  return {0, 0};
}

void piegatore::chiudi_stemmer::operator()(sb_stemmer* s) const noexcept {
  sb_stemmer_delete(s);
}

piegatore::piegatore(confronto opzioni) : opzioni_(opzioni) {
  if (opzioni_.radici) {
    // libstemmer always has "italian" in UTF-8, so a null handle means memory ran out.
    stemmer_.reset(sb_stemmer_new("italian", "UTF_8"));
    if (!stemmer_) {
      throw std::bad_alloc();
    }
  }
  if (!opzioni_.esatto()) {
    punti_.resize(64);
  }
}

std::string_view piegatore::piega(std::string_view parola, std::string& appoggio) {
  return piega_parola(parola, appoggio, true);
}

std::string_view piegatore::piega_senza_radice(std::string_view parola, std::string& appoggio) {
  return piega_parola(parola, appoggio, false);
}

std::string_view piegatore::piega_parola(std::string_view parola, std::string& appoggio,
                                         bool con_radice) {
  if (opzioni_.esatto() || parola.empty()) {
    return parola;
  }
  if (opzioni_.unicode && !solo_ascii(parola) && togli_formato(parola, senza_formato_)) {
    const std::string_view piegata = piega_forma(senza_formato_, appoggio, con_radice);
    if (piegata.data() == senza_formato_.data()) {
      appoggio.assign(piegata);
    }
    return appoggio;
  }
  return piega_forma(parola, appoggio, con_radice);
}

std::string_view piegatore::piega_forma(std::string_view parola, std::string& appoggio,
                                        bool con_radice) {
  if (opzioni_.senza_piega() || parola.empty()) {
    return parola;
  }
  const bool maiuscole = opzioni_.maiuscole || opzioni_.radici;
  const bool radici = con_radice && opzioni_.radici;

  bool ascii = true;
  bool capitali = false;
  for (const char c : parola) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) {
      ascii = false;
      break;
    }
    if (b >= 'A' && b <= 'Z') {
      capitali = true;
    }
  }

  if (ascii) {
    std::string_view piegata = parola;
    if (maiuscole && capitali) {
      appoggio.assign(parola);
      for (char& c : appoggio) {
        if (c >= 'A' && c <= 'Z') {
          c = static_cast<char>(c + ('a' - 'A'));
        }
      }
      piegata = appoggio;
    }
    if (!radici) {
      return piegata;
    }
    // The Italian stemmer makes no non-ASCII letter out of ASCII: nothing to strip after it.
    appoggio.assign(radice(stemmer_.get(), piegata));
    return appoggio;
  }

  if (!radici) {
    const auto piegata = mappa(parola, opzioni_utf8proc(maiuscole, opzioni_.accenti), punti_);
    if (!piegata) {
      return parola;
    }
    appoggio.assign(*piegata);
    return appoggio;
  }

  // The stemmer reads accents (its suffixes hold à, è, ì, ò), so it gets the folded word with
  // them, and accents go from the stem afterwards.
  const auto piegata = mappa(parola, opzioni_utf8proc(true, false), punti_);
  if (!piegata) {
    return parola;
  }
  std::string_view r = radice(stemmer_.get(), *piegata);
  if (r.data() == piegata->data()) {
    // Too long to stem, the word is its own stem: out of `punti_`, which stripping reuses.
    appoggio.assign(r);
    r = appoggio;
  }
  if (opzioni_.accenti && !solo_ascii(r)) {
    // The stem lives in the stemmer, so `punti_` is free to take the stripped form.
    if (const auto senza = mappa(r, opzioni_utf8proc(false, true), punti_)) {
      r = *senza;
    }
  }
  appoggio.assign(r);
  return appoggio;
}

}  // namespace cerca
