// Word folding through utf8proc (NFC, case folding, combining marks) and libstemmer (Italian
// stems). Pure-ASCII words, nearly all words of most pages, take a path of their own with no
// library call but the stemmer's: ASCII is already NFC, has no marks, and folds by mapping
// A-Z to a-z.

#include "piega.h"

#include <libstemmer.h>
#include <utf8proc.h>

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

// `testo` mapped by utf8proc with `opzioni`, as a view of the UTF-8 that it leaves in `punti`,
// or nullopt when `testo` is not valid UTF-8.
std::optional<std::string_view> mappa(std::string_view testo, utf8proc_option_t opzioni,
                                      std::vector<std::int32_t>& punti) {
  const auto* byte = reinterpret_cast<const utf8proc_uint8_t*>(testo.data());
  const auto n = static_cast<utf8proc_ssize_t>(testo.size());
  utf8proc_ssize_t quanti = utf8proc_decompose(
      byte, n, punti.data(), static_cast<utf8proc_ssize_t>(punti.size()), opzioni);
  // Re-encoding in place needs room for one byte more than the code points: one slot more.
  if (quanti >= 0 && static_cast<std::size_t>(quanti) >= punti.size()) {
    punti.resize(static_cast<std::size_t>(quanti) + 1);
    quanti = utf8proc_decompose(byte, n, punti.data(), static_cast<utf8proc_ssize_t>(punti.size()),
                                opzioni);
  }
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

}  // namespace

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

std::string_view piegatore::piega(std::string_view parola, std::string& spazio) {
  return piega_parola(parola, spazio, true);
}

std::string_view piegatore::piega_senza_radice(std::string_view parola, std::string& spazio) {
  return piega_parola(parola, spazio, false);
}

std::string_view piegatore::piega_parola(std::string_view parola, std::string& spazio,
                                         bool con_radice) {
  if (opzioni_.esatto() || parola.empty()) {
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
      spazio.assign(parola);
      for (char& c : spazio) {
        if (c >= 'A' && c <= 'Z') {
          c = static_cast<char>(c + ('a' - 'A'));
        }
      }
      piegata = spazio;
    }
    if (!radici) {
      return piegata;
    }
    // The Italian stemmer makes no non-ASCII letter out of ASCII: nothing to strip after it.
    spazio.assign(radice(stemmer_.get(), piegata));
    return spazio;
  }

  if (!radici) {
    const auto piegata = mappa(parola, opzioni_utf8proc(maiuscole, opzioni_.accenti), punti_);
    if (!piegata) {
      return parola;
    }
    spazio.assign(*piegata);
    return spazio;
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
    spazio.assign(r);
    r = spazio;
  }
  if (opzioni_.accenti && !solo_ascii(r)) {
    // The stem lives in the stemmer, so `punti_` is free to take the stripped form.
    if (const auto senza = mappa(r, opzioni_utf8proc(false, true), punti_)) {
      r = *senza;
    }
  }
  spazio.assign(r);
  return spazio;
}

}  // namespace cerca
