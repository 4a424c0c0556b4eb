// The names of tags, as the extraction's scans compare them: a name of up to 16 bytes as a key
// of two numbers, the key of the tag at a '<', and the elements whose tags separate words. For
// the scans of estrazione.cpp and visibile.cpp, not for other modules.

#ifndef CERCA_NOMI_TAG_H_
#define CERCA_NOMI_TAG_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "blocchi.h"
#include "estrazione_interno.h"
#include "tabella.h"
#include "testo.h"

namespace cerca::dettaglio {

// The elements a browser lays out as a block, a line break or a box of their own, sorted: their
// tags separate the words on either side.
inline constexpr std::array<std::string_view, 73> elementi_separatori = {
    "address",  "article",    "aside",   "audio",  "blockquote", "body",     "br",
    "button",   "canvas",     "caption", "center", "col",        "colgroup", "dd",
    "details",  "dialog",     "dir",     "div",    "dl",         "dt",       "embed",
    "fieldset", "figcaption", "figure",  "footer", "form",       "frame",    "frameset",
    "h1",       "h2",         "h3",      "h4",     "h5",         "h6",       "head",
    "header",   "hgroup",     "hr",      "html",   "iframe",     "img",      "input",
    "legend",   "li",         "link",    "main",   "menu",       "meta",     "nav",
    "noframes", "noscript",   "object",  "ol",     "optgroup",   "option",   "p",
    "pre",      "section",    "select",  "source", "summary",    "table",    "tbody",
    "td",       "textarea",   "tfoot",   "th",     "thead",      "title",    "tr",
    "track",    "ul",         "video"};

static_assert(std::is_sorted(elementi_separatori.begin(), elementi_separatori.end()));

// A tag name of up to 16 bytes as two numbers, its bytes in order from the low one up, the
// rest zero, so that the separating ones are looked up as numbers: its first 8 bytes in
// `primi`, the next 8 in `altri`.
struct chiave_nome {
  std::uint64_t primi = 0;
  std::uint64_t altri = 0;
  friend constexpr bool operator==(const chiave_nome&, const chiave_nome&) = default;
};

constexpr void metti_byte(chiave_nome& k, std::size_t i, char c) noexcept {
  const std::uint64_t b = static_cast<unsigned char>(c);
  if (i < 8) {
    k.primi |= b << (8 * i);
  } else {
    k.altri |= b << (8 * (i - 8));
  }
}

// The key of `nome`, in lower case and of up to 16 bytes.
constexpr chiave_nome chiave_di(std::string_view nome) noexcept {
  chiave_nome k;
  for (std::size_t i = 0; i < nome.size(); ++i) {
    metti_byte(k, i, nome[i]);
  }
  return k;
}

// The keys of the separating elements' names.
inline constexpr std::array<chiave_nome, elementi_separatori.size()> chiavi_separatori = [] {
  std::array<chiave_nome, elementi_separatori.size()> t{};
  for (std::size_t e = 0; e < t.size(); ++e) {
    t[e] = chiave_di(elementi_separatori[e]);
  }
  return t;
}();

// The slot of a key in `posti_separatori`: a multiply-mix of both its numbers, top 8 bits.
constexpr std::size_t posto_nome(const chiave_nome& k) noexcept {
  return static_cast<std::size_t>(
      ((k.primi ^ (k.altri * 0x9E3779B97F4A7C15u)) * 0xBF58476D1CE4E5B9u) >> 56);
}

// The separating elements' keys in 256 slots, by linear probing from `posto_nome`: a lookup
// reads one slot or two. An empty slot holds the key of no name, all zero.
inline constexpr std::array<chiave_nome, 256> posti_separatori = [] {
  std::array<chiave_nome, 256> t{};
  for (const chiave_nome& k : chiavi_separatori) {
    t[primo_vuoto(t, posto_nome(k))] = k;
  }
  return t;
}();

// True when `k`, not all zero, is a separating element's key.
constexpr bool e_separatore(const chiave_nome& k) noexcept {
  const std::size_t i = sonda(posti_separatori, posto_nome(k),
                              [&](const chiave_nome& s) { return s == k || s == chiave_nome{}; });
  return posti_separatori[i] == k;
}

static_assert(std::all_of(chiavi_separatori.begin(), chiavi_separatori.end(), e_separatore));
static_assert(!e_separatore(chiave_di("b")));

// The key of the name of the tag whose '<' is at `lt`: the bytes after the '<' and an optional
// '/', up to whitespace, '/', '>' or the end of `testo`, in lower case. All zero, the key of no
// name, when the name is empty, longer than 16 bytes or holds a NUL (which would read as the
// key's padding): no name worth comparing is so.
inline chiave_nome chiave_del_tag(std::string_view testo, std::size_t lt) noexcept {
  std::size_t i = lt + 1;
  if (i < testo.size() && testo[i] == '/') {
    ++i;
  }
  // A name that ends within the 16 bytes after it, nearly every one, is found and made lower
  // case in one block.
  if (testo.size() - i > 16) {
    const blocco16 b(testo.data() + i);
    const std::uint32_t fine = (b.sono('/') | b.sono('>') | b.sono_spazi()).bit();
    if (fine != 0) {
      const auto n = static_cast<std::size_t>(std::countr_zero(fine));
      if ((b.sono('\0').bit() & ((1u << n) - 1)) != 0) {
        return {};
      }
      const blocco16 nome = b.minuscole_ascii().primi(n);
      return {.primi = nome.meta_bassa(), .altri = nome.meta_alta()};
    }
  }
  chiave_nome chiave;
  for (std::size_t lunghezza = 0; i < testo.size(); ++i, ++lunghezza) {
    const char c = testo[i];
    if (c == '/' || c == '>' || spazio_bianco(static_cast<unsigned char>(c))) {
      break;
    }
    if (lunghezza == 16 || c == '\0') {
      return {};
    }
    metti_byte(chiave, lunghezza, minuscola(c));
  }
  return chiave;
}

// The keys of the elements that a browser lays out as blocks or boxes and whose tags separate
// words in the visible text only, beside those of `elementi_separatori`.
inline constexpr std::array<chiave_nome, 6> separatori_visibili = {
    chiave_di("search"),    chiave_di("listing"), chiave_di("xmp"),
    chiave_di("plaintext"), chiave_di("meter"),   chiave_di("progress")};

// True when `k`, not all zero, is the key of an element whose tags separate words in the
// visible text.
constexpr bool separa_nel_visibile(const chiave_nome& k) noexcept {
  return e_separatore(k) || std::find(separatori_visibili.begin(), separatori_visibili.end(), k) !=
                                separatori_visibili.end();
}

static_assert(separa_nel_visibile(chiave_di("meter")) && !e_separatore(chiave_di("meter")));

// True when the tag whose '<' is at `lt` separates words, its name compared without case.
inline bool separa(std::string_view testo, std::size_t lt) {
  const chiave_nome chiave = chiave_del_tag(testo, lt);
  return chiave != chiave_nome{} && e_separatore(chiave);
}

}  // namespace cerca::dettaglio

#endif  // CERCA_NOMI_TAG_H_
