// The excerpt of a page for a ranked query: a window of its text made again, its marked words,
// and the anchor a link to it lands on.

#include "brano.h"

#include <algorithm>
#include <iterator>

#include "dividi.h"
#include "lettura_termini.h"
#include "testo.h"

namespace cerca {

namespace {

// The places in the text of page `p` of the words that the prefix `t` holds, ascending.
void posti_del_prefisso(const termine& t, const pagina_classificata& p,
                        std::vector<std::size_t>& dove) {
  std::vector<std::uint32_t> testo;
  std::vector<std::uint32_t> titolo;
  for (const std::uint64_t h : t.impronte) {
    lettura_forma f(*p.parte, h);
    if (f.fino_a(p.numero)) {
      f.posti(testo, titolo);
      dove.insert(dove.end(), testo.begin(), testo.end());
    }
  }
  std::sort(dove.begin(), dove.end());
}

// Where the terms stand in the text of page `p`: for each term, the places of its word (of the
// words a prefix holds), or the first places of its phrase's occurrences, ascending.
std::vector<std::vector<std::size_t>> posizioni_termini(std::span<const termine> termini,
                                                        const pagina_classificata& p) {
  std::vector<std::vector<std::size_t>> dove(termini.size());
  std::vector<std::uint32_t> titolo;
  for (std::size_t k = 0; k < termini.size(); ++k) {
    if (termini[k].escluso) {
      continue;
    }
    if (termini[k].prefisso) {
      posti_del_prefisso(termini[k], p, dove[k]);
      continue;
    }
    lettura_frase frase(termini[k], *p.parte);
    bool tutte = true;
    for (lettura_parola& f : frase.parole) {
      tutte = tutte && f.fino_a(p.numero);
    }
    if (!tutte) {
      continue;
    }
    for (std::size_t j = 0; j < frase.parole.size(); ++j) {
      frase.parole[j].posti(frase.testo[j], titolo);
    }
    occorrenze(frase.testo[0], std::span(frase.testo).subspan(1), &dove[k]);
  }
  return dove;
}

// The first word of the excerpt's window among the page's `gettoni` words, past the first
// `primo`, given where the terms stand (`dove`, as `posizioni_termini` gives it): 4 words
// before a marked word, the start that holds the most distinct terms, the earliest of those;
// `primo` when no term stands past it.
std::size_t inizio_finestra(std::span<const termine> termini,
                            const std::vector<std::vector<std::size_t>>& dove, std::size_t primo,
                            std::size_t gettoni) {
  const auto lunghezza_di = [&](std::size_t k) { return termini[k].forme.size(); };
  // How many distinct terms lie wholly in the window from `inizio`.
  const auto termini_in = [&](std::size_t inizio) {
    const std::size_t fine = std::min(gettoni, inizio + parole_estratto);
    std::size_t n = 0;
    for (std::size_t k = 0; k < dove.size(); ++k) {
      const auto i = std::lower_bound(dove[k].begin(), dove[k].end(), inizio);
      n += (i != dove[k].end() && *i + lunghezza_di(k) <= fine) ? 1 : 0;
    }
    return n;
  };
  std::size_t inizio = primo;
  std::size_t migliori = 0;
  for (std::size_t k = 0; k < dove.size(); ++k) {
    for (const std::size_t m0 : dove[k]) {
      // Each word of an occurrence may be the marked word a window is placed by.
      for (std::size_t m = m0; m < m0 + lunghezza_di(k); ++m) {
        if (m < primo) {
          continue;
        }
        const std::size_t s = std::max(primo, m >= 4 ? m - 4 : 0);
        const std::size_t n = termini_in(s);
        if (n > migliori || (n == migliori && n > 0 && s < inizio)) {
          migliori = n;
          inizio = s;
        }
      }
    }
  }
  return inizio;
}

// Which words of the window [`inizio`, `fine`) are marked: those of the terms' occurrences
// (`dove`) that lie wholly in it, element k being word `inizio + k`.
std::vector<bool> segnate_in(std::span<const termine> termini,
                             const std::vector<std::vector<std::size_t>>& dove, std::size_t inizio,
                             std::size_t fine) {
  std::vector<bool> segnata(fine - inizio, false);
  for (std::size_t k = 0; k < dove.size(); ++k) {
    const std::size_t lunghezza = termini[k].forme.size();
    for (const std::size_t m : dove[k]) {
      if (m >= inizio && m + lunghezza <= fine) {
        std::fill_n(segnata.begin() + static_cast<std::ptrdiff_t>(m - inizio), lunghezza, true);
      }
    }
  }
  return segnata;
}

// The value of the last of `ancore` (ascending by place) placed at or before byte `posto`, or
// nullopt when none is.
std::optional<std::string> ancora_di(std::span<const std::pair<std::size_t, std::string>> ancore,
                                     std::size_t posto) {
  const auto dopo = std::upper_bound(ancore.begin(), ancore.end(), posto,
                                     [](std::size_t x, const auto& v) { return x < v.first; });
  if (dopo == ancore.begin()) {
    return std::nullopt;
  }
  return std::prev(dopo)->second;
}

}  // namespace

std::optional<estratto> estrai(std::span<const termine> termini, const pagina_classificata& p,
                               std::string_view testo, const chiave_impronta& chiave, bool unicode,
                               std::span<const std::pair<std::size_t, std::string>> ancore) {
  if (testo.size() != p.byte_testo || impronta(testo, chiave) != p.impronta_testo ||
      p.parte == nullptr) {
    return std::nullopt;
  }
  // The window is placed by the page's token count; the text's words are then split once, and
  // only those of the window kept.
  const std::size_t gettoni = p.gettoni;
  const std::size_t primo = p.salta;
  if (primo >= gettoni) {
    return std::nullopt;
  }
  const std::vector<std::vector<std::size_t>> dove = posizioni_termini(termini, p);
  const std::size_t inizio = inizio_finestra(termini, dove, primo, gettoni);
  const std::size_t fine = std::min(gettoni, inizio + parole_estratto);
  std::size_t quante = 0;
  const lista_parole parole = parole_tra(testo, unicode, inizio, fine, quante);
  if (quante != gettoni) {
    return std::nullopt;
  }
  // The marked words of the window, `parole[k]` being word `inizio + k`.
  const std::vector<bool> segnata = segnate_in(termini, dove, inizio, fine);

  estratto e;
  if (inizio > primo) {
    e.testo = "… ";
  }
  const char* const base = testo.data();
  const std::size_t da = static_cast<std::size_t>(parole.front().data() - base);
  const std::size_t a =
      static_cast<std::size_t>(parole.back().data() - base) + parole.back().size();
  std::size_t prossima = 0;  // the next word of the window whose start is still to come
  // The first marked word of the window, and the last of the 8 after it, for the quote.
  const std::size_t prima =
      static_cast<std::size_t>(std::find(segnata.begin(), segnata.end(), true) - segnata.begin());
  for (std::size_t i = da; i < a;) {
    if (prossima < parole.size() && i == static_cast<std::size_t>(parole[prossima].data() - base)) {
      if (segnata[prossima]) {
        e.segnate.emplace_back(e.testo.size(), e.testo.size() + parole[prossima].size());
        if (prossima <= prima + 8) {
          e.citazione = {e.segnate.front().first, e.segnate.back().second};
        }
      }
      ++prossima;
    }
    // Whitespace of the default rules, the no-break space among it, whatever the options.
    if (const std::size_t n = lunghezza_spazio(testo, i)) {
      if (e.testo.back() != ' ') {
        e.testo.push_back(' ');
      }
      i += n;
    } else {
      e.testo.push_back(testo[i++]);
    }
  }
  if (fine < gettoni) {
    e.testo += " …";
  }
  if (prima < parole.size()) {
    e.ancora = ancora_di(ancore, static_cast<std::size_t>(parole[prima].data() - base));
  }
  return e;
}

}  // namespace cerca
