/*
 * Checks the functions that take readable text out of HTML against tables of pages and the exact
 * text expected of them, down to the number of spaces. One function gathers title and paragraph
 * bodies, one strips tags, one does both in a single pass, and one gives the visible text of a
 * page, with or without its navigation, and where its anchors stand. Where there are two ways to
 * the same text, a chain or a plainer scan beside the function, both are held to the row's answer.
 * The last tests guard running time on long hostile-looking pages and the search by 64-position
 * masks.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "aiuto.h"
#include "estrazione_interno.h"
#include "riferimenti.h"
#include "visibile.h"

namespace cerca::prova {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// One row of the tables below. The struct owns nothing: its views point at string literals, which
// live as long as the program, so a row must not be given a string built at run time.
struct caso_testo {
  // Goes into SCOPED_TRACE, so a failure names its row; it has no part in the check.
  const char* nome;
  // A view, so that it can hold NUL bytes. A row with a NUL needs the sv suffix, as a view made
  // from a plain literal stops at the first NUL and would test a shorter text without a word.
  std::string_view frase;
  // Compared byte for byte. For the title and paragraph scan, the space added after a body counts:
  // one body "x" gives "x ", not "x".
  std::string_view atteso;
};

// Inputs already word-joined: the rules of the scan, one at a time.
TEST(TitoliEParagrafi, TabellaDeiCasi) {
  // Bodies pair by count, not by name. In "<title>x <p class=q>y</p> z</title>" two openings wait
  // for two closings: the body starts after the second opening and ends at the second closing,
  // giving "y</p> z ". With "<p class=c><title>T</title>" there is one closing for two openings,
  // so no body comes out. In "<p class=</p><title>T</title>" the body is empty and the byte
  // skipped afterwards is the '<' of the title, so T is lost; a space in that place takes the skip
  // and T is kept.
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
  // EXPECT_EQ does not stop the test, so one run reports every wrong row and not just the first.
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(titoli_e_paragrafi(c.frase), c.atteso);
  }
}

// Raw page bytes. Each expectation is what the scan gives on the page's word-joined text, in
// which every run of whitespace is one space; the second check holds the row to that.
TEST(TitoliEParagrafi, PagineGrezzeComeIlLoroTestoUnito) {
  // Two spaces at the end of an expected text have two sources. In "<p class=x>\n
  // uno\n\tdue\n</p>" the newline before the closing tag becomes one space and the end of the body
  // adds another, giving " uno due  ". A NUL is not whitespace: "b\0\nc" keeps it and gains a
  // space from the newline alone.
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
  // The two checks share one expected text and differ only in the whitespace of their input. If
  // just the first fails, look at how raw whitespace is handled; if both fail, look at the rules
  // of the scan or at the row itself.
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(titoli_e_paragrafi(c.frase), c.atteso);
    EXPECT_EQ(titoli_e_paragrafi(fuzz::riga_di_parole(c.frase)), c.atteso);
  }
}

// Here a tag is whatever stands from a '<' to the next '>', quotes and comments included, with no
// look at whether it is real markup. It leaves one space if its name is on the list of separating
// elements and nothing otherwise, so "super<wbr>cali" stays one word while "uno<br>due" becomes
// two.
TEST(TogliTag, TabellaDeiCasi) {
  // Spaces already in the text are not merged with those around a tag: "a < b c > d " loses "< b c
  // >" and keeps the space on either side, giving "a  d ". The name must match whole, whatever its
  // case: "<BR class=x>" and "<br/>" separate, while "<bx>", "<h7>" and "<b\0r>" do not. A new
  // separating element belongs in the long row, and a near miss of its name in the row after it.
  const caso_testo casi[] = {
      {.nome = "le etichette in riga non lasciano spazio",
       .frase = "<b>G</b>arda super<wbr>cali a<span>b</span>c ",
       .atteso = "Garda supercali abc "},
      {.nome = "un a capo separa", .frase = "uno<br>due ", .atteso = "uno due "},
      {.nome = "immagine fra due parole",
       .frase = "Zoom avanti<img src=z.png>Zoom",
       .atteso = "Zoom avanti Zoom"},
      {.nome = "nome senza maiuscole, chiuso da '/' o da spazio",
       .frase = "a<BR class=x>b<br/>c</LI>d<h6>e</Td >f",
       .atteso = "a b c d e f"},
      {.nome = "ogni elemento a blocco separa, in apertura e in chiusura",
       .frase = "a<address>b</article>c<aside>d<audio>e<blockquote>f<body>g<button>h<canvas>i"
                "<caption>j<center>k<col>l<colgroup>m<dd>n<details>o<dialog>p<dir>q<div>r<dl>s"
                "<dt>t<embed>u<fieldset>v<figcaption>w<figure>x<footer>y<form>z<frame>A"
                "<frameset>B<h1>C<h2>D<h3>E<h4>F<h5>G<head>H<header>I<hgroup>J<hr>K<html>L"
                "<iframe>M<input>N<legend>O<li>P<link>Q<main>R<menu>S<meta>T<nav>U<noframes>V"
                "<noscript>W<object>X<ol>Y<optgroup>Z<option>0<p>1<pre>2<section>3<select>4"
                "<source>5<summary>6<table>7<tbody>8<td>9<textarea>@<tfoot>#<th>$<thead>%"
                "<title>&<tr>*<track>+<ul>=</video>~",
       .atteso = "a b c d e f g h i j k l m n o p q r s t u v w x y z A B C D E F G H I J K L "
                 "M N O P Q R S T U V W X Y Z 0 1 2 3 4 5 6 7 8 9 @ # $ % & * + = ~"},
      {.nome = "i vicini per nome non separano",
       .frase = "a<bx>b<pa>c<h7>d<lix>e<tt>f<b>g<i>h<u>i<a href=x>j</a>k<em>l<code>m",
       .atteso = "abcdefghijklm"},
      {.nome = "un '<' isolato arriva fino al '>' seguente",
       .frase = "a < b c > d ",
       .atteso = "a  d "},
      {.nome = "etichette interne", .frase = "uno <b>due</b> tre ", .atteso = "uno due tre "},
      {.nome = "chiusura rimasta nel corpo", .frase = "y</p> z ", .atteso = "y  z "},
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
      // Each name with more than 16 bytes after it, as names are in pages.
      {.nome = "nomi seguiti da altro testo: maiuscole, NUL, 16 byte e oltre",
       .frase = "a<BR>b<Li class=\"voce lunga\">c<b\0r>d<brrrrrrrrrrrrrrrrr>e</DIV >f"
                "<abcdefghijklmnop>g<TABLE\tborder=1>h<h1/>i qualche parola in coda"sv,
       .atteso = "a b cde fg h i qualche parola in coda"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(togli_tag(c.frase), c.atteso);
  }
}

// Unlike togli_tag, this function reads the page as markup: a '>' inside a quoted value does not
// end the tag, comments, scripts, styles and templates vanish with their content, and "3 < 5"
// stays text. The two also differ at the end of the page: a tag cut short there is kept by
// togli_tag and dropped here.
TEST(TestoVisibile, TabellaDeiCasi) {
  // Spaces from neighbouring tags add up and are not collapsed, so they can be counted from the
  // markup. In the first row <html>, <head> and <title> put three before "Laghi", then </title>,
  // </head>, <body> and <h1> put four before "Garda". A quote opens a value only after '='; if it
  // is never closed it loses its meaning, so "a<img alt=\"x>b<p>c" ends the image at the first '>'
  // and gives "a b c".
  const caso_testo casi[] = {
      {.nome = "titolo, intestazioni, liste e tabelle",
       .frase = "<html><head><title>Laghi</title></head><body><h1>Garda</h1><ul><li>uno</li>"
                "<li>due</li></ul><table><tr><td>tre</td><td>quattro</td></tr></table></body>",
       .atteso = "   Laghi    Garda   uno  due     tre  quattro    "},
      {.nome = "i valori degli attributi non sono testo",
       .frase = "<img alt=\"foto del lago\" title=x>dopo <a href='y.htm'>link</a>",
       .atteso = " dopo link"},
      {.nome = "commento", .frase = "a<!-- <p>no</p> -->b", .atteso = "ab"},
      {.nome = "commento lasciato aperto", .frase = "a<!-- b c", .atteso = "a"},
      {.nome = "script e style",
       .frase = "a<script>var x = '<p>';</script>b<STYLE>p{}</Style >c",
       .atteso = "abc"},
      {.nome = "script con attributi, chiuso in maiuscolo",
       .frase = "a<script type=x>if (a < b) {}</SCRIPT>b",
       .atteso = "ab"},
      {.nome = "script lasciato aperto", .frase = "a<script>b c", .atteso = "a"},
      {.nome = "script senza '>' dopo la chiusura", .frase = "a<script>b</script", .atteso = "a"},
      {.nome = "un '<' che non apre un'etichetta e testo",
       .frase = "3 < 5 e 2 <= 4, <3",
       .atteso = "3 < 5 e 2 <= 4, <3"},
      // A tag, a declaration or a comment that the page ends inside shows nothing of itself.
      {.nome = "un'etichetta troncata dalla fine della pagina non e testo",
       .frase = "a <b c",
       .atteso = "a "},
      {.nome = "doctype troncato", .frase = "<!DOCTYPE html ", .atteso = ""},
      {.nome = "attributo troncato fra virgolette", .frase = "x<a a =\"a", .atteso = "x"},
      {.nome = "chiusura troncata", .frase = "a</b c", .atteso = "a"},
      {.nome = "istruzione troncata", .frase = "a<?xml x", .atteso = "a"},
      {.nome = "dichiarazione troncata", .frase = "a<!x", .atteso = "a"},
      {.nome = "commento troncato prima del secondo '-'", .frase = "a<!-", .atteso = "a"},
      {.nome = "commento finto troncato", .frase = "a</ x", .atteso = "a"},
      {.nome = "\"</\" in fondo alla pagina resta testo", .frase = "a<b>c</", .atteso = "ac</"},
      {.nome = "dichiarazioni e istruzioni", .frase = "<!DOCTYPE html><?xml x?>a", .atteso = "a"},
      {.nome = "search, listing, xmp, plaintext, meter e progress separano",
       .frase = "a<search>b</search>c<LISTING>d</listing>e<xmp>f</xmp>g<meter value=1>h"
                "</meter>i<progress>j</progress>k<plaintext>l",
       .atteso = "a b c d e f g h i j k l"},
      {.nome = "le etichette in riga non separano",
       .frase = "<b>G</b>arda super<wbr>cali",
       .atteso = "Garda supercali"},
      {.nome = "un '>' fra virgolette doppie non chiude l'etichetta",
       .frase = "<kbd title=\"Ctrl>C\">Ctrl+C</kbd>",
       .atteso = "Ctrl+C"},
      {.nome = "virgolette semplici e bianchi attorno all'=",
       .frase = "<a title = 'x>y' href=\n\"z>w\">uno</a> <br class= \"a>b\">due",
       .atteso = "uno  due"},
      {.nome = "un valore senza virgolette finisce al '>'",
       .frase = "<a href=x\"y>uno\"</a>",
       .atteso = "uno\""},
      {.nome = "virgolette senza '=' prima non contano",
       .frase = "<a \"x>uno\">due",
       .atteso = "uno\">due"},
      {.nome = "virgolette mai chiuse: l'etichetta finisce al primo '>' dopo",
       .frase = "a<img alt=\"x>b<p>c",
       .atteso = "a b c"},
      {.nome = "virgolette anche nella chiusura di script",
       .frase = "a<script>x</script z=\">\">b",
       .atteso = "ab"},
      {.nome = "commento chiuso da --!>", .frase = "a<!-- x --!>b", .atteso = "ab"},
      {.nome = "--!> prima di -->", .frase = "a<!-- x --!>b-->c", .atteso = "ab-->c"},
      {.nome = "commenti vuoti <!--> e <!--->",
       .frase = "a<!-->b<!--->c<!---->d",
       .atteso = "abcd"},
      {.nome = "template in maiuscolo",
       .frase = "a<TEMPLATE id=t><p>no</p></Template>b<template>c",
       .atteso = "ab"},
      {.nome = "byte qualunque",
       .frase = "perch\xE8 \0<br>s\xEC"sv,
       .atteso = "perch\xE8 \0 s\xEC"sv},
      {.nome = "testo vuoto", .frase = "", .atteso = ""},
  };
  // The second argument is left to its default, under which navigation stays in the text.
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(testo_visibile(c.frase), c.atteso);
  }
}

// Navigation left out of the visible text: each kind, the nesting of its element's name, one
// never closed, and what is not navigation. Each row against the plain scan too.
TEST(TestoVisibile, SenzaNavigazione) {
  // A left-out element gives one space in place of itself, even when its tag is an inline one:
  // "a<span hidden>b</span>c" becomes "a c", so the words around it are not glued. Its end is
  // found by counting only tags of its own name, which is why the unclosed <li> inside the <ul>
  // does no harm and the navheader row needs three </div> before "f" shows. An <img> has no
  // content to skip, so the text after it stays.
  const caso_testo casi[] = {
      {.nome = "nav", .frase = "a<nav>b<a href=x>c</a></nav>d", .atteso = "a d"},
      {.nome = "role navigation, in maiuscolo",
       .frase = "a<ul ROLE=\"Navigation menu\"><li>b</ul>c",
       .atteso = "a c"},
      {.nome = "hidden senza valore", .frase = "a<span hidden>b</span>c", .atteso = "a c"},
      {.nome = "aria-hidden true", .frase = "a<i aria-hidden='TRUE'>b</i>c", .atteso = "a c"},
      {.nome = "aria-hidden false resta",
       .frase = "a<i aria-hidden=\"false\">b</i>c",
       .atteso = "abc"},
      {.nome = "navheader con div annidati",
       .frase = "a<div class=\"x navheader\"><div>b<div>c</div>d</div>e</div>f",
       .atteso = "a f"},
      {.nome = "navfooter", .frase = "a<div class=navfooter>b</div> c", .atteso = "a  c"},
      {.nome = "la classe vale solo su un div",
       .frase = "a<span class=navheader>b</span>c",
       .atteso = "abc"},
      {.nome = "una classe che la contiene soltanto",
       .frase = "a<div class=\"navheaders\">b</div>c",
       .atteso = "a b c"},
      {.nome = "nav mai chiusa", .frase = "a<nav><p>b</p>c", .atteso = "a "},
      {.nome = "nav annidate", .frase = "a<nav>b<nav>c</nav>d</nav>e", .atteso = "a e"},
      {.nome = "elemento vuoto", .frase = "a<img hidden src=x>b", .atteso = "a b"},
      {.nome = "il primo di due attributi",
       .frase = "a<p role=main role=navigation>b</p>c",
       .atteso = "a b c"},
      {.nome = "una chiusura in un commento non conta",
       .frase = "a<nav><!-- </nav> -->b</nav>c",
       .atteso = "a c"},
      {.nome = "una chiusura in uno script non conta",
       .frase = "a<span hidden><script>'</span>'</script>b</span>c",
       .atteso = "a c"},
      {.nome = "un valore tra virgolette con '>'",
       .frase = "a<div title=\"x>y\" hidden>b</div>c",
       .atteso = "a c"},
  };
  // Both functions are compared with the row and not with each other, so a mistake they share
  // still fails.
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(testo_visibile(c.frase, true), c.atteso);
    EXPECT_EQ(fuzz::visibile(c.frase, true), c.atteso);
  }
  // Without leaving navigation out, every visible word stays.
  EXPECT_EQ(testo_visibile("a<nav>b</nav><div class=navheader hidden>c</div>"), "a b  c ");
}

// The start tags a link may land on, and where they stand in the visible text.
TEST(TestoVisibile, Ancore) {
  // Filled by the three-argument call below with one entry for each tag that counts as a landing
  // place.
  std::vector<ancora> ancore;
  // Each tag tries one rule: a name counts on <a> but not on <span>; on an <a> with both, the name
  // is taken over the id; of two ids the first is taken, with its entity decoded; an empty id
  // gives no anchor; an id on a navigation element is kept though its content is not; a tag inside
  // a comment is ignored.
  const std::string_view pagina =
      "<h1 id=uno>Uno</h1><a name=\"due\">x</a><span name=no>y</span>"
      "<a id=\"tre\" name=quattro>z</a><b ID=\"caf&eacute;\" id=altro>w</b><i id=\"\">v</i>"
      "<nav id=sei>n</nav><!-- <b id=commento> -->";
  // The offsets expected below index this string: 0 is the space from <h1>, "Uno" fills 1 to 3, 4
  // is the space from </h1>, then x, y, z, w and v stand at 5 to 9 and the space left by <nav> at
  // 10.
  EXPECT_EQ(testo_visibile(pagina, true, ancore), " Uno xyzwv ");
  std::vector<std::pair<std::size_t, std::string>> viste;
  for (const ancora& a : ancore) {
    // Copied into plain pairs so that one comparison covers number, order, offset and value
    // together.
    viste.emplace_back(a.nel_testo, a.valore);
    // The place in the page is just past the start tag, so the byte before it must be the tag's
    // own '>'.
    EXPECT_EQ(pagina[a.nella_pagina - 1], '>');
  }
  // An anchor's offset is taken after the space its own tag leaves, so "uno" is at 1 and not 0.
  // "sei" is at 11, which is the length of the text: an offset may point at the end, where there
  // is no character to read.
  EXPECT_EQ(viste, (std::vector<std::pair<std::size_t, std::string>>{
                       {1, "uno"}, {5, "due"}, {7, "quattro"}, {8, "caf\u00E9"}, {11, "sei"}}));
}

// Tag stripping after the title and paragraph scan, as the chain of the two stages and as the
// one pass that makes their text. The long rows cross the 16-byte blocks the pass copies by.
TEST(Estrazione, PoiTogliTagInUnaPassataComeLaCatena) {
  // 60 bytes, that is three blocks of 16 and 12 bytes over, so a copy of it has both whole blocks
  // and a tail.
  const std::string lungo = "una frase di parole abbastanza lunga da riempire piu blocchi";
  // Unlike caso_testo this owns its strings, since some rows are joined at run time and a view of
  // such a temporary would dangle.
  struct caso {
    const char* nome;
    std::string pagina;
    std::string atteso;
  };
  // Stripping works on the joined bodies, so a tag may begin in one and end in the next: "uno <b"
  // and "x> due" join as "uno <b x> due ", and removing "<b x>" leaves "uno  due ". In the row on
  // the end of a block, counting from the start of the body, the first space is at offset 15, the
  // last byte of a block, and the double space is at 31 and 32, across the edge between two
  // blocks; it must still come out as one.
  const caso casi[] = {
      {.nome = "tag dentro il paragrafo",
       .pagina = "<p class=a>uno <b>due</b> tre</p> ",
       .atteso = "uno due tre "},
      {.nome = "due aperture prima della chiusura",
       .pagina = "<title>x <p class=q>y</p> z</title> ",
       .atteso = "y  z "},
      // A paragraph opened inside another: its closing tag no longer glues the words around it.
      {.nome = "paragrafo dentro un paragrafo",
       .pagina = "<p>quattro<p>cinque</p>sei</p>",
       .atteso = "cinque sei "},
      {.nome = "bianchi misti",
       .pagina = "<p\r\nclass=a>uno\n<b>due</b>\ttre</p>",
       .atteso = "uno due tre "},
      {.nome = "un tag che comincia in un corpo e finisce nel seguente",
       .pagina = "<p class=a>uno <b</p> <p class=a>x> due</p>",
       .atteso = "uno  due "},
      {.nome = "un tag separatore a cavallo di due corpi",
       .pagina = "<p class=a>uno<br</p> <p class=a>> due</p>",
       .atteso = "uno  due "},
      {.nome = "un '<' senza '>' dopo tiene il resto di ogni corpo",
       .pagina = "<p class=a>uno < due</p> <p class=a>tre   quattro</p>",
       .atteso = "uno < due tre quattro "},
      {.nome = "un '>' da solo resta", .pagina = "<p class=a>a > b</p>", .atteso = "a > b "},
      {.nome = "testo lungo, bianchi ripetuti fra i blocchi",
       .pagina = "<p class=a>" + lungo + "  \t\n  " + lungo + "</p>",
       .atteso = lungo + " " + lungo + " "},
      {.nome = "testo lungo con tag e separatori",
       .pagina = "<p class=a>" + lungo + "<i>corsivo</i>" + lungo + "<br/>" + lungo + "</p>",
       .atteso = lungo + "corsivo" + lungo + " " + lungo + " "},
      {.nome = "testo lungo, uno spazio in fondo a un blocco",
       .pagina = "<p class=a>abcdefghijklmno pqrstuvwxyzabcd  efghijklmnopqrstu\t vwxyz</p>",
       .atteso = "abcdefghijklmno pqrstuvwxyzabcd efghijklmnopqrstu vwxyz "},
      {.nome = "NUL nel nome di un tag: non e p",
       .pagina = "<p class=a>a<p\0\0>b</p>"s,
       .atteso = "ab "},
  };
  // The chain has to run in this order: stripping first would remove the very tags that mark
  // titles and paragraphs.
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(togli_tag(titoli_e_paragrafi(c.pagina)), c.atteso);
    // Starts with leftover text on purpose: the single pass must replace what the string holds,
    // and one that appended would fail here.
    std::string testo = "quel che c'era";
    titoli_e_paragrafi_senza_tag(c.pagina, testo);
    EXPECT_EQ(testo, c.atteso);
  }
}

// A quadratic scan would take minutes on these; they must only give the right text.
TEST(Estrazione, TestiLunghiSenzaRiletture) {
  // With no '>' anywhere, a scan that searched again from each '<' would take about 100000 *
  // 100000 / 2, or five billion, steps. The text is kept whole by togli_tag, as nothing closes;
  // one '>' at the end turns it into a single tag from the first '<', and nothing is left.
  std::string minori(100000, '<');
  EXPECT_EQ(titoli_e_paragrafi(minori), "");
  EXPECT_EQ(togli_tag(minori), minori);
  EXPECT_EQ(togli_tag(minori + ">"), "");
  std::string testo;
  titoli_e_paragrafi_senza_tag(minori, testo);
  EXPECT_EQ(testo, "");
  // Tags that never end: the first hides all the rest, found with one search to the end.
  std::string mai_chiusi;
  for (int k = 0; k < 50000; ++k) {
    mai_chiusi += "<a";
  }
  EXPECT_EQ(testo_visibile(mai_chiusi), "");
  // Quotes that pair up from one tag to the next, and one left open: one tag to the '>'.
  std::string virgolette;
  // An odd count, so that the quotes pair off as 1 with 2, 3 with 4 and so on, and number 50001
  // stays open up to the final '>'.
  for (int k = 0; k < 50001; ++k) {
    virgolette += "<a x=\"";
  }
  EXPECT_EQ(testo_visibile(virgolette + ">"), "");
  // Dropping 6 bytes removes one whole "<a x=\"" and leaves 50000 quotes, an even count: now the
  // '>' stands outside any value. Both paths to the end of a tag are thus run at full length.
  EXPECT_EQ(testo_visibile(virgolette.substr(6) + ">"), "");

  // Three kinds of opening that never reach a '>': title, paragraph, and paragraph followed by raw
  // whitespace, which goes through the joining of whitespace as well. None of them opens a body.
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
  // 100000 inner tags in one body. They neither open nor close anything for the first scan, which
  // must pass them through unchanged; stripping then reduces the 350001 bytes to the x, with the
  // space after the body still there.
  const std::string corpo = aperte + "x" + chiuse;
  const std::string estratto = titoli_e_paragrafi("<p class=a>" + corpo + "</p> ");
  EXPECT_EQ(estratto, corpo + " ");
  EXPECT_EQ(togli_tag(estratto), "x ");

  std::string annidati;
  std::string coda;
  for (int k = 0; k < 50000; ++k) {
    annidati += "<p class=a>";
    // Leaves coda one closing short, at 49999. The closing written out in the call below is number
    // 50000, which matches the count of openings and ends the body; the others remain inside it as
    // text.
    if (k > 0) {
      coda += "</p>";
    }
  }
  EXPECT_EQ(titoli_e_paragrafi(annidati + "x" + coda + "</p> "), "x" + coda + " ");
}

// The search for the '<' that the title and paragraph scan looks at, 64 positions at a time,
// finds from every position what a look at each position finds: over texts of every length up
// to three masks and more, so that a pick falls on each bit of a mask, on the edges between
// its blocks and in the tail looked at one position at a time; asked from positions forward,
// backward and from inside the mask it holds.
TEST(Estrazione, MinoriTrovatiA64ComeUnoAllaVolta) {
  // '<' and '/' are listed twice to be drawn more often, and the rest are t and p in both cases
  // and an x. Random texts therefore often have a '<' before a letter or slash that matters to the
  // scan, and as often one that leads nowhere.
  const std::string_view lettere = "<<tp/xP/T";
  // A fixed seed gives the same texts in each run, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition, and the letter is picked from the upper 16 bits, as the low
  // bits of such a generator repeat after a short cycle.
  std::uint32_t seme = 12345;
  // 200 is three masks of 64, or 192, and 8 positions more. Length 0 asks nothing but still builds
  // both searches on an empty text.
  for (std::size_t n = 0; n <= 200; ++n) {
    std::string testo(n, 'x');
    for (char& c : testo) {
      seme = seme * 1103515245u + 12345u;
      c = lettere[(seme >> 16) % lettere.size()];
    }
    SCOPED_TRACE("lunghezza " + std::to_string(n) + ": " + testo);
    // What a look at each position finds from `i` on.
    std::vector<std::size_t> atteso(n + 1, std::string_view::npos);
    // Filled from the end, each entry taking its own position if it counts and otherwise the
    // answer of the next one. The extra entry at n holds npos, which serves as the answer when no
    // '<' that counts remains. The test in the loop condition comes before the decrement, so the
    // unsigned index stops cleanly at 0.
    for (std::size_t i = n; i-- > 0;) {
      atteso[i] = dettaglio::minori_che_contano::posto(testo, i) ? i : atteso[i + 1];
    }
    // Two separate objects, because a search keeps its mask from one question to the next: sharing
    // one would mix the two orders, and neither a purely rising nor a purely falling run of
    // questions would be tested.
    cerca_posti<dettaglio::minori_che_contano, 64> avanti(testo);
    cerca_posti<dettaglio::minori_che_contano, 64> indietro(testo);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(avanti.da(i), atteso[i]) << "da " << i;
      // Asks from n - 1 down to 0, so a mask held from a later position must not be used to answer
      // for an earlier one that it does not cover.
      EXPECT_EQ(indietro.da(n - 1 - i), atteso[n - 1 - i]) << "da " << n - 1 - i;
    }
  }
}

}  // namespace
}  // namespace cerca::prova
