// Ranked answers: a page's forms and words, the query's terms, BM25 and the excerpt.

#include "classifica.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "porta.h"
#include "testo.h"

namespace cerca {

/*** What a page keeps ***/

std::size_t pagina_classificata::posto_stimato(std::uint64_t h) const noexcept {
  return static_cast<std::size_t>(moltiplica(h, forme.size()).alto);
}

std::optional<std::uint32_t> pagina_classificata::forma(std::uint64_t h) const noexcept {
  // The hashes are spread evenly, so a hash's place is guessed from its value, and the search
  // walks from there: one line or two of memory for a page, where halving would read seven.
  const std::size_t n = forme.size();
  if (n == 0) {
    return std::nullopt;
  }
  const std::uint64_t k = chiave_forma(h);
  std::size_t i = posto_stimato(h);
  if (chiave_forma(forme[i]) < k) {
    while (i + 1 < n && chiave_forma(forme[i + 1]) <= k) {
      ++i;
    }
  } else {
    while (i > 0 && chiave_forma(forme[i]) > k) {
      --i;
    }
  }
  if (chiave_forma(forme[i]) != k) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(i);
}

std::uint32_t pagina_classificata::conto(std::uint32_t n) const noexcept {
  const auto piccolo = static_cast<std::uint32_t>(forme[n] & 0xFF);
  if (piccolo < 0xFF) {
    return piccolo;
  }
  const auto i = std::lower_bound(conti_grandi.begin(), conti_grandi.end(),
                                  std::pair<std::uint32_t, std::uint32_t>{n, 0});
  return i != conti_grandi.end() && i->first == n ? i->second : piccolo;
}

void numeri_compatti::assegna(std::span<const std::uint32_t> numeri, std::uint32_t massimo) {
  uno_.clear();
  due_.clear();
  quattro_.clear();
  if (massimo <= UINT8_MAX) {
    uno_.assign(numeri.begin(), numeri.end());
  } else if (massimo <= UINT16_MAX) {
    due_.assign(numeri.begin(), numeri.end());
  } else {
    quattro_.assign(numeri.begin(), numeri.end());
  }
}

pagina_classificata classifica_pagina(std::string_view pagina, std::string_view testo,
                                      const parole_in_ordine& in_ordine, lettore& l,
                                      const dizionario& stop) {
  pagina_classificata p;
  p.titolo = titolo_pagina(pagina);
  p.impronta_testo = impronta(testo, stop.chiave());
  p.byte_testo = testo.size();

  // The forms numbered as first met, their hashes found in a table of the page's own: raw words
  // that fold alike are one form.
  std::vector<std::uint64_t> forme;
  std::vector<std::uint32_t> posti(64, 0);  // each empty, or a form's number plus one
  // A form is known by its key, whose low byte is zero: its slot comes from the bits above.
  const auto numero = [&](std::uint64_t impronta_forma) {
    const std::uint64_t h = chiave_forma(impronta_forma);
    if (2 * (forme.size() + 1) > posti.size()) {
      std::vector<std::uint32_t> nuovi(2 * posti.size(), 0);
      for (std::size_t n = 0; n < forme.size(); ++n) {
        std::size_t i = static_cast<std::size_t>(forme[n] >> 8) & (nuovi.size() - 1);
        while (nuovi[i] != 0) {
          i = (i + 1) & (nuovi.size() - 1);
        }
        nuovi[i] = static_cast<std::uint32_t>(n + 1);
      }
      posti.swap(nuovi);
    }
    std::size_t i = static_cast<std::size_t>(h >> 8) & (posti.size() - 1);
    while (posti[i] != 0 && forme[posti[i] - 1] != h) {
      i = (i + 1) & (posti.size() - 1);
    }
    if (posti[i] == 0) {
      forme.push_back(h);
      posti[i] = static_cast<std::uint32_t>(forme.size());
    }
    return posti[i] - 1;
  };
  std::vector<std::uint32_t> forma_di(in_ordine.impronte.size());
  for (std::size_t r = 0; r < forma_di.size(); ++r) {
    forma_di[r] = numero(in_ordine.impronte[r]);
  }
  std::vector<std::uint32_t> numeri(in_ordine.numeri.size());
  for (std::size_t t = 0; t < numeri.size(); ++t) {
    const std::uint32_t r = in_ordine.numeri[t];
    numeri[t] = forma_di[r];
    p.lunghezza += in_ordine.togliere[r] ? 0 : 1;
  }
  if (p.titolo) {
    for (const std::string_view parola : dividi_parole(*p.titolo, l.scelte().parole.unicode)) {
      p.parole_titolo.push_back(numero(l.forma_di(parola, stop).impronta));
    }
  }
  std::vector<std::uint32_t> conti(forme.size(), 0);
  for (const std::uint32_t n : numeri) {
    ++conti[n];
  }
  for (const std::uint32_t n : p.parole_titolo) {
    conti[n] += 2;
  }

  // The forms in the order of their hashes, for the lookups of the queries.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> ordine(forme.size());
  for (std::size_t k = 0; k < forme.size(); ++k) {
    ordine[k] = {forme[k], static_cast<std::uint32_t>(k)};
  }
  std::sort(ordine.begin(), ordine.end());
  std::vector<std::uint32_t> nuovo(forme.size());
  p.forme.resize(forme.size());
  for (std::size_t k = 0; k < ordine.size(); ++k) {
    nuovo[ordine[k].second] = static_cast<std::uint32_t>(k);
    const std::uint32_t c = conti[ordine[k].second];
    p.forme[k] = ordine[k].first | std::min<std::uint32_t>(c, 0xFF);
    if (c >= 0xFF) {
      p.conti_grandi.emplace_back(static_cast<std::uint32_t>(k), c);
    }
  }
  for (std::uint32_t& n : numeri) {
    n = nuovo[n];
  }
  for (std::uint32_t& n : p.parole_titolo) {
    n = nuovo[n];
  }
  if (!p.parole_titolo.empty() && p.parole_titolo.size() <= numeri.size() &&
      std::equal(p.parole_titolo.begin(), p.parole_titolo.end(), numeri.begin())) {
    p.salta = static_cast<std::uint32_t>(p.parole_titolo.size());
  }
  p.parole.assegna(numeri, p.forme.empty() ? 0 : static_cast<std::uint32_t>(p.forme.size() - 1));
  return p;
}

std::uint64_t parole_di(std::span<const pagina_classificata> pagine) noexcept {
  std::uint64_t n = 0;
  for (const pagina_classificata& p : pagine) {
    n += p.lunghezza;
  }
  return n;
}

/*** The query ***/

namespace {

// The pieces of a query, as `leggi_domanda` cuts them: their text, whether each is a phrase and
// whether it is excluded.
struct pezzo_domanda {
  std::string_view testo;
  bool frase;
  bool escluso;
};

std::vector<pezzo_domanda> pezzi_domanda(std::string_view q) {
  std::vector<pezzo_domanda> pezzi;
  std::size_t i = 0;
  const auto bianco = [&](std::size_t k) { return spazio(static_cast<unsigned char>(q[k])); };
  while (i < q.size()) {
    if (bianco(i)) {
      ++i;
      continue;
    }
    bool escluso = false;
    if (q[i] == '-' && i + 1 < q.size() && !bianco(i + 1)) {
      escluso = true;
      ++i;
    }
    if (q[i] == '"') {
      const std::size_t inizio = i + 1;
      const std::size_t fine = std::min(q.find('"', inizio), q.size());
      pezzi.push_back({q.substr(inizio, fine - inizio), true, escluso});
      i = fine + 1;
      continue;
    }
    const std::size_t inizio = i;
    while (i < q.size() && !bianco(i) && q[i] != '"') {
      ++i;
    }
    pezzi.push_back({q.substr(inizio, i - inizio), false, escluso});
  }
  return pezzi;
}

}  // namespace

std::vector<termine> leggi_domanda(std::string_view q, lettore& l, const dizionario& stop) {
  std::string convertita;
  const std::string_view interna = testo_interno(q, convertita);
  std::vector<termine> termini;
  const auto aggiungi = [&](termine t) {
    if (std::find(termini.begin(), termini.end(), t) == termini.end()) {
      termini.push_back(std::move(t));
    }
  };
  for (const pezzo_domanda& pezzo : pezzi_domanda(interna)) {
    termine insieme;
    insieme.frase = true;
    insieme.escluso = pezzo.escluso;
    for (const std::string_view parola : dividi_parole(pezzo.testo, l.scelte().parole.unicode)) {
      const lettore::parola_piegata f = l.forma_di(parola, stop);
      insieme.forme.emplace_back(f.testo);
      insieme.impronte.push_back(f.impronta);
      insieme.di_stop.push_back(f.togliere);
    }
    if (insieme.forme.size() >= 2 && (pezzo.frase || pezzo.escluso)) {
      aggiungi(std::move(insieme));
      continue;
    }
    for (std::size_t k = 0; k < insieme.forme.size(); ++k) {
      if (!insieme.di_stop[k]) {
        aggiungi({.forme = {insieme.forme[k]},
                  .impronte = {insieme.impronte[k]},
                  .di_stop = {false},
                  .escluso = pezzo.escluso});
      }
    }
  }
  return termini;
}

std::vector<std::uint32_t> pagine_della_parola(std::string_view q, const indice& ind, lettore& l,
                                               const dizionario& stop) {
  std::string convertita;
  return ind.pagine_della_forma(l.forma_di(testo_interno(q, convertita), stop).testo);
}

/*** Ranking ***/

namespace {

// The forms of `t` as numbers of the forms of page `p`, or nullopt when the page lacks one.
std::optional<std::vector<std::uint32_t>> forme_in(const termine& t, const pagina_classificata& p) {
  std::vector<std::uint32_t> numeri;
  numeri.reserve(t.impronte.size());
  for (const std::uint64_t h : t.impronte) {
    const std::optional<std::uint32_t> n = p.forma(h);
    if (!n) {
      return std::nullopt;
    }
    numeri.push_back(*n);
  }
  return numeri;
}

// How many times the words `frase` stand one after another in `parole`.
template <typename T>
std::uint32_t occorrenze(std::span<const T> parole, std::span<const std::uint32_t> frase) {
  std::uint32_t n = 0;
  if (frase.empty() || parole.size() < frase.size()) {
    return 0;
  }
  for (std::size_t i = 0; i + frase.size() <= parole.size(); ++i) {
    if (parole[i] == frase[0] &&
        std::equal(frase.begin() + 1, frase.end(), parole.begin() + i + 1)) {
      ++n;
    }
  }
  return n;
}

// A page that holds a term, the term's count there (in the text, plus twice in the title), and
// the page's length, read while the page's record is at hand.
struct presenza {
  std::uint32_t pagina;
  std::uint32_t conto;
  std::uint32_t lunghezza;
};

// The pages, ascending, that may hold `t`: those the index lists for its rarest word that is
// no stop word, or every page when it has none.
std::vector<std::uint32_t> candidate(const termine& t, const raccolta& r) {
  std::optional<std::vector<std::uint32_t>> migliori;
  for (std::size_t k = 0; k < t.forme.size(); ++k) {
    if (t.di_stop[k]) {
      continue;
    }
    std::vector<std::uint32_t> pagine = r.ind.pagine_della_forma(t.forme[k]);
    if (!migliori || pagine.size() < migliori->size()) {
      migliori = std::move(pagine);
    }
  }
  if (migliori) {
    return std::move(*migliori);
  }
  std::vector<std::uint32_t> tutte(r.pagine.size());
  std::iota(tutte.begin(), tutte.end(), 1u);
  return tutte;
}

// The count of `t` on page `p`, and whether the page's text holds it.
std::pair<bool, std::uint32_t> conto_su(const termine& t, const pagina_classificata& p) {
  if (!t.frase) {
    const std::optional<std::uint32_t> n = p.forma(t.impronte.front());
    return {n.has_value(), n ? p.conto(*n) : 0};
  }
  const std::optional<std::vector<std::uint32_t>> numeri = forme_in(t, p);
  if (!numeri) {
    return {false, 0};
  }
  const std::uint32_t nel_testo =
      p.parole.visita([&](auto parole) { return occorrenze(parole, std::span(*numeri)); });
  return {nel_testo > 0, nel_testo + 2 * occorrenze(std::span<const std::uint32_t>(p.parole_titolo),
                                                    std::span(*numeri))};
}

// Every page that holds `t`, ascending, with its count.
std::vector<presenza> presenze(const termine& t, const raccolta& r) {
  const std::vector<std::uint32_t> pagine = candidate(t, r);
  std::vector<presenza> su;
  su.reserve(t.frase ? 0 : pagine.size());
  // A word is looked up in one page after another, each in memory of its own: the memory of
  // the pages a few steps ahead is asked for early, so that the waits overlap.
  constexpr std::size_t avanti = 16;
  const auto anticipa = [&](std::size_t k) {
    if (k + 2 * avanti < pagine.size()) {
      // The record's first 32 bytes, wherever they fall across the lines.
      const auto* record = reinterpret_cast<const char*>(&r.pagine[pagine[k + 2 * avanti] - 1]);
      __builtin_prefetch(record);
      __builtin_prefetch(record + 31);
    }
    if (!t.frase && k + avanti < pagine.size()) {
      const pagina_classificata& p = r.pagine[pagine[k + avanti] - 1];
      const std::size_t i = p.posto_stimato(t.impronte.front());
      __builtin_prefetch(p.forme.data() + i);
    }
  };
  for (std::size_t k = 0; k < pagine.size(); ++k) {
    anticipa(k);
    const pagina_classificata& p = r.pagine[pagine[k] - 1];
    const auto [tiene, conto] = conto_su(t, p);
    if (tiene) {
      su.push_back({pagine[k], conto, p.lunghezza});
    }
  }
  return su;
}

}  // namespace

classificati classifica(std::span<const termine> termini, const raccolta& r, std::size_t quanti) {
  constexpr double k1 = 1.2;
  constexpr double b = 0.75;
  std::vector<std::vector<presenza>> positivi;
  std::vector<const termine*> esclusi;
  for (const termine& t : termini) {
    if (t.escluso) {
      esclusi.push_back(&t);
    } else {
      positivi.push_back(presenze(t, r));
    }
  }
  classificati c;
  if (positivi.empty()) {
    return c;
  }
  // An excluded word is on the pages the index lists for it; a phrase is looked for on each page.
  std::vector<std::vector<std::uint32_t>> parole_escluse;
  for (const termine* t : esclusi) {
    parole_escluse.push_back(t->frase ? std::vector<std::uint32_t>{} : candidate(*t, r));
  }
  const double n_pagine = static_cast<double>(r.pagine.size());
  const double media = n_pagine > 0 ? static_cast<double>(r.parole) / n_pagine : 0;
  std::vector<double> idf;
  for (const std::vector<presenza>& su : positivi) {
    const double n = static_cast<double>(su.size());
    idf.push_back(std::log(1 + (n_pagine - n + 0.5) / (n + 0.5)));
  }

  // The pages of the rarest term, each looked up in the lists of the others.
  const std::size_t rara = static_cast<std::size_t>(
      std::min_element(positivi.begin(), positivi.end(),
                       [](const auto& x, const auto& y) { return x.size() < y.size(); }) -
      positivi.begin());
  // The lists are walked together, each from where it was left: the candidates ascend.
  std::vector<std::size_t> cursori(positivi.size(), 0);
  const auto conto_dopo = [&](std::size_t k, std::uint32_t pagina) -> std::optional<std::uint32_t> {
    const std::vector<presenza>& su = positivi[k];
    std::size_t& cursore = cursori[k];
    while (cursore < su.size() && su[cursore].pagina < pagina) {
      ++cursore;
    }
    if (cursore == su.size() || su[cursore].pagina != pagina) {
      return std::nullopt;
    }
    return su[cursore].conto;
  };
  for (const presenza& candidata : positivi[rara]) {
    const double rapporto = media > 0 ? candidata.lunghezza / media : 1;
    double punteggio = 0;
    bool tiene = true;
    for (std::size_t k = 0; k < positivi.size() && tiene; ++k) {
      const std::optional<std::uint32_t> f = k == rara
                                                 ? std::optional<std::uint32_t>(candidata.conto)
                                                 : conto_dopo(k, candidata.pagina);
      tiene = f.has_value();
      if (tiene) {
        const double fd = *f;
        punteggio += idf[k] * fd * (k1 + 1) / (fd + k1 * (1 - b + b * rapporto));
      }
    }
    for (std::size_t k = 0; k < esclusi.size() && tiene; ++k) {
      tiene = esclusi[k]->frase ? !conto_su(*esclusi[k], r.pagine[candidata.pagina - 1]).first
                                : !std::binary_search(parole_escluse[k].begin(),
                                                      parole_escluse[k].end(), candidata.pagina);
    }
    if (tiene) {
      c.risultati.push_back({candidata.pagina, punteggio});
    }
  }
  c.totale = c.risultati.size();
  const auto prima = [](const risultato& x, const risultato& y) {
    return x.punteggio != y.punteggio ? x.punteggio > y.punteggio : x.pagina < y.pagina;
  };
  const std::size_t mostrati = quanti == 0 ? c.totale : std::min(quanti, c.totale);
  std::partial_sort(c.risultati.begin(),
                    c.risultati.begin() + static_cast<std::ptrdiff_t>(mostrati), c.risultati.end(),
                    prima);
  c.risultati.resize(mostrati);
  return c;
}

/*** Excerpts ***/

namespace {

// Where the terms stand in a page's words: for each term, the positions of its word, or the
// first positions of its phrase's occurrences, ascending.
std::vector<std::vector<std::size_t>> posizioni(std::span<const termine> termini,
                                                const pagina_classificata& p) {
  std::vector<std::vector<std::size_t>> dove(termini.size());
  for (std::size_t k = 0; k < termini.size(); ++k) {
    if (termini[k].escluso) {
      continue;
    }
    const std::optional<std::vector<std::uint32_t>> numeri = forme_in(termini[k], p);
    if (!numeri) {
      continue;
    }
    p.parole.visita([&](auto parole) {
      for (std::size_t i = 0; i + numeri->size() <= parole.size(); ++i) {
        if (std::equal(numeri->begin(), numeri->end(),
                       parole.begin() + static_cast<std::ptrdiff_t>(i))) {
          dove[k].push_back(i);
        }
      }
    });
  }
  return dove;
}

}  // namespace

std::optional<estratto> estrai(std::span<const termine> termini, const pagina_classificata& p,
                               std::string_view testo, const chiave_impronta& chiave,
                               bool unicode) {
  const lista_parole parole = dividi_parole(testo, unicode);
  if (testo.size() != p.byte_testo || impronta(testo, chiave) != p.impronta_testo ||
      parole.size() != p.parole.size()) {
    return std::nullopt;
  }
  const std::size_t primo = p.salta;
  if (primo >= parole.size()) {
    return std::nullopt;
  }
  const std::vector<std::vector<std::size_t>> dove = posizioni(termini, p);
  const auto lunghezza_di = [&](std::size_t k) { return termini[k].forme.size(); };

  // How many distinct terms lie wholly in the window from `inizio`.
  const auto fine_di = [&](std::size_t inizio) {
    return std::min(parole.size(), inizio + parole_estratto);
  };
  const auto termini_in = [&](std::size_t inizio) {
    const std::size_t fine = fine_di(inizio);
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
  const std::size_t fine = fine_di(inizio);

  // The marked words of the window.
  std::vector<bool> segnata(fine - inizio, false);
  for (std::size_t k = 0; k < dove.size(); ++k) {
    for (const std::size_t m : dove[k]) {
      if (m >= inizio && m + lunghezza_di(k) <= fine) {
        std::fill_n(segnata.begin() + static_cast<std::ptrdiff_t>(m - inizio), lunghezza_di(k),
                    true);
      }
    }
  }

  estratto e;
  if (inizio > primo) {
    e.testo = "… ";
  }
  const char* const base = testo.data();
  const std::size_t da = static_cast<std::size_t>(parole[inizio].data() - base);
  const std::size_t a =
      static_cast<std::size_t>(parole[fine - 1].data() - base) + parole[fine - 1].size();
  std::size_t prossima = inizio;  // the next word whose start is still to come
  for (std::size_t i = da; i < a; ++i) {
    if (prossima < fine && i == static_cast<std::size_t>(parole[prossima].data() - base)) {
      if (segnata[prossima - inizio]) {
        e.segnate.emplace_back(e.testo.size(), e.testo.size() + parole[prossima].size());
      }
      ++prossima;
    }
    const auto c = static_cast<unsigned char>(testo[i]);
    if (!spazio(c)) {
      e.testo.push_back(testo[i]);
    } else if (e.testo.back() != ' ') {
      e.testo.push_back(' ');
    }
  }
  if (fine < parole.size()) {
    e.testo += " …";
  }
  return e;
}

/*** The whole answer ***/

risposta_classificata rispondi(std::string_view q, const raccolta& r, lettore& l,
                               const dizionario& stop, std::size_t quanti, const rilettura& rileggi,
                               std::size_t da) {
  const std::vector<termine> termini = leggi_domanda(q, l, stop);
  const std::size_t fino = quanti == 0 || da > SIZE_MAX - quanti ? 0 : da + quanti;
  const classificati c = classifica(termini, r, fino);
  risposta_classificata risposta{.totale = c.totale, .voci = {}};
  for (std::size_t k = std::min(da, c.risultati.size()); k < c.risultati.size(); ++k) {
    const risultato& x = c.risultati[k];
    voce_classificata v{.pagina = x.pagina, .punteggio = x.punteggio, .brano = std::nullopt};
    if (const std::optional<std::string> testo = rileggi(x.pagina)) {
      v.brano =
          estrai(termini, r.pagine[x.pagina - 1], *testo, stop.chiave(), l.scelte().parole.unicode);
    }
    risposta.voci.push_back(std::move(v));
  }
  return risposta;
}

}  // namespace cerca
