// The visible text of a page: all the text a browser shows, without navigation when asked, and
// the start tags that a link may land on.

#include "visibile.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#include "blocchi.h"
#include "estrazione_interno.h"
#include "nomi_tag.h"
#include "testo.h"

namespace cerca {

using namespace dettaglio;

namespace {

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

// The keys of the elements whose contents are no text.
constexpr chiave_nome script = chiave_di("script");
constexpr chiave_nome style = chiave_di("style");
constexpr chiave_nome template_ = chiave_di("template");

// The attributes of the start tag from the '<' at `lt` to the '>' at `gt`, as
// `per_ogni_attributo` takes them: the bytes after its name, which ends where `chiave_del_tag`
// found it, up to the '>'.
std::string_view attributi_del_tag(std::string_view pagina, std::size_t lt, std::size_t gt) {
  std::size_t resto = lt + 1;
  while (resto < gt && !spazio_o(pagina[resto], "/>")) {
    ++resto;
  }
  return pagina.substr(resto, gt - resto);
}

// Where the contents of the script, style or template element (of key `nome`) that start at
// `i` end: one past the '>' of its end tag, or npos when it is left open.
std::size_t fine_del_grezzo(std::string_view pagina, std::size_t i, const chiave_nome& nome,
                            prossimo_maggiore& maggiore) {
  const std::size_t fine = chiusura(pagina, i,
                                    nome == script  ? "script"
                                    : nome == style ? "style"
                                                    : "template");
  const std::size_t fine_tag =
      fine == std::string_view::npos ? fine : fine_del_tag(pagina, fine, maggiore);
  return fine_tag == std::string_view::npos ? fine_tag : fine_tag + 1;
}

// The visible text of `pagina`, as `testo_visibile` makes it, with navigation left out when
// `senza_navigazione`; `a_ogni_inizio(lt, gt, scritti)` is called at each start tag, with the
// places of its '<' and its '>' and the text's length once it is read.
template <typename A>
std::string visibile(std::string_view pagina, bool senza_navigazione, A&& a_ogni_inizio) {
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
        if (apre_navigazione(nome, attributi_del_tag(pagina, apre, chiude))) {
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
      const std::size_t fine = fine_del_grezzo(pagina, i, nome, maggiore);
      if (fine == std::string_view::npos) {
        break;
      }
      i = fine;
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
    // Of an attribute given twice the first counts; of an id and a name, the later one.
    bool id = false;
    bool name = !di_a;
    std::optional<std::string_view> valore;
    per_ogni_attributo(attributi_del_tag(pagina, lt, gt),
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
