// Page text extraction: the title and paragraph scan and tag stripping.

#include "estrazione.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "blocchi.h"
#include "estrazione_interno.h"
#include "tavola.h"
#include "testo.h"

namespace cerca {

using namespace dettaglio;

namespace {

// The elements a browser lays out as a block, a line break or a box of their own, sorted: their
// tags separate the words on either side.
constexpr std::array<std::string_view, 73> elementi_separatori = {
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
constexpr std::array<chiave_nome, elementi_separatori.size()> chiavi_separatori = [] {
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
constexpr std::array<chiave_nome, 256> posti_separatori = [] {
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
chiave_nome chiave_del_tag(std::string_view testo, std::size_t lt) noexcept {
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
constexpr std::array<chiave_nome, 6> separatori_visibili = {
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
bool separa(std::string_view testo, std::size_t lt) {
  const chiave_nome chiave = chiave_del_tag(testo, lt);
  return chiave != chiave_nome{} && e_separatore(chiave);
}

constexpr bool lettera_ascii(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The position of the first "</" + `nome` (letters in either case) from `da` on, or npos.
std::size_t chiusura(std::string_view testo, std::size_t da, std::string_view nome) {
  for (std::size_t i = testo.find("</", da); i != std::string_view::npos;
       i = testo.find("</", i + 1)) {
    if (comincia_con(testo, i + 2, nome)) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The bytes that end an attribute's name or an unquoted value: whitespace, '/', '>' and '='
// end a name, whitespace and '>' a value.
constexpr bool spazio_o(char c, std::string_view altri) noexcept {
  return spazio_bianco(static_cast<unsigned char>(c)) || altri.find(c) != std::string_view::npos;
}

// True when `a` and `b`, of which `b` is in lower case, are the same letters in either case.
bool uguali_senza_maiuscole(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && comincia_con(a, 0, b);
}

// Calls `f(nome, valore)` with each attribute of a start tag, `resto` being the bytes after its
// name up to its '>' (excluded), as `testo_visibile` reads them.
template <typename F>
void per_ogni_attributo(std::string_view resto, F&& f) {
  const std::size_t n = resto.size();
  std::size_t i = 0;
  const auto salta_spazi = [&] {
    while (i < n && spazio_bianco(static_cast<unsigned char>(resto[i]))) {
      ++i;
    }
  };
  while (true) {
    while (i < n && spazio_o(resto[i], "/")) {
      ++i;
    }
    if (i == n) {
      return;
    }
    const std::size_t nome = i++;
    while (i < n && !spazio_o(resto[i], "/>=")) {
      ++i;
    }
    const std::string_view chiamato = resto.substr(nome, i - nome);
    salta_spazi();
    std::string_view valore;
    if (i < n && resto[i] == '=') {
      ++i;
      salta_spazi();
      if (i < n && (resto[i] == '"' || resto[i] == '\'')) {
        const std::size_t chiude = std::min(resto.find(resto[i], i + 1), n);
        valore = resto.substr(i + 1, chiude - i - 1);
        i = std::min(chiude + 1, n);
      } else {
        const std::size_t da = i;
        while (i < n && !spazio_o(resto[i], ">")) {
          ++i;
        }
        valore = resto.substr(da, i - da);
      }
    }
    f(chiamato, valore);
  }
}

// True when the space-separated list `lista` holds `voce`, exactly.
bool nella_lista(std::string_view lista, std::string_view voce) noexcept {
  std::size_t i = 0;
  while (i < lista.size()) {
    while (i < lista.size() && spazio_bianco(static_cast<unsigned char>(lista[i]))) {
      ++i;
    }
    std::size_t fine = i;
    while (fine < lista.size() && !spazio_bianco(static_cast<unsigned char>(lista[fine]))) {
      ++fine;
    }
    if (fine > i && lista.substr(i, fine - i) == voce) {
      return true;
    }
    i = fine;
  }
  return false;
}

// The first word of the space-separated list `lista`, or empty.
std::string_view prima_della_lista(std::string_view lista) noexcept {
  std::size_t i = 0;
  while (i < lista.size() && spazio_bianco(static_cast<unsigned char>(lista[i]))) {
    ++i;
  }
  std::size_t fine = i;
  while (fine < lista.size() && !spazio_bianco(static_cast<unsigned char>(lista[fine]))) {
    ++fine;
  }
  return lista.substr(i, fine - i);
}

// The elements that have no contents, and so no end tag.
constexpr std::array<chiave_nome, 18> elementi_vuoti = {
    chiave_di("area"),  chiave_di("base"), chiave_di("basefont"), chiave_di("bgsound"),
    chiave_di("br"),    chiave_di("col"),  chiave_di("embed"),    chiave_di("frame"),
    chiave_di("hr"),    chiave_di("img"),  chiave_di("input"),    chiave_di("keygen"),
    chiave_di("link"),  chiave_di("meta"), chiave_di("param"),    chiave_di("source"),
    chiave_di("track"), chiave_di("wbr")};

// True when the start tag of name `nome` whose attributes are `resto` (as `per_ogni_attributo`
// takes them) opens navigation, as `testo_visibile` says: <nav>, role="navigation", hidden,
// aria-hidden="true", or a div of class navheader or navfooter. Of an attribute given twice,
// the first counts.
bool apre_navigazione(const chiave_nome& nome, std::string_view resto) {
  constexpr chiave_nome nav = chiave_di("nav");
  constexpr chiave_nome div = chiave_di("div");
  if (nome == nav) {
    return true;
  }
  bool si = false;
  bool role = false;
  bool aria = false;
  bool classe = nome != div;
  per_ogni_attributo(resto, [&](std::string_view chiamato, std::string_view valore) {
    if (uguali_senza_maiuscole(chiamato, "hidden")) {
      si = true;
    } else if (!role && uguali_senza_maiuscole(chiamato, "role")) {
      role = true;
      si = si || uguali_senza_maiuscole(prima_della_lista(valore), "navigation");
    } else if (!aria && uguali_senza_maiuscole(chiamato, "aria-hidden")) {
      aria = true;
      si = si || uguali_senza_maiuscole(valore, "true");
    } else if (!classe && uguali_senza_maiuscole(chiamato, "class")) {
      classe = true;
      si = si || nella_lista(valore, "navheader") || nella_lista(valore, "navfooter");
    }
  });
  return si;
}

}  // namespace

namespace {

// Writes pieces of text as `togli_tag` would write them from their word-joined form: each run
// of whitespace of a piece made one space (as the word-joined text has it), then the tags dropped,
// a separating one made one space. A tag may begin in one piece and end in a later one. Every
// byte is written as text at first; the '>' that ends a tag takes the output back to its '<',
// so that a '<' no '>' ever follows stays, with all after it, as `togli_tag` keeps it.
class scrittore_senza_tag {
 public:
  // A writer into `testo`, of pieces that add up to at most `massimo` bytes.
  scrittore_senza_tag(std::string& testo, std::size_t massimo) : testo_(testo), massimo_(massimo) {
    testo_.clear();
  }

  // Appends `pezzo`, its runs of whitespace made single spaces.
  void unito(std::string_view pezzo) {
    spazio_per(pezzo.size());
    const char* p = pezzo.data();
    const char* const fine = p + pezzo.size();
    // Most bytes are copied as they are, 16 at a time: all but whitespace other than a single
    // space, and '<' and '>'. Those stop the copy, which goes on past them.
    while (p < fine) {
      if (fine - p > 16) {
        const blocco16 b(p);
        const byte_scelti singoli = b.sono(' ').tranne(blocco16(p + 1).sono_spazi());
        const std::uint32_t fermi =
            (b.sono_spazi().tranne(singoli) | b.sono('<') | b.sono('>')).bit();
        b.scrivi(testo_.data() + scritti_);
        if (fermi == 0) {
          scritti_ += 16;
          p += 16;
          continue;
        }
        const auto k = static_cast<std::size_t>(std::countr_zero(fermi));
        scritti_ += k;
        p += k;
      }
      const char c = *p;
      if (spazio_bianco(static_cast<unsigned char>(c))) {
        testo_[scritti_++] = ' ';
        while (++p < fine && spazio_bianco(static_cast<unsigned char>(*p))) {
        }
        continue;
      }
      if (c == '<' && !in_tag_) {
        in_tag_ = true;
        minore_ = scritti_;
      } else if (c == '>' && in_tag_) {
        chiudi_tag();
        ++p;
        continue;
      }
      testo_[scritti_++] = c;
      ++p;
    }
  }

  // Appends `c`, not '<' or '>', as it is.
  void byte(char c) {
    spazio_per(1);
    testo_[scritti_++] = c;
  }

  // The text written, once all the pieces are in.
  void fine() { testo_.resize(scritti_); }

  // Where the text goes on from here: inside a tag, at its '<', which its '>' takes it back to.
  std::size_t posto() const noexcept { return in_tag_ ? minore_ : scritti_; }

 private:
  // Room for `n` bytes more, and for a block's worth written past them. The stanza doubles, but
  // not past what all the pieces need while they need no more (a resize writes every byte of
  // it, so that stanza never used would still take memory), and doubles again past that.
  void spazio_per(std::size_t n) {
    const std::size_t serve = scritti_ + n + 16;
    if (testo_.size() < serve) {
      std::size_t stanza = std::max(2 * testo_.size(), 2 * serve);
      if (serve <= massimo_ + 16) {
        stanza = std::min(stanza, massimo_ + 16);
      }
      testo_.resize(stanza);
    }
  }

  // The '>' of the tag whose '<' was written at `minore_`.
  void chiudi_tag() {
    const bool separatore = separa(std::string_view(testo_.data(), scritti_), minore_);
    scritti_ = minore_;
    if (separatore) {
      testo_[scritti_++] = ' ';
    }
    in_tag_ = false;
  }

  std::string& testo_;
  const std::size_t massimo_;
  std::size_t scritti_ = 0;  // the bytes of `testo_` written; the rest is room
  bool in_tag_ = false;      // a '<' was written with no '>' after it yet
  std::size_t minore_ = 0;   // where, when `in_tag_`
};

}  // namespace

void titoli_e_paragrafi_senza_tag(std::string_view pagina, std::string& testo) {
  // The bodies are pieces of the page, each ended by a tag, for which its space after it
  // stands: the text is not longer than the page, and a space.
  scrittore_senza_tag scrittore(testo, pagina.size() + 1);
  per_ogni_corpo(pagina, [&](std::string_view corpo) {
    scrittore.unito(corpo);
    scrittore.byte(' ');
  });
  scrittore.fine();
}

void titoli_e_paragrafi_senza_tag(std::string_view pagina, std::string& testo,
                                  std::span<std::size_t> posti) {
  scrittore_senza_tag scrittore(testo, pagina.size() + 1);
  std::size_t k = 0;
  per_ogni_corpo(pagina, [&](std::string_view corpo) {
    if (!corpo.empty()) {
      // A body is written in pieces, cut at the places that fall inside it.
      const auto inizio = static_cast<std::size_t>(corpo.data() - pagina.data());
      for (; k < posti.size() && posti[k] <= inizio; ++k) {
        posti[k] = scrittore.posto();
      }
      std::size_t da = 0;
      for (; k < posti.size() && posti[k] < inizio + corpo.size(); ++k) {
        scrittore.unito(corpo.substr(da, posti[k] - inizio - da));
        da = posti[k] - inizio;
        posti[k] = scrittore.posto();
      }
      scrittore.unito(corpo.substr(da));
    }
    scrittore.byte(' ');
  });
  for (; k < posti.size(); ++k) {
    posti[k] = scrittore.posto();
  }
  scrittore.fine();
}

std::string togli_tag(std::string_view frase) {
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
    if (separa(frase, apre)) {
      testo.push_back(' ');
    }
    i = chiude + 1;
  }
  return testo;
}

namespace {

// The '>' that ends the tag whose '<' is at `lt`, as a browser's tokenizer finds it, or npos
// when there is none: the first '>' that is not inside a quoted attribute value. A value is
// quoted when '"' or '\'' follows an '=', after optional whitespace, and it runs to the same
// quote; when that quote never comes, the first '>' after the opening one ends the tag.
std::size_t fine_del_tag(std::string_view pagina, std::size_t lt, prossimo_maggiore& maggiore) {
  std::size_t da = lt + 1;
  while (true) {
    const std::size_t chiude = maggiore.da(da);
    if (chiude == std::string_view::npos) {
      return chiude;
    }
    const std::size_t uguale = pagina.substr(0, chiude).find('=', da);
    if (uguale == std::string_view::npos) {
      return chiude;
    }
    std::size_t k = uguale + 1;
    while (k < chiude && spazio_bianco(static_cast<unsigned char>(pagina[k]))) {
      ++k;
    }
    const char virgolette = pagina[k];
    if (virgolette != '"' && virgolette != '\'') {
      da = k;
      continue;
    }
    const std::size_t chiuse = pagina.find(virgolette, k + 1);
    if (chiuse == std::string_view::npos) {
      return maggiore.da(k + 1);
    }
    da = chiuse + 1;
  }
}

// Where the comment that opens with the "<!--" at `apre` ends, one past its last byte, or npos
// when it runs to the end: after the first "-->" or "--!>", or at once for "<!-->" and "<!--->".
std::size_t fine_del_commento(std::string_view pagina, std::size_t apre) {
  const std::size_t corpo = apre + 4;
  if (pagina.substr(corpo, 1) == ">") {
    return corpo + 1;
  }
  if (pagina.substr(corpo, 2) == "->") {
    return corpo + 2;
  }
  const std::size_t semplice = pagina.find("-->", corpo);
  const std::size_t esclamato = pagina.substr(0, semplice).find("--!>", corpo);
  if (esclamato != std::string_view::npos) {
    return esclamato + 4;
  }
  return semplice == std::string_view::npos ? semplice : semplice + 3;
}

}  // namespace

namespace {

// The visible text of `pagina`, as `testo_visibile` makes it, with navigation left out when
// `senza_navigazione`; `a_ogni_inizio(lt, gt, scritti)` is called at each start tag, with the
// places of its '<' and its '>' and the text's length once it is read.
template <typename A>
std::string visibile(std::string_view pagina, bool senza_navigazione, A&& a_ogni_inizio) {
  // The keys of the elements whose contents are no text.
  constexpr chiave_nome script = chiave_di("script");
  constexpr chiave_nome style = chiave_di("style");
  constexpr chiave_nome template_ = chiave_di("template");
  std::string testo;
  testo.reserve(pagina.size());
  cerca_posti<byte_uguale<'<'>> minore(pagina);
  prossimo_maggiore maggiore(pagina);
  const std::size_t n = pagina.size();
  // Inside navigation left out: the name of its element, and how many of that name are open.
  chiave_nome nascosto;
  std::size_t aperti = 0;
  std::size_t i = 0;
  while (i < n) {
    const std::size_t apre = minore.da(i);
    if (apre == std::string_view::npos) {
      if (aperti == 0) {
        testo.append(pagina.substr(i));
      }
      break;
    }
    if (aperti == 0) {
      testo.append(pagina.substr(i, apre - i));
    }
    if (pagina.substr(apre, 4) == "<!--") {
      const std::size_t fine = fine_del_commento(pagina, apre);
      if (fine == std::string_view::npos) {
        break;
      }
      i = fine;
      continue;
    }
    const char dopo = apre + 1 < n ? pagina[apre + 1] : '\0';
    const char dopo_barra = apre + 2 < n ? pagina[apre + 2] : '\0';
    // A start or end tag has attributes, whose quoted values may hold a '>'; "<!" and "<?" and
    // "</" without a name end at the first one.
    const bool con_attributi = lettera_ascii(dopo) || (dopo == '/' && lettera_ascii(dopo_barra));
    const std::size_t chiude = con_attributi ? fine_del_tag(pagina, apre, maggiore)
                               : (dopo == '/' || dopo == '!' || dopo == '?')
                                   ? maggiore.da(apre + 1)
                                   : std::string_view::npos;
    if (chiude == std::string_view::npos) {
      // A tag, a declaration or an instruction that the page ends inside hides all that is
      // left; but "</" at the very end, or a '<' that opens none of them, is text.
      if (con_attributi || dopo == '!' || dopo == '?' || (dopo == '/' && apre + 2 < n)) {
        break;
      }
      if (aperti == 0) {
        testo.push_back('<');
      }
      i = apre + 1;
      continue;
    }
    const chiave_nome nome = chiave_del_tag(pagina, apre);
    const bool grezzo = nome == script || nome == style || nome == template_;
    // Navigation and its end tag write nothing but the space at its start.
    const bool nascosta = aperti > 0;
    if (senza_navigazione && nome != chiave_nome{} && con_attributi) {
      if (nascosta) {
        // Inside navigation, only the elements of its name count.
        if (nome == nascosto && lettera_ascii(dopo)) {
          ++aperti;
        } else if (nome == nascosto) {
          --aperti;
        }
      } else if (lettera_ascii(dopo) && !grezzo) {
        // The name ends where `chiave_del_tag` found it, before the attributes.
        std::size_t resto = apre + 1;
        while (resto < chiude && !spazio_o(pagina[resto], "/>")) {
          ++resto;
        }
        if (apre_navigazione(nome, pagina.substr(resto, chiude - resto))) {
          // The element stands for a space; one with no contents hides nothing.
          testo.push_back(' ');
          const bool vuoto =
              std::find(elementi_vuoti.begin(), elementi_vuoti.end(), nome) != elementi_vuoti.end();
          nascosto = nome;
          aperti = vuoto ? 0 : 1;
          a_ogni_inizio(apre, chiude, testo.size());
          i = chiude + 1;
          continue;
        }
      }
    }
    if (!nascosta && nome != chiave_nome{} && separa_nel_visibile(nome)) {
      testo.push_back(' ');
    }
    if (lettera_ascii(dopo)) {
      a_ogni_inizio(apre, chiude, testo.size());
    }
    i = chiude + 1;
    // The contents of a script, style or template element are no text; one left open runs to
    // the end.
    if (lettera_ascii(dopo) && grezzo) {
      const std::size_t fine = chiusura(pagina, i,
                                        nome == script  ? "script"
                                        : nome == style ? "style"
                                                        : "template");
      const std::size_t fine_tag =
          fine == std::string_view::npos ? fine : fine_del_tag(pagina, fine, maggiore);
      if (fine_tag == std::string_view::npos) {
        break;
      }
      i = fine_tag + 1;
    }
  }
  return testo;
}

}  // namespace

std::string testo_visibile(std::string_view pagina, bool senza_navigazione) {
  return visibile(pagina, senza_navigazione, [](std::size_t, std::size_t, std::size_t) {});
}

std::string testo_visibile(std::string_view pagina, bool senza_navigazione,
                           std::vector<ancora>& ancore) {
  constexpr chiave_nome a = chiave_di("a");
  ancore.clear();
  return visibile(pagina, senza_navigazione, [&](std::size_t lt, std::size_t gt, std::size_t n) {
    const bool di_a = chiave_del_tag(pagina, lt) == a;
    std::size_t resto = lt + 1;
    while (resto < gt && !spazio_o(pagina[resto], "/>")) {
      ++resto;
    }
    // Of an attribute given twice the first counts; of an id and a name, the later one.
    bool id = false;
    bool name = !di_a;
    std::optional<std::string_view> valore;
    per_ogni_attributo(pagina.substr(resto, gt - resto),
                       [&](std::string_view chiamato, std::string_view v) {
                         if (!id && uguali_senza_maiuscole(chiamato, "id")) {
                           id = true;
                           valore = v;
                         } else if (!name && uguali_senza_maiuscole(chiamato, "name")) {
                           name = true;
                           valore = v;
                         }
                       });
    if (valore && !valore->empty()) {
      ancore.push_back({.nella_pagina = gt + 1,
                        .nel_testo = n,
                        .valore = decodifica_riferimenti_come_browser(*valore)});
    }
  });
}

}  // namespace cerca
