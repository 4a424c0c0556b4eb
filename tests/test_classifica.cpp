// Ranked answers in-process: the terms of a query, the pages and their order on a small site,
// excerpts, titles, and BM25 against a plain scorer written here from its formula.

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "aiuto.h"
#include "risposta_classificata.h"
#include "sito_classificato.h"
#include "stampa.h"

namespace cerca::prova {
namespace {

// The words of each term of `termini`, phrases in quotes and exclusions with '-'.
std::vector<std::string> come_testo(const std::vector<termine>& termini) {
  std::vector<std::string> v;
  for (const termine& t : termini) {
    std::string s = t.escluso ? "-" : "";
    s += t.frase ? "\"" : "";
    for (std::size_t k = 0; k < t.forme.size(); ++k) {
      s += (k > 0 ? " " : "") + t.forme[k];
    }
    s += t.frase ? "\"" : "";
    v.push_back(s);
  }
  return v;
}

TEST(Classifica, LaDomandaSiTagliaInParoleFrasiEdEsclusioni) {
  sito s({}, "di il la");
  struct caso {
    std::string domanda;
    std::vector<std::string> termini;
  };
  const caso casi[] = {
      {.domanda = "lago Garda", .termini = {"lago", "Garda"}},
      {.domanda = "  lago\t\tGarda  ", .termini = {"lago", "Garda"}},
      {.domanda = "dell'acqua", .termini = {"dell", "acqua"}},
      {.domanda = "\"lago di Garda\"", .termini = {"\"lago di Garda\""}},
      {.domanda = "\"lago\"", .termini = {"lago"}},
      {.domanda = "\"lago di", .termini = {"\"lago di\""}},  // an unclosed quote runs to the end
      {.domanda = "lago\"di Garda\"", .termini = {"lago", "\"di Garda\""}},
      {.domanda = "-Garda lago", .termini = {"-Garda", "lago"}},
      {.domanda = "-\"lago di Garda\"", .termini = {"-\"lago di Garda\""}},
      {.domanda = "-dell'acqua", .termini = {"-\"dell acqua\""}},
      {.domanda = "- lago", .termini = {"lago"}},  // a lone '-' is no exclusion
      {.domanda = "di il la", .termini = {}},      // stop words only
      {.domanda = "-di lago", .termini = {"lago"}},
      {.domanda = "lago lago \"lago\"", .termini = {"lago"}},  // repeats count once
      {.domanda = "lago -lago", .termini = {"lago", "-lago"}},
      {.domanda = "\"\" ...", .termini = {}},
      {.domanda = "perch\xE9", .termini = {"perch\xC3\xA9"}},  // Windows-1252, read as such
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.domanda);
    EXPECT_EQ(come_testo(s.termini(c.domanda)), c.termini);
  }
}

// A long query: each term kept once, at its first place, however many there are; a word, the
// same word excluded, and phrases of the same words in either order are four terms.
TEST(Classifica, UnaDomandaLungaTieneOgniTermineUnaVolta) {
  sito s({}, "di");
  constexpr int quante = 100000;
  std::string q;
  std::vector<std::string> attesi;
  for (int k = 0; k < quante; ++k) {
    const std::string w = "w" + std::to_string(k);
    q += w + " di ";
    attesi.push_back(w);
    if (k % 1000 == 0) {
      const std::string v = "v" + std::to_string(k);
      q += "-" + w + " \"" + w + " " + v + "\" \"" + v + " " + w + "\" ";
      attesi.insert(attesi.end(), {"-" + w, "\"" + w + " " + v + "\"", "\"" + v + " " + w + "\""});
    }
  }
  // Every term again, in another order.
  for (int k = quante - 1; k >= 0; k -= 3) {
    q += "w" + std::to_string(k) + " \"w" + std::to_string(k / 1000 * 1000) + " v" +
         std::to_string(k / 1000 * 1000) + "\" ";
  }
  EXPECT_EQ(come_testo(s.termini(q)), attesi);
}

TEST(Classifica, LeFormeDellaDomandaSonoQuelleDellePagine) {
  sito s({}, "di", {.parole = {.maiuscole = true, .accenti = true, .radici = true}});
  EXPECT_EQ(come_testo(s.termini("Pescatori PERCHÉ \"Lago DI\"")),
            (std::vector<std::string>{"pescator", "perc", "\"lag di\""}));
}

// A small site whose answers are worked out by hand: the pages, in order, and their excerpts.
TEST(Classifica, RisposteSuUnPiccoloSito) {
  sito s(
      {
          // 1: the title's words lead the text, and the excerpt is chosen after them.
          pagina("Lago di Garda", "Il Garda è il lago più grande. Vi nuotano le anguille."),
          // 2 and 3: the same text, so the same score: list order.
          pagina("Uno", "Sul lago verde si pesca la trota."),
          pagina("Due", "Sul lago verde si pesca la trota."),
          // 4: a phrase across a separating tag, in a Windows-1252 page.
          "<title>Quattro</title><p class=a>un lago<br>verde, perch\xE9 no</p>",
          // 5: a long text, the word in the middle: the window is cut at both ends.
          pagina("Cinque",
                 "a1 a2 a3 a4 a5 a6 a7 a8 a9 a10 trota b1 b2 b3 b4 b5 b6 b7 b8 b9 b10 "
                 "b11 b12 b13 b14 b15 b16"),
          // 6: a title that is all the text: nothing follows it, so no excerpt.
          pagina("trota salmonata", ""),
          // 7 and 8: as long as each other, Iseo in the title of one and in the text of both.
          pagina("Iseo", "Il lago è piccolo."),
          pagina("Lago", "Il Iseo è piccolo."),
      },
      "di il la le si vi sul un è");
  struct caso {
    std::string domanda;
    std::string risposta;
  };
  const caso casi[] = {
      // The window starts four words before the word; the words before it are cut.
      {.domanda = "anguille",
       .risposta = "1 pagina per \"anguille\"\n"
                   "1. p1.htm — Lago di Garda\n"
                   "   … grande. Vi nuotano le anguille\n"},
      // A title match against a text match: the title counts twice more.
      {.domanda = "Iseo",
       .risposta = "2 pagine per \"Iseo\"\n"
                   "1. p7.htm — Iseo\n"
                   "   Il lago è piccolo\n"
                   "2. p8.htm — Lago\n"
                   "   Il Iseo è piccolo\n"},
      // Ties in list order (2 before 3); the shorter pages first; Lago is another word.
      {.domanda = "lago",
       .risposta = "5 pagine per \"lago\"\n"
                   "1. p7.htm — Iseo\n"
                   "   Il lago è piccolo\n"
                   "2. p4.htm — Quattro\n"
                   "   un lago verde, perché no\n"
                   "3. p2.htm — Uno\n"
                   "   Sul lago verde si pesca la trota\n"
                   "4. p3.htm — Due\n"
                   "   Sul lago verde si pesca la trota\n"
                   "5. p1.htm — Lago di Garda\n"
                   "   Il Garda è il lago più grande. Vi nuotano le anguille\n"},
      // A phrase across a separating tag, and an excluded phrase.
      {.domanda = "\"lago verde\" -\"si pesca\"",
       .risposta = "1 pagina per \"\"lago verde\" -\"si pesca\"\"\n"
                   "1. p4.htm — Quattro\n"
                   "   un lago verde, perché no\n"},
      // A phrase with a stop word, found in the title the text starts with: nothing marked.
      {.domanda = "\"Lago di Garda\"",
       .risposta = "1 pagina per \"\"Lago di Garda\"\"\n"
                   "1. p1.htm — Lago di Garda\n"
                   "   Il Garda è il lago più grande. Vi nuotano le anguille\n"},
      {.domanda = "\"lago di Garda\"", .risposta = "Nessuna pagina per \"\"lago di Garda\"\"\n"},
      {.domanda = "perché",
       .risposta = "1 pagina per \"perché\"\n1. p4.htm — Quattro\n"
                   "   un lago verde, perché no\n"},
      {.domanda = "di il", .risposta = "Nessuna pagina per \"di il\"\n"},
      {.domanda = "-lago", .risposta = "Nessuna pagina per \"-lago\"\n"},
      // An unclosed quote: the phrase runs to the end.
      {.domanda = "\"verde si",
       .risposta = "2 pagine per \"\"verde si\"\n"
                   "1. p2.htm — Uno\n"
                   "   Sul lago verde si pesca la trota\n"
                   "2. p3.htm — Due\n"
                   "   Sul lago verde si pesca la trota\n"},
      {.domanda = "lago -verde -Iseo",
       .risposta = "1 pagina per \"lago -verde -Iseo\"\n"
                   "1. p1.htm — Lago di Garda\n"
                   "   Il Garda è il lago più grande. Vi nuotano le anguille\n"},
      // Page 6 holds trota in its title only, which is all its text: no excerpt. Page 5's
      // window starts four words before the word and holds twenty.
      {.domanda = "trota",
       .risposta =
           "4 pagine per \"trota\"\n"
           "1. p6.htm — trota salmonata\n"
           "2. p2.htm — Uno\n"
           "   … verde si pesca la trota\n"
           "3. p3.htm — Due\n"
           "   … verde si pesca la trota\n"
           "4. p5.htm — Cinque\n"
           "   … a7 a8 a9 a10 trota b1 b2 b3 b4 b5 b6 b7 b8 b9 b10 b11 b12 b13 b14 b15 …\n"},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.domanda);
    EXPECT_EQ(s.testo(c.domanda), c.risposta);
  }
  EXPECT_EQ(s.testo("verde", 2),
            "3 pagine per \"verde\"\n"
            "1. p4.htm — Quattro\n"
            "   un lago verde, perché no\n"
            "2. p2.htm — Uno\n"
            "   Sul lago verde si pesca la trota\n"
            "Mostrate 2 di 3 pagine (-n 0 le mostra tutte)\n");
}

// Pages with some of the words follow those with all of them, fewer words after more, each
// group by score; the count line counts them all and says how many hold every word.
TEST(Classifica, PagineConParteDelleParoleDopo) {
  sito s({pagina("Lago di Garda", "Il Garda è il lago più grande. Vi nuotano le anguille."),
          pagina("Uno", "Sul lago verde si pesca la trota."),
          pagina("Due", "Sul lago verde si pesca la trota."),
          pagina("Quattro", "un lago verde, perché no"), pagina("trota salmonata", ""),
          pagina("Iseo", "Il lago è piccolo.")},
         "di il la le si vi sul un è");
  struct caso {
    std::string domanda;
    std::string risposta;
  };
  const caso casi[] = {
      // Each word on pages of its own: no page holds both.
      {.domanda = "anguille salmonata",
       .risposta = "2 pagine per \"anguille salmonata\" (nessuna con tutte le parole)\n"
                   "1. p5.htm — trota salmonata\n"
                   "2. p1.htm — Lago di Garda\n"
                   "   … grande. Vi nuotano le anguille\n"},
      // Three words: two pages hold all, one two, the rest one.
      {.domanda = "lago verde trota",
       .risposta = "6 pagine per \"lago verde trota\" (2 con tutte le parole)\n"
                   "1. p2.htm — Uno\n"
                   "   Sul lago verde si pesca la trota\n"
                   "2. p3.htm — Due\n"
                   "   Sul lago verde si pesca la trota\n"
                   "3. p4.htm — Quattro\n"
                   "   un lago verde, perché no\n"
                   "4. p5.htm — trota salmonata\n"
                   "5. p6.htm — Iseo\n"
                   "   Il lago è piccolo\n"
                   "6. p1.htm — Lago di Garda\n"
                   "   Il Garda è il lago più grande. Vi nuotano le anguille\n"},
      // Page 5 scores highest, on its rare word in the title, yet holds one word of three.
      {.domanda = "lago verde salmonata",
       .risposta = "6 pagine per \"lago verde salmonata\" (nessuna con tutte le parole)\n"
                   "1. p4.htm — Quattro\n"
                   "   un lago verde, perché no\n"
                   "2. p2.htm — Uno\n"
                   "   Sul lago verde si pesca la trota\n"
                   "3. p3.htm — Due\n"
                   "   Sul lago verde si pesca la trota\n"
                   "4. p5.htm — trota salmonata\n"
                   "5. p6.htm — Iseo\n"
                   "   Il lago è piccolo\n"
                   "6. p1.htm — Lago di Garda\n"
                   "   Il Garda è il lago più grande. Vi nuotano le anguille\n"},
      // A word on no page: the pages of the other, none with both.
      {.domanda = "anguille luccio",
       .risposta = "1 pagina per \"anguille luccio\" (nessuna con tutte le parole)\n"
                   "1. p1.htm — Lago di Garda\n"
                   "   … grande. Vi nuotano le anguille\n"},
      // A phrase is one term; page 4 holds it without trota.
      {.domanda = "\"lago verde\" trota",
       .risposta = "4 pagine per \"\"lago verde\" trota\" (2 con tutte le parole)\n"
                   "1. p2.htm — Uno\n"
                   "   Sul lago verde si pesca la trota\n"
                   "2. p3.htm — Due\n"
                   "   Sul lago verde si pesca la trota\n"
                   "3. p5.htm — trota salmonata\n"
                   "4. p4.htm — Quattro\n"
                   "   un lago verde, perché no\n"},
      // An excluded word takes out the pages that hold it, whatever else they hold.
      {.domanda = "verde trota -pesca",
       .risposta = "2 pagine per \"verde trota -pesca\" (nessuna con tutte le parole)\n"
                   "1. p5.htm — trota salmonata\n"
                   "2. p4.htm — Quattro\n"
                   "   un lago verde, perché no\n"},
      {.domanda = "lago verde",
       .risposta = "5 pagine per \"lago verde\" (3 con tutte le parole)\n"
                   "1. p4.htm — Quattro\n"
                   "   un lago verde, perché no\n"
                   "2. p2.htm — Uno\n"
                   "   Sul lago verde si pesca la trota\n"
                   "3. p3.htm — Due\n"
                   "   Sul lago verde si pesca la trota\n"
                   "4. p6.htm — Iseo\n"
                   "   Il lago è piccolo\n"
                   "5. p1.htm — Lago di Garda\n"
                   "   Il Garda è il lago più grande. Vi nuotano le anguille\n"},
      // Every page that matches holds both: the count line as ever.
      {.domanda = "Sul pesca",
       .risposta = "2 pagine per \"Sul pesca\"\n"
                   "1. p2.htm — Uno\n"
                   "   Sul lago verde si pesca la trota\n"
                   "2. p3.htm — Due\n"
                   "   Sul lago verde si pesca la trota\n"},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.domanda);
    EXPECT_EQ(s.testo(c.domanda), c.risposta);
  }
  // The first pages shown are those with every word; the count still counts them all.
  const risposta_classificata a = s.chiedi("lago verde trota", 2);
  EXPECT_EQ(a.totale, 6u);
  EXPECT_EQ(a.complete, 2u);
  EXPECT_EQ(s.testo("lago verde trota", 1),
            "6 pagine per \"lago verde trota\" (2 con tutte le parole)\n"
            "1. p2.htm — Uno\n"
            "   Sul lago verde si pesca la trota\n"
            "Mostrate 1 di 6 pagine (-n 0 le mostra tutte)\n");
}

TEST(Classifica, ConLeOpzioniLeParoleSiConfrontanoPiegate) {
  sito s({pagina("I pescatori", "Il pescatore del lago."), pagina("Altro", "Nulla qui.")}, "il del",
         {.parole = {.maiuscole = true, .accenti = true, .radici = true}});
  EXPECT_EQ(s.testo("PESCATORE"),
            "1 pagina per \"PESCATORE\"\n1. p1.htm — I pescatori\n   Il pescatore del lago\n");
}

// With stems a stop word and another word share a form: `dalla`, a stop word, and `dall` both
// stem to `dall`. A word term is found, counted (in text and title) and marked only where it
// stands as a word that is not a stop word; a phrase wherever its words stand. The same site
// with `nella`, a stop word of a stem of its own, where `dalla` stands gives every word term
// the same pages, scores and marks.
TEST(Classifica, UnaParolaVuotaNonTieneUnTermineConLaSuaRadice) {
  const auto sito_con = [](const std::string& vuota) {
    return sito({pagina("Uno", "Arriva " + vuota + " casa."), pagina("Due", "Visto dall'alto."),
                 pagina("Tre", vuota + " finestra, dall'alto e " + vuota + " porta."),
                 pagina(vuota + " Quattro", "Ecco dall'alto, non " + vuota + " porta.")},
                "dalla nella e", {.parole = {.maiuscole = true, .radici = true}});
  };
  sito dalla = sito_con("dalla");
  sito nella = sito_con("nella");
  const auto segnate = [](const voce_classificata& v) {
    std::vector<std::string> s;
    for (const auto& [da, a] : v.brano.value().segnate) {
      s.push_back(v.brano->testo.substr(da, a - da));
    }
    return s;
  };
  for (const std::string q : {"Dall", "dall alto", "casa -dall", "porta dall"}) {
    SCOPED_TRACE(q);
    const risposta_classificata a = dalla.chiedi(q);
    const risposta_classificata b = nella.chiedi(q);
    ASSERT_EQ(a.totale, b.totale);
    ASSERT_EQ(a.voci.size(), b.voci.size());
    for (std::size_t k = 0; k < a.voci.size(); ++k) {
      EXPECT_EQ(a.voci[k].pagina, b.voci[k].pagina) << "place " << k;
      EXPECT_DOUBLE_EQ(a.voci[k].punteggio, b.voci[k].punteggio) << "place " << k;
      EXPECT_EQ(segnate(a.voci[k]), segnate(b.voci[k])) << "place " << k;
    }
  }
  const risposta_classificata a = dalla.chiedi("Dall");
  EXPECT_EQ(a.totale, 3u);
  for (const voce_classificata& v : a.voci) {
    SCOPED_TRACE(v.pagina);
    EXPECT_NE(v.pagina, 1u);
    EXPECT_EQ(segnate(v), std::vector<std::string>{"dall"});
  }
  EXPECT_EQ(dalla.chiedi("casa -dall").totale, 1u);
  // A phrase finds the stop word, and through its stem as it always did.
  struct caso {
    std::string domanda;
    std::size_t pagine;
  };
  const caso frasi[] = {{.domanda = "\"dalla casa\"", .pagine = 1},
                        {.domanda = "\"dall casa\"", .pagine = 1},
                        {.domanda = "\"dalla porta\"", .pagine = 2},
                        {.domanda = "\"dall alto\"", .pagine = 3}};
  for (const caso& c : frasi) {
    SCOPED_TRACE(c.domanda);
    EXPECT_EQ(dalla.chiedi(c.domanda).totale, c.pagine);
  }
}

// -u: a ranked query is split as the pages are, titles too; a page with a soft hyphen keeps
// its excerpt, whose marks hold the whole word.
TEST(Classifica, ConParoleUnicodeLaDomandaSiDivideComeLePagine) {
  sito s({pagina("Guida/Indice", "Vedi org/tdg/4 e la pa&shy;rola File/Apri."),
          pagina("Altro", "Solo tdg qui.")},
         "e la", {.parole = {.unicode = true}});
  EXPECT_EQ(come_testo(s.termini("org/tdg -File/Apri \"la pa\u00ADrola\"")),
            (std::vector<std::string>{"org", "tdg", "-\"File Apri\"", "\"la parola\""}));
  EXPECT_EQ(s.testo("Indice"),
            "1 pagina per \"Indice\"\n1. p1.htm — Guida/Indice\n"
            "   Vedi org/tdg/4 e la pa\u00ADrola File/Apri\n");
  // Page 2 holds one of the two words: it follows.
  const risposta_classificata a = s.chiedi("tdg/parola");
  ASSERT_EQ(a.voci.size(), 2u);
  EXPECT_EQ(a.complete, 1u);
  EXPECT_EQ(a.voci[0].pagina, 1u);
  EXPECT_EQ(a.voci[1].pagina, 2u);
  ASSERT_TRUE(a.voci[0].brano);
  const estratto& e = *a.voci[0].brano;
  std::vector<std::string> segnate;
  for (const auto& [da, a_] : e.segnate) {
    segnate.push_back(e.testo.substr(da, a_ - da));
  }
  EXPECT_EQ(segnate, (std::vector<std::string>{"tdg", "pa\u00ADrola"}));
}

TEST(Classifica, IlTitoloNonSaltatoQuandoIlTestoNonCominciaConEsso) {
  // With -t the text starts with the heading, not the title: nothing is skipped.
  sito s({"<html><body><h1>Sopra</h1><title>Trota</title>uno due</body></html>"}, "",
         {.tutto_testo = true, .parole = {}});
  const risposta_classificata a = s.chiedi("due");
  ASSERT_EQ(a.voci.size(), 1u);
  ASSERT_TRUE(a.voci[0].brano);
  EXPECT_EQ(a.voci[0].brano->testo, "Sopra Trota uno due");
  EXPECT_EQ(a.voci[0].brano->segnate, (std::vector<std::pair<std::size_t, std::size_t>>{{16, 19}}));
}

// Excerpts and their anchors: whitespace made one space, the title's repeat skipped once and
// only right after the title, and the last anchor at or before the first marked word.
TEST(Classifica, EstrattiEAncore) {
  struct caso {
    const char* nome;
    std::string html;
    bool tutto_testo;
    std::string q;
    std::string testo;
    std::optional<std::string> ancora;
  };
  const std::vector<caso> casi = {
      {.nome = "spazi non separabili",
       .html = pagina("T", "Il&nbsp;&nbsp; lago \u00A0\t verde\u3000\u3000mare"),
       .tutto_testo = false,
       .q = "lago",
       .testo = "Il lago verde mare",
       .ancora = std::nullopt},
      {.nome = "un'intestazione che ripete il titolo",
       .html = "<title>3.7. Pennello</title><h1>3.7. Pennello</h1><p>Il pennello dipinge.</p>",
       .tutto_testo = true,
       .q = "pennello",
       .testo = "Il pennello dipinge",
       .ancora = std::nullopt},
      {.nome = "la ripetizione saltata una volta sola",
       .html = "<title>Pennello</title><h1>Pennello</h1><h2>Pennello</h2><p>il pennello</p>",
       .tutto_testo = true,
       .q = "pennello",
       .testo = "Pennello il pennello",
       .ancora = std::nullopt},
      {.nome = "una ripetizione non all'inizio",
       .html = "<title>Pennello</title><h1>Strumenti</h1><h2>Pennello</h2><p>il pennello</p>",
       .tutto_testo = true,
       .q = "pennello",
       .testo = "Strumenti Pennello il pennello",
       .ancora = std::nullopt},
      {.nome = "l'ultimo id prima della parola",
       .html = "<title>T</title><h2 id=\"uno\">Capitolo</h2><p>testo</p>"
               "<div id=\"caf&eacute;\"><p>Il lago verde.</p></div><p id=dopo>lago</p>",
       .tutto_testo = false,
       .q = "lago",
       .testo = "testo Il lago verde. lago",
       .ancora = "caf\u00E9"},
      {.nome = "un nome su <a>, non su altri",
       .html = "<title>T</title><p><a name=\"qui\">prima</a> <span name=no>lago</span></p>",
       .tutto_testo = false,
       .q = "lago",
       .testo = "prima lago",
       .ancora = "qui"},
      {.nome = "nessuna prima della parola, ne dentro",
       .html = "<title>T</title><p>la<b id=dentro>go</b> <i id=poi>x</i></p>",
       .tutto_testo = false,
       .q = "lago",
       .testo = "lago x",
       .ancora = std::nullopt},
      {.nome = "un'ancora nella ripetizione del titolo",
       .html = "<title>Pennello</title><h1><a id=\"pennello\"></a>Pennello</h1>"
               "<p>Il pennello.</p>",
       .tutto_testo = true,
       .q = "pennello",
       .testo = "Il pennello",
       .ancora = "pennello"},
      {.nome = "nessuna parola segnata: la parola solo nel titolo",
       .html = "<title>Alpi lago</title><p id=x>neve</p>",
       .tutto_testo = false,
       .q = "lago",
       .testo = "neve",
       .ancora = std::nullopt},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    sito s({c.html}, "il", {.tutto_testo = c.tutto_testo, .parole = {}});
    const risposta_classificata a = s.chiedi(c.q);
    ASSERT_EQ(a.voci.size(), 1u);
    ASSERT_TRUE(a.voci[0].brano);
    EXPECT_EQ(a.voci[0].brano->testo, c.testo);
    EXPECT_EQ(a.voci[0].brano->ancora, c.ancora);
  }
}

// The search page's link lands on the words: from the first marked word through the last
// marked one of the 8 after it, '-', '&' and ',' encoded too.
TEST(Classifica, IlCollegamentoCitaLeParole) {
  sito s({pagina("T", "uno <a id=\"a b\"></a>lago-verde, sale &amp; pepe lago x x x x x lago"),
          pagina("Alpi niente", "neve")},
         "");
  EXPECT_NE(s.html("lago").find("<a href=\"/p1.htm#a%20b:~:text=lago%2Dverde%2C%20sale%20%26%20"
                                "pepe%20lago\">T</a>"),
            std::string::npos)
      << s.html("lago");
  const std::string senza = s.html("uno");
  EXPECT_NE(senza.find("<a href=\"/p1.htm#:~:text=uno\">T</a>"), std::string::npos) << senza;
  const std::string nessuna = s.html("niente");
  EXPECT_NE(nessuna.find("<a href=\"/p2.htm\">Alpi niente</a>"), std::string::npos) << nessuna;
}

// With -t, a ranked answer reads no navigation: a page that names the word only in its
// navigation bar does not match, and no excerpt shows it.
TEST(Classifica, LaNavigazioneNonConta) {
  const std::string barra = "<div class=\"navheader\"><a href=p2.htm>Occhi rossi</a></div>";
  sito s({"<title>Vicina</title>" + barra + "<p>Altro argomento.</p>",
          "<title>Occhi rossi</title>" + barra + "<p>Gli occhi rossi si tolgono.</p>"},
         "", {.tutto_testo = true, .parole = {}});
  const risposta_classificata a = s.chiedi("rossi");
  ASSERT_EQ(a.voci.size(), 1u);
  EXPECT_EQ(a.voci[0].pagina, 2u);
  ASSERT_TRUE(a.voci[0].brano);
  EXPECT_EQ(a.voci[0].brano->testo, "Gli occhi rossi si tolgono");
  // The plain index of -t keeps every visible word.
  EXPECT_NE(testo_pagina(pagina_interna(barra), true).find("Occhi rossi"), std::string::npos);
}

TEST(Classifica, IlSegnoDOrdineDeiByteNonEntraNellEstratto) {
  // The mark is dropped from the text indexed and from the text read again alike, so the
  // excerpt's ranges fall on its words, in UTF-8 and in Windows-1252.
  sito s({"\xEF\xBB\xBF"
          "ciao mondo",
          "\xEF\xBB\xBF"
          "ciao perch\xE8"},
         "", {.tutto_testo = true, .parole = {}});
  const risposta_classificata a = s.chiedi("ciao");
  ASSERT_EQ(a.voci.size(), 2u);
  std::vector<std::string> brani;
  for (const auto& v : a.voci) {
    ASSERT_TRUE(v.brano);
    brani.push_back(v.brano->testo);
    EXPECT_EQ(v.brano->segnate, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 4}}));
  }
  std::sort(brani.begin(), brani.end());
  EXPECT_EQ(brani, (std::vector<std::string>{"ciao mondo", "ciao perch\u00E8"}));
}

TEST(Classifica, SegnateLeParoleDiOgniTerminoNellaFinestra) {
  sito s({pagina("T", "x il lago di Garda e il Garda ancora")}, "il di e");
  const risposta_classificata a = s.chiedi("\"lago di Garda\" ancora");
  ASSERT_EQ(a.voci.size(), 1u);
  ASSERT_TRUE(a.voci[0].brano);
  const estratto& e = *a.voci[0].brano;
  std::vector<std::string> segnate;
  for (const auto& [da, a_] : e.segnate) {
    segnate.push_back(e.testo.substr(da, a_ - da));
  }
  // The lone Garda is no word term: only the phrase's words and "ancora" are marked.
  EXPECT_EQ(segnate, (std::vector<std::string>{"lago", "di", "Garda", "ancora"}));
}

TEST(Classifica, UnaPaginaCambiataNonDaEstratto) {
  sito s({pagina("T", "lago verde")}, "");
  const pagina_classificata& p = s.pagine()[0];
  const std::vector<termine> t = s.termini("lago");
  ASSERT_TRUE(estrai(t, p, "T lago verde ", chiave_prova));
  EXPECT_FALSE(estrai(t, p, "T lago verdi ", chiave_prova));
  EXPECT_FALSE(estrai(t, p, "T lago verde  ", chiave_prova));
}

TEST(Classifica, TitoliDellePagine) {
  struct caso {
    std::string pagina;
    std::optional<std::string> titolo;
  };
  const caso casi[] = {
      {.pagina = "<TITLE lang=it>Il  lago\n di <b>Garda</b></Title>", .titolo = "Il lago di Garda"},
      {.pagina = "<title>uno<br>due &amp; tre</title><title>altro</title>",
       .titolo = "uno due & tre"},
      {.pagina = "<titlex>no</titlex><title>s\xEC</title>", .titolo = "s\xC3\xAC"},
      {.pagina = "<title>mai chiuso", .titolo = std::nullopt},
      {.pagina = "<title>  </title>", .titolo = std::nullopt},
      {.pagina = "<title>\u00A0Lago&nbsp; di\u2003\u00A0Garda&nbsp;</title>",
       .titolo = "Lago di Garda"},
      {.pagina = "<p>nessun titolo</p>", .titolo = std::nullopt},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.pagina);
    EXPECT_EQ(titolo_pagina(pagina_interna(c.pagina)), c.titolo);
  }
}

// Random pages and queries against the plain scorer: the words of generated pages are plain
// letters separated by spaces, so splitting them needs nothing but the spaces. Titles are
// short, often the query itself, some after a section number; queries mix words, phrases and
// exclusions, and many terms stand on few pages.
TEST(Classifica, PunteggiComeUnCalcoloIndipendente) {
  const std::vector<std::string> vocabolario = {"a", "b", "c", "d", "e", "f", "il", "di"};
  const std::set<std::string> stop = {"il", "di"};
  std::mt19937 caso(20261225);
  for (int giro = 0; giro < 30; ++giro) {
    SCOPED_TRACE(giro);
    std::vector<std::string> html;
    const std::vector<pagina_a_mano> pagine =
        pagine_a_caso(caso, vocabolario, 30, 4, 40, true, html);
    sito s(html, "il di");
    for (int q = 0; q < 10; ++q) {
      std::vector<termine_a_mano> termini;
      std::string domanda;
      std::size_t positivi = 0;
      for (std::size_t k = 1 + caso() % 3; k > 0; --k) {
        termine_a_mano t;
        do {
          t.parole = {vocabolario[caso() % 6]};
          if (caso() % 3 == 0) {
            t.parole.push_back(vocabolario[caso() % vocabolario.size()]);
          }
          t.escluso = caso() % 5 == 0;
        } while (std::find(termini.begin(), termini.end(), t) != termini.end());
        termini.push_back(t);
        positivi += t.escluso ? 0 : 1;
        domanda += t.escluso ? "-" : "";
        domanda += t.parole.size() == 1 ? t.parole[0] + " "
                                        : "\"" + t.parole[0] + " " + t.parole[1] + "\" ";
      }
      SCOPED_TRACE(domanda);
      come_a_mano(s.chiedi(domanda), risposta_a_mano(pagine, termini, stop), positivi);
    }
  }
}

// The page that the query names, on four pages with -i: the scores worked out by hand (the
// title counts twice more; the bonus is the word's idf), and the same pages, their words split
// by hand, against the plain scorer for each query.
TEST(Classifica, LaPaginaCheLaDomandaNominaVienePrima) {
  sito s({"<title>3.7. Pennello</title><p>Il pennello dipinge tratti morbidi.</p>",
          "<title>9.2. Creazione veloce di un pennello</title><p>Un pennello nuovo: pennello, "
          "pennello.</p>",
          "<title>Livelli</title><p>Tasti per i livelli.</p>",
          "<title>2.1. Finestra dei livelli</title><p>La finestra mostra i livelli e il "
          "pennello.</p>"},
         "il un per i di dei e la", {.parole = {.maiuscole = true}});
  const risposta_classificata a = s.chiedi("pennello");
  ASSERT_EQ(a.voci.size(), 3u);
  // Lengths 7, 9, 3 and 8; pennello on three pages of four.
  const double media = 27.0 / 4;
  const double idf = std::log(1 + 1.5 / 3.5);
  const auto bm25 = [&](double f, double len) {
    return idf * f * 2.2 / (f + 1.2 * (0.25 + 0.75 * len / media));
  };
  EXPECT_EQ(a.voci[0].pagina, 1u);
  EXPECT_NEAR(a.voci[0].punteggio, bm25(4, 7) + idf, 1e-12);
  EXPECT_NEAR(a.voci[0].punteggio, 0.9564, 1e-4);
  EXPECT_NEAR(idf, 0.3567, 1e-4);
  EXPECT_EQ(a.voci[1].pagina, 2u);
  EXPECT_NEAR(a.voci[1].punteggio, bm25(6, 9), 1e-12);
  EXPECT_NEAR(a.voci[1].punteggio, 0.6277, 1e-4);
  EXPECT_EQ(a.voci[2].pagina, 4u);

  const auto parole = [](std::string_view testo) {
    std::vector<std::string> v;
    for (const std::string_view w : dividi_parole(testo)) {
      v.emplace_back(w);
    }
    return v;
  };
  std::vector<pagina_a_mano> pagine = {
      {.titolo = parole("3 7 pennello"), .testo = parole("il pennello dipinge tratti morbidi")},
      {.titolo = parole("9 2 creazione veloce di un pennello"),
       .testo = parole("un pennello nuovo pennello pennello")},
      {.titolo = parole("livelli"), .testo = parole("tasti per i livelli")},
      {.titolo = parole("2 1 finestra dei livelli"),
       .testo = parole("la finestra mostra i livelli e il pennello")}};
  for (pagina_a_mano& p : pagine) {
    p.testo.insert(p.testo.begin(), p.titolo.begin(), p.titolo.end());
  }
  const std::set<std::string> stop = {"il", "un", "per", "i", "di", "dei", "e", "la"};
  struct caso {
    std::string domanda;
    std::vector<termine_a_mano> termini;
    std::uint32_t prima;
  };
  const caso casi[] = {
      {.domanda = "pennello", .termini = {{.parole = {"pennello"}}}, .prima = 1},
      // The bonus on page 4 puts it first; without it page 3, shorter, would be.
      {.domanda = "finestra livelli",
       .termini = {{.parole = {"finestra"}}, {.parole = {"livelli"}}},
       .prima = 4},
      {.domanda = "livelli pennello",
       .termini = {{.parole = {"livelli"}}, {.parole = {"pennello"}}},
       .prima = 4},
      {.domanda = "Livelli", .termini = {{.parole = {"livelli"}}}, .prima = 3},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.domanda);
    const risposta_classificata r = s.chiedi(c.domanda);
    come_a_mano(r, risposta_a_mano(pagine, c.termini, stop), c.termini.size());
    ASSERT_FALSE(r.voci.empty());
    EXPECT_EQ(r.voci[0].pagina, c.prima);
  }
}

// The words that name a page, from its title: split as the text is (-u included), without the
// stop words and the leading numbers, folded as the options say, as a set; a page is named by a
// query whose word terms have those keys, in any order.
TEST(Classifica, LeParoleCheNominanoUnaPagina) {
  struct caso {
    std::string titolo;
    confronto parole;
    std::string domanda;
    bool nomina;
  };
  const confronto esatte{};
  const confronto i{.maiuscole = true};
  const caso casi[] = {
      {.titolo = "3.7. Pennello", .parole = esatte, .domanda = "Pennello", .nomina = true},
      {.titolo = "3.7. Pennello", .parole = esatte, .domanda = "pennello", .nomina = false},
      {.titolo = "3.7. Pennello", .parole = i, .domanda = "PENNELLO", .nomina = true},
      {.titolo = "3.7. Pennello", .parole = i, .domanda = "3 7 pennello", .nomina = false},
      // Leading numbers and stop words go, in any mix; a number after a word stays.
      {.titolo = "Il 3.7. il 12 pennello", .parole = i, .domanda = "pennello", .nomina = true},
      {.titolo = "Pennello 2", .parole = i, .domanda = "pennello", .nomina = false},
      {.titolo = "Pennello 2", .parole = i, .domanda = "2 pennello", .nomina = true},
      {.titolo = "3b. Pennello", .parole = i, .domanda = "pennello", .nomina = false},
      {.titolo = "Finestra dei livelli", .parole = i, .domanda = "livelli", .nomina = false},
      {.titolo = "Finestra dei livelli",
       .parole = i,
       .domanda = "livelli finestra",
       .nomina = true},
      {.titolo = "Finestra dei livelli",
       .parole = i,
       .domanda = "livelli dei finestra",
       .nomina = true},
      {.titolo = "Pennello, pennello", .parole = i, .domanda = "pennello", .nomina = true},
      {.titolo = "3.7.", .parole = i, .domanda = "3 7", .nomina = false},
      {.titolo = "Perché", .parole = i, .domanda = "perche", .nomina = false},
      {.titolo = "Perché",
       .parole = {.maiuscole = true, .accenti = true},
       .domanda = "PERCHE",
       .nomina = true},
      {.titolo = "I pescatori", .parole = i, .domanda = "pescatore", .nomina = false},
      {.titolo = "I pescatori",
       .parole = {.maiuscole = true, .radici = true},
       .domanda = "pescatore",
       .nomina = true},
      {.titolo = "Guida/Indice", .parole = esatte, .domanda = "Guida/Indice", .nomina = true},
      {.titolo = "Guida/Indice", .parole = esatte, .domanda = "Indice Guida", .nomina = false},
      {.titolo = "Guida/Indice",
       .parole = {.unicode = true},
       .domanda = "Indice Guida",
       .nomina = true},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.titolo + " / " + c.domanda);
    sito s({}, "il dei i", {.parole = c.parole});
    std::vector<std::uint64_t> chiavi;
    for (const termine& t : s.termini(c.domanda)) {
      chiavi.push_back(t.impronte.front());
    }
    std::sort(chiavi.begin(), chiavi.end());
    EXPECT_EQ(chiavi_del_titolo(c.titolo, s.lettura(), s.stop()) == chiavi, c.nomina);
  }
}

// The bonus on pages of plain words, against the plain scorer: word order, a title that only
// holds the query, a phrase, an excluded term, two pages of the same title.
TEST(Classifica, IlPremioDelTitoloComeUnCalcoloIndipendente) {
  const std::vector<std::pair<std::string, std::string>> testi = {
      {"3 7 pennello", "il pennello dipinge tratti morbidi"},
      {"creazione di un pennello", "un pennello nuovo pennello pennello"},
      {"canali e livelli", "i canali e i livelli"},
      {"livelli e canali", "livelli livelli canali canali dei livelli e canali"},
      {"tratti morbidi", "tratti morbidi ovunque"},
      {"pennello", "pennello morbido pennello di tratti morbidi"},
      {"finestra dei livelli", "la finestra mostra i livelli e il pennello"},
  };
  std::vector<std::string> html;
  std::vector<pagina_a_mano> pagine;
  for (const auto& [titolo, testo] : testi) {
    html.push_back("<title>" + titolo + "</title><p>" + testo + "</p>");
    pagina_a_mano p;
    for (const std::string_view w : dividi_parole(titolo)) {
      p.titolo.emplace_back(w);
    }
    p.testo = p.titolo;
    for (const std::string_view w : dividi_parole(testo)) {
      p.testo.emplace_back(w);
    }
    pagine.push_back(p);
  }
  const std::set<std::string> stop = {"il", "un", "i", "di", "dei", "e", "la"};
  sito s(html, "il un i di dei e la");
  struct caso {
    std::string domanda;
    std::vector<termine_a_mano> termini;
  };
  const caso casi[] = {
      // Pages 1 and 6 have the same name: they keep their order by BM25.
      {.domanda = "pennello", .termini = {{.parole = {"pennello"}}}},
      // Pages 3 and 4, one name in two orders.
      {.domanda = "livelli canali", .termini = {{.parole = {"livelli"}}, {.parole = {"canali"}}}},
      // Page 7 holds livelli in its title, among other words: no bonus.
      {.domanda = "livelli", .termini = {{.parole = {"livelli"}}}},
      {.domanda = "tratti morbidi", .termini = {{.parole = {"tratti"}}, {.parole = {"morbidi"}}}},
      // A phrase: no bonus, even where the title is it.
      {.domanda = "\"tratti morbidi\"", .termini = {{.parole = {"tratti", "morbidi"}}}},
      {.domanda = "pennello \"tratti morbidi\"",
       .termini = {{.parole = {"pennello"}}, {.parole = {"tratti", "morbidi"}}}},
      // An excluded term plays no part in the name; page 1 holds it and goes.
      {.domanda = "pennello -dipinge",
       .termini = {{.parole = {"pennello"}}, {.parole = {"dipinge"}, .escluso = true}}},
      {.domanda = "pennello -\"tratti morbidi\"",
       .termini = {{.parole = {"pennello"}}, {.parole = {"tratti", "morbidi"}, .escluso = true}}},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.domanda);
    std::size_t positivi = 0;
    for (const termine_a_mano& t : c.termini) {
      positivi += t.escluso ? 0 : 1;
    }
    come_a_mano(s.chiedi(c.domanda), risposta_a_mano(pagine, c.termini, stop), positivi);
  }
  // Page 6 is named, and shorter: first; page 1, named too, comes next, above page 2 which
  // holds the word more often.
  const risposta_classificata a = s.chiedi("pennello");
  ASSERT_GE(a.voci.size(), 3u);
  EXPECT_EQ(a.voci[0].pagina, 6u);
  EXPECT_EQ(a.voci[1].pagina, 1u);
}

// Counts past what one byte holds are kept whole: a word 301 times in the text and once in
// the title counts 303. That title is the query: the page gets the word's idf on top.
TEST(Classifica, ConteggiGrandiInteri) {
  std::string molte;
  for (int k = 0; k < 300; ++k) {
    molte += "a ";
  }
  sito s({pagina("a", molte), pagina("b", "a")}, "");
  const risposta_classificata r = s.chiedi("a");
  ASSERT_EQ(r.voci.size(), 2u);
  const double media = (301.0 + 2.0) / 2;
  const double idf = std::log(1 + (2 - 2 + 0.5) / (2 + 0.5));
  const auto bm25 = [&](double f, double len) {
    return idf * f * 2.2 / (f + 1.2 * (0.25 + 0.75 * len / media));
  };
  EXPECT_EQ(r.voci[0].pagina, 1u);
  EXPECT_NEAR(r.voci[0].punteggio, bm25(303, 301) + idf, 1e-12);
  EXPECT_NEAR(r.voci[1].punteggio, bm25(1, 2), 1e-12);
}

// Pages given to the lists in pieces of a few words and tokens answer as when each is one
// piece: the same pages, scores, titles and excerpts, for words, phrases and exclusions, with
// and without folding. A word repeats within and across pieces, the text starts with the
// title's words, and a word with a format character comes late, so that -u alone starts to
// fold in the middle of a page.
TEST(Classifica, APezziLeStesseRisposteDellaPaginaIntera) {
  const std::vector<std::string> parole = {"Lago",  "lago", "LAGO", "verde", "città", "Citta",
                                           "il",    "di",   "la",   "trote", "trota", "pesca",
                                           "Garda", "è",    "Iseo", "sole"};
  std::mt19937 caso(11);
  std::vector<std::string> html;
  for (int k = 0; k < 12; ++k) {
    std::string testo = "Lago di Garda ";
    const int lunghezza = 5 + static_cast<int>(caso() % 200);
    for (int i = 0; i < lunghezza; ++i) {
      testo += parole[caso() % parole.size()] + (i % 17 == 16 ? ". " : " ");
    }
    if (k % 3 == 0) {
      testo += "pa\u200Drola sole";
    }
    html.push_back(pagina(k % 2 == 0 ? "Lago di Garda" : "Sole", testo));
  }
  const std::vector<std::string> domande = {"lago",         "Lago verde",     "\"di Garda\"",
                                            "trota -pesca", "\"lago verde\"", "sole città",
                                            "parola",       "pa\u200Drola",   "il"};
  const opzioni scelte[] = {{},
                            {.parole = {.maiuscole = true, .accenti = true, .radici = true}},
                            {.parole = {.unicode = true}},
                            {.tutto_testo = true, .parole = {.maiuscole = true}}};
  for (const opzioni& o : scelte) {
    sito intero(html, "il di la è", o);
    std::vector<std::string> attese;
    for (const std::string& q : domande) {
      attese.push_back(intero.testo(q));
    }
    for (const auto& [per_pezzo, gettoni] :
         {std::pair<std::size_t, std::size_t>{1, 1}, {2, 3}, {7, 1000}, {1000, 5}}) {
      SCOPED_TRACE(testing::Message() << o.parole.maiuscole << o.parole.unicode << o.tutto_testo
                                      << " " << per_pezzo << "/" << gettoni);
      sito a_pezzi(html, "il di la è", o, per_pezzo, gettoni);
      for (std::size_t k = 0; k < domande.size(); ++k) {
        EXPECT_EQ(a_pezzi.testo(domande[k]), attese[k]) << domande[k];
      }
      // With -u the word with a format character is found without it, late in its page.
      EXPECT_EQ(a_pezzi.chiedi("parola").voci.size(), o.parole.unicode ? 4u : 0u);
      for (std::size_t k = 0; k < html.size(); ++k) {
        const pagina_classificata& p = a_pezzi.pagine()[k];
        const pagina_classificata& q = intero.pagine()[k];
        EXPECT_EQ(std::tie(p.lunghezza, p.salta, p.gettoni),
                  std::tie(q.lunghezza, q.salta, q.gettoni));
      }
    }
  }
}

// What the printers write of a query or a page carries no control character: each is U+FFFD.
// A text not in UTF-8 is Windows-1252, kept as its bytes when it has none, else written in
// UTF-8.
TEST(Classifica, GliStampatoriMostranoIControlliComeSostituti) {
  struct caso {
    std::string scritto;
    std::string mostrato;
  };
  const caso casi[] = {
      {.scritto = "lago", .mostrato = "lago"},
      {.scritto = "cartella/una pagina dal nome lungo.htm",
       .mostrato = "cartella/una pagina dal nome lungo.htm"},
      {.scritto = "cartella/pagina\x7F.htm", .mostrato = "cartella/pagina\uFFFD.htm"},
      {.scritto = "12345678\x1F", .mostrato = "12345678\uFFFD"},
      {.scritto = "\x01"
                  "2345678",
       .mostrato = "\uFFFD"
                   "2345678"},
      {.scritto = "\x1b]0;preso\x07", .mostrato = "\uFFFD]0;preso\uFFFD"},
      {.scritto = "la\tgo\r\n\x7F", .mostrato = "la\uFFFDgo\uFFFD\uFFFD\uFFFD"},
      {.scritto = "\xC2\x9B"
                  "2J \xC2\x80 \xC2\xA0\xC2\xAB",
       .mostrato = "\uFFFD2J \uFFFD \u00A0\u00AB"},
      {.scritto = std::string("a\0b", 3), .mostrato = "a\uFFFDb"},
      // Windows-1252: € and › are printable, 0x81 is undefined.
      {.scritto = "caff\xE8 \x80\x9B", .mostrato = "caff\xE8 \x80\x9B"},
      {.scritto = "caff\xE8\x81", .mostrato = "caff\u00E8\uFFFD"},
      {.scritto = "caff\xE8\x1b[2J", .mostrato = "caff\u00E8\uFFFD[2J"},
      // Â› in Windows-1252, but a terminal in UTF-8 would read C2 9B as a control.
      {.scritto = "caff\xE8\xC2\x9B"
                  "2J",
       .mostrato = "caff\u00E8\u00C2\u203A2J"},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.scritto);
    const std::vector<std::string_view> nomi = {c.scritto};
    const std::uint32_t pagine[] = {1};
    EXPECT_EQ(testo_parola(c.scritto, {}, nomi),
              "La parola \"" + c.mostrato + "\" non compare in nessuna pagina\n");
    EXPECT_EQ(testo_parola("x", pagine, nomi),
              "Nella pagina " + c.mostrato + " compare la parola \"x\"\n");
  }
  EXPECT_EQ(html_sicuro("<a\x1b[1m\t\xC2\x85>"), "&lt;a\uFFFD[1m\uFFFD\uFFFD&gt;");

  // A title and an excerpt with controls, written as references; the colours stay.
  sito s({pagina("Lago&#27;[2J&#27;]0;preso&#7;",
                 "Il lago \xC2\x9B"
                 "2J e&#127; il mare.")},
         "il e");
  const risposta_classificata a = s.chiedi("lago");
  const std::vector<std::string_view> nomi = {"p\x1b.htm"};
  const pagine_nominate p{.nomi = nomi, .pagine = s.pagine()};
  EXPECT_EQ(testo_classificato("lago\x1b", a, p, false),
            "1 pagina per \"lago\uFFFD\"\n"
            "1. p\uFFFD.htm — Lago\uFFFD[2J\uFFFD]0;preso\uFFFD\n"
            "   Il lago \uFFFD2J e\uFFFD il mare\n");
  EXPECT_EQ(testo_classificato("lago", a, p, true),
            "1 pagina per \"lago\"\n"
            "1. \x1b[35mp\uFFFD.htm\x1b[0m — \x1b[1mLago\uFFFD[2J\uFFFD]0;preso\uFFFD\x1b[0m\n"
            "   Il \x1b[1;31mlago\x1b[0m \uFFFD2J e\uFFFD il mare\n");
}

TEST(Classifica, JsonDiUnaRisposta) {
  sito s({pagina("Caf\xE9", "un lago")}, "un");
  const risposta_classificata a = s.chiedi("lago");
  const std::vector<std::string_view> nomi = {"caff\xE8.htm"};
  const std::string riga = json_classificato("lago \xE8", a, {.nomi = nomi, .pagine = s.pagine()});
  EXPECT_EQ(riga.back(), '\n');
  EXPECT_EQ(std::count(riga.begin(), riga.end(), '\n'), 1);
  EXPECT_NE(riga.find("\"query\":\"lago \xC3\xA8\",\"total\":1,\"complete\":1,"
                      "\"suggestion\":null,\"results\":"),
            std::string::npos)
      << riga;
  EXPECT_NE(riga.find("\"page\":\"caff\xC3\xA8.htm\""), std::string::npos) << riga;
  EXPECT_NE(riga.find("\"title\":\"Caf\xC3\xA9\",\"anchor\":null,"), std::string::npos) << riga;
  EXPECT_NE(riga.find("\"excerpt\":\"un lago\",\"highlights\":[[3,7]]"), std::string::npos) << riga;
}

}  // namespace
}  // namespace cerca::prova
