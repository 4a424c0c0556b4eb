#include <string>
#include <string_view>

#include "aiuto.h"
#include "riferimenti.h"

namespace cerca::prova {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

struct caso_testo {
  const char* nome;
  std::string_view frase;
  std::string_view atteso;
};

// Inputs already word-joined: the rules of the scan, one at a time.
TEST(SearchP, TabellaDeiCasi) {
  const caso_testo casi[] = {
      {.nome = "titolo e paragrafo con attributi",
       .frase = "<title>Pagina uno</title> <p align=center>Ciao, mondo!</p> ",
       .atteso = "Pagina uno Ciao, mondo! "},
      {.nome = "il paragrafo nudo apre",
       .frase = "<html> <head> <title>Pagina uno</title> </head> <body> <p>Ciao mondo</p> </body> "
                "</html> ",
       .atteso = "Pagina uno Ciao mondo "},
      {.nome = "paragrafi nudi e con attributi",
       .frase = "<title>T</title> <p>A</p> <p class=x>B</p> ",
       .atteso = "T A B "},
      {.nome = "nudo in maiuscolo", .frase = "<P>uno</P> ", .atteso = "uno "},
      {.nome = "una chiusura sola non conta, poi un nudo",
       .frase = "</p><p>uno</p>",
       .atteso = "uno "},
      {.nome = "non sono paragrafi",
       .frase = "<p/>a</p> <pre>b</pre> <param>c</p> <progress>d</p> ",
       .atteso = ""},
      {.nome = "una chiusura senza nulla di aperto non conta",
       .frase = "</title> <title>T</title> ",
       .atteso = "T "},
      {.nome = "paragrafo mai chiuso: nessun corpo",
       .frase = "</p> <p class=c><title>T</title> ",
       .atteso = ""},
      {.nome = "paragrafo mai chiuso, con spazio: nessun corpo",
       .frase = "</p> <p class=c> <title>T</title> ",
       .atteso = ""},
      {.nome = "titolo in lettere miste con attributi",
       .frase = "<TiTlE lang=it>x</TiTlE> ",
       .atteso = "x "},
      {.nome = "etichette maiuscole",
       .frase = "<TITLE>Casa</TITLE> <P CLASS=x>Cane</P> ",
       .atteso = "Casa Cane "},
      {.nome = "paragrafo in lettere miste",
       .frase = "<P Class=x>uno</p> <p id=y>due</P> ",
       .atteso = "uno due "},
      {.nome = "dopo la e del titolo va bene tutto",
       .frase = "<titlex>a</title> <titles x>b</title> ",
       .atteso = "a b "},
      {.nome = "ogni chiusura che comincia con ti chiude",
       .frase = "<title>x</tiara>y ",
       .atteso = "x "},
      {.nome = "ogni chiusura che comincia con p chiude",
       .frase = "<p class=a>uno</pre> due</p> ",
       .atteso = "uno "},
      {.nome = "anche param chiude", .frase = "<p class=a>uno</param> due</p> ", .atteso = "uno "},
      {.nome = "due aperture prima di una chiusura: vale la seconda",
       .frase = "<title>x <p class=q>y</p> z</title> ",
       .atteso = "y</p> z "},
      {.nome = "etichette interne restano",
       .frase = "<p class=a>uno <b>due</b> tre</p> ",
       .atteso = "uno <b>due</b> tre "},
      {.nome = "commento dentro un paragrafo",
       .frase = "<p class=a>uno <!-- nota --> due</p> ",
       .atteso = "uno <!-- nota --> due "},
      {.nome = "chiusura dentro l'etichetta d'apertura: corpo vuoto e salto di un byte",
       .frase = "<p class=</p><title>T</title> ",
       .atteso = " "},
      {.nome = "chiusura dentro l'etichetta d'apertura, poi spazio",
       .frase = "<p class=</p> <title>T</title> ",
       .atteso = " T "},
      {.nome = "nessun elemento",
       .frase = "<html> <body> <div>testo</div> <h1>titolo</h1> </body> </html> ",
       .atteso = ""},
      {.nome = "testo vuoto", .frase = "", .atteso = ""},
      {.nome = "apertura troncata in fondo: nessuna parola persa",
       .frase = "<title>T</title> <p class=x>uno due</p> <p class=y ",
       .atteso = "T uno due "},
      {.nome = "chiusura troncata in fondo: il corpo resta",
       .frase = "<p class=x>uno due</p",
       .atteso = "uno due "},
      {.nome = "un '<' senza '>' dopo non apre nulla",
       .frase = "<p class=a>uno</p> <title x</ti ",
       .atteso = "uno "},
      {.nome = "un '<' qualunque senza '>' dopo",
       .frase = "<p class=a>uno</p> < due ",
       .atteso = "uno "},
      {.nome = "byte qualunque, NUL compreso",
       .frase = "<p class=a>perch\xE8 \0 s\xEC</p> "sv,
       .atteso = "perch\xE8 \0 s\xEC "sv},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(titoli_e_paragrafi(c.frase), c.atteso);
  }
}

// Raw page bytes. Each expectation is what the scan gives on the page's word-joined text, in
// which every run of whitespace is one space; the second check holds the row to that.
TEST(SearchP, PagineGrezzeComeIlLoroTestoUnito) {
  const caso_testo casi[] = {
      {.nome = "attributi del paragrafo dopo un a capo",
       .frase = "<p\nclass=x>testo</p>",
       .atteso = "testo "},
      {.nome = "a capo e spazio prima degli attributi",
       .frase = "<p\n class=x>testo</p>",
       .atteso = "testo "},
      {.nome = "attributi dopo CRLF e tabulazione",
       .frase = "<title>T</title>\r\n<P\r\n\tclass=x>testo</P>",
       .atteso = "T testo "},
      {.nome = "tabulazione verticale e avanzamento pagina",
       .frase = "<p\vclass=x>a\fb</p>",
       .atteso = "a b "},
      {.nome = "p e un a capo prima di '>' apre", .frase = "<p\n>x</p>", .atteso = "x "},
      {.nome = "attributi del titolo dopo un a capo",
       .frase = "<title\nlang=it>x</title>",
       .atteso = "x "},
      {.nome = "a capo dentro le etichette di titolo",
       .frase = "<title\r\n>x</title\r\n>",
       .atteso = "x "},
      {.nome = "il corpo su righe diverse",
       .frase = "<p class=x>\n  uno\n\tdue\n</p>",
       .atteso = " uno due  "},
      {.nome = "molti spazi dentro un corpo",
       .frase = "<p class=x>uno     due\t\t\ttre</p>",
       .atteso = "uno due tre "},
      {.nome = "bianchi fra le etichette interne",
       .frase = "<p class=x>uno <b>\n\tdue</b>\r\n</p>",
       .atteso = "uno <b> due</b>  "},
      {.nome = "bianchi in testa e in coda alla pagina",
       .frase = "\r\n\t <title>\tT\t</title> \n",
       .atteso = " T  "},
      {.nome = "pagina di soli bianchi", .frase = " \r\n\t", .atteso = ""},
      {.nome = "la ripresa cade su un tratto di bianchi",
       .frase = "<p class=</p>\r\n\t<title>T</title>",
       .atteso = " T "},
      {.nome = "ripresa dopo il corpo, poi bianchi",
       .frase = "<title>A</title>\n\n\n<p class=x>B</p>\r\n",
       .atteso = "A B "},
      {.nome = "un paragrafo aperto a fine pagina",
       .frase = "<p class=x>a</p>\n<p  \n",
       .atteso = "a "},
      {.nome = "un '<' e un bianco non aprono",
       .frase = "<\np class=x>a</p> <\ttitle>b</title>",
       .atteso = ""},
      {.nome = "chiusura dopo bianchi", .frase = "<p class=x>a</\np> b</p>", .atteso = "a</ p> b "},
      {.nome = "NUL non e un bianco",
       .frase = "<p\0class=x>a</p><p class=y>b\0\nc</p>"sv,
       .atteso = "b\0 c "sv},
      {.nome = "la pagina casa.htm",
       .frase = "<html><head><title>La casa</title></head><body><p class=testo>Il cane dorme in "
                "casa.</p></body></html>",
       .atteso = "La casa Il cane dorme in casa. "},
      {.nome = "la pagina gatti.htm",
       .frase = "<title>I gatti</title> <p align=left>Il gatto e il cane.</p>",
       .atteso = "I gatti Il gatto e il cane. "},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(titoli_e_paragrafi(c.frase), c.atteso);
    EXPECT_EQ(titoli_e_paragrafi(fuzz::riga_di_parole(c.frase)), c.atteso);
  }
}

TEST(DeleteTag, TabellaDeiCasi) {
  const caso_testo casi[] = {
      {.nome = "le etichette non lasciano spazio", .frase = "uno<br>due ", .atteso = "unodue "},
      {.nome = "un '<' isolato arriva fino al '>' seguente",
       .frase = "a < b c > d ",
       .atteso = "a  d "},
      {.nome = "etichette interne", .frase = "uno <b>due</b> tre ", .atteso = "uno due tre "},
      {.nome = "chiusura rimasta nel corpo", .frase = "y</p> z ", .atteso = "y z "},
      {.nome = "commento", .frase = "uno <!-- nota --> due ", .atteso = "uno  due "},
      {.nome = "etichette in testa e in coda", .frase = "<b>x</b>", .atteso = "x"},
      {.nome = "un '<' dentro un'etichetta", .frase = "<a<b>c>d ", .atteso = "c>d "},
      {.nome = "un '>' senza '<' resta", .frase = "a > b ", .atteso = "a > b "},
      {.nome = "un '<' senza '>' dopo resta con il resto",
       .frase = "uno <b due ",
       .atteso = "uno <b due "},
      {.nome = "etichetta chiusa, poi una troncata", .frase = "a<b>c<d e ", .atteso = "ac<d e "},
      {.nome = "nessuna etichetta, byte qualunque",
       .frase = "perch\xE8 \0 s\xEC "sv,
       .atteso = "perch\xE8 \0 s\xEC "sv},
      {.nome = "testo vuoto", .frase = "", .atteso = ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(togli_tag(c.frase), c.atteso);
  }
}

TEST(Estrazione, PoiDeleteTagLasciaLeParole) {
  EXPECT_EQ(togli_tag(titoli_e_paragrafi("<p class=a>uno <b>due</b> tre</p> ")), "uno due tre ");
  EXPECT_EQ(togli_tag(titoli_e_paragrafi("<title>x <p class=q>y</p> z</title> ")), "y z ");
  EXPECT_EQ(togli_tag(titoli_e_paragrafi("<p\r\nclass=a>uno\n<b>due</b>\ttre</p>")),
            "uno due tre ");
}

// A quadratic scan would take minutes on these; they must only give the right text.
TEST(Estrazione, TestiLunghiSenzaRiletture) {
  std::string minori(100000, '<');
  EXPECT_EQ(titoli_e_paragrafi(minori), "");
  EXPECT_EQ(togli_tag(minori), minori);
  EXPECT_EQ(togli_tag(minori + ">"), "");

  std::string titoli;
  std::string paragrafi;
  std::string grezzi;
  for (int k = 0; k < 50000; ++k) {
    titoli += "<title";
    paragrafi += "<p ";
    grezzi += "<p\r\n\t";
  }
  EXPECT_EQ(titoli_e_paragrafi(titoli), "");
  EXPECT_EQ(titoli_e_paragrafi(paragrafi), "");
  EXPECT_EQ(titoli_e_paragrafi(grezzi), "");

  std::string aperte;
  std::string chiuse;
  for (int k = 0; k < 50000; ++k) {
    aperte += "<b>";
    chiuse += "</b>";
  }
  const std::string corpo = aperte + "x" + chiuse;
  const std::string estratto = titoli_e_paragrafi("<p class=a>" + corpo + "</p> ");
  EXPECT_EQ(estratto, corpo + " ");
  EXPECT_EQ(togli_tag(estratto), "x ");

  std::string annidati;
  std::string coda;
  for (int k = 0; k < 50000; ++k) {
    annidati += "<p class=a>";
    if (k > 0) {
      coda += "</p>";
    }
  }
  EXPECT_EQ(titoli_e_paragrafi(annidati + "x" + coda + "</p> "), "x" + coda + " ");
}

}  // namespace
}  // namespace cerca::prova
