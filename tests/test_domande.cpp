// Queries as readers type them, in-process: prefixes (`ritagl*`), `OR` groups and the query
// spelt otherwise when a word is on no page; the vocabulary they stand on and its edit distance.

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "aiuto.h"
#include "risposta_classificata.h"
#include "sito_classificato.h"
#include "stampa.h"
#include "vocabolario.h"

namespace cerca::prova {
namespace {

// The terms of `q` as text: a phrase in quotes, an exclusion after '-', a prefix before '*',
// and a term of a group after '|' and the group's number.
std::vector<std::string> termini_di(sito& s, std::string_view q) {
  std::vector<std::string> v;
  for (const termine& t : s.termini(q)) {
    std::string w = t.escluso ? "-" : "";
    w += t.frase ? "\"" : "";
    for (std::size_t k = 0; k < t.forme.size(); ++k) {
      w += (k > 0 ? " " : "") + t.forme[k];
    }
    w += t.frase ? "\"" : "";
    w += t.prefisso ? "*" : "";
    w += t.gruppo != 0 ? "|" + std::to_string(t.gruppo) : "";
    v.push_back(w);
  }
  return v;
}

// The pages of the answer to `q`, ascending, and how many hold every term.
struct pagine_e_complete {
  std::vector<std::uint32_t> pagine;
  std::size_t complete;
  friend bool operator==(const pagine_e_complete&, const pagine_e_complete&) = default;
};

pagine_e_complete pagine_di(sito& s, std::string_view q) {
  const risposta_classificata a = s.chiedi(q);
  pagine_e_complete p{.pagine = {}, .complete = a.complete};
  for (const voce_classificata& v : a.voci) {
    p.pagine.push_back(v.pagina);
  }
  std::sort(p.pagine.begin(), p.pagine.end());
  return p;
}

void PrintTo(const pagine_e_complete& p, std::ostream* os) {
  *os << "{";
  for (const std::uint32_t n : p.pagine) {
    *os << n << " ";
  }
  *os << "complete " << p.complete << "}";
}

// The words an excerpt marks.
std::vector<std::string> segnate(const estratto& e) {
  std::vector<std::string> v;
  for (const auto& [da, a] : e.segnate) {
    v.push_back(e.testo.substr(da, a - da));
  }
  return v;
}

const std::vector<std::string> pagine_ritaglio = {
    pagina("Ritaglio", "Ritagliare il livello con lo strumento di ritaglio."),
    pagina("Immagini", "Le immagini e l'immagine ritagliata."),
    pagina("Citt\u00E0", "Una citt\u00E0 che ritagli\u00F2 perch\u00E9 ritmo."),
    pagina("Ritmo", "Il ritmo di RITAGLIO."),
    pagina("Altro", "Testo r ritagl* livello e org/ritaglio qui."),
};
constexpr std::string_view stop_ritaglio = "il la le lo di e con l";

// A prefix holds on a page where a word that is not a stop word begins with it, folded by the
// options' case and accents, never stemmed; `*` after one character or inside a phrase, or
// after more than one word, is what the page rules make of it.
TEST(Domande, PrefissiSuUnPiccoloSito) {
  struct caso {
    std::string nome;
    std::string q;
    opzioni scelte;
    std::vector<std::uint32_t> pagine;
    std::size_t complete;
  };
  const opzioni esatte{};
  const opzioni i{.parole = {.maiuscole = true}};
  const opzioni ia{.parole = {.maiuscole = true, .accenti = true}};
  const opzioni s{.parole = {.radici = true}};
  const opzioni u{.parole = {.maiuscole = true, .unicode = true}};
  const std::vector<caso> casi = {
      // Exact: Ritagliare and RITAGLIO do not begin with it.
      {"esatto", "ritagl*", esatte, {1, 2, 3, 5}, 4},
      {"maiuscole", "ritagl*", i, {1, 2, 3, 4, 5}, 5},
      {"la_parola_intera", "ritaglio*", i, {1, 4}, 2},
      // With -a ritagliò begins with ritaglio too.
      {"accenti", "ritaglio*", ia, {1, 3, 4}, 3},
      {"la_o_accentata", "ritagli\u00F2*", i, {3}, 1},
      {"accenti_nel_prefisso", "ritagli\u00F2*", ia, {1, 3, 4}, 3},
      // Never stemmed: with -s the prefix finds ritagliare, ritaglio, ritagliata.
      {"radici", "ritagl*", s, {1, 2, 3, 4, 5}, 5},
      {"radici_ritmo", "ritm*", s, {3, 4}, 2},
      {"nessuna", "xyz*", i, {}, 0},
      {"con_una_parola", "immag* livello", i, {1, 2, 5}, 0},
      // After one character the `*` is the page's: r* is a word of page 5.
      {"dopo_un_carattere", "r*", esatte, {}, 0},
      {"dopo_un_carattere_unicode", "r*", u, {5}, 1},
      // Inside a phrase, a word like any other.
      {"nella_frase", "\"ritagl* livello\"", i, {5}, 1},
      {"nella_frase_unicode", "\"ritagl* livello\"", u, {5}, 1},
      // Split by -u into two words, org and ritagl: no prefix (which would match nothing here),
      // two words of page 5.
      {"due_parole_unicode", "org/ritagl*", u, {5}, 1},
      {"una_parola_senza_unicode", "org/ritagl*", i, {5}, 1},
      // Excluded, the `*` is the page's.
      {"escluso", "livello -ritagl*", i, {1}, 1},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    sito x(pagine_ritaglio, stop_ritaglio, c.scelte);
    EXPECT_EQ(pagine_di(x, c.q), (pagine_e_complete{c.pagine, c.complete})) << c.q;
  }
}

// Every word a prefix holds is marked in an excerpt; a stop word that begins with it is not.
TEST(Domande, IlBranoSegnaOgniParolaDelPrefisso) {
  sito x({pagina("T", "Le lezioni: lezione, lettura, lettere e LE LEZIONI.")}, "le e",
         {.parole = {.maiuscole = true}});
  const risposta_classificata a = x.chiedi("le*");
  ASSERT_EQ(a.voci.size(), 1u);
  ASSERT_TRUE(a.voci[0].brano);
  EXPECT_EQ(segnate(*a.voci[0].brano),
            (std::vector<std::string>{"lezioni", "lezione", "lettura", "lettere", "LEZIONI"}));
  EXPECT_EQ(x.testo("lett*"),
            "1 pagina per \"lett*\"\n1. p1.htm — T\n"
            "   Le lezioni: lezione, lettura, lettere e LE LEZIONI\n");
}

// `OR` joins the positive terms on either side, after the stop words are dropped; any other
// `OR` is the word.
TEST(Domande, GruppiConOr) {
  sito x(pagine_ritaglio, stop_ritaglio, {.parole = {.maiuscole = true}});
  struct caso {
    std::string q;
    std::vector<std::string> termini;
  };
  const std::vector<caso> casi = {
      {"ritmo OR livello", {"ritmo|1", "livello|1"}},
      {"a OR b OR c d", {"a|1", "b|1", "c|1", "d"}},
      {"a OR b c OR d", {"a|1", "b|1", "c|2", "d|2"}},
      {"ritagl* OR \"lo strumento\" OR immagine",
       {"ritagl*|1", "\"lo strumento\"|1", "immagine|1"}},
      // The stop word goes first: a and b are joined.
      {"a OR il OR b", {"a", "or", "b"}},
      {"a OR il b", {"a|1", "b|1"}},
      {"OR a b", {"or", "a", "b"}},
      {"a b OR", {"a", "b", "or"}},
      {"a OR -b c", {"a", "or", "-b", "c"}},
      {"-a OR b", {"-a", "or", "b"}},
      {"a OR OR b", {"a", "or", "b"}},
      {"a or b", {"a", "or", "b"}},
      {"a \"OR\" b", {"a", "or", "b"}},
      // A repeat counts once; a group left with one term is that term.
      {"a OR a b", {"a", "b"}},
      {"a OR b b", {"a|1", "b|1", "b"}},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.q);
    EXPECT_EQ(termini_di(x, c.q), c.termini);
  }
  // A group counts as one term: pages with livello or ritmo, and immagine, hold all.
  EXPECT_EQ(pagine_di(x, "ritmo OR livello"), (pagine_e_complete{{1, 3, 4, 5}, 4}));
  EXPECT_EQ(pagine_di(x, "ritmo OR livello ritagl*"), (pagine_e_complete{{1, 2, 3, 4, 5}, 4}));
  EXPECT_EQ(pagine_di(x, "immagine OR \"lo strumento\" OR perch\u00E9"),
            (pagine_e_complete{{1, 2, 3}, 3}));
  EXPECT_EQ(pagine_di(x, "livello OR -ritmo"), (pagine_e_complete{{1, 5}, 0}));
}

// Random pages and queries of words, prefixes, phrases, groups and exclusions against the
// plain scorer: a prefix is one term, on the pages that hold any word it begins, counted as
// their sum; each term of a group has its own idf and count, and the group counts as one term.
TEST(Domande, PrefissiEGruppiComeUnCalcoloIndipendente) {
  const std::vector<std::string> vocabolario = {"ab",  "abc", "abd", "ba", "bab", "cd",
                                                "cde", "e",   "il",  "di", "dix"};
  const std::set<std::string> stop = {"il", "di"};
  std::mt19937 caso(20270101);
  for (int giro = 0; giro < 30; ++giro) {
    SCOPED_TRACE(giro);
    std::vector<std::string> html;
    const std::vector<pagina_a_mano> pagine =
        pagine_a_caso(caso, vocabolario, 25, 3, 30, false, html);
    sito s(html, "il di");
    for (int q = 0; q < 10; ++q) {
      std::vector<termine_a_mano> termini;
      std::string domanda;
      // A term none of the query has yet: a word (not a stop word), a prefix, or a phrase.
      const auto nuovo = [&](bool escluso, int gruppo) {
        termine_a_mano t;
        do {
          t = {};
          const std::uint32_t tipo = caso() % 4;
          t.parole = {vocabolario[caso() % 8]};
          if (tipo == 0 && !escluso) {
            t.prefisso = true;
            t.parole = {std::vector<std::string>{"ab", "ba", "cd", "di"}[caso() % 4]};
          } else if (tipo == 1) {
            t.parole.push_back(vocabolario[caso() % vocabolario.size()]);
          }
          t.escluso = escluso;
          t.gruppo = gruppo;
        } while (std::any_of(termini.begin(), termini.end(), [&](const termine_a_mano& x) {
          return x.parole == t.parole && x.prefisso == t.prefisso;
        }));
        termini.push_back(t);
        std::string w = t.escluso ? "-" : "";
        w += t.parole.size() == 1 ? t.parole[0] : "\"" + t.parole[0] + " " + t.parole[1] + "\"";
        return w + (t.prefisso ? "*" : "");
      };
      std::size_t unita = 0;
      int gruppi = 0;
      for (std::size_t k = 1 + caso() % 3; k > 0; --k) {
        if (caso() % 3 == 0) {
          ++gruppi;
          ++unita;
          domanda += nuovo(false, gruppi);
          for (std::size_t m = 1 + caso() % 2; m > 0; --m) {
            domanda += " OR " + nuovo(false, gruppi);
          }
        } else {
          const bool escluso = caso() % 5 == 0;
          unita += escluso ? 0 : 1;
          domanda += nuovo(escluso, 0);
        }
        domanda += " ";
      }
      SCOPED_TRACE(domanda);
      come_a_mano(s.chiedi(domanda), risposta_a_mano(pagine, termini, stop), unita);
    }
  }
}

// The edit distance: insertions, deletions, substitutions and swaps of neighbours, a character
// edited once, and the bound past which it answers bound + 1.
TEST(Domande, DistanzaDiModifica) {
  struct caso {
    std::u32string a;
    std::u32string b;
    unsigned massima;
    unsigned attesa;
  };
  const std::vector<caso> casi = {
      {U"pennello", U"pennello", 2, 0},
      {U"pennelo", U"pennello", 2, 1},
      {U"pennlelo", U"pennello", 2, 1},
      {U"pennallo", U"pennello", 2, 1},
      {U"pnnelo", U"pennello", 2, 2},
      {U"pnelo", U"pennello", 2, 3},
      {U"ca", U"abc", 3, 3},
      {U"", U"ab", 2, 2},
      {U"abcdef", U"a", 2, 3},
      {U"perch\u00E9", U"perche", 2, 1},
      {U"ab", U"ba", 1, 1},
      {U"lago", U"laxx", 1, 2},
  };
  for (const caso& c : casi) {
    EXPECT_EQ(distanza_osa(c.a, c.b, c.massima), c.attesa);
    EXPECT_EQ(distanza_osa(c.b, c.a, c.massima), c.attesa);
  }
}

// The pages for the spellings: pennello on two pages, immagine, lago on its own page; gatto on
// two pages and gatta on one; mela and melo on one each; però, città.
const std::vector<std::string> pagine_pennello = {
    pagina("Pennello", "Il pennello dipinge l'immagine. Un gatto, una mela."),
    pagina("Pennelli", "Un pennello nuovo e un gatto."),
    pagina("Lago", "Il lago e la gatta."),
    pagina("Altro", "Un melo, per\u00F2, in citt\u00E0."),
};

// A word on no page gets the spelling of the form nearest to it that a page holds: by the
// distance, then the pages, then the bytes; 1 away at most for a word of up to 4 characters,
// else 2. In text, JSON and the search page.
TEST(Domande, ForseCercavi) {
  sito x(pagine_pennello, "il la l un una e in", {.parole = {.maiuscole = true}});
  struct caso {
    std::string nome;
    std::string q;
    std::optional<std::string> forse;
  };
  const std::vector<caso> casi = {
      {"cancellazione", "pennelo", "pennello"},
      {"inserimento", "pennnello", "pennello"},
      {"scambio", "pennlelo", "pennello"},
      {"sostituzione", "pennallo", "pennello"},
      {"maiuscole_come_scritte", "Gatto PENNALLO", "Gatto pennello"},
      {"due_modifiche", "pnnelo", "pennello"},
      {"tre_modifiche_no", "pnnlo", std::nullopt},
      // One character, two bytes: però is 1 away from pero.
      {"un_carattere_accentato", "pero", "per\u00F2"},
      {"citta", "citta", "citt\u00E0"},
      {"quattro_lettere_a_due_no", "laxx", std::nullopt},
      {"parita_pagine", "gatte", "gatto"},
      {"parita_byte", "mele", "mela"},
      // A stop word is never the spelling found: un is one away from u, and a stop word.
      {"parola_vuota_mai", "zn", std::nullopt},
      // Two words on no page, each spelt otherwise.
      {"due_parole", "pennelo gatte", "pennello gatto"},
      // pennello and lago are on no page together: no spelling has an answer with all.
      {"nessuna_pagina_con_tutte", "pennelo lago", std::nullopt},
      // Every word on some page: nothing to spell.
      {"tutte_trovate", "pennello lago", std::nullopt},
      // A phrase, a prefix or an excluded word is not spelt otherwise.
      {"frase", "\"pennelo nuovo\"", std::nullopt},
      {"prefisso", "pennelo*", std::nullopt},
      {"escluso", "lago -pennelo", std::nullopt},
      {"nel_gruppo", "pennelo OR nuovo gatto", "pennello OR nuovo gatto"},
      // Each word on no page needs a spelling: xyzw has none.
      {"nel_gruppo_una_senza", "pennelo OR xyzw gatto", std::nullopt},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(x.chiedi(c.q).suggerimento, c.forse) << c.q;
    const std::string testo = x.testo(c.q);
    const std::string json = x.json(c.q);
    const std::string html = x.html(c.q);
    if (c.forse) {
      const std::string riga = "Forse cercavi: \"" + *c.forse + "\"\n";
      EXPECT_EQ(testo.substr(testo.find('\n') + 1, riga.size()), riga) << testo;
      EXPECT_NE(json.find(",\"suggestion\":\"" + *c.forse + "\",\"results\":"), std::string::npos)
          << json;
      EXPECT_NE(html.find("<p class=\"forse\">Forse cercavi: <a href=\"/?q=" +
                          per_url(*c.forse, false) + "\">" + html_sicuro(*c.forse) + "</a></p>\n"),
                std::string::npos)
          << html;
    } else {
      EXPECT_EQ(testo.find("Forse cercavi"), std::string::npos) << testo;
      EXPECT_NE(json.find(",\"suggestion\":null,\"results\":"), std::string::npos) << json;
      EXPECT_EQ(html.find("Forse cercavi"), std::string::npos) << html;
    }
  }
}

// A word on no page beside one on pages: the pages with part of the words, and the spelling
// right after the count line, above them.
TEST(Domande, ForseCercaviConParteDelleParole) {
  sito x(pagine_pennello, "il la l un una e in", {.parole = {.maiuscole = true}});
  EXPECT_EQ(x.testo("pennelo immagine"),
            "1 pagina per \"pennelo immagine\" (nessuna con tutte le parole)\n"
            "Forse cercavi: \"pennello immagine\"\n"
            "1. p1.htm — Pennello\n"
            "   Il pennello dipinge l'immagine. Un gatto, una mela\n");
  const std::string html = x.html("pennelo immagine");
  const std::size_t forse = html.find("Forse cercavi");
  ASSERT_NE(forse, std::string::npos);
  EXPECT_LT(html.find("nessuna con tutte le parole"), forse);
  EXPECT_LT(forse, html.find("<ol"));
}

// With stems the forms are stems, and so is the spelling found; the words of each page are
// recorded once, whatever pieces they come in.
TEST(Domande, ForseCercaviConLeRadici) {
  sito x(pagine_pennello, "il la l un una e in", {.parole = {.radici = true}}, 2, 3);
  EXPECT_EQ(x.chiedi("pennelo").suggerimento, "pennell");
  EXPECT_EQ(x.chiedi("gatte").suggerimento, std::nullopt);
  EXPECT_EQ(x.chiedi("pnnelo nuov").suggerimento, "pennell nuov");
}

// A vocabulary of the forms of many pages: a prefix of more forms than the bound expands to
// those on most pages; the nearest spelling is found among a million forms.
TEST(Domande, VocabolarioGrande) {
  posizioni posti;
  std::vector<parola_del_vocabolario> parole;
  {
    posizioni::scrittura liste(posti);
    // Form k ("pre" and its number) on k % 7 + 1 pages.
    std::uint32_t pagina = 0;
    std::vector<std::vector<std::uint64_t>> per_pagina(8);
    for (std::uint64_t k = 0; k < 12'000; ++k) {
      const std::uint64_t h = (k + 1) << 8;
      parole.push_back({.impronta = h, .forma = "pre" + std::to_string(k), .senza_radice = ""});
      parole.back().senza_radice = parole.back().forma;
      for (std::uint64_t p = 0; p <= k % 7; ++p) {
        per_pagina[p].push_back(h);
      }
    }
    for (const std::vector<std::uint64_t>& hh : per_pagina) {
      std::vector<std::uint32_t> testo(hh.size());
      for (std::uint32_t k = 0; k < testo.size(); ++k) {
        testo[k] = k;
      }
      liste.aggiungi(++pagina, hh, testo, {});
    }
  }
  const vocabolario v(parole, posti);
  EXPECT_EQ(v.forme(), 12'000u);
  const std::vector<std::uint64_t> tutte = v.espandi("pre", 100'000);
  EXPECT_EQ(tutte.size(), 12'000u);
  const std::vector<std::uint64_t> prime = v.espandi("pre");
  ASSERT_EQ(prime.size(), massime_espansioni);
  // Those on 7 pages (k % 7 == 6), then 6: 1,714 and 1,715 of them, and so on down.
  std::size_t su_sette = 0;
  for (const std::uint64_t h : prime) {
    const std::uint64_t k = (h >> 8) - 1;
    su_sette += k % 7 == 6 ? 1 : 0;
    EXPECT_NE(k % 7, 0u) << k;
  }
  EXPECT_EQ(su_sette, 1714u);
  EXPECT_EQ(v.espandi("pre1199").size(), 1u + 10u);
  // At 1: pre1199 (3 pages) and pre11d99 for each digit d, pre11199 and pre11899 on 7 pages.
  EXPECT_EQ(v.vicina("pre11x99", 2), "pre11199");
  EXPECT_EQ(v.vicina("pre11x99", 0), std::nullopt);
  EXPECT_EQ(v.vicina("pre1199", 2), "pre1199");
}

}  // namespace
}  // namespace cerca::prova
