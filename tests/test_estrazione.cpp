#include <string>
#include <string_view>

#include "aiuto.h"
#include "libre.h"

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
      {"titolo e paragrafo con attributi",
       "<title>Pagina uno</title> <p align=center>Ciao, mondo!</p> ", "Pagina uno Ciao, mondo! "},
      {"il paragrafo nudo apre",
       "<html> <head> <title>Pagina uno</title> </head> <body> <p>Ciao mondo</p> </body> </html> ",
       "Pagina uno Ciao mondo "},
      {"paragrafi nudi e con attributi", "<title>T</title> <p>A</p> <p class=x>B</p> ", "T A B "},
      {"nudo in maiuscolo", "<P>uno</P> ", "uno "},
      {"una chiusura sola non conta, poi un nudo", "</p><p>uno</p>", "uno "},
      {"non sono paragrafi", "<p/>a</p> <pre>b</pre> <param>c</p> <progress>d</p> ", ""},
      {"una chiusura senza nulla di aperto non conta", "</title> <title>T</title> ", "T "},
      {"paragrafo mai chiuso: nessun corpo", "</p> <p class=c><title>T</title> ", ""},
      {"paragrafo mai chiuso, con spazio: nessun corpo", "</p> <p class=c> <title>T</title> ", ""},
      {"titolo in lettere miste con attributi", "<TiTlE lang=it>x</TiTlE> ", "x "},
      {"etichette maiuscole", "<TITLE>Casa</TITLE> <P CLASS=x>Cane</P> ", "Casa Cane "},
      {"paragrafo in lettere miste", "<P Class=x>uno</p> <p id=y>due</P> ", "uno due "},
      {"dopo la e del titolo va bene tutto", "<titlex>a</title> <titles x>b</title> ", "a b "},
      {"ogni chiusura che comincia con ti chiude", "<title>x</tiara>y ", "x "},
      {"ogni chiusura che comincia con p chiude", "<p class=a>uno</pre> due</p> ", "uno "},
      {"anche param chiude", "<p class=a>uno</param> due</p> ", "uno "},
      {"due aperture prima di una chiusura: vale la seconda",
       "<title>x <p class=q>y</p> z</title> ", "y</p> z "},
      {"etichette interne restano", "<p class=a>uno <b>due</b> tre</p> ", "uno <b>due</b> tre "},
      {"commento dentro un paragrafo", "<p class=a>uno <!-- nota --> due</p> ",
       "uno <!-- nota --> due "},
      {"chiusura dentro l'etichetta d'apertura: corpo vuoto e salto di un byte",
       "<p class=</p><title>T</title> ", " "},
      {"chiusura dentro l'etichetta d'apertura, poi spazio", "<p class=</p> <title>T</title> ",
       " T "},
      {"nessun elemento", "<html> <body> <div>testo</div> <h1>titolo</h1> </body> </html> ", ""},
      {"testo vuoto", "", ""},
      {"apertura troncata in fondo: nessuna parola persa",
       "<title>T</title> <p class=x>uno due</p> <p class=y ", "T uno due "},
      {"chiusura troncata in fondo: il corpo resta", "<p class=x>uno due</p", "uno due "},
      {"un '<' senza '>' dopo non apre nulla", "<p class=a>uno</p> <title x</ti ", "uno "},
      {"un '<' qualunque senza '>' dopo", "<p class=a>uno</p> < due ", "uno "},
      {"byte qualunque, NUL compreso", "<p class=a>perch\xE8 \0 s\xEC</p> "sv,
       "perch\xE8 \0 s\xEC "sv},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(search_p(c.frase), c.atteso);
  }
}

// Raw page bytes. Each expectation is what the scan gives on the page's word-joined text, in
// which every run of whitespace is one space; the second check holds the row to that.
TEST(SearchP, PagineGrezzeComeIlLoroTestoUnito) {
  const caso_testo casi[] = {
      {"attributi del paragrafo dopo un a capo", "<p\nclass=x>testo</p>", "testo "},
      {"a capo e spazio prima degli attributi", "<p\n class=x>testo</p>", "testo "},
      {"attributi dopo CRLF e tabulazione", "<title>T</title>\r\n<P\r\n\tclass=x>testo</P>",
       "T testo "},
      {"tabulazione verticale e avanzamento pagina", "<p\vclass=x>a\fb</p>", "a b "},
      {"p e un a capo prima di '>' apre", "<p\n>x</p>", "x "},
      {"attributi del titolo dopo un a capo", "<title\nlang=it>x</title>", "x "},
      {"a capo dentro le etichette di titolo", "<title\r\n>x</title\r\n>", "x "},
      {"il corpo su righe diverse", "<p class=x>\n  uno\n\tdue\n</p>", " uno due  "},
      {"molti spazi dentro un corpo", "<p class=x>uno     due\t\t\ttre</p>", "uno due tre "},
      {"bianchi fra le etichette interne", "<p class=x>uno <b>\n\tdue</b>\r\n</p>",
       "uno <b> due</b>  "},
      {"bianchi in testa e in coda alla pagina", "\r\n\t <title>\tT\t</title> \n", " T  "},
      {"pagina di soli bianchi", " \r\n\t", ""},
      {"la ripresa cade su un tratto di bianchi", "<p class=</p>\r\n\t<title>T</title>", " T "},
      {"ripresa dopo il corpo, poi bianchi", "<title>A</title>\n\n\n<p class=x>B</p>\r\n", "A B "},
      {"un paragrafo aperto a fine pagina", "<p class=x>a</p>\n<p  \n", "a "},
      {"un '<' e un bianco non aprono", "<\np class=x>a</p> <\ttitle>b</title>", ""},
      {"chiusura dopo bianchi", "<p class=x>a</\np> b</p>", "a</ p> b "},
      {"NUL non e un bianco", "<p\0class=x>a</p><p class=y>b\0\nc</p>"sv, "b\0 c "sv},
      {"la pagina casa.htm",
       "<html><head><title>La casa</title></head><body><p class=testo>Il cane dorme in "
       "casa.</p></body></html>",
       "La casa Il cane dorme in casa. "},
      {"la pagina gatti.htm", "<title>I gatti</title> <p align=left>Il gatto e il cane.</p>",
       "I gatti Il gatto e il cane. "},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(search_p(c.frase), c.atteso);
    EXPECT_EQ(search_p(testostringa(c.frase)), c.atteso);
  }
}

TEST(DeleteTag, TabellaDeiCasi) {
  const caso_testo casi[] = {
      {"le etichette non lasciano spazio", "uno<br>due ", "unodue "},
      {"un '<' isolato arriva fino al '>' seguente", "a < b c > d ", "a  d "},
      {"etichette interne", "uno <b>due</b> tre ", "uno due tre "},
      {"chiusura rimasta nel corpo", "y</p> z ", "y z "},
      {"commento", "uno <!-- nota --> due ", "uno  due "},
      {"etichette in testa e in coda", "<b>x</b>", "x"},
      {"un '<' dentro un'etichetta", "<a<b>c>d ", "c>d "},
      {"un '>' senza '<' resta", "a > b ", "a > b "},
      {"un '<' senza '>' dopo resta con il resto", "uno <b due ", "uno <b due "},
      {"etichetta chiusa, poi una troncata", "a<b>c<d e ", "ac<d e "},
      {"nessuna etichetta, byte qualunque", "perch\xE8 \0 s\xEC "sv, "perch\xE8 \0 s\xEC "sv},
      {"testo vuoto", "", ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(delete_tag(c.frase), c.atteso);
  }
}

TEST(Estrazione, PoiDeleteTagLasciaLeParole) {
  EXPECT_EQ(delete_tag(search_p("<p class=a>uno <b>due</b> tre</p> ")), "uno due tre ");
  EXPECT_EQ(delete_tag(search_p("<title>x <p class=q>y</p> z</title> ")), "y z ");
  EXPECT_EQ(delete_tag(search_p("<p\r\nclass=a>uno\n<b>due</b>\ttre</p>")), "uno due tre ");
}

// A quadratic scan would take minutes on these; they must only give the right text.
TEST(Estrazione, TestiLunghiSenzaRiletture) {
  std::string minori(100000, '<');
  EXPECT_EQ(search_p(minori), "");
  EXPECT_EQ(delete_tag(minori), minori);
  EXPECT_EQ(delete_tag(minori + ">"), "");

  std::string titoli;
  std::string paragrafi;
  std::string grezzi;
  for (int k = 0; k < 50000; ++k) {
    titoli += "<title";
    paragrafi += "<p ";
    grezzi += "<p\r\n\t";
  }
  EXPECT_EQ(search_p(titoli), "");
  EXPECT_EQ(search_p(paragrafi), "");
  EXPECT_EQ(search_p(grezzi), "");

  std::string aperte;
  std::string chiuse;
  for (int k = 0; k < 50000; ++k) {
    aperte += "<b>";
    chiuse += "</b>";
  }
  const std::string corpo = aperte + "x" + chiuse;
  const std::string estratto = search_p("<p class=a>" + corpo + "</p> ");
  EXPECT_EQ(estratto, corpo + " ");
  EXPECT_EQ(delete_tag(estratto), "x ");

  std::string annidati;
  std::string coda;
  for (int k = 0; k < 50000; ++k) {
    annidati += "<p class=a>";
    if (k > 0) {
      coda += "</p>";
    }
  }
  EXPECT_EQ(search_p(annidati + "x" + coda + "</p> "), "x" + coda + " ");
}

}  // namespace
}  // namespace cerca::prova
