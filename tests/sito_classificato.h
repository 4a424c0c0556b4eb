// The ranked answers of a small site indexed in memory as a run indexes it, and a plain scorer
// written from the formulas, for the tests of the ranking and of the query's terms.

#ifndef CERCA_TESTS_SITO_CLASSIFICATO_H_
#define CERCA_TESTS_SITO_CLASSIFICATO_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "aiuto.h"
#include "risposta_classificata.h"
#include "stampa.h"

namespace cerca::prova {

// A site indexed in memory as a run indexes it: its pages' words in the index, the lists of
// their forms, and what each page keeps for the ranked answers.
class sito {
 public:
  // With `per_pezzo` and `gettoni`, each page's tokens go to the lists in pieces of at most so
  // many distinct words and tokens.
  sito(std::vector<std::string> html, std::string_view stop_parole, opzioni scelte = {},
       std::size_t per_pezzo = parole_per_pezzo, std::size_t gettoni = gettoni_per_pezzo)
      : html_(std::move(html)),
        scelte_(scelte),
        stop_(scelte.parole.esatto() ? parole_vuote(stop_parole, chiave_prova)
                                     : parole_vuote(stop_parole, chiave_prova, piegatore_)),
        ind_(nomi(html_.size()), chiave_prova, scelte.parole),
        lettura_(scelte) {
    indice::scrittura scrivi(ind_);
    posizioni::scrittura liste(posti_);
    for (std::size_t k = 0; k < html_.size(); ++k) {
      std::string testo;
      const parole_con_impronte parole = parole_pagina(html_[k], stop_, lettura_, testo);
      scrivi.aggiungi(static_cast<std::uint32_t>(k + 1), parole);
      // The ranked text, as a run with ranked answers makes it: with -t, without navigation.
      const pagina_interna interna(html_[k]);
      testo = testo_pagina(interna, scelte.tutto_testo, true);
      pagine_.push_back(classifica_pagina(titolo_pagina(interna), testo, lettura_, stop_, liste,
                                          static_cast<std::uint32_t>(k + 1),
                                          {.parole = per_pezzo, .gettoni = gettoni}));
    }
  }

  // The ranked answer to `q`, the first `quanti` pages (all with 0), excerpts from the pages
  // as indexed, unless `rilette` gives other texts.
  risposta_classificata chiedi(std::string_view q, std::size_t quanti = 0) {
    const rilettura rileggi = [&](std::uint32_t n) -> std::optional<testo_con_ancore> {
      return testo_e_ancore(pagina_interna(html_[n - 1]), scelte_.tutto_testo, true);
    };
    return rispondi(q, raccolta{.posti = posti_, .pagine = pagine_, .parole = parole_di(pagine_)},
                    lettura_, stop_, quanti, rileggi, 0,
                    [&]() -> const vocabolario& { return vocabolario_(); });
  }

  // The pages' vocabulary, made when first asked for, as the search layer makes it.
  const vocabolario& vocabolario_() {
    if (!vocabolario_fatto_) {
      vocabolario_fatto_.emplace(vocabolario_di(posti_, lettura_, stop_));
    }
    return *vocabolario_fatto_;
  }

  std::string testo(std::string_view q, std::size_t quanti = 0) {
    return testo_classificato(q, chiedi(q, quanti), {.nomi = ind_.pagine(), .pagine = pagine_},
                              false);
  }

  // The search page of the answer to `q`, every page served at its name.
  std::string html(std::string_view q) {
    const risposta_classificata a = chiedi(q, 10);
    std::vector<std::string> collegamenti;
    for (const std::string_view n : ind_.pagine()) {
      collegamenti.push_back("/" + std::string(n));
    }
    pagina_ricerca pr{.q = q, .risposta = &a, .scelte = scelte_, .collegamenti = collegamenti};
    return html_ricerca(pr, {.nomi = ind_.pagine(), .pagine = pagine_});
  }

  // The answer to `q` as --json prints it.
  std::string json(std::string_view q, std::size_t quanti = 0) {
    return json_classificato(q, chiedi(q, quanti), {.nomi = ind_.pagine(), .pagine = pagine_});
  }

  std::vector<termine> termini(std::string_view q) { return leggi_domanda(q, lettura_, stop_); }
  const parole_vuote& stop() const { return stop_; }
  const std::vector<pagina_classificata>& pagine() const { return pagine_; }
  filiera& lettura() { return lettura_; }

 private:
  static std::vector<std::string> nomi(std::size_t n) {
    std::vector<std::string> v;
    for (std::size_t k = 1; k <= n; ++k) {
      v.push_back("p" + std::to_string(k) + ".htm");
    }
    return v;
  }

  std::vector<std::string> html_;
  opzioni scelte_;
  piegatore piegatore_{scelte_.parole};
  parole_vuote stop_;
  indice ind_;
  filiera lettura_;
  posizioni posti_;
  std::vector<pagina_classificata> pagine_;
  std::optional<vocabolario> vocabolario_fatto_;
};

// A page for the plain scorer below: its title's words and its text's words (the title's
// first, as titles and paragraphs are indexed), already split and folded.
struct pagina_a_mano {
  std::vector<std::string> titolo;
  std::vector<std::string> testo;
};

// Random pages for the plain scorer, drawn from `caso`: 1 to `massimo` pages, each with fewer
// than `titolo` words of `vocabolario` in its title (with `numero`, one page in four after the
// section number "3.7.", whose words lead its title) and its text the title's words, then
// fewer than `testo` more; `html` receives each as a page of a title and one paragraph.
inline std::vector<pagina_a_mano> pagine_a_caso(std::mt19937& caso,
                                                const std::vector<std::string>& vocabolario,
                                                std::size_t massimo, std::size_t titolo,
                                                std::size_t testo, bool numero,
                                                std::vector<std::string>& html) {
  std::vector<pagina_a_mano> pagine(1 + caso() % massimo);
  for (pagina_a_mano& p : pagine) {
    std::string t;
    std::string corpo;
    if (numero && caso() % 4 == 0) {
      p.titolo = {"3", "7"};
      t = "3.7. ";
    }
    for (std::size_t w = caso() % titolo; w > 0; --w) {
      p.titolo.push_back(vocabolario[caso() % vocabolario.size()]);
      t += p.titolo.back() + " ";
    }
    p.testo = p.titolo;
    for (std::size_t w = caso() % testo; w > 0; --w) {
      p.testo.push_back(vocabolario[caso() % vocabolario.size()]);
      corpo += p.testo.back() + " ";
    }
    html.push_back("<title>" + t + "</title><p class=x>" + corpo + "</p>");
  }
  return pagine;
}

// A query term for the plain scorer: its words (two or more make a phrase), whether it is
// excluded, whether its one word is a prefix, and its group (0: none; terms of one group share
// its number).
struct termine_a_mano {
  std::vector<std::string> parole;
  bool escluso = false;
  bool prefisso = false;
  int gruppo = 0;
  friend bool operator==(const termine_a_mano&, const termine_a_mano&) = default;
};

// A page of the plain scorer's answer: its number, its score and how many positive terms it
// holds.
struct atteso {
  std::uint32_t pagina;
  double punteggio;
  std::size_t termini;
};

// How many times the words `frase` stand in a row in `parole`.
inline std::size_t conta(const std::vector<std::string>& parole,
                         const std::vector<std::string>& frase) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + frase.size() <= parole.size(); ++i) {
    n += std::equal(frase.begin(), frase.end(), parole.begin() + static_cast<long>(i)) ? 1 : 0;
  }
  return n;
}

// How many times the term `t` stands in `parole`: its phrase's occurrences, or for a prefix the
// words that begin with it and are not stop words.
inline std::size_t conta(const std::vector<std::string>& parole, const termine_a_mano& t,
                         const std::set<std::string>& stop) {
  if (!t.prefisso) {
    return conta(parole, t.parole);
  }
  return static_cast<std::size_t>(std::count_if(parole.begin(), parole.end(), [&](const auto& w) {
    return !stop.count(w) && w.starts_with(t.parole[0]);
  }));
}

// The ranked answer worked out straight from the formulas, over pages of plain words: a page
// that holds a positive term and no excluded one answers; BM25 (k1 1.2, b 0.75) over the terms
// it holds, a term counted in the text plus twice in the title, the length the words that are
// not stop words; plus every positive term's idf when all are words outside any group and
// their set is the set of the title's words without the stop words and the leading numbers;
// ordered by the terms held (a group's terms counting as one), then the score, then the page.
inline std::vector<atteso> risposta_a_mano(const std::vector<pagina_a_mano>& pagine,
                                           const std::vector<termine_a_mano>& termini,
                                           const std::set<std::string>& stop) {
  const auto lunghezza = [&](const pagina_a_mano& p) {
    double n = 0;
    for (const std::string& w : p.testo) {
      n += stop.count(w) ? 0 : 1;
    }
    return n;
  };
  double somma = 0;
  for (const pagina_a_mano& p : pagine) {
    somma += lunghezza(p);
  }
  const double n_pagine = static_cast<double>(pagine.size());
  const double media = somma / n_pagine;
  std::vector<double> idf;
  std::set<std::string> q;
  bool solo_parole = true;
  std::set<int> unita;  // the units a page is counted by: -1 - k for term k outside a group
  for (std::size_t k = 0; k < termini.size(); ++k) {
    const termine_a_mano& t = termini[k];
    double n = 0;
    for (const pagina_a_mano& p : pagine) {
      n += conta(p.testo, t, stop) > 0 ? 1 : 0;
    }
    idf.push_back(std::log(1 + (n_pagine - n + 0.5) / (n + 0.5)));
    if (!t.escluso) {
      solo_parole = solo_parole && t.parole.size() == 1 && !t.prefisso && t.gruppo == 0;
      q.insert(t.parole[0]);
      unita.insert(t.gruppo != 0 ? t.gruppo : -1 - static_cast<int>(k));
    }
  }
  std::vector<atteso> attesi;
  for (std::size_t k = 0; k < pagine.size(); ++k) {
    const pagina_a_mano& p = pagine[k];
    const double rapporto = media > 0 ? lunghezza(p) / media : 1;
    double punteggio = 0;
    double premio = 0;
    std::set<int> tenute;
    bool escluso = false;
    for (std::size_t j = 0; j < termini.size(); ++j) {
      const double nel_testo = static_cast<double>(conta(p.testo, termini[j], stop));
      if (termini[j].escluso) {
        escluso = escluso || nel_testo > 0;
        continue;
      }
      premio += idf[j];
      if (nel_testo > 0) {
        tenute.insert(termini[j].gruppo != 0 ? termini[j].gruppo : -1 - static_cast<int>(j));
        const double f = nel_testo + 2 * static_cast<double>(conta(p.titolo, termini[j], stop));
        punteggio += idf[j] * f * 2.2 / (f + 1.2 * (0.25 + 0.75 * rapporto));
      }
    }
    const std::size_t tenuti = tenute.size();
    std::set<std::string> nome;
    for (const std::string& w : p.titolo) {
      const bool numero =
          std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!stop.count(w) && !(nome.empty() && numero)) {
        nome.insert(w);
      }
    }
    if (solo_parole && !nome.empty() && nome == q) {
      punteggio += premio;
    }
    if (tenuti > 0 && !escluso) {
      attesi.push_back({static_cast<std::uint32_t>(k + 1), punteggio, tenuti});
    }
  }
  std::sort(attesi.begin(), attesi.end(), [](const atteso& x, const atteso& y) {
    if (x.termini != y.termini) {
      return x.termini > y.termini;
    }
    // Equal within rounding counts as equal: then list order.
    const double scarto = 1e-12 * std::max(std::abs(x.punteggio), std::abs(y.punteggio));
    return std::abs(x.punteggio - y.punteggio) > scarto ? x.punteggio > y.punteggio
                                                        : x.pagina < y.pagina;
  });
  return attesi;
}

// The answer `a` is the plain scorer's `attesi`: its count, its pages that hold every positive
// term (`positivi` of them), its order and its scores.
inline void come_a_mano(const risposta_classificata& a, const std::vector<atteso>& attesi,
                        std::size_t positivi) {
  ASSERT_EQ(a.totale, attesi.size());
  EXPECT_EQ(a.complete, static_cast<std::size_t>(
                            std::count_if(attesi.begin(), attesi.end(),
                                          [&](const atteso& x) { return x.termini == positivi; })));
  ASSERT_EQ(a.voci.size(), attesi.size());
  for (std::size_t k = 0; k < attesi.size(); ++k) {
    EXPECT_EQ(a.voci[k].pagina, attesi[k].pagina) << "place " << k;
    EXPECT_NEAR(a.voci[k].punteggio, attesi[k].punteggio, 1e-9 * std::abs(attesi[k].punteggio))
        << "place " << k;
  }
}

}  // namespace cerca::prova

#endif  // CERCA_TESTS_SITO_CLASSIFICATO_H_
