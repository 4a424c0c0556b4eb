// What the tests, the fuzz targets and the benchmarks share, in two parts. First the stages
// that the library's fused passes stand for, one after another, made of the library's own
// parts: the readable chain that the fused code must equal, which the program itself never
// runs; with them, the whole-page forms of the library's calls that go a piece at a time, and
// of those that make their answer in a buffer kept by the caller. Then, in `cerca::fuzz`, a check
// that turns a broken property into a crash libFuzzer keeps, and plain reference versions of the
// byte rules, written to be obviously right rather than fast, against which the library's versions
// are compared. That second part calls nothing of the library: the only thing it takes from src/ is
// the generated table of HTML named references.

#ifndef CERCA_TESTS_RIFERIMENTI_H_
#define CERCA_TESTS_RIFERIMENTI_H_

#include <utf8proc.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dividi.h"
#include "filtri.h"
#include "impronta.h"
#include "pagina.h"
#include "parole_vuote.h"

namespace cerca {

// The distinct tokens of `testo` that `tabella.dividi_a_pezzi(testo, chiave, stop, …, unicode)`
// gives, as one piece, into `parole`, whose content it replaces.
void dividi_distinte(tabella_distinte& tabella, std::string_view testo,
                     const chiave_impronta& chiave, const parole_vuote* stop,
                     parole_con_impronte& parole, bool unicode = false);

// The text of `pagina` into `testo`, as `testo_pagina` makes it, and its distinct raw words
// into `parole`, without those of `stop` when it is given, as `dividi_distinte` finds them
// with `tabella`, each with its hash. Both `testo` and `parole` have their content replaced.
void parole_grezze(const pagina_interna& pagina, bool tutto_testo, bool unicode,
                   const chiave_impronta& chiave, const parole_vuote* stop,
                   tabella_distinte& tabella, std::string& testo, parole_con_impronte& parole);

// The words a page gives to the index, each once, in page order: its indexed text, which
// `testo` receives (`testo_pagina` with `l`'s options), through `parole_del_testo` as one
// piece. The words view `testo` or `l`, and those that view `l` stay valid until it forgets
// the words it folded (`filiera::piegate_tenute`).
parole_con_impronte parole_pagina(std::string_view pagina, const parole_vuote& stop, filiera& l,
                                  std::string& testo);

// The answer lines to the one-word query `q` held by the pages `pagine`, as the library's
// `testo_parola` makes them in a buffer of the caller's.
std::string testo_parola(std::string_view q, std::span<const std::uint32_t> pagine,
                         std::span<const std::string_view> nomi);

// The words `parole`, each with its hash with `chiave`, as the page pipeline hands them on.
parole_con_impronte con_impronte(std::span<const std::string_view> parole,
                                 const chiave_impronta& chiave);

// The words of `parole` without their hashes, and their hashes alone, in order.
lista_parole solo_parole(std::span<const parola_con_impronta> parole);
std::vector<std::uint64_t> solo_impronte(std::span<const parola_con_impronta> parole);

// The bodies of the title and paragraph elements of a page, each followed by one space, with
// every run of whitespace inside them made one space; tags inside a body are kept. The bodies
// are those that `titoli_e_paragrafi_senza_tag` (estrazione.h) finds, by the rules written
// there, on the raw bytes as on their word-joined text: it gives `togli_tag` of this.
std::string titoli_e_paragrafi(std::string_view pagina);

// What `togli_ripetute` leaves of `dividi_parole(testo)`: each distinct token once, at its
// first occurrence, in order, and in `impronte` the hash of each (`impronta` with `chiave`).
// Repeats are dropped as the tokens are found, so that the memory taken grows with the
// distinct words only: a page of one short word repeated needs no more than that word. With
// `unicode`, the tokens of `dividi_parole(testo, true)`.
lista_parole parole_distinte(std::string_view testo, const chiave_impronta& chiave,
                             std::vector<std::uint64_t>& impronte, bool unicode = false);

// Keeps each distinct word of `parole` once, at its first occurrence, the order unchanged, and
// returns the hash (`impronta` with `chiave`) of each word kept, in order.
std::vector<std::uint64_t> togli_ripetute(lista_parole& parole, const chiave_impronta& chiave);

// Removes from `parole` every word that `stop` holds, keeping the order of the rest, given
// the hash of each word, `impronte[k]` that of `parole[k]`; the hashes of the words removed
// are removed too.
void togli_stop(lista_parole& parole, std::vector<std::uint64_t>& impronte,
                const parole_vuote& stop);

// The text of a page and its distinct raw words, one stage after another, `interna` standing
// for `testo_interno(senza_bom(pagina))`: `testo` receives
// `decodifica_riferimenti(togli_tag(titoli_e_paragrafi(interna)))`, or with `tutto_testo`
// `decodifica_riferimenti_come_browser(testo_visibile(interna, senza_navigazione))`, and the
// words
// are `parole_distinte(testo, chiave, impronte, unicode)`, then, with `stop` (of key
// `chiave`), without the stop words (`togli_stop`). The readable reference of `parole_grezze`,
// which takes the library's passes.
lista_parole parole_grezze_a_stadi(std::string_view pagina, bool tutto_testo, bool unicode,
                                   const chiave_impronta& chiave, const parole_vuote* stop,
                                   std::string& testo, std::vector<std::uint64_t>& impronte,
                                   bool senza_navigazione = false);

}  // namespace cerca

namespace cerca::fuzz {

// The 256 bytes 0x00…0xFF read as Windows-1252, in UTF-8, one character after another: what
// Python's cp1252 codec gives, with the five bytes it leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) as the code of the same value.
inline constexpr char windows1252_utf8[] =
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14\x15"
    "\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F\x20\x21\x22\x23\x24\x25\x26\x27\x28\x29\x2A\x2B"
    "\x2C\x2D\x2E\x2F\x30\x31\x32\x33\x34\x35\x36\x37\x38\x39\x3A\x3B\x3C\x3D\x3E\x3F\x40\x41"
    "\x42\x43\x44\x45\x46\x47\x48\x49\x4A\x4B\x4C\x4D\x4E\x4F\x50\x51\x52\x53\x54\x55\x56\x57"
    "\x58\x59\x5A\x5B\x5C\x5D\x5E\x5F\x60\x61\x62\x63\x64\x65\x66\x67\x68\x69\x6A\x6B\x6C\x6D"
    "\x6E\x6F\x70\x71\x72\x73\x74\x75\x76\x77\x78\x79\x7A\x7B\x7C\x7D\x7E\x7F\xE2\x82\xAC\xC2"
    "\x81\xE2\x80\x9A\xC6\x92\xE2\x80\x9E\xE2\x80\xA6\xE2\x80\xA0\xE2\x80\xA1\xCB\x86\xE2\x80"
    "\xB0\xC5\xA0\xE2\x80\xB9\xC5\x92\xC2\x8D\xC5\xBD\xC2\x8F\xC2\x90\xE2\x80\x98\xE2\x80\x99"
    "\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\xA2\xE2\x80\x93\xE2\x80\x94\xCB\x9C\xE2\x84\xA2\xC5\xA1"
    "\xE2\x80\xBA\xC5\x93\xC2\x9D\xC5\xBE\xC5\xB8\xC2\xA0\xC2\xA1\xC2\xA2\xC2\xA3\xC2\xA4\xC2"
    "\xA5\xC2\xA6\xC2\xA7\xC2\xA8\xC2\xA9\xC2\xAA\xC2\xAB\xC2\xAC\xC2\xAD\xC2\xAE\xC2\xAF\xC2"
    "\xB0\xC2\xB1\xC2\xB2\xC2\xB3\xC2\xB4\xC2\xB5\xC2\xB6\xC2\xB7\xC2\xB8\xC2\xB9\xC2\xBA\xC2"
    "\xBB\xC2\xBC\xC2\xBD\xC2\xBE\xC2\xBF\xC3\x80\xC3\x81\xC3\x82\xC3\x83\xC3\x84\xC3\x85\xC3"
    "\x86\xC3\x87\xC3\x88\xC3\x89\xC3\x8A\xC3\x8B\xC3\x8C\xC3\x8D\xC3\x8E\xC3\x8F\xC3\x90\xC3"
    "\x91\xC3\x92\xC3\x93\xC3\x94\xC3\x95\xC3\x96\xC3\x97\xC3\x98\xC3\x99\xC3\x9A\xC3\x9B\xC3"
    "\x9C\xC3\x9D\xC3\x9E\xC3\x9F\xC3\xA0\xC3\xA1\xC3\xA2\xC3\xA3\xC3\xA4\xC3\xA5\xC3\xA6\xC3"
    "\xA7\xC3\xA8\xC3\xA9\xC3\xAA\xC3\xAB\xC3\xAC\xC3\xAD\xC3\xAE\xC3\xAF\xC3\xB0\xC3\xB1\xC3"
    "\xB2\xC3\xB3\xC3\xB4\xC3\xB5\xC3\xB6\xC3\xB7\xC3\xB8\xC3\xB9\xC3\xBA\xC3\xBB\xC3\xBC\xC3"
    "\xBD\xC3\xBE\xC3\xBF";
inline constexpr std::string_view windows1252_tutti(windows1252_utf8, sizeof windows1252_utf8 - 1);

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

// The word-joined text of `byte`: its words (maximal runs of bytes other than space, \t, \n,
// \v, \f and \r) in order, each followed by one space.
inline std::string riga_di_parole(std::string_view byte) {
  std::string riga;
  for (const std::string_view parola : pezzi(byte, " \t\n\v\f\r")) {
    riga.append(parola).push_back(' ');
  }
  return riga;
}

inline bool contiene(const std::vector<std::string_view>& lista, std::string_view parola) {
  return std::find(lista.begin(), lista.end(), parola) != lista.end();
}

// `lista` without the words that `parole_vuote` lists.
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
inline bool stesse_viste(const std::vector<std::string_view>& a,
                         const std::vector<std::string_view>& b) {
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

// The elements whose tags stand for a space between words, written out as a list.
inline bool separatore(std::string nome) {
  constexpr std::string_view nomi =
      " address article aside audio blockquote body br button canvas caption center col "
      "colgroup dd details dialog dir div dl dt embed fieldset figcaption figure footer form "
      "frame frameset h1 h2 h3 h4 h5 h6 head header hgroup hr html iframe img input legend li "
      "link main menu meta nav noframes noscript object ol optgroup option p pre section "
      "select source summary table tbody td textarea tfoot th thead title tr track ul video ";
  for (char& c : nome) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return !nome.empty() && nomi.find(" " + nome + " ") != std::string_view::npos;
}

// The elements whose tags stand for a space in the visible text: those of `separatore`, and
// the boxes and blocks that only the visible text sees.
inline bool separatore_visibile(const std::string& nome) {
  constexpr std::string_view altri = " search listing xmp plaintext meter progress ";
  std::string basso = nome;
  for (char& c : basso) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return separatore(nome) ||
         (!basso.empty() && altri.find(" " + basso + " ") != std::string_view::npos);
}

// The name of the tag whose text, between '<' and '>', is `dentro`: after a '/', up to
// whitespace, '/' or a '>' (which a quoted value may leave inside a tag).
inline std::string nome_di(std::string_view dentro) {
  if (!dentro.empty() && dentro[0] == '/') {
    dentro.remove_prefix(1);
  }
  return std::string(dentro.substr(0, dentro.find_first_of(" \t\n\v\f\r/>")));
}

// `testo` without its tags: a '<' with a '>' somewhere after it starts a tag that ends there.
inline std::string senza_tag(std::string_view testo) {
  std::string risultato;
  for (std::size_t i = 0; i < testo.size(); ++i) {
    if (testo[i] == '<') {
      const std::size_t chiude = testo.find('>', i + 1);
      if (chiude != std::string_view::npos) {
        if (separatore(nome_di(testo.substr(i + 1, chiude - i - 1)))) {
          risultato.push_back(' ');
        }
        i = chiude;
        continue;
      }
    }
    risultato.push_back(testo[i]);
  }
  return risultato;
}

// The '>' that ends the tag whose '<' is at `i`, one byte at a time, or npos: outside quotes,
// the first '>'; a quote opens after an '=' and any whitespace, and a '>' inside it ends
// nothing unless that quote never closes, when the first '>' after it ends the tag.
inline std::size_t fine_tag(std::string_view pagina, std::size_t i) {
  char virgolette = 0;
  std::size_t aperte = 0;  // where the open quote stands
  bool dopo_uguale = false;
  for (std::size_t k = i + 1; k < pagina.size(); ++k) {
    const char c = pagina[k];
    if (virgolette != 0) {
      if (c == virgolette) {
        virgolette = 0;
      }
      continue;
    }
    if (c == '>') {
      return k;
    }
    if (dopo_uguale && (c == '"' || c == '\'')) {
      virgolette = c;
      aperte = k;
      dopo_uguale = false;
      continue;
    }
    if (c == '=') {
      dopo_uguale = true;
    } else if (bianchi.find(c) == std::string_view::npos) {
      dopo_uguale = false;
    }
  }
  return virgolette != 0 ? pagina.find('>', aperte + 1) : std::string_view::npos;
}

// `s` in lower case.
inline std::string in_minuscolo(std::string_view s) {
  std::string m(s);
  for (char& c : m) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return m;
}

// The attributes of a start tag, `resto` being its bytes after the name: each name, in lower
// case, with its value, in order. Whitespace and '/' stand between them; a name is its first
// byte and what follows up to whitespace, '/', '>' or '='; then whitespace, '=' and whitespace
// lead to a value, quoted to the same quote or the end, else up to whitespace or '>'.
inline std::vector<std::pair<std::string, std::string>> attributi(std::string_view resto) {
  const auto bianco = [](char c) { return tra(bianchi, c); };
  std::vector<std::pair<std::string, std::string>> v;
  std::size_t i = 0;
  while (true) {
    while (i < resto.size() && (bianco(resto[i]) || resto[i] == '/')) {
      ++i;
    }
    if (i >= resto.size()) {
      return v;
    }
    std::string nome(1, resto[i++]);
    while (i < resto.size() && !bianco(resto[i]) && !tra("/>=", resto[i])) {
      nome += resto[i++];
    }
    std::size_t k = i;
    while (k < resto.size() && bianco(resto[k])) {
      ++k;
    }
    std::string valore;
    i = k;
    if (k < resto.size() && resto[k] == '=') {
      i = k + 1;
      while (i < resto.size() && bianco(resto[i])) {
        ++i;
      }
      if (i < resto.size() && (resto[i] == '"' || resto[i] == '\'')) {
        const char q = resto[i++];
        while (i < resto.size() && resto[i] != q) {
          valore += resto[i++];
        }
        i += i < resto.size() ? 1 : 0;
      } else {
        while (i < resto.size() && !bianco(resto[i]) && resto[i] != '>') {
          valore += resto[i++];
        }
      }
    }
    v.emplace_back(in_minuscolo(nome), valore);
  }
}

// True when a start tag of name `nome` (lower case), of attributes `resto`, opens navigation:
// nav; the first role word "navigation", hidden, aria-hidden "true" (in either case); a div
// of class navheader or navfooter. The first of an attribute's names counts.
inline bool di_navigazione(const std::string& nome, std::string_view resto) {
  if (nome == "nav") {
    return true;
  }
  std::vector<std::string> visti;
  for (const auto& [n, v] : attributi(resto)) {
    if (std::find(visti.begin(), visti.end(), n) != visti.end()) {
      continue;
    }
    visti.push_back(n);
    const std::vector<std::string_view> parole = pezzi(v, bianchi);
    const bool si = n == "hidden" ||
                    (n == "role" && !parole.empty() && in_minuscolo(parole[0]) == "navigation") ||
                    (n == "aria-hidden" && in_minuscolo(v) == "true") ||
                    (n == "class" && nome == "div" &&
                     (contiene(parole, "navheader") || contiene(parole, "navfooter")));
    if (si) {
      return true;
    }
  }
  return false;
}

// The visible text of a page, one byte at a time: text outside tags, comments and the contents
// of script, style and template; a tag opens at '<' and a letter, '/', '!' or '?', and ends
// where `fine_tag` says for '<' and a letter or "</" and a letter, else at the next '>'; one
// that has no end hides all that is left, but for a "</" that ends the page, which is text; a
// comment ends at "-->" or "--!>", and "<!-->" and "<!--->" are empty ones. With
// `senza_navigazione`, a start tag that `di_navigazione` finds (not script, style or template,
// its name of 1 to 16 bytes and no NUL) makes one space, and nothing more is text up to the
// end tag that closes it, the tags of its name counted inside it; a void one hides nothing.
inline std::string visibile(std::string_view pagina, bool senza_navigazione = false) {
  const std::string vuoti =
      " area base basefont bgsound br col embed frame hr img input keygen link meta param source "
      "track wbr ";
  std::string nascosto;
  std::size_t aperti = 0;
  const auto minuscolo = [](std::string_view s) {
    std::string m(s);
    for (char& c : m) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return m;
  };
  const auto lettera = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  const std::string basso = minuscolo(pagina);
  std::string risultato;
  std::size_t i = 0;
  while (i < pagina.size()) {
    if (basso.compare(i, 4, "<!--") == 0) {
      if (basso.compare(i + 4, 1, ">") == 0) {
        i += 5;
        continue;
      }
      if (basso.compare(i + 4, 2, "->") == 0) {
        i += 6;
        continue;
      }
      std::size_t fine = std::string::npos;
      for (std::size_t k = i + 4; k < basso.size() && fine == std::string::npos; ++k) {
        if (basso.compare(k, 3, "-->") == 0) {
          fine = k + 3;
        } else if (basso.compare(k, 4, "--!>") == 0) {
          fine = k + 4;
        }
      }
      if (fine == std::string::npos) {
        break;
      }
      i = fine;
      continue;
    }
    const char dopo = i + 1 < pagina.size() ? pagina[i + 1] : ' ';
    const char poi = i + 2 < pagina.size() ? pagina[i + 2] : ' ';
    const bool apre =
        pagina[i] == '<' && (lettera(dopo) || dopo == '/' || dopo == '!' || dopo == '?');
    const bool con_attributi = lettera(dopo) || (dopo == '/' && lettera(poi));
    const std::size_t chiude = !apre           ? std::string_view::npos
                               : con_attributi ? fine_tag(pagina, i)
                                               : pagina.find('>', i + 1);
    if (apre && chiude == std::string_view::npos && !(dopo == '/' && i + 2 == pagina.size())) {
      break;
    }
    if (chiude == std::string_view::npos) {
      if (aperti == 0) {
        risultato.push_back(pagina[i]);
      }
      ++i;
      continue;
    }
    const std::string_view dentro = pagina.substr(i + 1, chiude - i - 1);
    const std::string grezzo_nome = nome_di(dentro);
    const std::string nome = minuscolo(grezzo_nome);
    const bool nascosta = aperti > 0;
    const bool valido = !nome.empty() && nome.size() <= 16 && nome.find('\0') == std::string::npos;
    if (senza_navigazione && valido && con_attributi) {
      if (nascosta) {
        if (nome == nascosto) {
          aperti = lettera(dopo) ? aperti + 1 : aperti - 1;
        }
      } else if (lettera(dopo) && nome != "script" && nome != "style" && nome != "template" &&
                 di_navigazione(nome, dentro.substr(grezzo_nome.size()))) {
        risultato.push_back(' ');
        nascosto = nome;
        aperti = vuoti.find(" " + nome + " ") != std::string::npos ? 0 : 1;
        i = chiude + 1;
        continue;
      }
    }
    if (!nascosta && separatore_visibile(nome)) {
      risultato.push_back(' ');
    }
    i = chiude + 1;
    if (dopo != '/' && (nome == "script" || nome == "style" || nome == "template")) {
      const std::size_t fine = basso.find("</" + nome, i);
      const std::size_t maggiore = fine == std::string::npos ? fine : fine_tag(pagina, fine);
      if (maggiore == std::string::npos) {
        break;
      }
      i = maggiore + 1;
    }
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

// True when `byte` is well-formed UTF-8, as the reading by definition says.
inline bool valido_utf8(std::string_view byte) {
  return caratteri_utf8(byte).has_value();
}

// The characters of the bytes 0x80–0x9F in the Windows-1252 code page, written out from it;
// the five bytes it leaves undefined stand for the code of their own value. Every other byte
// is the character of its own value, as in ISO 8859-1.
inline constexpr char32_t windows1252_80_9f[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80–87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88–8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90–97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98–9F
};

// `byte` read as Windows-1252, each byte one character, written in UTF-8.
inline std::string windows1252_in_utf8(std::string_view byte) {
  std::string risultato;
  for (const char c : byte) {
    const auto b = static_cast<unsigned char>(c);
    risultato += utf8_di(b >= 0x80 && b <= 0x9F ? windows1252_80_9f[b - 0x80] : b);
  }
  return risultato;
}

// The internal form of `byte`: itself when it is valid UTF-8, else its Windows-1252 reading.
inline std::string interno_di(std::string_view byte) {
  return valido_utf8(byte) ? std::string(byte) : windows1252_in_utf8(byte);
}

// `byte` without the byte-order mark EF BB BF, when it starts with one.
inline std::string_view tolto_bom(std::string_view byte) {
  return byte.substr(0, 3) == "\xEF\xBB\xBF" ? byte.substr(3) : byte;
}

// An HTML named character reference: its name without '&' and ';', its characters in UTF-8,
// and whether the name is also a reference without its ';'.
struct nome_html {
  std::string_view nome;
  std::string_view caratteri;
  bool senza_punto_e_virgola;
};

inline constexpr nome_html nomi_html[] = {
#include "riferimenti_html.inc"
};

// What `corpo`, the text between a '&' and the next ';', stands for, or nullopt when it is no
// reference: a name of the table, looked up one row at a time, or '#' and decimal digits, or
// "#x" or "#X" and hexadecimal digits.
inline std::optional<std::string> significato(std::string_view corpo) {
  if (!corpo.starts_with('#')) {
    const auto* r = std::find_if(std::begin(nomi_html), std::end(nomi_html),
                                 [&](const nome_html& riga) { return riga.nome == corpo; });
    return r == std::end(nomi_html) ? std::nullopt : std::optional<std::string>(r->caratteri);
  }
  std::string_view cifre = corpo.substr(1);
  const bool esadecimale = cifre.starts_with('x') || cifre.starts_with('X');
  if (esadecimale) {
    cifre.remove_prefix(1);
  }
  const std::string_view ammesse = esadecimale ? "0123456789abcdefABCDEF" : "0123456789";
  if (cifre.empty() || cifre.find_first_not_of(ammesse) != std::string_view::npos) {
    return std::nullopt;
  }
  cifre.remove_prefix(std::min(cifre.find_first_not_of('0'), cifre.size()));
  // More than 6 hexadecimal or 7 decimal digits are past U+10FFFF.
  const bool troppe = cifre.size() > (esadecimale ? 6u : 7u);
  const unsigned long codice =
      troppe || cifre.empty() ? 0 : std::stoul(std::string(cifre), nullptr, esadecimale ? 16 : 10);
  if (troppe || codice == 0 || codice > 0x10FFFF || (codice >= 0xD800 && codice <= 0xDFFF)) {
    return "\xEF\xBF\xBD";
  }
  if (codice >= 0x80 && codice <= 0x9F) {
    return utf8_di(windows1252_80_9f[codice - 0x80]);
  }
  return utf8_di(static_cast<char32_t>(codice));
}

// `testo` with its character references decoded: at each '&' the text up to the next ';' is
// tried, and what it stands for replaces it; any other byte is copied.
inline std::string decodificato(std::string_view testo) {
  std::string risultato;
  std::size_t i = 0;
  while (i < testo.size()) {
    const std::size_t fine = testo[i] == '&' ? testo.find(';', i + 1) : std::string_view::npos;
    if (fine != std::string_view::npos) {
      if (const auto s = significato(testo.substr(i + 1, fine - i - 1))) {
        risultato += *s;
        i = fine + 1;
        continue;
      }
    }
    risultato += testo[i];
    ++i;
  }
  return risultato;
}

// `testo` with its character references decoded as a browser decodes them in text: at each '&'
// what `decodificato` decodes; else "&#" and decimal digits, or "&#x" or "&#X" and hexadecimal
// digits, as many as follow, stand for what they stand for with a ';' after them; else the
// longest name of the table that may go without its ';' and that the text after the '&' starts
// with, looked up one row at a time, stands for its characters.
inline std::string decodificato_come_browser(std::string_view testo) {
  std::string risultato;
  std::size_t i = 0;
  while (i < testo.size()) {
    if (testo[i] != '&') {
      risultato += testo[i];
      ++i;
      continue;
    }
    const std::size_t fine = testo.find(';', i + 1);
    if (fine != std::string_view::npos) {
      if (const auto s = significato(testo.substr(i + 1, fine - i - 1))) {
        risultato += *s;
        i = fine + 1;
        continue;
      }
    }
    const std::string_view dopo = testo.substr(i + 1);
    if (dopo.starts_with('#')) {
      const bool esadecimale = dopo.starts_with("#x") || dopo.starts_with("#X");
      const std::size_t prima = esadecimale ? 2 : 1;
      const std::size_t cifre =
          dopo.find_first_not_of(esadecimale ? "0123456789abcdefABCDEF" : "0123456789", prima);
      const std::size_t ultima = cifre == std::string_view::npos ? dopo.size() : cifre;
      if (ultima > prima) {
        risultato += significato(dopo.substr(0, ultima)).value();
        i += 1 + ultima;
        continue;
      }
    } else {
      const nome_html* migliore = nullptr;
      for (const nome_html& riga : nomi_html) {
        if (riga.senza_punto_e_virgola && dopo.starts_with(riga.nome) &&
            (migliore == nullptr || riga.nome.size() > migliore->nome.size())) {
          migliore = &riga;
        }
      }
      if (migliore != nullptr) {
        risultato += migliore->caratteri;
        i += 1 + migliore->nome.size();
        continue;
      }
    }
    risultato += '&';
    ++i;
  }
  return risultato;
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

// The words of valid UTF-8 `testo` under -u, one character at a time, each character's
// general category asked of utf8proc: a letter, mark or number is part of a word, a format
// character is left out of it and splits nothing, any other character ends it. A word is never
// empty.
inline std::vector<std::string> parole_unicode(std::string_view testo) {
  std::vector<std::string> risultato;
  std::string parola;
  const std::vector<carattere> caratteri = caratteri_utf8(testo).value();
  for (const carattere& c : caratteri) {
    const utf8proc_category_t k = utf8proc_category(static_cast<utf8proc_int32_t>(c.codice));
    const bool di_parola =
        k == UTF8PROC_CATEGORY_LU || k == UTF8PROC_CATEGORY_LL || k == UTF8PROC_CATEGORY_LT ||
        k == UTF8PROC_CATEGORY_LM || k == UTF8PROC_CATEGORY_LO || k == UTF8PROC_CATEGORY_MN ||
        k == UTF8PROC_CATEGORY_MC || k == UTF8PROC_CATEGORY_ME || k == UTF8PROC_CATEGORY_ND ||
        k == UTF8PROC_CATEGORY_NL || k == UTF8PROC_CATEGORY_NO;
    if (di_parola) {
      parola.append(testo.substr(c.inizio, c.lunghezza));
    } else if (k != UTF8PROC_CATEGORY_CF && !parola.empty()) {
      risultato.push_back(parola);
      parola.clear();
    }
  }
  if (!parola.empty()) {
    risultato.push_back(parola);
  }
  return risultato;
}

}  // namespace cerca::fuzz

#endif  // CERCA_TESTS_RIFERIMENTI_H_
