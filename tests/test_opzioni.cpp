// The options of how pages are read and words compare: the whole visible text (-t), case (-i),
// accents (-a), Italian stems (-s) and the words of Unicode (-u), in the pipeline, in the stop
// words and in the queries.

#include <map>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "aiuto.h"
#include "riferimenti.h"

namespace cerca::prova {
namespace {

// Runs small pages through the reader under different settings and compares what comes out with
// expected words, pieces, index entries and dialogue answers. The early tests look at the words of
// one page, the middle ones hand filiera::parole_del_testo a destination that receives a page
// piece by piece, and the later ones query an indice or run the whole program. Order matters in
// the setup: the reader is built from the options first, because its fold is needed to build the
// stop list. The same options must then reach the reader and the index, and chiave_prova must key
// every hash, or words would not match.
constexpr confronto maiuscole{.maiuscole = true};
constexpr confronto accenti{.accenti = true};
constexpr confronto entrambi{.maiuscole = true, .accenti = true};
// maiuscole stays false here, yet stemming also lowers case: Abbandonare and abbandonata both give
// abbandon, and Città gives citt when accents are removed too.
constexpr confronto radici{.radici = true};
constexpr confronto radici_accenti{.accenti = true, .radici = true};
constexpr confronto unicode{.unicode = true};

TEST(Opzioni, ParoleDiUnaPagina) {
  struct caso {
    const char* nome;
    opzioni scelte;
    // Stop words as raw text. They must go through the same fold as the page before they can match
    // it.
    std::string dizionario;
    std::string pagina;
    // The words left after folding and stop words, each once, in the order of first appearance.
    // The vectors are compared whole, so a wrong order fails as well as a wrong word.
    std::vector<std::string> attese;
  };
  // Folding is more than lowering letters one by one: ß becomes ss, so STRASSE and Straße share
  // the entry strasse. Stop words are matched before stemming, so with lago in the list Lago goes
  // but laghi stays as lagh. In &#97a the reference ends at the first non-digit, giving aa. The
  // byte order mark is a literal of its own because a hex escape takes every hex digit after it,
  // and the c of ciao would be swallowed.
  const caso casi[] = {
      {.nome = "senza opzioni, come scritte",
       .scelte = {},
       .dizionario = "il",
       .pagina = "<p>Il PERCH\u00C9 perch\u00E9 perche</p>",
       .attese = {"Il", "PERCH\u00C9", "perch\u00E9", "perche"}},
      {.nome = "-i: una sola parola per tutte le maiuscole, il dizionario anche per Il e IL",
       .scelte = {.parole = maiuscole},
       .dizionario = "il",
       .pagina = "<p>Il IL il PERCH\u00C9 Perch\u00E9 perch\u00E9 STRASSE Stra\u00DFe</p>",
       .attese = {"perch\u00E9", "strasse"}},
      {.nome = "-a: gli accenti via, le maiuscole restano",
       .scelte = {.parole = accenti},
       .dizionario = "",
       .pagina = "<p>perch\u00E9 perche Citt\u00E0 citta Perch\u00E8</p>",
       .attese = {"perche", "Citta", "citta", "Perche"}},
      {.nome = "-a: una parola di soli segni non resta",
       .scelte = {.parole = accenti},
       .dizionario = "",
       .pagina = "<p>a \u0301\u0300 b</p>",
       .attese = {"a", "b"}},
      {.nome = "-i -a insieme",
       .scelte = {.parole = entrambi},
       .dizionario = "",
       .pagina = "<p>PERCH\u00C9 perche Perch\u00E8</p>",
       .attese = {"perche"}},
      {.nome = "NFC: e con l'accento combinante e' la stessa \u00E9",
       .scelte = {.parole = maiuscole},
       .dizionario = "",
       .pagina = "<p>perche\u0301 perch\u00E9</p>",
       .attese = {"perch\u00E9"}},
      {.nome = "-s: le radici italiane, a partire dalle minuscole",
       .scelte = {.parole = radici},
       .dizionario = "",
       .pagina = "<p>Abbandonare abbandonata pescatori pescatore lago laghi</p>",
       .attese = {"abbandon", "pescator", "lag", "lagh"}},
      {.nome = "-s: il dizionario si confronta senza radici",
       .scelte = {.parole = radici},
       .dizionario = "lago",
       .pagina = "<p>Lago laghi</p>",
       .attese = {"lagh"}},
      {.nome = "-s -a: gli accenti via dalla radice",
       .scelte = {.parole = radici_accenti},
       .dizionario = "",
       .pagina = "<p>virt\u00F9 Citt\u00E0</p>",
       .attese = {"virtu", "citt"}},
      {.nome = "-a: il dizionario piegato toglie anche le forme senza accento",
       .scelte = {.parole = accenti},
       .dizionario = "perch\u00E9",
       .pagina = "<p>perche perch\u00E9 Perche</p>",
       .attese = {"Perche"}},
      {.nome = "-t: tutto il testo visibile",
       .scelte = {.tutto_testo = true, .parole = {}},
       .dizionario = "",
       .pagina = "<title>Lago</title><h1>Garda</h1><ul><li>uno</li></ul><p>due</p>"
                 "<script>tre</script><!-- quattro -->",
       .attese = {"Lago", "Garda", "uno", "due"}},
      {.nome = "-t: una pagina che comincia con il segno d'ordine dei byte",
       .scelte = {.tutto_testo = true, .parole = {}},
       .dizionario = "",
       .pagina = "\xEF\xBB\xBF"
                 "ciao mondo",
       .attese = {"ciao", "mondo"}},
      {.nome = "-t: il segno d'ordine dei byte, poi Windows-1252",
       .scelte = {.tutto_testo = true, .parole = {}},
       .dizionario = "",
       .pagina = "\xEF\xBB\xBF"
                 "ciao perch\xE8",
       .attese = {"ciao", "perch\u00E8"}},
      {.nome = "-t: riferimenti senza ';', meter che separa, un tag troncato in fondo",
       .scelte = {.tutto_testo = true, .parole = {}},
       .dizionario = "",
       .pagina = "<p>caff&egrave &#97a</p>uno<meter>due</meter>tre<a title=\"quattro",
       .attese = {"caff\u00E8", "aa", "uno", "due", "tre"}},
      {.nome = "-t -i",
       .scelte = {.tutto_testo = true, .parole = maiuscole},
       .dizionario = "",
       .pagina = "<td>Anguille</td><td>anguille</td>",
       .attese = {"anguille"}},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    // Built before the stop list, which borrows its fold. The page itself is read by parole_di
    // from the options.
    filiera l(c.scelte);
    // Exact matching keeps the list as written; otherwise the list is folded like the page. With
    // -a, perché in the list has to become perche, or the folded page word perche would not be
    // removed. Perche still stays, since -a keeps capitals.
    const parole_vuote stop = c.scelte.parole.esatto()
                                  ? parole_vuote(c.dizionario, chiave_prova)
                                  : parole_vuote(c.dizionario, chiave_prova, l.piega());
    EXPECT_EQ(parole_di(c.pagina, stop, c.scelte), c.attese);
  }
}

// The words of one page without -u and with it, alone and beside every other option.
TEST(Opzioni, ParoleUnicode) {
  struct caso {
    const char* nome;
    opzioni scelte;  // the other options, the same in both runs
    std::string dizionario;
    std::string pagina;
    // Expected when words are cut only at the ordinary separators. The slash, the backslash and
    // square brackets stay inside words, as in org/tdg/4.
    std::vector<std::string> senza;
    // Expected when symbols also separate and format characters are dropped from words. Spellings
    // that become equal this way count once.
    std::vector<std::string> con;
  };
  const caso casi[] = {
      {.nome = "percorsi",
       .scelte = {},
       .dizionario = "",
       .pagina = "<p>org/tdg/4 File/Apri</p>",
       .senza = {"org/tdg/4", "File/Apri"},
       .con = {"org", "tdg", "4", "File", "Apri"}},
      {.nome = "comandi con la barra rovescia",
       .scelte = {},
       .dizionario = "",
       .pagina = "<p>\\relative C:\\Windows\\Temp</p>",
       .senza = {"\\relative", "C", "\\Windows\\Temp"},
       .con = {"relative", "C", "Windows", "Temp"}},
      {.nome = "parentesi quadre",
       .scelte = {},
       .dizionario = "",
       .pagina = "<p>[Inizio][Contenuti][Indice] [APRESS00]</p>",
       .senza = {"[Inizio][Contenuti][Indice]", "[APRESS00]"},
       .con = {"Inizio", "Contenuti", "Indice", "APRESS00"}},
      {.nome = "C++, km\u00B2, 3.14 e altri simboli",
       .scelte = {},
       .dizionario = "",
       .pagina = "<p>C++ C# km\u00B2 3.14 50% a\u2122 x\u2192y</p>",
       .senza = {"C", "C#", "km\u00B2", "3", "14", "50%", "a\u2122", "x\u2192y"},
       .con = {"C", "km\u00B2", "3", "14", "50", "a", "x", "y"}},
      {.nome = "un trattino morbido e un ZWJ dentro la parola, uno da solo",
       .scelte = {},
       .dizionario = "",
       .pagina = "<p>pa&shy;rola parola pa\u200Drola \u00AD \u2060\u200B</p>",
       .senza = {"pa\u00ADrola", "parola", "pa\u200Drola", "\u00AD", "\u2060\u200B"},
       .con = {"parola"}},
      {.nome = "greco, un accento combinante, un'emoji",
       .scelte = {},
       .dizionario = "",
       .pagina = "<p>\u03BB\u03CC\u03B3\u03BF\u03C2\u00B7\u03BA\u03B1\u03BB\u03CC\u03C2 "
                 "cafe\u0301 ok\U0001F600bene</p>",
       .senza = {"\u03BB\u03CC\u03B3\u03BF\u03C2\u00B7\u03BA\u03B1\u03BB\u03CC\u03C2", "cafe\u0301",
                 "ok\U0001F600bene"},
       .con = {"\u03BB\u03CC\u03B3\u03BF\u03C2", "\u03BA\u03B1\u03BB\u03CC\u03C2", "cafe\u0301",
               "ok", "bene"}},
      {.nome = "una pagina Windows-1252",
       .scelte = {},
       .dizionario = "",
       .pagina = "<p>perch\xE8/citt\xE0 \x93virgolette\x94\xA7"
                 "3</p>",
       .senza = {"perch\u00E8/citt\u00E0", "virgolette", "\u00A73"},
       .con = {"perch\u00E8", "citt\u00E0", "virgolette", "3"}},
      {.nome = "il dizionario si divide come le pagine",
       .scelte = {},
       .dizionario = "org/tdg d'Italia",
       .pagina = "<p>org/tdg/4 d'Italia</p>",
       .senza = {"org/tdg/4", "d", "Italia"},
       .con = {"4"}},
      {.nome = "-t",
       .scelte = {.tutto_testo = true, .parole = {}},
       .dizionario = "",
       .pagina = "<td>org/tdg</td><td>\\relative</td>",
       .senza = {"org/tdg", "\\relative"},
       .con = {"org", "tdg", "relative"}},
      {.nome = "-i, anche con un trattino morbido",
       .scelte = {.parole = maiuscole},
       .dizionario = "",
       .pagina = "<p>File/APRI file/apri PA&shy;ROLA parola</p>",
       .senza = {"file/apri", "pa\u00ADrola", "parola"},
       .con = {"file", "apri", "parola"}},
      {.nome = "-a",
       .scelte = {.parole = accenti},
       .dizionario = "",
       .pagina = "<p>perch\u00E9/citta\u0300</p>",
       .senza = {"perche/citta"},
       .con = {"perche", "citta"}},
      {.nome = "-s",
       .scelte = {.parole = radici},
       .dizionario = "",
       .pagina = "<p>Pescatori [laghi]</p>",
       .senza = {"pescator", "[laghi]"},
       .con = {"pescator", "lagh"}},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    for (const bool con : {false, true}) {
      SCOPED_TRACE(con ? "con -u" : "senza -u");
      // A copy, because the table is const and the same case is run twice with a different unicode
      // flag.
      opzioni scelte = c.scelte;
      scelte.parole.unicode = con;
      filiera l(scelte);
      // Asked after unicode is set, so that the list is split and folded for the run in progress
      // and not for the options the case was written with.
      const parole_vuote stop = scelte.parole.esatto()
                                    ? parole_vuote(c.dizionario, chiave_prova)
                                    : parole_vuote(c.dizionario, chiave_prova, l.piega());
      EXPECT_EQ(parole_di(c.pagina, stop, scelte), con ? c.con : c.senza);
    }
  }
}

// One reader folds a word once and reuses it on every later page; the words it gave stay valid.
TEST(Opzioni, UnLettorePerMoltePagine) {
  // One reader serves both pages, so the second page meets words already folded for the first.
  // Pescatori must still be reported there: what is remembered is the fold, not that the word was
  // seen.
  filiera l({.parole = radici});
  const parole_vuote stop("il", chiave_prova, l.piega());
  // Each page has its own text buffer, so that the first can be overwritten while the results of
  // both pages are still in use.
  std::string testo1;
  std::string testo2;
  const lista_parole prima =
      solo_parole(parole_pagina("<p>Il PESCATORI pescatore</p>", stop, l, testo1));
  const lista_parole dopo =
      solo_parole(parole_pagina("<p>pescatori IL Abbandonare PESCATORI</p>", stop, l, testo2));
  // Overwrites the first page's text at the same size, so its bytes change in place. If the folded
  // words were views into that text, prima would now read as a row of x.
  testo1.assign(testo1.size(), 'x');
  EXPECT_EQ(std::vector<std::string>(prima.begin(), prima.end()),
            (std::vector<std::string>{"pescator"}));
  // The second page has its own list of distinct words: pescatori and PESCATORI give one pescator,
  // IL is a stop word, and Abbandonare adds abbandon.
  EXPECT_EQ(std::vector<std::string>(dopo.begin(), dopo.end()),
            (std::vector<std::string>{"pescator", "abbandon"}));
}

// A page given to the index a piece at a time gives the index that the whole page gives, on
// every option: pieces as small as one word, words repeated across pieces (in any case, with
// and without accents, of one stem), stop words, a format character that -u finds only in a late
// piece, and more distinct words than a reader keeps folded, so that it forgets them mid-page.
TEST(Opzioni, APezziLoStessoIndiceDellaPaginaIntera) {
  // A destination that checks each piece and adds it to the index as page `pagina`.
  struct verso {
    // Opens the writing to the index for as long as this object lives, and takes the largest
    // number of words a piece may hold.
    verso(indice& ind, std::size_t al_piu) : scrittura(ind), massimo(al_piu) {}
    // Called by the reader once per piece. Several calls can carry the same page number, so the
    // index has to merge words that come back in later pieces.
    void operator()(const pezzo& dato) {
      const std::span<const parola_con_impronta> parole = dato.parole;
      EXPECT_LE(parole.size(), massimo);
      const lista_parole testi = solo_parole(parole);
      // A set as large as the piece means no form came twice within it. This is expected of a
      // reader not asked for tokens; with tokens, as in PezziConIGettoni, two spellings of one
      // form keep separate entries.
      EXPECT_EQ(std::set<std::string_view>(testi.begin(), testi.end()).size(), parole.size());
      for (const parola_con_impronta& p : parole) {
        // The hash must belong to the folded word and not to the spelling on the page: under -i,
        // Casa has to carry the hash of casa.
        EXPECT_EQ(p.impronta, impronta(p.testo, chiave_prova));
      }
      scrittura.aggiungi(pagina, parole);
    }
    indice::scrittura scrittura;
    std::size_t massimo;
    // Set by the caller before each page is read. Pages are numbered from 1, so 0 is only the
    // value before the first.
    std::uint32_t pagina = 0;
  };
  std::vector<std::string> pagine;
  // The fixed seed makes the same pages on each run. The generator's sequence is set by the
  // standard, and the words are picked with a plain remainder, not with a distribution whose
  // results may differ between libraries.
  std::mt19937 caso(7);
  // Spellings that meet under one option and stay apart under another. The long entries are cut at
  // the underscores and so bring in the stop word una. The word with the joiner must stay last,
  // because the draw below leaves it out by shortening the range by one.
  const std::vector<std::string> parole = {"Il",
                                           "il",
                                           "IL",
                                           "casa",
                                           "Casa",
                                           "CASA",
                                           "citt\u00E0",
                                           "citta",
                                           "Citt\u00C0",
                                           "pescatori",
                                           "pescatore",
                                           "PESCATORI",
                                           "e",
                                           "una_parola_lunga_di_venti",
                                           "Una_Parola_Lunga_Di_Venti",
                                           "ca\u200Dne"};
  for (int p = 0; p < 4; ++p) {
    std::string pagina = "<title>Casa " + std::to_string(p) + "</title><p>";
    for (int k = 0; k < 300; ++k) {
      // The format character only in the last words of the first page.
      const std::size_t n = parole.size() - (p == 0 && k > 280 ? 0 : 1);
      pagina += parole[caso() % n] + " ";
    }
    pagina += "</p>";
    pagine.push_back(std::move(pagina));
  }
  // More distinct words than a reader keeps folded, each twice, apart.
  std::string molte = "<p>";
  // The second round starts after the whole first one, so between two uses of a word come more
  // distinct words than the reader keeps. The word must be folded anew and still count once for
  // the page.
  for (int giro = 0; giro < 2; ++giro) {
    for (std::size_t k = 0; k < filiera::piegate_tenute + 5000; ++k) {
      molte += "Parola" + std::to_string(k) + " ";
    }
  }
  pagine.push_back(molte + "</p>");

  const opzioni scelte[] = {
      {},
      {.parole = {.maiuscole = true}},
      {.parole = {.accenti = true}},
      {.parole = {.radici = true}},
      {.parole = {.unicode = true}},
      {.tutto_testo = true, .parole = {.maiuscole = true, .accenti = true, .radici = true}},
  };
  for (const opzioni& o : scelte) {
    SCOPED_TRACE(testing::Message() << "-i " << o.parole.maiuscole << " -a " << o.parole.accenti
                                    << " -s " << o.parole.radici << " -u " << o.parole.unicode);
    // A fold separate from the reader's, so that the expected index does not depend on what the
    // reader remembers between pieces and pages.
    piegatore piega(o.parole);
    const parole_vuote stop = o.parole.esatto() ? parole_vuote("il e una", chiave_prova)
                                                : parole_vuote("il e una", chiave_prova, piega);
    // Each form's pages, from the tokens of each page's text folded one by one.
    std::map<std::string, std::vector<std::uint32_t>> attese;
    // Counts pairs of form and page, to compare with the total number of entries in the index.
    std::size_t voci = 0;
    for (std::size_t p = 0; p < pagine.size(); ++p) {
      const std::string testo = testo_pagina(pagina_interna(pagine[p]), o.tutto_testo);
      for (const std::string_view t : dividi_parole(testo, o.parole.unicode)) {
        std::string appoggio;
        // Copied into a string at once, because the next fold is given the same appoggio and may
        // write over the characters a view would point to.
        std::string forma(o.parole.esatto() ? t : piega.piega(t, appoggio));
        // The form before stemming, which is the one to look up among the stop words. The stem
        // could differ from the list's word, or agree with that of another word.
        const std::string senza(o.parole.esatto() ? t : piega.piega_senza_radice(t, appoggio));
        // Taken before the checks on purpose of the final comparison: a stop word such as il gets
        // an entry with no pages, so the index is later asked to show that it holds none for it.
        std::vector<std::uint32_t>& sue = attese[forma];
        // Looking at the last page is enough to find a repeat, because pages are visited in
        // increasing order.
        if (forma.empty() || stop.contiene(senza, impronta(senza, chiave_prova)) ||
            (!sue.empty() && sue.back() == p + 1)) {
          continue;
        }
        sue.push_back(static_cast<std::uint32_t>(p + 1));
        ++voci;
      }
    }
    // The pages can share one name, since this test compares page numbers and not printed answers.
    const elenco_nomi nomi(std::vector<std::string>(pagine.size(), "p.htm"));
    // A limit of 1 puts repeated words in different pieces as often as possible, and
    // parole_per_pezzo is the size the program defines for itself. The expected index is the same
    // for all five.
    for (const std::size_t per_pezzo :
         {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{1000}, parole_per_pezzo}) {
      SCOPED_TRACE(per_pezzo);
      // A new reader for each size, so that no word folded in the previous run helps this one.
      filiera l(o);
      indice a_pezzi(nomi, chiave_prova, o.parole);
      {
        // The inner scope ends v, and with it the writing to the index, before the index is read
        // below.
        verso v(a_pezzi, per_pezzo);
        for (std::size_t p = 0; p < pagine.size(); ++p) {
          v.pagina = static_cast<std::uint32_t>(p + 1);
          // The stop list was folded by piega and not by l; the two agree because they are built
          // from the same options.
          l.parole_del_testo(testo_pagina(pagina_interna(pagine[p]), o.tutto_testo), stop, v,
                             {.parole = per_pezzo});
        }
      }
      // The total catches what the loop below cannot: a form in the index that is not among the
      // expected ones, or a pair of word and page stored twice.
      EXPECT_EQ(a_pezzi.voci(), voci);
      for (const auto& [forma, sue] : attese) {
        EXPECT_EQ(a_pezzi.pagine_della_forma(forma), sue) << forma;
      }
    }
  }
}

// A page's pieces with their tokens, for the ranked answers: each piece's words are its
// distinct tokens' forms, the stop words the split found numbered after them as met, with an
// empty text, as is every word that stays out of the index; the tokens are the numbers of their
// words. The words are the page's own while none is folded: with -u, up to the first piece that
// holds a format character.
TEST(Opzioni, PezziConIGettoni) {
  // An owned copy of one piece, so that the pieces can be compared after the reading has ended.
  struct dato {
    std::vector<std::string> parole;
    std::vector<std::uint64_t> impronte;
    // The piece's words in reading order, as positions in parole. They restart with each piece: 0
    // is the first word of this piece, not of the page.
    std::vector<std::uint32_t> gettoni;
    // True while the words are the page's own characters, false once the reader has begun to fold
    // them.
    bool come_scritte;
  };
  struct caso {
    const char* nome;
    confronto come;
    std::string testo;
    std::size_t per_pezzo;
    std::vector<dato> attesi;
  };
  const auto h = [](std::string_view parola) { return impronta(parola, chiave_prova); };
  // In the first case cane and gatto take 0 and 1, then e and il take 2 and 3, so the text reads 2
  // 0 3 2 1 0. Under -i four spellings give four entries, and the stop words keep their hash
  // though their text is empty. In the last case only words that are not stop words fill the limit
  // of 1: the pieces are cane, then il with the joined cane, then il with cane. An empty piece
  // closes the page.
  const caso casi[] = {
      {.nome = "come scritte: le parole vuote dopo le altre, nell'ordine in cui vengono",
       .come = {},
       .testo = "e cane il e gatto cane",
       .per_pezzo = parole_per_pezzo,
       .attesi = {{.parole = {"cane", "gatto", "", ""},
                   .impronte = {h("cane"), h("gatto"), h("e"), h("il")},
                   .gettoni = {2, 0, 3, 2, 1, 0},
                   .come_scritte = true}}},
      {.nome = "-i: ogni parola piegata, le vuote al loro posto, due forme uguali due volte",
       .come = {.maiuscole = true},
       .testo = "Il Cane IL cane",
       .per_pezzo = parole_per_pezzo,
       .attesi = {{.parole = {"", "cane", "", "cane"},
                   .impronte = {h("il"), h("cane"), h("il"), h("cane")},
                   .gettoni = {0, 1, 2, 3},
                   .come_scritte = false}}},
      {.nome = "-u: piegate dal primo pezzo con un carattere di formato",
       .come = {.unicode = true},
       .testo = "cane il ca\u200Dne il cane",
       .per_pezzo = 1,
       .attesi =
           {{.parole = {"cane"}, .impronte = {h("cane")}, .gettoni = {0}, .come_scritte = true},
            {.parole = {"cane", ""},
             .impronte = {h("cane"), h("il")},
             .gettoni = {1, 0},
             .come_scritte = false},
            {.parole = {"cane", ""},
             .impronte = {h("cane"), h("il")},
             .gettoni = {1, 0},
             .come_scritte = false},
            {.parole = {}, .impronte = {}, .gettoni = {}, .come_scritte = false}}},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    filiera l({.parole = c.come});
    const parole_vuote stop = c.come.esatto() ? parole_vuote("il e", chiave_prova)
                                              : parole_vuote("il e", chiave_prova, l.piega());
    std::vector<dato> dati;
    // Asking for gettoni in the limits is what makes the stop words appear in the pieces, since
    // the token numbers need an entry to point to.
    l.parole_del_testo(c.testo, stop,
                       [&](const pezzo& p) {
                         EXPECT_EQ(p.primo, 0u);
                         // The reference stays valid through the call, because nothing else is
                         // added to dati until the next piece.
                         dato& d = dati.emplace_back();
                         for (const parola_con_impronta& w : p.parole) {
                           d.parole.emplace_back(w.testo);
                           d.impronte.push_back(w.impronta);
                         }
                         d.gettoni.assign(p.gettoni.begin(), p.gettoni.end());
                         d.come_scritte = p.come_scritte;
                       },
                       {.parole = c.per_pezzo, .gettoni = gettoni_per_pezzo});
    // Stops the test if the counts differ, since the loop uses one index for both vectors.
    ASSERT_EQ(dati.size(), c.attesi.size());
    for (std::size_t k = 0; k < dati.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(dati[k].parole, c.attesi[k].parole);
      EXPECT_EQ(dati[k].impronte, c.attesi[k].impronte);
      EXPECT_EQ(dati[k].gettoni, c.attesi[k].gettoni);
      EXPECT_EQ(dati[k].come_scritte, c.attesi[k].come_scritte);
    }
  }
}

// A query is folded as the index's words are, and echoed as typed.
TEST(Opzioni, LeDomandeSiPieganoComeLeParole) {
  struct caso {
    const char* nome;
    confronto come;
    std::string parola;  // as the pipeline gives it
    std::string domanda;
    // Whether the folded query equals parola. When it does not, the answer must be the one for an
    // absent word.
    bool trovata;
  };
  // With -s lago becomes lag and laghi becomes lagh, so neither finds the other. With -u a query
  // loses its format characters but is not split, so org/tdg does not reach a page indexed under
  // tdg. The Windows-1252 byte C9 must be read as É before folding can turn it into é.
  const caso casi[] = {
      {.nome = "-i",
       .come = maiuscole,
       .parola = "anguille",
       .domanda = "Anguille",
       .trovata = true},
      {.nome = "-i in Windows-1252",
       .come = maiuscole,
       .parola = "perch\u00E9",
       .domanda = "PERCH\xC9",
       .trovata = true},
      {.nome = "-a",
       .come = accenti,
       .parola = "perche",
       .domanda = "perch\u00E9",
       .trovata = true},
      {.nome = "-a tiene le maiuscole",
       .come = accenti,
       .parola = "Citta",
       .domanda = "citt\u00E0",
       .trovata = false},
      {.nome = "-s",
       .come = radici,
       .parola = "abbandon",
       .domanda = "Abbandonata",
       .trovata = true},
      {.nome = "-s: lago non trova laghi",
       .come = radici,
       .parola = "lagh",
       .domanda = "lago",
       .trovata = false},
      {.nome = "-u: una domanda resta una parola, come scritta",
       .come = unicode,
       .parola = "tdg",
       .domanda = "org/tdg",
       .trovata = false},
      {.nome = "-u: senza il trattino morbido",
       .come = unicode,
       .parola = "parola",
       .domanda = "pa\u00ADrola",
       .trovata = true},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    // The comparison is given to the index, which applies it to queries. The word inserted next is
    // already in its final form.
    indice idx({"uno.htm"}, chiave_prova, c.come);
    inserisci(idx, 1, c.parola);
    // Both expected answers are built from the query as typed, so a reply showing the folded word
    // would fail even when the page is right.
    EXPECT_EQ(risposta(idx, c.domanda),
              c.trovata ? trovata("uno.htm", c.domanda) : assente(c.domanda));
  }
}

// With -i every word that exact matching finds is found, on the same pages, in the same order.
// (Stop words aside: under -i the list's il also removes Il.)
TEST(Opzioni, ConMaiuscoleSiTrovaOgniParolaDelConfrontoEsatto) {
  // Chosen for folds that are not a plain swap of one letter: ß, the dotted capital İ, Greek
  // capitals ending in sigma, and É written as E with a combining accent.
  const std::vector<std::string> pagine = {
      "<title>Il Lago di Garda</title><p>Il lago \u00E8 il PI\u00D9 grande d'Italia.</p>",
      "<p>Sul lago, pescatori e PESCATORI; citt\u00E0 e Citt\u00E0.</p><p>E\u0301 cos\u00EC</p>",
      "<p>Stra\u00DFe STRASSE \u0130stanbul \u03A3\u039F\u03A6\u0399\u0391</p>"};
  const parole_vuote esatto_stop("", chiave_prova);
  filiera lettura_i({.parole = maiuscole});
  const parole_vuote stop_i("", chiave_prova, lettura_i.piega());
  indice esatto({"a.htm", "b.htm", "c.htm"}, chiave_prova);
  indice piegato({"a.htm", "b.htm", "c.htm"}, chiave_prova, maiuscole);
  // The two indexes get the same pages under the same numbers, each with the words its own reading
  // produces. Page p of the vector becomes p + 1, since numbering starts at 1.
  for (std::uint32_t p = 0; p < pagine.size(); ++p) {
    for (const std::string& w : parole_di(pagine[p], esatto_stop)) {
      inserisci(esatto, p + 1, w);
    }
    for (const std::string& w : parole_di(pagine[p], stop_i, {.parole = maiuscole})) {
      inserisci(piegato, p + 1, w);
    }
  }
  for (const std::string& pagina : pagine) {
    // The queries are the exact spellings, so for the second index they also test that a query
    // folds to the same form as the page word it came from.
    for (const std::string& w : parole_di(pagina, esatto_stop)) {
      SCOPED_TRACE(w);
      const std::string a = risposta(esatto, w);
      const std::string b = risposta(piegato, w);
      // Every page exact matching names, -i names too, in the same order.
      std::size_t da = 0;
      // Walks the exact answer line by line: the step moves da just past the newline found and
      // looks for the next from there.
      for (std::size_t riga = a.find('\n'); riga != std::string::npos;
           riga = a.find('\n', da = riga + 1)) {
        // The newline is kept in the piece, so a match in the other answer has to reach the end of
        // a line. That answer may name more pages, which is why the two are not compared whole.
        const std::string linea = a.substr(da, riga - da + 1);
        EXPECT_NE(b.find(linea), std::string::npos) << linea;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// End to end: each option in the dialogue, on the sample site

using OpzioniNelDialogo = InCartella;

TEST_F(OpzioniNelDialogo, OgniOpzioneCambiaLaRisposta) {
  // Copies the sample pages into the test's current folder under their bare names, where the
  // program will look for them.
  for (const auto& voce : fs::directory_iterator(CERCA_ESEMPI)) {
    fs::copy(voce.path(), voce.path().filename());
  }
  // The order of the pages is part of the expectation, because the answers are joined into one
  // string and compared whole.
  const std::string anguille = trovata("bracciano.htm", "Anguille") +
                               trovata("bolsena.htm", "Anguille") +
                               trovata("trasimeno.htm", "Anguille");
  std::string pescatori;
  for (const char* pagina : {"venti.htm", "vico.htm", "bolsena.htm", "trasimeno.htm", "iseo.htm",
                             "como.htm", "maggiore.htm", "laghi.htm"}) {
    // The echoed word is the one typed, pescatore, even on pages that contain only pescatori.
    pescatori += trovata(pagina, "pescatore");
  }
  struct caso {
    const char* nome;
    std::vector<std::string> argomenti;
    std::string domanda;
    std::string risposta;
  };
  // Short and long option names are mixed so that both forms are tried. The word regione needs two
  // options at once: -i alone does not reach the table, and with -t it is found in laghi.htm.
  const caso casi[] = {
      {.nome = "senza opzioni le maiuscole contano",
       .argomenti = {},
       .domanda = "Anguille",
       .risposta = assente("Anguille")},
      {.nome = "-i trova Anguille",
       .argomenti = {"-i"},
       .domanda = "Anguille",
       .risposta = anguille},
      {.nome = "--ignore-case",
       .argomenti = {"--ignore-case"},
       .domanda = "Anguille",
       .risposta = anguille},
      {.nome = "senza -t la tabella non conta",
       .argomenti = {"-i"},
       .domanda = "regione",
       .risposta = assente("regione")},
      {.nome = "-t -i trova la tabella",
       .argomenti = {"-t", "-i"},
       .domanda = "regione",
       .risposta = trovata("laghi.htm", "regione")},
      {.nome = "-t aggiunge la lista alle pagine dei paragrafi",
       .argomenti = {"--all-text"},
       .domanda = "Stresa",
       .risposta = trovata("maggiore.htm", "Stresa") + trovata("laghi.htm", "Stresa")},
      {.nome = "-a: Pelèr senza accento",
       .argomenti = {"-a"},
       .domanda = "Peler",
       .risposta = trovata("venti.htm", "Peler") + trovata("garda.htm", "Peler")},
      {.nome = "senza -s pescatore non trova pescatori",
       .argomenti = {"-i"},
       .domanda = "pescatore",
       .risposta = assente("pescatore")},
      {.nome = "-s: pescatore trova pescatori e Pescatori",
       .argomenti = {"--stem"},
       .domanda = "pescatore",
       .risposta = pescatori},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    // The input is the word and then 2 as the menu answer, so the expected output is a single
    // round of the dialogue and the run ends with status 0.
    const esito e = esegui(c.domanda + "\n2\n", c.argomenti);
    EXPECT_EQ(e.uscita, giro(c.risposta));
    EXPECT_EQ(e.stato, 0);
  }
}

}  // namespace
}  // namespace cerca::prova
