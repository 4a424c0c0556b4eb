// The pages that match a ranked query, scored by BM25 and the bonus of a page the query names,
// in the order of the terms they hold.

#include "classifica.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "lettura_termini.h"
#include "piattaforma.h"

namespace cerca {

namespace {

// A page that holds a term, and the term's count there (in the text, plus twice in the title).
struct presenza {
  std::uint32_t pagina;
  std::uint32_t conto;
};

// The pages of the forms of hashes `forme` in part `p`, ascending, each once with the sum of
// their counts, appended to `su`: their lists merged, a heap of them by the page each has
// next, the lowest on top.
void presenze_di_forme(std::span<const std::uint64_t> forme, const posizioni::parte& p,
                       std::vector<presenza>& su) {
  std::vector<lettura_forma> letture;
  std::size_t quante = 0;
  for (const std::uint64_t h : forme) {
    lettura_forma f(p, h);
    if (!f.finita()) {
      quante += f.quante();
      letture.push_back(f);
    }
  }
  const std::size_t prima = su.size();
  su.reserve(prima + quante);
  const auto dopo = [&](std::uint32_t x, std::uint32_t y) {
    return letture[x].pagina() > letture[y].pagina();
  };
  std::vector<std::uint32_t> mucchio(letture.size());
  for (std::uint32_t k = 0; k < mucchio.size(); ++k) {
    mucchio[k] = k;
  }
  std::make_heap(mucchio.begin(), mucchio.end(), dopo);
  while (!mucchio.empty()) {
    std::pop_heap(mucchio.begin(), mucchio.end(), dopo);
    lettura_forma& f = letture[mucchio.back()];
    const std::uint32_t conto = f.nel_testo() + 2 * f.nel_titolo();
    if (su.size() > prima && su.back().pagina == f.pagina()) {
      su.back().conto += conto;
    } else {
      su.push_back({f.pagina(), conto});
    }
    f.prossima();
    if (f.finita()) {
      mucchio.pop_back();
    } else {
      std::push_heap(mucchio.begin(), mucchio.end(), dopo);
    }
  }
}

// The pages of part `p` whose text holds `t`, ascending, with its count, appended to `su`.
void presenze_in(const termine& t, const posizioni::parte& p, std::vector<presenza>& su) {
  if (t.prefisso) {
    presenze_di_forme(t.impronte, p, su);
    return;
  }
  if (!t.frase) {
    lettura_forma f(p, t.impronte.front());
    su.reserve(su.size() + f.quante());
    for (; !f.finita(); f.prossima()) {
      su.push_back({f.pagina(), f.nel_testo() + 2 * f.nel_titolo()});
    }
    return;
  }
  // The pages of the phrase's rarest word, each looked for in the lists of the others.
  lettura_frase frase(t, p);
  std::vector<lettura_parola>& parole = frase.parole;
  const std::size_t rara = static_cast<std::size_t>(
      std::min_element(parole.begin(), parole.end(),
                       [](const auto& x, const auto& y) { return x.quante() < y.quante(); }) -
      parole.begin());
  for (lettura_parola& guida = parole[rara]; !guida.finita(); guida.prossima()) {
    const std::uint32_t pagina = guida.pagina();
    bool tutte = true;
    for (std::size_t k = 0; k < parole.size() && tutte; ++k) {
      tutte = k == rara || parole[k].fino_a(pagina);
    }
    if (!tutte) {
      if (std::any_of(parole.begin(), parole.end(), [](const auto& f) { return f.finita(); })) {
        return;
      }
      continue;
    }
    const auto [nel_testo, nel_titolo] = frase.conti();
    if (nel_testo > 0) {
      su.push_back({pagina, nel_testo + 2 * nel_titolo});
    }
  }
}

// Where a term stands, part by part of the store: in each, the pages whose text holds it,
// ascending, with its count; and how many pages in all. Each page is in one part only.
struct presenze {
  std::vector<std::vector<presenza>> per_parte;
  std::size_t quante = 0;

  presenze(const termine& t, const raccolta& r) {
    for (const std::unique_ptr<posizioni::parte>& p : r.posti.parti()) {
      presenze_in(t, *p, per_parte.emplace_back());
      quante += per_parte.back().size();
    }
  }
};

// True when the pages `su`, ascending, hold `pagina`.
bool tra(const std::vector<presenza>& su, std::uint32_t pagina) {
  const auto i = std::lower_bound(su.begin(), su.end(), pagina,
                                  [](const presenza& x, std::uint32_t p) { return x.pagina < p; });
  return i != su.end() && i->pagina == pagina;
}

// What a query names: the keys of its positive terms, ascending and distinct, when every one is
// a word term (else none), and the hash of their set, as a page keeps the keys of its title.
struct nome_della_domanda {
  std::vector<std::uint64_t> chiavi;
  std::uint64_t impronta = 0;

  explicit nome_della_domanda(std::span<const termine> termini) {
    for (const termine& t : termini) {
      if (t.escluso) {
        continue;
      }
      if (t.frase || t.prefisso || t.gruppo != 0) {
        chiavi.clear();
        return;
      }
      chiavi.push_back(t.impronte.front());
    }
    std::sort(chiavi.begin(), chiavi.end());
    chiavi.erase(std::unique(chiavi.begin(), chiavi.end()), chiavi.end());
    impronta = impronta_del_nome(chiavi);
  }

  // True when the query names page `p`: the keys of its title, told by their count and hash,
  // then checked one by one.
  bool nomina(const pagina_classificata& p, filiera& l, const parole_vuote& stop) const {
    return !chiavi.empty() && p.parole_nome == chiavi.size() && p.nome == impronta && p.titolo &&
           chiavi_del_titolo(*p.titolo, l, stop) == chiavi;
  }
};

constexpr double k1 = 1.2;
constexpr double b = 0.75;

// The terms of a query read in the store: where each positive term stands and the unit it
// counts a page by (each positive term outside a group, and each group, is one), and where
// each excluded term stands.
struct termini_letti {
  std::vector<presenze> positivi;
  std::vector<std::uint32_t> unita;
  std::vector<presenze> esclusi;
  std::uint32_t unita_in_tutto = 0;

  // The terms `termini` read in `r`, how many pages hold each appended to `per_termine`.
  termini_letti(std::span<const termine> termini, const raccolta& r,
                std::vector<std::size_t>& per_termine) {
    std::vector<std::uint32_t> di_gruppo;  // the unit of each group met, by its number
    for (const termine& t : termini) {
      presenze& su = (t.escluso ? esclusi : positivi).emplace_back(t, r);
      per_termine.push_back(su.quante);
      if (t.escluso) {
        continue;
      }
      if (t.gruppo == 0) {
        unita.push_back(unita_in_tutto++);
        continue;
      }
      if (di_gruppo.size() <= t.gruppo) {
        di_gruppo.resize(std::size_t{t.gruppo} + 1, UINT32_MAX);
      }
      if (di_gruppo[t.gruppo] == UINT32_MAX) {
        di_gruppo[t.gruppo] = unita_in_tutto++;
      }
      unita.push_back(di_gruppo[t.gruppo]);
    }
  }
};

// The next page of a positive term in a part's merge, and the term.
struct prossima {
  std::uint32_t pagina;
  std::uint32_t termine;
};

// The order of a merge's heap: the lowest page on top, the first term among equal pages.
constexpr auto dopo = [](const prossima& x, const prossima& y) {
  return x.pagina != y.pagina ? x.pagina > y.pagina : x.termine > y.termine;
};

// The pages of a query's positive terms merged part by part, each scored as it is met and
// added to an answer unless an excluded term stands on it, as `classifica` says.
class punteggi {
 public:
  // For the terms `termini`, read in `r` as `letti`, into `c`.
  punteggi(const termini_letti& letti, std::span<const termine> termini, const raccolta& r,
           filiera& l, const parole_vuote& stop, classificati& c)
      : letti_(letti), r_(r), l_(l), stop_(stop), c_(c), nome_(termini) {
    const double n_pagine = static_cast<double>(r.pagine.size());
    media_ = n_pagine > 0 ? static_cast<double>(r.parole) / n_pagine : 0;
    std::size_t presenti = 0;
    for (const presenze& su : letti.positivi) {
      const double n = static_cast<double>(su.quante);
      idf_.push_back(std::log(1 + (n_pagine - n + 0.5) / (n + 0.5)));
      presenti += su.quante;
    }
    for (const double x : idf_) {
      premio_ += x;
    }
    cursori_.resize(letti.positivi.size());
    ultima_pagina_.assign(letti.unita_in_tutto, 0);
    c.risultati.reserve(presenti);
  }

  // The pages of every positive term in part `j`, in ascending order, as a merge of their
  // lists: a heap of the terms by the page each has next, the lowest on top.
  void parte(std::size_t j) {
    const std::vector<presenze>& positivi = letti_.positivi;
    mucchio_.clear();
    for (std::size_t k = 0; k < positivi.size(); ++k) {
      cursori_[k] = 0;
      const std::vector<presenza>& su = positivi[k].per_parte[j];
      if (!su.empty()) {
        mucchio_.push_back({su.front().pagina, static_cast<std::uint32_t>(k)});
      }
    }
    std::make_heap(mucchio_.begin(), mucchio_.end(), dopo);
    while (mucchio_.size() > 1) {
      const std::uint32_t pagina = mucchio_.front().pagina;
      const pagina_classificata& p = r_.pagine[pagina - 1];
      const double rapporto = rapporto_di(p);
      double punteggio = 0;
      std::uint32_t tenuti = 0;
      while (!mucchio_.empty() && mucchio_.front().pagina == pagina) {
        std::pop_heap(mucchio_.begin(), mucchio_.end(), dopo);
        prossima& cima = mucchio_.back();
        const std::vector<presenza>& su = positivi[cima.termine].per_parte[j];
        std::size_t& cursore = cursori_[cima.termine];
        punteggio += bm25(cima.termine, su[cursore].conto, rapporto);
        // A group's terms on one page count once.
        std::uint32_t& vista = ultima_pagina_[letti_.unita[cima.termine]];
        tenuti += vista != pagina ? 1 : 0;
        vista = pagina;
        anticipa(su, cursore);
        if (++cursore < su.size()) {
          cima.pagina = su[cursore].pagina;
          std::push_heap(mucchio_.begin(), mucchio_.end(), dopo);
        } else {
          mucchio_.pop_back();
        }
      }
      chiudi(j, p, punteggio, tenuti);
    }
    // The pages that one term alone has left, as a query of one term has them all.
    if (!mucchio_.empty()) {
      const std::size_t k = mucchio_.front().termine;
      const std::vector<presenza>& su = positivi[k].per_parte[j];
      for (std::size_t cursore = cursori_[k]; cursore < su.size(); ++cursore) {
        anticipa(su, cursore);
        const pagina_classificata& p = r_.pagine[su[cursore].pagina - 1];
        chiudi(j, p, bm25(k, su[cursore].conto, rapporto_di(p)), 1);
      }
    }
  }

 private:
  // The BM25 of term `k` on a page of length ratio `rapporto`, where it counts `conto`.
  double bm25(std::size_t k, std::uint32_t conto, double rapporto) const {
    const double fd = conto;
    return idf_[k] * fd * (k1 + 1) / (fd + k1 * (1 - b + b * rapporto));
  }

  // The length ratio of page `p`: its length over the mean.
  double rapporto_di(const pagina_classificata& p) const {
    return media_ > 0 ? p.lunghezza / media_ : 1;
  }

  // The records of the pages a few steps ahead are asked for early, so that the waits for
  // their memory overlap.
  void anticipa(const std::vector<presenza>& su, std::size_t cursore) const {
    constexpr std::size_t avanti = 16;
    if (cursore + avanti < su.size()) {
      anticipa_lettura(&r_.pagine[su[cursore + avanti].pagina - 1].lunghezza);
    }
  }

  // Page `p` of part `j`, scored `punteggio` by the `tenuti` terms it holds, into the answer
  // unless it holds an excluded term.
  void chiudi(std::size_t j, const pagina_classificata& p, double punteggio, std::uint32_t tenuti) {
    for (const presenze& su : letti_.esclusi) {
      if (tra(su.per_parte[j], p.numero)) {
        return;
      }
    }
    const bool tutti = tenuti == letti_.unita_in_tutto;
    if (tutti && nome_.nomina(p, l_, stop_)) {
      punteggio += premio_;
    }
    c_.risultati.push_back({.pagina = p.numero, .termini = tenuti, .punteggio = punteggio});
    c_.complete += tutti ? 1 : 0;
  }

  const termini_letti& letti_;
  const raccolta& r_;
  filiera& l_;
  const parole_vuote& stop_;
  classificati& c_;
  const nome_della_domanda nome_;
  std::vector<double> idf_;  // of each positive term
  double media_ = 0;         // the pages' mean length
  double premio_ = 0;        // the bonus of a page the query names: the sum of the idfs
  std::vector<prossima> mucchio_;
  std::vector<std::size_t> cursori_;          // of each positive term, its next page
  std::vector<std::uint32_t> ultima_pagina_;  // of each unit, the last page
};

// The results of `c` in the order `classifica` says, the first `quanti` of them kept (all when
// 0), `c.totale` counting them all.
void ordina(classificati& c, std::size_t quanti) {
  c.totale = c.risultati.size();
  const auto prima = [](const risultato& x, const risultato& y) {
    if (x.termini != y.termini) {
      return x.termini > y.termini;
    }
    return x.punteggio != y.punteggio ? x.punteggio > y.punteggio : x.pagina < y.pagina;
  };
  const std::size_t mostrati = quanti == 0 ? c.totale : std::min(quanti, c.totale);
  std::partial_sort(c.risultati.begin(),
                    c.risultati.begin() + static_cast<std::ptrdiff_t>(mostrati), c.risultati.end(),
                    prima);
  c.risultati.resize(mostrati);
}

}  // namespace

classificati classifica(std::span<const termine> termini, const raccolta& r, filiera& l,
                        const parole_vuote& stop, std::size_t quanti) {
  classificati c;
  const termini_letti letti(termini, r, c.per_termine);
  if (letti.positivi.empty()) {
    return c;
  }
  punteggi p(letti, termini, r, l, stop, c);
  for (std::size_t j = 0; j < r.posti.parti().size(); ++j) {
    p.parte(j);
  }
  ordina(c, quanti);
  return c;
}

}  // namespace cerca
