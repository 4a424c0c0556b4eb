// The printers of ranked answers: text lines and JSON.

#include "stampa.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "messaggi.h"
#include "testo.h"

namespace cerca {

namespace {

constexpr std::string_view viola = "\x1b[35m";
constexpr std::string_view grassetto = "\x1b[1m";
constexpr std::string_view rosso = "\x1b[1;31m";
constexpr std::string_view normale = "\x1b[0m";

/*** Control characters ***/

// U+FFFD in UTF-8, which stands for a control character in what the printers write.
constexpr std::string_view sostituto = "\xEF\xBF\xBD";

// True for a byte that is a control character wherever it stands: C0 (tab and newline
// included) and DEL.
constexpr bool controllo_c0(unsigned char c) noexcept {
  return c < 0x20 || c == 0x7F;
}

// True when the bytes `byte[i]`, `byte[i + 1]` are a C1 control in UTF-8 (U+0080–U+009F).
bool controllo_c1(std::string_view byte, std::size_t i) noexcept {
  return static_cast<unsigned char>(byte[i]) == 0xC2 && i + 1 < byte.size() &&
         (static_cast<unsigned char>(byte[i + 1]) & 0xE0) == 0x80;
}

// `testo`, valid UTF-8, appended to `s` with each control character (C0, DEL, C1) U+FFFD.
void aggiungi_utf8_leggibile(std::string& s, std::string_view testo) {
  for (std::size_t i = 0; i < testo.size(); ++i) {
    if (controllo_c0(static_cast<unsigned char>(testo[i]))) {
      s += sostituto;
    } else if (controllo_c1(testo, i)) {
      s += sostituto;
      ++i;
    } else {
      s += testo[i];
    }
  }
}

// True when `byte` holds a byte below 0x20, 0x7F, or one from 0x80 on: a text with none is
// plain ASCII, with no control character. Eight bytes at a time, so that the usual name costs
// a few steps: a word's answer writes one for each of its pages.
bool forse_controlli(std::string_view byte) noexcept {
  if (byte.size() < 8) {
    return std::any_of(byte.begin(), byte.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u < 0x20 || u >= 0x7F;
    });
  }
  constexpr std::uint64_t uno = 0x0101010101010101;
  constexpr std::uint64_t alti = 0x8080808080808080;
  // In the high bit of each byte: below 0x20 (no borrow crosses a byte from 0x20 to 0x7F),
  // from 0x80 on, or 0x7F (its low seven bits all set).
  const auto segni = [&](std::size_t i) {
    std::array<char, 8> otto{};
    std::copy_n(byte.data() + i, otto.size(), otto.data());
    const auto x = std::bit_cast<std::uint64_t>(otto);
    return ((x - 0x20 * uno) & ~x) | x | ((x & ~alti) + uno);
  };
  std::uint64_t visti = segni(byte.size() - 8);  // the last eight, which may overlap
  for (std::size_t i = 0; i + 8 < byte.size(); i += 8) {
    visti |= segni(i);
  }
  return (visti & alti) != 0;
}

// `byte`, a text of a page or a query, appended to `s` with none of its control characters,
// so that it cannot move the cursor, clear the screen or retitle the window of a terminal. A
// text of valid UTF-8 has each control character (C0, DEL and C1, U+0080–U+009F) made U+FFFD. A
// text that is not, which stands for Windows-1252, stays as its bytes when none of them is a
// control there (C0, DEL, the five bytes it leaves undefined, which stand for C1 controls) nor
// with the next one makes a C1 control in UTF-8, as a terminal in UTF-8 would read it; else it
// is written in UTF-8, each byte as its Windows-1252 character, each control U+FFFD. A text
// with no control character is appended as it is.
void aggiungi_leggibile(std::string& s, std::string_view byte) {
  if (!forse_controlli(byte)) {
    s.append(byte);
    return;
  }
  bool sospetto = false;
  for (const char c : byte) {
    const auto u = static_cast<unsigned char>(c);
    sospetto |= controllo_c0(u) | (static_cast<unsigned char>(u - 0x80) < 0x20);
  }
  if (!sospetto) {
    s.append(byte);
    return;
  }
  if (utf8_valido(byte)) {
    aggiungi_utf8_leggibile(s, byte);
    return;
  }
  bool controlli = false;
  for (std::size_t i = 0; i < byte.size() && !controlli; ++i) {
    const auto u = static_cast<unsigned char>(byte[i]);
    controlli = controllo_c0(u) || u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D ||
                controllo_c1(byte, i);
  }
  if (!controlli) {
    s.append(byte);
    return;
  }
  aggiungi_utf8_leggibile(s, da_windows1252(byte));
}

/*** Text ***/

// `testo` with no control character (`leggibile`), wrapped in the colour `colore` when
// `colori`.
std::string colora(std::string_view testo, std::string_view colore, bool colori) {
  if (!colori) {
    return leggibile(testo);
  }
  std::string s(colore);
  aggiungi_leggibile(s, testo);
  return s.append(normale);
}

// The excerpt's text with its marked words coloured, and no control character.
std::string brano_colorato(const estratto& e, bool colori) {
  std::string s;
  std::size_t da = 0;
  const std::string_view testo = e.testo;
  for (const auto& [inizio, fine] : e.segnate) {
    aggiungi_leggibile(s, testo.substr(da, inizio - da));
    s += colora(testo.substr(inizio, fine - inizio), rosso, colori);
    da = fine;
  }
  aggiungi_leggibile(s, testo.substr(da));
  return s;
}

// `byte` in UTF-8, read as Windows-1252 when it is not valid UTF-8.
std::string in_utf8(std::string_view byte) {
  std::string convertito;
  return std::string(testo_interno(byte, convertito));
}

}  // namespace

std::string leggibile(std::string_view byte) {
  std::string s;
  aggiungi_leggibile(s, byte);
  return s;
}

void testo_parola(std::string& s, std::string_view q, std::span<const std::uint32_t> pagine,
                  std::span<const std::string_view> nomi) {
  const std::string parola = leggibile(q);
  if (pagine.empty()) {
    s = testi::assente(parola);
    return;
  }
  // Built whole, to be written once: a word on every page of a long list makes one line per
  // page. Its length is known first (unless a name has a control character to be shown), so
  // that it is made in one allocation at most.
  const std::size_t riga = testi::trovata_prima.size() + testi::trovata_mezzo.size() +
                           parola.size() + testi::trovata_fine.size();
  std::size_t byte = pagine.size() * riga;
  for (const std::uint32_t p : pagine) {
    byte += nomi[p - 1].size();
  }
  s.clear();
  s.reserve(byte);
  for (auto p = pagine.rbegin(); p != pagine.rend(); ++p) {
    s.append(testi::trovata_prima);
    aggiungi_leggibile(s, nomi[*p - 1]);
    s.append(testi::trovata_mezzo).append(parola).append(testi::trovata_fine);
  }
}

std::string testo_classificato(std::string_view q, const risposta_classificata& a,
                               const pagine_nominate& p, bool colori) {
  std::string s;
  s += testi::conteggio(a.totale, a.complete, "\"" + leggibile(q) + "\"") + "\n";
  if (a.suggerimento) {
    s += testi::forse_cercavi("\"" + leggibile(*a.suggerimento) + "\"") + "\n";
  }
  std::size_t posto = 0;
  for (const voce_classificata& v : a.voci) {
    s += std::to_string(++posto) + ". " + colora(p.nomi[v.pagina - 1], viola, colori);
    if (const std::optional<std::string>& titolo = p.pagine[v.pagina - 1].titolo) {
      s += " — " + colora(*titolo, grassetto, colori);
    }
    s += "\n";
    if (v.brano) {
      s += "   " + brano_colorato(*v.brano, colori) + "\n";
    }
  }
  if (a.voci.size() < a.totale) {
    s += testi::mostrate(a.voci.size(), a.totale);
  }
  return s;
}

std::string html_sicuro(std::string_view testo) {
  std::string s;
  s.reserve(testo.size());
  for (const char c : leggibile(testo)) {
    switch (c) {
      case '&':
        s += "&amp;";
        break;
      case '<':
        s += "&lt;";
        break;
      case '>':
        s += "&gt;";
        break;
      case '"':
        s += "&quot;";
        break;
      case '\'':
        s += "&#39;";
        break;
      default:
        s += c;
    }
  }
  return s;
}

std::string per_url(std::string_view byte, bool barre) {
  constexpr std::string_view cifre = "0123456789ABCDEF";
  std::string s;
  for (const char c : byte) {
    const auto u = static_cast<unsigned char>(c);
    const bool libero = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '-' || u == '.' || u == '_' || u == '~' ||
                        (barre && u == '/');
    if (libero) {
      s += c;
    } else {
      s += '%';
      s += cifre[u >> 4];
      s += cifre[u & 15];
    }
  }
  return s;
}

namespace {

// The head of every page the server writes, with its style: readable type, one column that
// fits a narrow screen, and dark colours where the reader's system prefers them.
std::string testa_html(std::string_view titolo) {
  return std::string(
             "<!DOCTYPE html>\n<html lang=\"it\">\n<head>\n<meta charset=\"utf-8\">\n"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
             "<link rel=\"icon\" href=\"") +
         std::string(percorso_icona) + "\" type=\"image/svg+xml\">\n<title>" + html_sicuro(titolo) +
         "</title>\n<style>\n"
         ":root{color-scheme:light dark;--testo:#1d1d1f;--fondo:#fafaf7;--tenue:#5f6368;"
         "--link:#1a4fa0;--segno:#ffe58a;--bordo:#d9d9d4}\n"
         "@media (prefers-color-scheme:dark){:root{--testo:#e8e6e3;--fondo:#16181c;"
         "--tenue:#a0a4ab;--link:#8ab4f8;--segno:#6b5a12;--bordo:#33363c}}\n"
         "body{margin:0;background:var(--fondo);color:var(--testo);"
         "font:17px/1.55 system-ui,-apple-system,\"Segoe UI\",Roboto,sans-serif}\n"
         "main{max-width:46rem;margin:0 auto;padding:1.5rem 1rem 3rem}\n"
         "h1{font-size:1.6rem;margin:0 0 1rem}h1 a{color:inherit;text-decoration:none}\n"
         "form{display:flex;gap:.5rem;flex-wrap:wrap;align-items:center}\n"
         "input[type=search]{flex:1 1 16rem;font:inherit;padding:.5rem .7rem;"
         "border:1px solid var(--bordo);border-radius:.4rem;background:transparent;color:inherit}\n"
         "button{font:inherit;padding:.5rem 1rem;border-radius:.4rem;border:1px solid var(--bordo);"
         "background:var(--link);color:var(--fondo);cursor:pointer}\n"
         ".opzioni,.nome,.conto{color:var(--tenue);font-size:.9rem}\n"
         ".conto{margin:1.2rem 0 .4rem}ol{list-style:none;padding:0;margin:0}\n"
         ".schermata{color:var(--tenue);font-size:.9rem;margin:-.3rem 0 .4rem}\n"
         ".avviso{margin:1.2rem 0;padding:.6rem .8rem;border-left:3px solid var(--link);"
         "background:color-mix(in srgb,var(--link) 8%,transparent)}\n"
         "li{padding:.8rem 0;border-bottom:1px solid var(--bordo)}\n"
         "li a{color:var(--link);font-size:1.1rem;text-decoration:none}li "
         "a:hover{text-decoration:underline}\n"
         ".brano{margin:.2rem 0 0}mark{background:var(--segno);color:inherit;padding:0 .1em}\n"
         "nav{display:flex;justify-content:space-between;margin-top:1rem}"
         "nav a{color:var(--link);text-decoration:none}nav a:hover{text-decoration:underline}\n"
         "</style>\n</head>\n<body>\n<main>\n";
}

constexpr std::string_view coda_html = "</main>\n</body>\n</html>\n";

// The excerpt with its marked words in <mark>, all of it escaped.
std::string brano_html(const estratto& e) {
  std::string s;
  std::size_t da = 0;
  for (const auto& [inizio, fine] : e.segnate) {
    s += html_sicuro(std::string_view(e.testo).substr(da, inizio - da));
    s +=
        "<mark>" + html_sicuro(std::string_view(e.testo).substr(inizio, fine - inizio)) + "</mark>";
    da = fine;
  }
  s += html_sicuro(std::string_view(e.testo).substr(da));
  return s;
}

// The options `o` as the search page says them: how case compares, always, then each other
// one that is set.
std::string opzioni_in_parole(const opzioni& o) {
  // Stems are taken of case-folded words, whatever -i says.
  std::string s = o.parole.maiuscole || o.parole.radici ? "maiuscole e minuscole insieme"
                                                        : "maiuscole e minuscole distinte";
  for (const auto& [si, parole] : {std::pair{o.parole.accenti, "accenti ignorati"},
                                   {o.parole.radici, "radici italiane"},
                                   {o.tutto_testo, "tutto il testo"},
                                   {o.parole.unicode, "parole Unicode"}}) {
    if (si) {
      s.append(", ").append(parole);
    }
  }
  return s;
}

// Where a link to a page lands for the excerpt `brano`: "#ANCHOR:~:text=WORDS", or
// "#:~:text=WORDS" without an anchor, WORDS the words it quotes as the page shows them, `-`, `&`
// and `,` encoded too; empty without an excerpt or a marked word.
std::string frammento(const std::optional<estratto>& brano) {
  if (!brano || brano->citazione.first == brano->citazione.second) {
    return {};
  }
  const auto [da, a] = brano->citazione;
  std::string parole;
  for (const char c :
       per_url(leggibile(std::string_view(brano->testo).substr(da, a - da)), false)) {
    parole += c == '-' ? std::string("%2D") : std::string(1, c);
  }
  return "#" + (brano->ancora ? per_url(*brano->ancora, false) : std::string()) +
         ":~:text=" + parole;
}

}  // namespace

std::string html_ricerca(const pagina_ricerca& pr, const pagine_nominate& p) {
  const std::string q = pr.q ? in_utf8(*pr.q) : std::string();
  std::string s = testa_html(pr.troppo_lunga ? std::string("Domanda troppo lunga – cerca")
                             : pr.q          ? q + " – cerca"
                                             : std::string("cerca"));
  s += "<h1><a href=\"/\">cerca</a></h1>\n<form action=\"/\" method=\"get\" role=\"search\">\n"
       "<input type=\"search\" name=\"q\" value=\"" +
       html_sicuro(q) + "\" maxlength=\"" + std::to_string(pr.massima_domanda) +
       "\" aria-label=\"Parole da cercare\" autofocus>\n<button type=\"submit\">Cerca</button>\n"
       "<span class=\"opzioni\">" +
       opzioni_in_parole(pr.scelte) + "</span>\n</form>\n";
  if (pr.troppo_lunga) {
    s += "<p class=\"avviso\" role=\"alert\">La domanda è troppo lunga: ha " +
         std::to_string(pr.q ? pr.q->size() : 0) + " byte, se ne cercano al più " +
         std::to_string(pr.massima_domanda) + ".</p>\n";
  } else if (pr.q && pr.risposta != nullptr) {
    const risposta_classificata& a = *pr.risposta;
    s += "<p class=\"conto\">" +
         testi::conteggio(a.totale, a.complete, "\u201C" + html_sicuro(q) + "\u201D") + "</p>\n";
    if (a.suggerimento) {
      s += "<p class=\"forse\">" +
           testi::forse_cercavi("<a href=\"/?q=" + per_url(*a.suggerimento, false) + "\">" +
                                html_sicuro(*a.suggerimento) + "</a>") +
           "</p>\n";
    }
    if (!a.voci.empty()) {
      s += "<p class=\"schermata\">Risultati " + std::to_string(pr.da + 1) + "\u2013" +
           std::to_string(pr.da + a.voci.size()) + " di " + std::to_string(a.totale) + "</p>\n";
    }
    if (!a.voci.empty()) {
      // The list breaks, with a line, where the pages with only part of the words begin.
      const auto lista = [&](std::size_t posto) {
        return std::string(posto == a.complete ? "<p class=\"conto\">Con parte delle parole</p>\n"
                                               : "") +
               "<ol start=\"" + std::to_string(posto + 1) + "\">\n";
      };
      s += lista(pr.da);
      for (std::size_t k = 0; k < a.voci.size(); ++k) {
        const voce_classificata& v = a.voci[k];
        if (k > 0 && pr.da + k == a.complete) {
          s += "</ol>\n" + lista(pr.da + k);
        }
        const std::string_view nome = p.nomi[v.pagina - 1];
        const std::optional<std::string>& titolo = p.pagine[v.pagina - 1].titolo;
        const std::string nome_utf8 = in_utf8(nome);
        const std::string mostrato = html_sicuro(titolo.value_or(nome_utf8));
        const bool servita =
            v.pagina <= pr.collegamenti.size() && !pr.collegamenti[v.pagina - 1].empty();
        s += "<li>" +
             (servita
                  ? "<a href=\"" + html_sicuro(pr.collegamenti[v.pagina - 1] + frammento(v.brano)) +
                        "\">" + mostrato + "</a>"
                  : mostrato) +
             "\n<div class=\"nome\">" + html_sicuro(nome_utf8) + "</div>\n";
        if (v.brano) {
          s += "<p class=\"brano\">" + brano_html(*v.brano) + "</p>\n";
        }
        s += "</li>\n";
      }
      s += "</ol>\n";
    }
    const std::string base = "/?q=" + per_url(*pr.q, false);
    const bool prima = pr.da > 0;
    const bool dopo = pr.da + a.voci.size() < a.totale;
    if (prima || dopo) {
      s += "<nav>";
      s += prima ? "<a href=\"" + base + "&amp;da=" +
                       std::to_string(pr.da > pr.per_schermata ? pr.da - pr.per_schermata : 0) +
                       "\" rel=\"prev\">&larr; Precedenti</a>"
                 : std::string("<span></span>");
      if (dopo) {
        s += "<a href=\"" + base + "&amp;da=" + std::to_string(pr.da + a.voci.size()) +
             "\" rel=\"next\">Successive &rarr;</a>";
      }
      s += "</nav>\n";
    }
  }
  return s + std::string(coda_html);
}

std::string_view icona_svg() noexcept {
  // A white magnifier on the link colour's square, which stands out on light tab bars and on
  // dark ones alike.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" "
         "viewBox=\"0 0 32 32\">\n"
         "<rect width=\"32\" height=\"32\" rx=\"7\" fill=\"#1a4fa0\"/>\n"
         "<circle cx=\"13.5\" cy=\"13.5\" r=\"7.5\" fill=\"none\" stroke=\"#fff\" "
         "stroke-width=\"3.4\"/>\n"
         "<path d=\"M19.5 19.5 26 26\" stroke=\"#fff\" stroke-width=\"4\" "
         "stroke-linecap=\"round\"/>\n"
         "</svg>\n";
}

std::string html_non_trovato() {
  return testa_html("Pagina non trovata") +
         "<h1>Pagina non trovata</h1>\n<p>Quello che cerchi non è qui: questo server mostra "
         "soltanto le pagine della cartella e i loro file.</p>\n<p><a href=\"/\">Torna alla "
         "ricerca</a></p>\n" +
         std::string(coda_html);
}

std::string json_classificato(std::string_view q, const risposta_classificata& a,
                              const pagine_nominate& p) {
  // Written around values that hold no other value, each put out by the library's serializer:
  // an array or object of the library that holds values allocates as it is destroyed, and an
  // allocation that failed there, in a destructor, would end the process, not the answer.
  std::string riga;
  nlohmann::detail::serializer<nlohmann::ordered_json> s(
      nlohmann::detail::output_adapter<char>(riga), ' ',
      nlohmann::ordered_json::error_handler_t::replace);
  const auto scrivi = [&](const nlohmann::ordered_json& valore) {
    s.dump(valore, false, false, 0);
  };
  const auto testo = [&](std::string t) { scrivi(nlohmann::ordered_json(std::move(t))); };
  const auto forse = [&](const std::optional<std::string>& t) {
    if (t) {
      testo(*t);
    } else {
      riga += "null";
    }
  };
  // Every text is valid UTF-8 by now; a byte that were not would be replaced, not thrown at.
  riga += "{\"query\":";
  testo(in_utf8(q));
  riga += ",\"total\":" + std::to_string(a.totale);
  riga += ",\"complete\":" + std::to_string(a.complete);
  riga += ",\"suggestion\":";
  forse(a.suggerimento);
  riga += ",\"results\":[";
  std::size_t posto = 0;
  for (const voce_classificata& v : a.voci) {
    riga += posto > 0 ? ",{\"rank\":" : "{\"rank\":";
    riga += std::to_string(++posto);
    riga += ",\"page\":";
    testo(in_utf8(p.nomi[v.pagina - 1]));
    riga += ",\"title\":";
    testo(p.pagine[v.pagina - 1].titolo.value_or(""));
    riga += ",\"anchor\":";
    forse(v.brano ? v.brano->ancora : std::nullopt);
    riga += ",\"score\":";
    scrivi(nlohmann::ordered_json(v.punteggio));
    riga += ",\"excerpt\":";
    testo(v.brano ? v.brano->testo : std::string());
    riga += ",\"highlights\":[";
    if (v.brano) {
      for (std::size_t k = 0; k < v.brano->segnate.size(); ++k) {
        const auto [inizio, fine] = v.brano->segnate[k];
        riga += k > 0 ? ",[" : "[";
        riga += std::to_string(inizio) + "," + std::to_string(fine) + "]";
      }
    }
    riga += "]}";
  }
  riga += "]}\n";
  return riga;
}

void json_esportata(std::string& riga, std::uint32_t numero, std::string_view nome,
                    const std::optional<std::string>& titolo, std::string_view testo,
                    std::span<const std::string_view> parole) {
  // Room for the line as it will be but for its escapes, so that it is not made again as it
  // grows: it waits for its turn in memory.
  std::size_t misura = 64 + nome.size() + (titolo ? titolo->size() : 0) + testo.size();
  for (const std::string_view p : parole) {
    misura += p.size() + 3;
  }
  riga.clear();
  riga.reserve(misura);
  nlohmann::detail::serializer<nlohmann::json> s(nlohmann::detail::output_adapter<char>(riga), ' ',
                                                 nlohmann::json::error_handler_t::replace);
  nlohmann::json valore = std::string();
  std::string& v = valore.get_ref<std::string&>();
  const auto scrivi = [&] { s.dump(valore, false, false, 0); };
  riga += "{\"id\":";
  riga += std::to_string(numero);
  riga += ",\"page\":";
  v = in_utf8(nome);
  scrivi();
  riga += ",\"title\":";
  v = titolo.value_or("");
  scrivi();
  riga += ",\"text\":";
  v.clear();
  v.reserve(testo.size());
  const auto bianco = [&](std::size_t i) {
    return spazio_bianco(static_cast<unsigned char>(testo[i]));
  };
  for (std::size_t i = 0; i < testo.size();) {
    if (bianco(i)) {
      ++i;
      continue;
    }
    std::size_t fine = i + 1;
    while (fine < testo.size() && !bianco(fine)) {
      ++fine;
    }
    if (!v.empty()) {
      v.push_back(' ');
    }
    v.append(testo, i, fine - i);
    i = fine;
  }
  scrivi();
  riga += ",\"words\":[";
  for (std::size_t k = 0; k < parole.size(); ++k) {
    if (k > 0) {
      riga += ',';
    }
    v.assign(parole[k]);
    scrivi();
  }
  riga += "]}";
}

}  // namespace cerca
