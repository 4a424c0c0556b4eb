// The parsing of an HTTP request on its own, with no socket and no server: the escapes, the
// path of a file beneath the folder, the numbers of a query, the Host header, the bounds of a
// request line and the log's view of a method or a path. Each table holds what a browser
// sends and what an attacker sends. Then the words of a socket that could not listen.

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ascolto.h"
#include "richiesta_http.h"

namespace cerca::prova {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// What an outcome of a string holds, as a test compares it: the value, or the cause.
struct atteso_testo {
  std::optional<std::string> valore;  // nullopt: a failure of cause `perche`
  // Compared only when `valore` is empty. A row built by `riuscito` leaves the default here, and
  // `controlla` never looks at it.
  causa perche = causa::non_valido;
};

atteso_testo riuscito(std::string v) {
  return {.valore = std::move(v)};
}
atteso_testo fallito(causa c) {
  return {.valore = std::nullopt, .perche = c};
}

// Compares one outcome with its row. An ASSERT inside a helper leaves only the helper, so a
// failing row does not stop the caller's loop: the next rows still run.
void controlla(const esito<std::string>& e, const atteso_testo& a) {
  // Has to come first and has to be an ASSERT: past it both sides agree, so `*e` is read only on a
  // success and `e.errore()` only on a failure.
  ASSERT_EQ(e.riuscito(), a.valore.has_value());
  if (a.valore) {
    EXPECT_EQ(*e, *a.valore);
  } else {
    EXPECT_EQ(e.errore().perche, a.perche);
  }
}

TEST(RichiestaHttp, DecodificaUrl) {
  struct caso {
    const char* nome;
    // A view carries its own length, so a row can hold a NUL or end inside its literal:
    // `std::string_view("%4F", 2)` is the text "%4", with an F lying just past its end.
    std::string_view testo;
    // True when a plus stands for a space, false when it stays a plus.
    bool piu;
    atteso_testo atteso;
  };
  // An escape is a percent and exactly two hex digits of either case: "%41%6a%4A" is 0x41, 0x6A,
  // 0x4A, so "AjJ". With `piu` set, "%2B" must still give a plus, so pluses cannot be replaced
  // after the decoding. "%%41" fails because the first percent takes "%4" as its digits. In the
  // last row the literal is cut in two because "\01" would be read as a single octal escape
  // instead of a NUL and the digit 1.
  const caso casi[] = {
      {"nulla", "", false, riuscito("")},
      {"senza escape", "lago/nero", false, riuscito("lago/nero")},
      {"maiuscole e minuscole", "%41%6a%4A", false, riuscito("AjJ")},
      {"barra codificata", "a%2Fb%2fc", false, riuscito("a/b/c")},
      {"piu come spazio", "a+b", true, riuscito("a b")},
      {"piu lasciato nel percorso", "a+b", false, riuscito("a+b")},
      {"piu codificato resta piu", "a%2Bb", true, riuscito("a+b")},
      {"NUL codificato", "a%00b", false, riuscito("a\0b"s)},
      {"NUL grezzo", "a\0b"sv, false, riuscito("a\0b"s)},
      {"byte alti", "%C3%A8%ff", false, riuscito("\xC3\xA8\xFF")},
      {"escape in fondo", "abc%41", false, riuscito("abcA")},
      {"percento solo", "%", false, fallito(causa::non_valido)},
      {"percento in fondo", "abc%", false, fallito(causa::non_valido)},
      {"una cifra sola", "%4", false, fallito(causa::non_valido)},
      {"una cifra sola in fondo", "lago%2", true, fallito(causa::non_valido)},
      // The bytes after the end are never read, even when they would make an escape.
      {"una cifra sola, un'altra dopo la fine", std::string_view("%4F", 2), false,
       fallito(causa::non_valido)},
      {"non esadecimale", "%zz", false, fallito(causa::non_valido)},
      {"seconda non esadecimale", "%4g", false, fallito(causa::non_valido)},
      {"percento doppio", "%%41", false, fallito(causa::non_valido)},
      {"segno", "%-1", false, fallito(causa::non_valido)},
      {"spazio", "% 1", false, fallito(causa::non_valido)},
      {"x come in 0x", "%x1", true, fallito(causa::non_valido)},
      {"NUL dopo il percento",
       "%\0"
       "1"sv,
       false, fallito(causa::non_valido)},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    controlla(decodifica_url(c.testo, c.piu), c.atteso);
  }
}

TEST(RichiestaHttp, PercorsoSotto) {
  struct caso {
    const char* nome;
    // An owning string, since some rows are built at run time by concatenation.
    std::string url;
    atteso_testo atteso;
  };
  // The whole path is decoded before it is split and judged. So "%2F" separates names, "%2e%2e"
  // counts as "..", and "/.git/%zz" fails as `non_valido` for its escape rather than as
  // `fuori_cartella` for its hidden name. Empty names between slashes are dropped, but a path left
  // with no name at all is refused. A name that begins with a dot is refused wherever it stands,
  // "." included. The length bound applies to the result without its leading slash: PATH_MAX
  // letters pass, one more does not.
  const caso casi[] = {
      {"una pagina", "/lago.htm", riuscito("lago.htm")},
      {"in una sottocartella", "/sub/a.htm", riuscito("sub/a.htm")},
      {"barre doppie e finali", "//sub///a.htm/", riuscito("sub/a.htm")},
      {"spazio codificato", "/a%20b.htm", riuscito("a b.htm")},
      {"lettere accentate", "/%C3%A8.htm", riuscito("\xC3\xA8.htm")},
      {"barra codificata separa", "/sub%2Fa.htm", riuscito("sub/a.htm")},
      {"punto dentro il nome", "/a.b.c", riuscito("a.b.c")},
      {"la radice", "/", fallito(causa::fuori_cartella)},
      {"nulla", "", fallito(causa::fuori_cartella)},
      {"solo barre", "///", fallito(causa::fuori_cartella)},
      {"su di uno", "/../segreto", fallito(causa::fuori_cartella)},
      {"su in mezzo", "/sub/../../segreto", fallito(causa::fuori_cartella)},
      {"su codificato", "/%2e%2e/segreto", fallito(causa::fuori_cartella)},
      {"su con barra codificata", "/sub%2F%2E%2E%2F%2E%2E%2Fsegreto",
       fallito(causa::fuori_cartella)},
      {"punto solo", "/./lago.htm", fallito(causa::fuori_cartella)},
      {"nome nascosto", "/.git/config", fallito(causa::fuori_cartella)},
      {"nome nascosto in fondo", "/sub/.htpasswd", fallito(causa::fuori_cartella)},
      {"nascosto codificato", "/%2Ecerca", fallito(causa::fuori_cartella)},
      {"NUL codificato", "/lago.htm%00.png", fallito(causa::fuori_cartella)},
      {"NUL grezzo", "/lago\0.htm"s, fallito(causa::fuori_cartella)},
      {"escape errato", "/%zz", fallito(causa::non_valido)},
      {"escape tronco", "/lago%2", fallito(causa::non_valido)},
      {"escape errato dopo un nome nascosto", "/.git/%zz", fallito(causa::non_valido)},
      {"lungo quanto PATH_MAX", "/" + std::string(PATH_MAX, 'a'),
       riuscito(std::string(PATH_MAX, 'a'))},
      {"oltre PATH_MAX", "/" + std::string(PATH_MAX + 1, 'a'), fallito(causa::fuori_cartella)},
      {"oltre PATH_MAX in molti nomi",
       [] {
         // 2100 names of one letter joined by 2099 slashes make 4199 bytes, over Linux's PATH_MAX
         // of 4096 though each name is short: the bound is on the whole path, not on a name.
         std::string s;
         for (int i = 0; i < 2100; ++i) {
           s += "/a";
         }
         return s;
       }(),
       fallito(causa::fuori_cartella)},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    controlla(percorso_sotto(c.url), c.atteso);
  }
}

TEST(RichiestaHttp, NumeroDi) {
  struct caso {
    const char* nome;
    std::string_view v;
    // The cap on the result: a larger number is lowered to it, not refused.
    std::size_t massimo;
    std::optional<std::size_t> atteso;
  };
  // Only ASCII digits make a number; an empty text, a sign, a space or a full-width digit is a
  // failure. A value over the cap gives the cap, so "101" gives 100, and so do 32 nines, which
  // would overflow a `std::size_t` if simply accumulated. The length of the text decides nothing:
  // 29 zeros before "42" still give 42.
  const caso casi[] = {
      {"zero", "0", 100, 0},
      {"uno", "1", 100, 1},
      {"zeri davanti", "007", 100, 7},
      {"il massimo", "100", 100, 100},
      {"oltre il massimo", "101", 100, 100},
      {"oltre ogni numero", "99999999999999999999999999999999", 100, 100},
      {"molti zeri davanti", std::string_view("0000000000000000000000000000042"), 100, 42},
      {"vuoto", "", 100, std::nullopt},
      {"negativo", "-1", 100, std::nullopt},
      {"con il segno", "+1", 100, std::nullopt},
      {"spazio davanti", " 1", 100, std::nullopt},
      {"spazio dietro", "1 ", 100, std::nullopt},
      {"esponente", "1e3", 100, std::nullopt},
      {"esadecimale", "0x10", 100, std::nullopt},
      {"cifra larga", "\xEF\xBC\x91", 100, std::nullopt},
      {"NUL dietro", "1\0"sv, 100, std::nullopt},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const esito<std::size_t> n = numero_di(c.v, c.massimo);
    // This ASSERT stands in the test body itself, so unlike the one in `controlla` it ends the
    // whole test at the first row that disagrees.
    ASSERT_EQ(n.riuscito(), c.atteso.has_value());
    if (c.atteso) {
      EXPECT_EQ(*n, *c.atteso);
    } else {
      EXPECT_EQ(n.errore().perche, causa::non_valido);
    }
  }
}

TEST(RichiestaHttp, HostNomina) {
  struct caso {
    const char* nome;
    std::string_view host;
    // The name the header must match, in the form a header gives it: an IPv6 address is in
    // brackets here too.
    std::string_view nominato;
    std::uint16_t porta;
    bool atteso;
  };
  const caso casi[] = {
      {"indirizzo e porta", "127.0.0.1:8080", "127.0.0.1", 8080, true},
      {"senza porta", "127.0.0.1", "127.0.0.1", 8080, false},
      {"senza porta sulla 80", "127.0.0.1", "127.0.0.1", 80, true},
      {"con la 80", "127.0.0.1:80", "127.0.0.1", 80, true},
      {"altra porta", "127.0.0.1:8081", "127.0.0.1", 8080, false},
      {"maiuscole", "LocalHost:8080", "localhost", 8080, true},
      {"nominato in maiuscolo", "localhost:8080", "LOCALHOST", 8080, true},
      {"finisce per localhost", "evil.localhost:8080", "localhost", 8080, false},
      {"comincia per localhost", "localhost.evil:8080", "localhost", 8080, false},
      {"porta con zeri davanti", "localhost:08080", "localhost", 8080, false},
      {"porta con un seguito", "localhost:8080.evil", "localhost", 8080, false},
      {"due porte", "localhost:8080:8080", "localhost", 8080, false},
      {"porta vuota", "localhost:", "localhost", 8080, false},
      {"spazio prima della porta", "localhost :8080", "localhost", 8080, false},
      {"spazio davanti", " localhost:8080", "localhost", 8080, false},
      {"NUL dietro", "localhost:8080\0x"sv, "localhost", 8080, false},
      {"NUL in mezzo", "local\0host:8080"sv, "localhost", 8080, false},
      {"IPv6 tra parentesi", "[::1]:8080", "[::1]", 8080, true},
      {"IPv6 senza parentesi", "::1:8080", "[::1]", 8080, false},
      {"IPv6 sulla 80", "[::1]", "[::1]", 80, true},
      {"IPv6 in maiuscolo", "[::FFFF:7F00:1]:8080", "[::ffff:7f00:1]", 8080, true},
      {"host vuoto", "", "localhost", 8080, false},
      {"nessun nome non si nomina", ":8080", "", 8080, false},
      {"nessun nome nemmeno sulla 80", "", "", 80, false},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(host_nomina(c.host, c.nominato, c.porta), c.atteso);
  }
}

TEST(RichiestaHttp, HostEPorta) {
  EXPECT_EQ(host_e_porta({.host = "127.0.0.1", .porta = 8080}), "127.0.0.1:8080");
  // An address with colons gets brackets, or the colon before the port could not be told from its
  // own.
  EXPECT_EQ(host_e_porta({.host = "::1", .porta = 80}), "[::1]:80");
  EXPECT_EQ(host_e_porta({.host = "localhost", .porta = 0}), "localhost:0");
  // The zone after the percent stays inside the brackets, and its percent is not escaped.
  EXPECT_EQ(host_per_intestazione("fe80::1%lo"), "[fe80::1%lo]");
  EXPECT_EQ(host_per_intestazione("0.0.0.0"), "0.0.0.0");
}

// The bounds of a request line: 100 arguments, and a line of 8 KiB.
TEST(RichiestaHttp, LimitiDellaRiga) {
  // `n` ampersands separate `n` + 1 arguments, empty ones included: 99 of them make 100 arguments,
  // the most allowed, and 100 make 101.
  const auto e_commerciali = [](std::size_t n) { return std::string(n, '&'); };
  struct caso {
    const char* nome;
    std::string uri;
    bool atteso;
  };
  // Only a URI with a question mark can be over these bounds, so 500 ampersands or 20,000 letters
  // in a bare path pass. "/?q=" is 4 bytes, so 8192 - 4 letters make a URI of exactly 8192 bytes,
  // which passes, and one letter more is over.
  const caso casi[] = {
      {"senza domanda", "/", false},
      {"una domanda", "/?q=lago", false},
      {"domanda vuota", "/?", false},
      {"100 argomenti vuoti", "/?" + e_commerciali(99), false},
      {"101 argomenti vuoti", "/?" + e_commerciali(100), true},
      {"3000 argomenti vuoti", "/?" + e_commerciali(2999), true},
      {"101 argomenti",
       "/?q=lago" +
           [] {
             std::string s;
             for (int i = 0; i < 100; ++i) {
               s += "&a=b";
             }
             return s;
           }(),
       true},
      {"e commerciali nel percorso non contano", "/" + e_commerciali(500), false},
      {"lunga quanto la riga", "/?q=" + std::string(8192 - 4, 'a'), false},
      {"oltre la riga", "/?q=" + std::string(8192 - 3, 'a'), true},
      {"lungo senza domanda", "/" + std::string(20000, 'a'), false},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(argomenti_oltre_i_limiti(c.uri), c.atteso);
  }
  // The method, the path, the arguments and " HTTP/1.1\r\n" with the separators.
  EXPECT_FALSE(riga_oltre_il_limite("GET", std::string(8192 - 13, '/'), 0));
  // At the bound, "GET" (3), a space (1), a path of 8179 and " HTTP/1.1" (9) make 8192 bytes
  // before the line ending. This path is one byte longer.
  EXPECT_TRUE(riga_oltre_il_limite("GET", std::string(8192 - 12, '/'), 0));
  // The length of the arguments adds to the path's with nothing in between: 1 + 8178 is the same
  // 8179 as above.
  EXPECT_FALSE(riga_oltre_il_limite("GET", "/", 8192 - 14));
  EXPECT_TRUE(riga_oltre_il_limite("GET", "/", 8192 - 13));
  // The method counts as well: at 9000 bytes it is over the bound by itself.
  EXPECT_TRUE(riga_oltre_il_limite(std::string(9000, 'X'), "/", 0));
}

// Each control byte becomes one question mark, so the length is kept and a line break in a method
// cannot start a second line in the log. Escapes are left as they were sent: "%0A" is three
// printable characters, not a line break. Bytes from 0x80 up pass unchanged, even 0xFF, which is
// not valid UTF-8.
TEST(RichiestaHttp, PerIlLog) {
  EXPECT_EQ(per_il_log("GET"), "GET");
  EXPECT_EQ(per_il_log("/a b+c%0A"), "/a b+c%0A");
  EXPECT_EQ(per_il_log("GE\r\nT /finta 200 0.1 ms\n"), "GE??T /finta 200 0.1 ms?");
  EXPECT_EQ(per_il_log("a\0b\tc\x1b[31m\x7f"s), "a?b?c?[31m?");
  EXPECT_EQ(per_il_log("\xC3\xA8\xFF"), "\xC3\xA8\xFF");
}

// Each cause in the words `cerca: impossibile ascoltare su HOST:PORT: ` goes on with.
TEST(Ascolto, PercheNonAscolta) {
  // Here the detail is already the whole reason and comes back as it is.
  EXPECT_EQ(perche_non_ascolta(fallimento(causa::non_disponibile,
                                          "libmicrohttpd.so.12: cannot open shared object file")),
            "libmicrohttpd.so.12: cannot open shared object file");
  // The detail names the library and the function; only the closing words are added.
  EXPECT_EQ(perche_non_ascolta(
                fallimento(causa::senza_funzione, "libmicrohttpd.so.12: MHD_start_daemon")),
            "libmicrohttpd.so.12: MHD_start_daemon non trovata");
  // One number field serves two sets of codes. In glibc the `EAI_` codes are negative and errno
  // values positive, so the sign can tell a resolver's failure from a system one: this row and the
  // next share cause and detail and differ only in the number.
  EXPECT_EQ(perche_non_ascolta(fallimento(causa::non_valido, "nessuno.invalid", EAI_NONAME)),
            "Name or service not known");
  EXPECT_EQ(perche_non_ascolta(fallimento(causa::non_valido, "nessuno.invalid", EMFILE)),
            "Too many open files");
  // The address in the detail is not repeated, as the words before the reason already give host
  // and port.
  EXPECT_EQ(perche_non_ascolta(fallimento(causa::non_aperto, "127.0.0.1", EADDRINUSE)),
            "Address already in use");
}

}  // namespace
}  // namespace cerca::prova
