// The printers of ranked answers: text lines and JSON.

#include "stampa.h"

#include <nlohmann/json.hpp>

#include "messaggi.h"
#include "testo.h"

namespace cerca {

namespace {

// Each coloured piece ends with `normale`, which resets every attribute at once. Pieces are
// therefore placed side by side and not nested: after an inner piece, the outer colour would be
// gone.
constexpr std::string_view viola = "\x1b[35m";
constexpr std::string_view grassetto = "\x1b[1m";
constexpr std::string_view rosso = "\x1b[1;31m";
constexpr std::string_view normale = "\x1b[0m";

// `testo` wrapped in the colour `colore` when `colori`.
std::string colora(std::string_view testo, std::string_view colore, bool colori) {
  if (!colori) {
    return std::string(testo);
  }
  return std::string(colore).append(testo).append(normale);
}

// The excerpt's text with its marked words coloured.
std::string brano_colorato(const estratto& e, bool colori) {
  // Walks the marks once, copying the plain text before each and then the marked piece. The marks
  // are byte ranges with `fine` excluded, and must be in ascending order without overlaps, or
  // `inizio - da` would wrap around. With "il gatto nero" and the mark {3, 8}, it appends "il ",
  // the coloured "gatto", then " nero".
  std::string s;
  std::size_t da = 0;
  for (const auto& [inizio, fine] : e.segnate) {
    s.append(e.testo, da, inizio - da);
    s += colora(std::string_view(e.testo).substr(inizio, fine - inizio), rosso, colori);
    da = fine;
  }
  s.append(e.testo, da);
  return s;
}

// `byte` in UTF-8, read as Windows-1252 when it is not valid UTF-8.
std::string in_utf8(std::string_view byte) {
  // The converted text may live in this local buffer, so the result is copied into a string of its
  // own before the buffer is destroyed.
  std::string convertito;
  return std::string(testo_interno(byte, convertito));
}

}  // namespace

std::string testo_parola(std::string_view q, std::span<const std::uint32_t> pagine,
                         std::span<const std::string> nomi) {
  // Built whole, to be written once: a word on every page of a long list makes one line per
  // page.
  std::string s;
  for (auto p = pagine.rbegin(); p != pagine.rend(); ++p) {
    s += testi::trovata(nomi[*p - 1], q);
  }
  return pagine.empty() ? testi::assente(q) : s;
}

std::string testo_classificato(std::string_view q, const risposta_classificata& a,
                               const pagine_nominate& p, bool colori) {
  std::string s;
  const std::string domanda = "\"" + std::string(q) + "\"";
  if (a.totale == 0) {
    s += "Nessuna pagina per " + domanda + "\n";
  } else if (a.totale == 1) {
    s += "1 pagina per " + domanda + "\n";
  } else {
    s += std::to_string(a.totale) + " pagine per " + domanda + "\n";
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
    s += "Mostrate " + std::to_string(a.voci.size()) + " di " + std::to_string(a.totale) +
         " pagine (-n 0 le mostra tutte)\n";
  }
  return s;
}

std::string json_classificato(std::string_view q, const risposta_classificata& a,
                              const pagine_nominate& p) {
  // Made an array explicitly, so that no results print as [] and not null. The ordered type keeps
  // the keys in the order written here.
  nlohmann::ordered_json risultati = nlohmann::ordered_json::array();
  std::size_t posto = 0;
  for (const voce_classificata& v : a.voci) {
    nlohmann::ordered_json segnate = nlohmann::ordered_json::array();
    if (v.brano) {
      for (const auto& [inizio, fine] : v.brano->segnate) {
        // The offsets count UTF-8 bytes of the excerpt, not characters: each "è" before a mark
        // moves it by two.
        segnate.push_back({inizio, fine});
      }
    }
    const std::optional<std::string>& titolo = p.pagine[v.pagina - 1].titolo;
    // Every key is present in each result: a missing title or excerpt becomes an empty string, and
    // missing marks an empty array.
    risultati.push_back({{"rank", ++posto},
                         {"page", in_utf8(p.nomi[v.pagina - 1])},
                         {"title", titolo.value_or("")},
                         {"score", v.punteggio},
                         {"excerpt", v.brano ? v.brano->testo : std::string()},
                         {"highlights", std::move(segnate)}});
  }
  const nlohmann::ordered_json riga = {
      {"query", in_utf8(q)}, {"total", a.totale}, {"results", std::move(risultati)}};
  // Every text is valid UTF-8 by now; a byte that were not would be replaced, not thrown at.
  return riga.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace cerca
