#include <sstream>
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

// Inputs are word-joined text, as the driver hands it over, unless a case goes through
// `testo_unito` below.
TEST(EstraiElementi, TabellaDeiCasi) {
  const caso_testo casi[] = {
      {"titolo e paragrafo con attributi",
       "<title>Pagina uno</title> <p align=center>Ciao, mondo!</p> ", "Pagina uno Ciao, mondo! "},
      {"il paragrafo nudo non apre nulla",
       "<html> <head> <title>Pagina uno</title> </head> <body> <p>Ciao mondo</p> </body> </html> ",
       "Pagina uno "},
      {"dopo un paragrafo nudo il corpo seguente resta",
       "<title>T</title> <p>A</p> <p class=x>B</p> ", "T B "},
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
      {"nessun elemento", "<html> <body> <div>testo</div> <p>nudo</p> </body> </html> ", ""},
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
    EXPECT_EQ(estrai_elementi(c.frase), c.atteso);
  }
}

// Raw page bytes: the extraction sees them only once they are word-joined.
TEST(EstraiElementi, PagineGrezzeDopoTestoUnito) {
  const caso_testo casi[] = {
      {"attributi del paragrafo dopo un a capo", "<p\nclass=x>testo</p>", "testo "},
      {"attributi dopo CRLF e tabulazione", "<title>T</title>\r\n<P\r\n\tclass=x>testo</P>",
       "T testo "},
      {"attributi del titolo dopo un a capo", "<title\nlang=it>x</title>", "x "},
      {"il corpo su righe diverse", "<p class=x>\n  uno\n\tdue\n</p>", " uno due  "},
      {"la pagina casa.htm",
       "<html><head><title>La casa</title></head><body><p class=testo>Il cane dorme in "
       "casa.</p></body></html>",
       "La casa Il cane dorme in casa. "},
      {"la pagina gatti.htm", "<title>I gatti</title> <p align=left>Il gatto e il cane.</p>",
       "I gatti Il gatto e il cane. "},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(estrai_elementi(testo_unito(c.frase)), c.atteso);
  }
}

TEST(TogliTag, TabellaDeiCasi) {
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
    EXPECT_EQ(togli_tag(c.frase), c.atteso);
  }
}

TEST(Estrazione, PoiTogliTagLasciaLeParole) {
  EXPECT_EQ(togli_tag(testo_unito(estrai_elementi("<p class=a>uno <b>due</b> tre</p> "))),
            "uno due tre ");
  EXPECT_EQ(togli_tag(testo_unito(estrai_elementi("<title>x <p class=q>y</p> z</title> "))),
            "y z ");
}

// A quadratic scan would take minutes on these; they must only give the right text.
TEST(Estrazione, TestiLunghiSenzaRiletture) {
  std::string minori(100000, '<');
  EXPECT_EQ(estrai_elementi(minori), "");
  EXPECT_EQ(togli_tag(minori), minori);
  EXPECT_EQ(togli_tag(minori + ">"), "");

  std::string titoli;
  std::string paragrafi;
  for (int k = 0; k < 50000; ++k) {
    titoli += "<title";
    paragrafi += "<p ";
  }
  EXPECT_EQ(estrai_elementi(titoli), "");
  EXPECT_EQ(estrai_elementi(paragrafi), "");

  std::string aperte;
  std::string chiuse;
  for (int k = 0; k < 50000; ++k) {
    aperte += "<b>";
    chiuse += "</b>";
  }
  const std::string corpo = aperte + "x" + chiuse;
  const std::string estratto = estrai_elementi("<p class=a>" + corpo + "</p> ");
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
  EXPECT_EQ(estrai_elementi(annidati + "x" + coda + "</p> "), "x" + coda + " ");
}

using ScriveSito = InCartella;

TEST_F(ScriveSito, SearchPEDeleteTagScrivonoEsattamenteIlRisultato) {
  const std::string frase = "<title>T</title> <p class=a>u\0o <b>due</b></p> <p>nudo</p> "s;
  scrivi(std::string(nome_sito), std::string(5000, 'v'));  // must be emptied, not overwritten
  std::ostringstream out;

  search_p(frase, out);
  EXPECT_EQ(leggi(std::string(nome_sito)), estrai_elementi(frase));
  EXPECT_EQ(leggi(std::string(nome_sito)), "T u\0o <b>due</b> "s);

  delete_tag(frase, out);
  EXPECT_EQ(leggi(std::string(nome_sito)), togli_tag(frase));

  search_p("<div>niente</div> ", out);
  EXPECT_EQ(leggi(std::string(nome_sito)), "");
  EXPECT_EQ(out.str(), "");
}

// A scratch file that cannot be opened, or written, stops either shell with its message.
TEST_F(ScriveSito, SitoCheNonSiScriveFermaLaCorsa) {
  struct caso {
    std::string_view nome;
    void (*prepara)();
    std::string_view messaggio;
  };
  for (const caso& c : {
           caso{"cartella", [] { fs::create_directory(std::string(nome_sito)); },
                "\nCi sono stati degli errori nell' aprire il file in scrittura\n"},
           caso{"verso /dev/full", [] { fs::create_symlink("/dev/full", std::string(nome_sito)); },
                "\nCi sono stati degli errori nel chiudere il file in scrittura\n"},
       }) {
    SCOPED_TRACE(c.nome);
    std::error_code ignorato;
    fs::remove(std::string(nome_sito), ignorato);
    if (c.nome == "verso /dev/full" && !fs::exists("/dev/full")) {
      continue;
    }
    c.prepara();
    for (const auto shell : {&search_p, &delete_tag}) {
      std::ostringstream out;
      EXPECT_THROW(shell("<p class=a>x</p> ", out), arresto);
      EXPECT_EQ(out.str(), c.messaggio);
    }
  }
}

// The words of a bare paragraph are not indexed; those of a later attributed one are.
TEST_F(ScriveSito, ParagrafoNudoNonIndicizzatoQuelloDopoSi) {
  scrivi("elenco.txt", "pagina.htm\n");
  scrivi("dizionario.txt", "");
  scrivi("pagina.htm", "<title>T</title>\n<p>nascosta</p>\n<p class=x>visibile</p>\n");
  const esito e = esegui("nascosta\n1\nvisibile\n2\n");
  EXPECT_EQ(e.stato, 0);
  EXPECT_NE(e.uscita.find("La parola \"nascosta\" non compare in nessuna pagina\n"),
            std::string::npos)
      << e.uscita;
  EXPECT_NE(e.uscita.find("Nella pagina pagina.htm compare la parola \"visibile\"\n"),
            std::string::npos)
      << e.uscita;
}

}  // namespace
}  // namespace cerca::prova
