#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "aiuto.h"
#include "libre.h"

namespace cerca::prova {
namespace {

using namespace std::string_view_literals;

struct caso_stop {
  const char* nome;
  parole lista;
  std::string_view dizionario;
  parole attese;
};

TEST(MakeDictionary, TabellaDeiCasi) {
  const std::string lunga(60, 'x');
  const std::string l49(49, 'x');
  const std::string l50(50, 'x');
  const std::string l11(11, 'x');
  const caso_stop casi[] = {
      {"ogni copia se ne va", {"a", "il", "il", "b", "il"}, "il", {"a", "b"}},
      {"elencata due volte non cambia nulla", {"a", "il", "il", "b", "il"}, "il\nil", {"a", "b"}},
      {"solo parole vuote", {"il", "il", "il"}, "il", {}},
      {"maiuscole e minuscole contano", {"Il", "il", "b"}, "il", {"Il", "b"}},
      {"nessun prefisso", {"casa", "ca", "cas"}, "ca", {"casa", "cas"}},
      {"dizionario vuoto", {"il", "cane"}, "", {"il", "cane"}},
      {"dizionario di soli spazi", {"il", "cane"}, " \n\t\r\n", {"il", "cane"}},
      {"tabulazioni e CRLF",
       {"la", "casa", "di", "il", "cane", "la"},
       "il\r\nla\tdi\r\n",
       {"casa", "cane"}},
      {"parola di 60 caratteri, intera", {lunga, l49, l11, l50, lunga}, lunga, {l49, l11, l50}},
      {"byte qualunque, NUL compreso, e il dizionario in Windows-1252",
       {"a", "a\0b"sv, "perch\u00E8", "b"},
       "a\0b perch\xE8"sv,
       {"a", "b"}},
      {"dizionario in UTF-8",
       {"\u00E8", "perch\u00E9", "caff\u00E8"},
       "\u00E8 perch\u00E9",
       {"caff\u00E8"}},
      {"marca d'ordine dei byte all'inizio", {"il", "cane"}, "\xEF\xBB\xBFil\n", {"cane"}},
      {"marca d'ordine dei byte non all'inizio",
       {"il", "\uFEFFil", "cane"},
       "cane \xEF\xBB\xBFil\n",
       {"il"}},
      {"lista vuota", {}, "il", {}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    parole argv = c.lista;
    make_dictionary(argv, dizionario(std::string(c.dizionario)));
    EXPECT_EQ(argv, c.attese);
  }
}

struct caso_doppi {
  const char* nome;
  parole lista;
  parole attese;
};

TEST(Confronta, TabellaDeiCasi) {
  const caso_doppi casi[] = {
      {"prima occorrenza, ordine intatto", {"a", "b", "a", "a", "c", "b"}, {"a", "b", "c"}},
      {"tutte uguali", {"x", "x", "x"}, {"x"}},
      {"nessun doppione", {"c", "b", "a"}, {"c", "b", "a"}},
      {"maiuscole e minuscole contano", {"Casa", "casa", "Casa"}, {"Casa", "casa"}},
      {"lunghezza e byte", {"ab", "a", "abc", "a", "ab"}, {"ab", "a", "abc"}},
      {"NUL e' un byte come gli altri",
       {"a\0b"sv, "a\0c"sv, "a"sv, "a\0b"sv},
       {"a\0b"sv, "a\0c"sv, "a"sv}},
      {"lista vuota", {}, {}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    parole argv = c.lista;
    confronta(argv);
    EXPECT_EQ(argv, c.attese);
  }
}

// 200,000 words drawn from 3,001 distinct ones, against a plain reference built with a set.
// Every length around the inline loads, a difference at every position, a NUL among the bytes.
TEST(StesseParole, OgniLunghezzaEOgniPosto) {
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string a;
    for (std::size_t k = 0; k < n; ++k) {
      a.push_back(k == n / 3 ? '\0' : static_cast<char>('a' + k % 26));
    }
    const std::string b = a;
    EXPECT_TRUE(stesse_parole(a, b)) << n;
    EXPECT_FALSE(stesse_parole(a, b + 'x')) << n;
    for (std::size_t k = 0; k < n; ++k) {
      std::string c = b;
      c[k] = static_cast<char>(c[k] ^ 0x20);
      EXPECT_FALSE(stesse_parole(a, c)) << n << ' ' << k;
    }
  }
}

TEST(Filtri, DuecentomilaParoleComeIlRiferimento) {
  std::vector<std::string> testi;
  testi.reserve(200000);
  for (std::int64_t k = 0; k < 200000; ++k) {
    testi.push_back((k % 2 ? "parola" : "Parola") + std::to_string(k * 7919 % 3001));
  }
  std::string testo_stop;
  std::set<std::string, std::less<>> stop;
  for (int k = 0; k < 3001; k += 7) {
    const std::string parola = "parola" + std::to_string(k);
    testo_stop += parola + (k % 2 ? "\r\n" : "\t");
    stop.insert(parola);
  }

  parole argv(testi.begin(), testi.end());
  parole senza_stop;
  for (const std::string_view p : argv) {
    if (!stop.contains(p)) {
      senza_stop.push_back(p);
    }
  }
  parole unici;
  std::set<std::string_view> visti;
  for (const std::string_view p : senza_stop) {
    if (visti.insert(p).second) {
      unici.push_back(p);
    }
  }

  make_dictionary(argv, dizionario(std::move(testo_stop)));
  ASSERT_EQ(argv, senza_stop);
  confronta(argv);
  EXPECT_EQ(argv, unici);
}

using Dizionario = InCartella;

// The stop-word file is read once, after the first page; a missing one stops the run there,
// after one character of input, on one thread or several.
TEST_F(Dizionario, SenzaFileIndicizzaSiFermaDopoLaPrimaPagina) {
  scrivi("casa.htm", "<title>La casa</title>\n");
  scrivi("cane.htm", "<title>Il cane</title>\n");
  for (const bool cartella : {false, true}) {
    SCOPED_TRACE(cartella ? "dizionario.txt is a folder" : "dizionario.txt is missing");
    if (cartella) {
      fs::create_directory(std::string(nome_dizionario));
    }
    for (const unsigned fili : {1u, 4u}) {
      SCOPED_TRACE(fili);
      std::istringstream in("xy");
      std::ostringstream out;
      console con{in, out};
      EXPECT_THROW(indicizza({"casa.htm", "cane.htm"}, con, fili), arresto);
      EXPECT_EQ(out.str(), "Non trovo il file dizionario.txt.\n");
      EXPECT_EQ(in.get(), 'y');
    }
  }
}

TEST_F(Dizionario, SenzaPagineNonSiLegge) {
  std::istringstream in("xy");
  std::ostringstream out;
  console con{in, out};
  const indice idx = indicizza({}, con, 1);
  EXPECT_EQ(idx.voci(), 0u);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(in.get(), 'x');
}

TEST_F(Dizionario, SenzaFileLaCorsaFinisceConStato1) {
  scrivi("elenco.txt", "casa.htm\n");
  scrivi("casa.htm", "<title>La casa</title>\n");
  const esito e = esegui("x\n");
  EXPECT_EQ(e.uscita, "Non trovo il file dizionario.txt.\n");
  EXPECT_EQ(e.stato, 1);
}

struct caso_pagina {
  const char* nome;
  std::string_view pagina;
  parole attese;
};

TEST(ParolePagina, PagineTipiche) {
  const dizionario stop("il Il La I e in\n");
  const caso_pagina casi[] = {
      {"casa.htm",
       "<html><head><title>La casa</title></head><body><p class=testo>Il cane dorme in "
       "casa.</p></body></html>",
       {"casa", "cane", "dorme"}},
      {"gatti.htm",
       "<title>I gatti</title> <p align=left>Il gatto e il cane.</p>",
       {"gatti", "gatto", "cane"}},
      {"paragrafo nudo e etichette interne",
       "<title>Il titolo</title>\n<p>nudo</p>\n<p\nclass=x>il <b>cane</b>, il cane!</p>",
       {"titolo", "nudo", "cane"}},
      {"nessun elemento", "<html><body><div>testo</div></body></html>", {}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    std::string testo;
    const parole argv = parole_pagina(c.pagina, stop, testo);
    EXPECT_EQ(argv, c.attese);
    EXPECT_EQ(testo, delete_tag(search_p(c.pagina)));
    // The words are views into `testo`, which the index keeps alive.
    for (const std::string_view p : argv) {
      EXPECT_GE(p.data(), testo.data());
      EXPECT_LE(p.data() + p.size(), testo.data() + testo.size());
    }
  }
}

}  // namespace
}  // namespace cerca::prova
