/*
 * Checks the word filters one by one and then as a chain: removing stop words, removing repeats,
 * comparing words byte by byte, and turning a page into its final words. The small cases sit in
 * tables of input and expected output, and a large run is compared with a plain reference built
 * from sets. A word list travels with a vector of hashes in the same order, so many checks
 * recompute the hashes from the filtered list and expect the same vector. The last fixture covers
 * the stop-word file itself: when it is needed, and how the run ends without it.
 */
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "aiuto.h"
#include "riferimenti.h"

namespace cerca::prova {
namespace {

using namespace std::string_view_literals;

// The hash of each word of `parole`, in order.
std::vector<std::uint64_t> impronte_di(const lista_parole& parole) {
  std::vector<std::uint64_t> impronte;
  for (const std::string_view p : parole) {
    // Uses the same key as the filters under test; hashes made with different keys could not be
    // compared.
    impronte.push_back(impronta(p, chiave_prova));
  }
  return impronte;
}

// One row for the stop-word filter: `dizionario` is the raw text of the stop-word file, separators
// and encoding included, not a list already split.
struct caso_stop {
  const char* nome;
  lista_parole lista;
  std::string_view dizionario;
  lista_parole attese;
};

TEST(TogliStop, TabellaDeiCasi) {
  // These strings must outlive `casi`, whose `dizionario` is only a view. They share one letter
  // and differ in length, so removing just the 60-character word shows that the whole word is
  // matched.
  const std::string lunga(60, 'x');
  const std::string l49(49, 'x');
  const std::string l50(50, 'x');
  const std::string l11(11, 'x');
  // Literals with a NUL inside need the `sv` suffix, since a plain one would end at the NUL. The
  // encoding rows expect byte E8 in the dictionary to match the UTF-8 "è" of a word. A byte order
  // mark is dropped only at the very start: in "cane \xEF\xBB\xBFil" it stays part of the word, so
  // plain "il" survives.
  const caso_stop casi[] = {
      {.nome = "ogni copia se ne va",
       .lista = {"a", "il", "il", "b", "il"},
       .dizionario = "il",
       .attese = {"a", "b"}},
      {.nome = "elencata due volte non cambia nulla",
       .lista = {"a", "il", "il", "b", "il"},
       .dizionario = "il\nil",
       .attese = {"a", "b"}},
      {.nome = "solo parole vuote", .lista = {"il", "il", "il"}, .dizionario = "il", .attese = {}},
      {.nome = "maiuscole e minuscole contano",
       .lista = {"Il", "il", "b"},
       .dizionario = "il",
       .attese = {"Il", "b"}},
      {.nome = "nessun prefisso",
       .lista = {"casa", "ca", "cas"},
       .dizionario = "ca",
       .attese = {"casa", "cas"}},
      {.nome = "dizionario vuoto",
       .lista = {"il", "cane"},
       .dizionario = "",
       .attese = {"il", "cane"}},
      {.nome = "dizionario di soli spazi",
       .lista = {"il", "cane"},
       .dizionario = " \n\t\r\n",
       .attese = {"il", "cane"}},
      {.nome = "tabulazioni e CRLF",
       .lista = {"la", "casa", "di", "il", "cane", "la"},
       .dizionario = "il\r\nla\tdi\r\n",
       .attese = {"casa", "cane"}},
      {.nome = "parola di 60 caratteri, intera",
       .lista = {lunga, l49, l11, l50, lunga},
       .dizionario = lunga,
       .attese = {l49, l11, l50}},
      {.nome = "byte qualunque, NUL compreso, e il dizionario in Windows-1252",
       .lista = {"a", "a\0b"sv, "perch\u00E8", "b"},
       .dizionario = "a\0b perch\xE8"sv,
       .attese = {"a", "b"}},
      {.nome = "dizionario in UTF-8",
       .lista = {"\u00E8", "perch\u00E9", "caff\u00E8"},
       .dizionario = "\u00E8 perch\u00E9",
       .attese = {"caff\u00E8"}},
      {.nome = "marca d'ordine dei byte all'inizio",
       .lista = {"il", "cane"},
       .dizionario = "\xEF\xBB\xBFil\n",
       .attese = {"cane"}},
      {.nome = "marca d'ordine dei byte non all'inizio",
       .lista = {"il", "\uFEFFil", "cane"},
       .dizionario = "cane \xEF\xBB\xBFil\n",
       .attese = {"il"}},
      {.nome = "lista vuota", .lista = {}, .dizionario = "il", .attese = {}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // A copy, because the filter edits the list in place and the row is const.
    lista_parole lista = c.lista;
    std::vector<std::uint64_t> impronte = impronte_di(lista);
    togli_stop(lista, impronte, parole_vuote(c.dizionario, chiave_prova));
    EXPECT_EQ(lista, c.attese);
    // Fails if a word is dropped without its hash, or if the survivors' hashes change order.
    EXPECT_EQ(impronte, impronte_di(lista));
  }
}

struct caso_doppi {
  const char* nome;
  lista_parole lista;
  lista_parole attese;
};

TEST(TogliRipetute, TabellaDeiCasi) {
  const caso_doppi casi[] = {
      {.nome = "prima occorrenza, ordine intatto",
       .lista = {"a", "b", "a", "a", "c", "b"},
       .attese = {"a", "b", "c"}},
      {.nome = "tutte uguali", .lista = {"x", "x", "x"}, .attese = {"x"}},
      {.nome = "nessun doppione", .lista = {"c", "b", "a"}, .attese = {"c", "b", "a"}},
      {.nome = "maiuscole e minuscole contano",
       .lista = {"Casa", "casa", "Casa"},
       .attese = {"Casa", "casa"}},
      {.nome = "lunghezza e byte",
       .lista = {"ab", "a", "abc", "a", "ab"},
       .attese = {"ab", "a", "abc"}},
      {.nome = "NUL e' un byte come gli altri",
       .lista = {"a\0b"sv, "a\0c"sv, "a"sv, "a\0b"sv},
       .attese = {"a\0b"sv, "a\0c"sv, "a"sv}},
      {.nome = "lista vuota", .lista = {}, .attese = {}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    lista_parole lista = c.lista;
    // This filter takes no hashes: it returns one for each word it keeps. From a, b, a, a, c, b it
    // must leave a, b, c and three hashes.
    const std::vector<std::uint64_t> impronte = togli_ripetute(lista, chiave_prova);
    EXPECT_EQ(lista, c.attese);
    EXPECT_EQ(impronte, impronte_di(lista));
  }
}

// 200,000 words drawn from 3,001 distinct ones, against a plain reference built with a set.
// Every length around the inline loads, a difference at every position, a NUL among the bytes.
TEST(StesseParole, OgniLunghezzaEOgniPosto) {
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string a;
    for (std::size_t k = 0; k < n; ++k) {
      // With n = 10 the NUL falls at position 3, so a comparison that stopped at a NUL would miss
      // the differences placed after it.
      a.push_back(k == n / 3 ? '\0' : static_cast<char>('a' + k % 26));
    }
    const std::string b = a;
    EXPECT_TRUE(stesse_parole(a, b)) << n;
    EXPECT_FALSE(stesse_parole(a, b + 'x')) << n;
    for (std::size_t k = 0; k < n; ++k) {
      std::string c = b;
      // Flipping one bit always changes the byte: 'a' (0x61) becomes 'A' (0x41), and the NUL
      // becomes a space.
      c[k] = static_cast<char>(c[k] ^ 0x20);
      EXPECT_FALSE(stesse_parole(a, c)) << n << ' ' << k;
    }
  }
}

TEST(Filtri, DuecentomilaParoleComeIlRiferimento) {
  std::vector<std::string> testi;
  testi.reserve(200000);
  for (std::int64_t k = 0; k < 200000; ++k) {
    // Odd k gives the lowercase spelling, even k the capital one: k = 1 gives "parola1917", k = 2
    // gives "Parola833".
    testi.push_back((k % 2 ? "parola" : "Parola") + std::to_string(k * 7919 % 3001));
  }
  std::string testo_stop;
  std::set<std::string, std::less<>> stop;
  // Only lowercase words become stop words, so "Parola7" must survive while "parola7" goes. The
  // step of 7 alternates even and odd k, which mixes tabs and CRLF as separators.
  for (int k = 0; k < 3001; k += 7) {
    const std::string parola = "parola" + std::to_string(k);
    testo_stop += parola + (k % 2 ? "\r\n" : "\t");
    stop.insert(parola);
  }

  lista_parole parole(testi.begin(), testi.end());
  lista_parole senza_stop;
  for (const std::string_view p : parole) {
    if (!stop.contains(p)) {
      senza_stop.push_back(p);
    }
  }
  // Built from `senza_stop`, not from `parole`, to follow the order of the filters below: stop
  // words first, then repeats.
  lista_parole unici;
  std::set<std::string_view> visti;
  for (const std::string_view p : senza_stop) {
    // `insert` reports true only for a word not seen before, so the first occurrence is kept in
    // its place.
    if (visti.insert(p).second) {
      unici.push_back(p);
    }
  }

  std::vector<std::uint64_t> impronte = impronte_di(parole);
  togli_stop(parole, impronte, parole_vuote(testo_stop, chiave_prova));
  // Stops the test here on a mismatch, since the next filter works on this same list.
  ASSERT_EQ(parole, senza_stop);
  togli_ripetute(parole, chiave_prova);
  EXPECT_EQ(parole, unici);
}

using Dizionario = InCartella;

// The stop-word file is read once, after the first page; a missing one stops the run there,
// after one character of input, on one thread or several.
TEST_F(Dizionario, SenzaFileIndicizzaSiFermaDopoLaPrimaPagina) {
  scrivi("casa.htm", "<title>La casa</title>\n");
  scrivi("cane.htm", "<title>Il cane</title>\n");
  // The missing file must come first: the folder made in the second round stays in place. Both
  // rounds expect the same message.
  for (const bool cartella : {false, true}) {
    SCOPED_TRACE(cartella ? "dizionario.txt is a folder" : "dizionario.txt is missing");
    if (cartella) {
      fs::create_directory("dizionario.txt");
    }
    for (const unsigned fili : {1u, 4u}) {
      SCOPED_TRACE(fili);
      std::istringstream in("xy");
      std::ostringstream out;
      console con{in, out};
      EXPECT_THROW(indicizza_o_ferma({"casa.htm", "cane.htm"}, con, fili), arresto);
      EXPECT_EQ(out.str(), "Non trovo il file dizionario.txt.\n");
      // The stop has consumed 'x' alone, so 'y' is still the next character.
      EXPECT_EQ(in.get(), 'y');
    }
  }
}

TEST_F(Dizionario, SenzaPagineNonSiLegge) {
  std::istringstream in("xy");
  std::ostringstream out;
  console con{in, out};
  // With no pages the dictionary is never asked for, so its absence causes no message and no wait,
  // and 'x' is still unread.
  const indice idx = indicizza_o_ferma({}, con, 1);
  EXPECT_EQ(idx.voci(), 0u);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(in.get(), 'x');
}

TEST_F(Dizionario, SenzaFileLaCorsaFinisceConStato1) {
  scrivi("elenco.txt", "casa.htm\n");
  scrivi("casa.htm", "<title>La casa</title>\n");
  // The input supplies the key that the stop waits for.
  const esito e = esegui("x\n");
  EXPECT_EQ(e.uscita, "Non trovo il file dizionario.txt.\n");
  EXPECT_EQ(e.stato, 1);
}

struct caso_pagina {
  const char* nome;
  std::string_view pagina;
  lista_parole attese;
};

TEST(ParolePagina, PagineTipiche) {
  // Case counts, so "il" and "Il" are both listed.
  const parole_vuote stop("il Il La I e in\n", chiave_prova);
  const caso_pagina casi[] = {
      {.nome = "casa.htm",
       .pagina = "<html><head><title>La casa</title></head><body><p class=testo>Il cane dorme in "
                 "casa.</p></body></html>",
       .attese = {"casa", "cane", "dorme"}},
      {.nome = "gatti.htm",
       .pagina = "<title>I gatti</title> <p align=left>Il gatto e il cane.</p>",
       .attese = {"gatti", "gatto", "cane"}},
      {.nome = "paragrafo nudo e etichette interne",
       .pagina = "<title>Il titolo</title>\n<p>nudo</p>\n<p\nclass=x>il <b>cane</b>, il cane!</p>",
       .attese = {"titolo", "nudo", "cane"}},
      {.nome = "nessun elemento",
       .pagina = "<html><body><div>testo</div></body></html>",
       .attese = {}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // Declared before the words and kept as long as they are, because they point into it.
    std::string testo;
    filiera l({});
    const parole_con_impronte con = parole_pagina(c.pagina, stop, l, testo);
    const lista_parole parole = solo_parole(con);
    EXPECT_EQ(parole, c.attese);
    EXPECT_EQ(solo_impronte(con), impronte_di(parole));
    EXPECT_EQ(testo, togli_tag(titoli_e_paragrafi(c.pagina)));
    // The words are views into `testo`, which the index keeps alive.
    for (const std::string_view p : parole) {
      EXPECT_GE(p.data(), testo.data());
      // The end may equal the end of `testo`, when a word is the last thing in it.
      EXPECT_LE(p.data() + p.size(), testo.data() + testo.size());
    }
  }
}

}  // namespace
}  // namespace cerca::prova
