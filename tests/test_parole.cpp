// Word streams, files read whole or opened beneath a folder, the tokenizer and the menu answer:
// bytes read as whitespace-separated words, text split into tokens, and the number a menu answer
// stands for.

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "aiuto.h"
#include "piattaforma.h"
#include "tabella.h"

namespace cerca::prova {
namespace {

using namespace std::string_literals;

std::vector<std::string> copie(const lista_parole& vet) {
  return {vet.begin(), vet.end()};
}

// ---------------------------------------------------------------------------------------------
// The words of a file's bytes

TEST(ParoleDiUnFile, TabellaDiCasi) {
  struct caso {
    const char* nome;
    std::string byte;
    std::vector<std::string> parole;
  };
  const caso casi[] = {
      {.nome = "spazi misti", .byte = "uno  due\n\ttre", .parole = {"uno", "due", "tre"}},
      {.nome = "vuoto", .byte = "", .parole = {}},
      {.nome = "solo spazi dei sei tipi", .byte = " \t\n\v\f\r  ", .parole = {}},
      {.nome = "una parola senza spazio finale", .byte = "parola", .parole = {"parola"}},
      {.nome = "spazi in testa e in coda", .byte = "\r\n  a b\t\f", .parole = {"a", "b"}},
      {.nome = "fine riga di Windows", .byte = "uno\r\ndue\r\n", .parole = {"uno", "due"}},
      {.nome = "NUL e un byte qualunque", .byte = "a\0b c\0"s, .parole = {"a\0b"s, "c\0"s}},
      {.nome = "byte alti non sono spazi",
       .byte = "\xA0 \x85 citt\xE0",
       .parole = {"\xA0", "\x85", "citt\xE0"}},
      {.nome = "punteggiatura resta", .byte = "Ciao, mondo!", .parole = {"Ciao,", "mondo!"}},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(parole_file(c.byte), c.parole);
  }
}

TEST(ParoleDiUnFile, UnTestoGrandeConcordaConLeSueParole) {
  // Words of lengths 1…1999 and whitespace runs of 1…6 mixed bytes, about 1 MiB in all.
  std::string byte;
  std::vector<std::string> parole_attese;
  const char spazi[] = " \t\n\v\f\r";
  for (std::size_t k = 0; byte.size() < (1u << 20); ++k) {
    const std::string parola(1 + (k * 7919) % 1999, static_cast<char>('a' + k % 26));
    byte += parola;
    parole_attese.push_back(parola);
    for (std::size_t s = 0; s <= k % 6; ++s) {
      byte += spazi[(k + s) % 6];
    }
  }
  EXPECT_EQ(parole_file(byte), parole_attese);
}

// ---------------------------------------------------------------------------------------------
// Reading files

class ParoleFile : public InCartella {};

TEST_F(ParoleFile, LeggiFileDaTuttiIByteOppureNulla) {
  const std::string grande = [] {
    std::string byte;
    for (std::size_t k = 0; byte.size() < 3 * (1u << 16) + 7; ++k) {
      byte += "parola" + std::to_string(k) + (k % 3 ? " " : "\r\n");
    }
    return byte;
  }();
  scrivi("vuoto.txt", "");
  scrivi("nul.txt", "a\0b c\0"s);
  scrivi("grande.txt", grande);
  fs::create_directory("cartella");
  // The bytes read, or, when `byte` is nullopt, the failure naming the file.
  struct caso {
    std::string nome;
    std::optional<std::string> byte;
    causa perche = causa::non_aperto;
    int errore = 0;
  };
  const caso casi[] = {
      {.nome = "vuoto.txt", .byte = ""},
      {.nome = "nul.txt", .byte = "a\0b c\0"s},
      {.nome = "grande.txt", .byte = grande},
      {.nome = "assente.txt", .byte = std::nullopt, .perche = causa::non_aperto, .errore = ENOENT},
      // A file where a folder should be: the run tells this from a file that is missing.
      {.nome = "vuoto.txt/a", .byte = std::nullopt, .perche = causa::non_aperto, .errore = ENOTDIR},
      {.nome = "cartella", .byte = std::nullopt, .perche = causa::non_file},
      // A NUL inside the name names no file.
      {.nome = "nul.txt\0altro"s, .byte = std::nullopt, .perche = causa::non_file},
      {.nome = "/dev/null", .byte = std::nullopt, .perche = causa::non_file},  // no text
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const cerca::esito<std::string> letto = leggi_file(c.nome);
    ASSERT_EQ(letto.riuscito(), c.byte.has_value());
    if (c.byte) {
      EXPECT_EQ(*letto, *c.byte);
    } else {
      EXPECT_EQ(letto.errore(), fallimento(c.perche, c.nome, c.errore));
    }
  }
}

// Opening beneath a folder: the file a path leads to, its links followed, or why it is refused.
TEST_F(ParoleFile, ApriSottoLaCartellaOppureIlPerche) {
  fs::create_directories("dentro/sub");
  scrivi("dentro/a.htm", "a");
  scrivi("dentro/sub/b.htm", "b");
  scrivi("dentro/.nascosta.htm", "n");
  scrivi("fuori.htm", "f");
  fs::create_symlink("sub/b.htm", "dentro/c.htm");
  fs::create_symlink("../fuori.htm", "dentro/esce.htm");
  fs::create_symlink("giro", "dentro/giro");
  ASSERT_EQ(::mkfifo("dentro/tubo.htm", 0644), 0);
  const descrittore cartella{::open("dentro", O_PATH | O_DIRECTORY | O_CLOEXEC)};
  ASSERT_TRUE(cartella.valido());
  const cerca::esito<identita> chi = identita_di(cartella.fd());
  ASSERT_TRUE(chi);
  const std::string qui = fs::current_path().string();
  // The path from the folder that was opened, or, when `reale` is empty, the failure.
  struct caso {
    std::string percorso;
    std::string reale;
    causa perche = causa::non_aperto;
    int errore = 0;
  };
  const caso casi[] = {
      {.percorso = "a.htm", .reale = "a.htm"},
      {.percorso = "sub/../a.htm", .reale = "a.htm"},
      {.percorso = "c.htm", .reale = "sub/b.htm"},
      {.percorso = qui + "/dentro/sub/b.htm", .reale = "sub/b.htm"},
      {.percorso = "esce.htm", .reale = "", .perche = causa::fuori_cartella},
      {.percorso = "../fuori.htm", .reale = "", .perche = causa::fuori_cartella},
      {.percorso = "sub/../../dentro/a.htm", .reale = "", .perche = causa::fuori_cartella},
      {.percorso = qui + "/fuori.htm", .reale = "", .perche = causa::fuori_cartella},
      {.percorso = ".nascosta.htm", .reale = "", .perche = causa::fuori_cartella},
      {.percorso = "sub", .reale = "", .perche = causa::non_file},
      {.percorso = "tubo.htm", .reale = "", .perche = causa::non_file},
      {.percorso = "a.htm\0b"s, .reale = "", .perche = causa::non_file},
      {.percorso = "assente.htm", .reale = "", .perche = causa::non_aperto, .errore = ENOENT},
      {.percorso = "a.htm/b", .reale = "", .perche = causa::non_aperto, .errore = ENOTDIR},
      {.percorso = "giro", .reale = "", .perche = causa::non_aperto, .errore = ELOOP},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.percorso);
    const cerca::esito<aperto_sotto> a = apri_sotto(cartella.fd(), *chi, c.percorso);
    ASSERT_EQ(a.riuscito(), !c.reale.empty());
    if (a) {
      EXPECT_EQ(a->percorso, c.reale);
      EXPECT_TRUE(a->fd.valido());
    } else {
      EXPECT_EQ(a.errore(), fallimento(c.perche, c.percorso, c.errore));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Tokenizer

TEST(DividiParole, TabellaDiCasi) {
  struct caso {
    const char* nome;
    std::string testo;
    std::vector<std::string> token;
  };
  const std::vector<caso> casi = {
      {.nome = "il primo token perde la punteggiatura come gli altri",
       .testo = "Benvenuti! Ecco, la pagina ",
       .token = {"Benvenuti", "Ecco", "la", "pagina"}},
      {.nome = "virgolette basse", .testo = "«Ciao» mondo ", .token = {"Ciao", "mondo"}},
      {.nome = "virgola sul primo token", .testo = "Ciao, mondo! ", .token = {"Ciao", "mondo"}},
      {.nome = "apostrofo e trattino dividono, le cifre restano",
       .testo = "l'elenco delle pagine: uno-due capitolo 12 ",
       .token = {"l", "elenco", "delle", "pagine", "uno", "due", "capitolo", "12"}},
      {.nome = "apostrofo tipografico",
       .testo = "l’altro giorno ",
       .token = {"l", "altro", "giorno"}},
      {.nome = "numeri",
       .testo = "capitolo 12, 3.5 2024 ",
       .token = {"capitolo", "12", "3", "5", "2024"}},
      {.nome = "testo vuoto", .testo = "", .token = {}},
      {.nome = "soli delimitatori", .testo = " .,;:?()!'»«_-^\"=+’ ", .token = {}},
      {.nome = "delimitatori in testa", .testo = "...(prima", .token = {"prima"}},
      {.nome = "ultimo token senza spazio finale", .testo = "ultima", .token = {"ultima"}},
      {.nome = "gli altri delimitatori",
       .testo = "a_b-c^d\"e=f+g;h?i",
       .token = {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
      {.nome = "segni che non dividono",
       .testo = "a/b <p> &amp; #1 *x* [y] ",
       .token = {"a/b", "<p>", "&amp", "#1", "*x*", "[y]"}},
      {.nome = "lettere accentate", .testo = "perché città ë ", .token = {"perché", "città", "ë"}},
      {.nome = "NUL e un byte qualunque", .testo = "a\0b c\0"s, .token = {"a\0b"s, "c\0"s}},
      {.nome = "ogni spaziatura divide",
       .testo = "a\tb\nc\rd\ve\ff g",
       .token = {"a", "b", "c", "d", "e", "f", "g"}},
      {.nome = "spazio non divisibile",
       .testo = "Figura\u00A016.15",
       .token = {"Figura", "16", "15"}},
      {.nome = "virgolette tipografiche",
       .testo = "“uno” ‘due’ ‚tre‘ „quattro“ ‹cinque›",
       .token = {"uno", "due", "tre", "quattro", "cinque"}},
      {.nome = "trattini e puntini",
       .testo = "a‐b‑c‒d–e—f―g…h",
       .token = {"a", "b", "c", "d", "e", "f", "g", "h"}},
      {.nome = "gli spazi di Unicode",
       .testo = "a\u0085b\u1680c\u2000d\u200Ae\u2028f\u2029g\u202Fh\u205Fi\u3000j",
       .token = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
      {.nome = "i vicini che non dividono",
       .testo = "a\u2016b\u2017c\u2027d\u200Be\u201Bf\u201Fg😀h",
       .token = {"a\u2016b\u2017c\u2027d\u200Be\u201Bf\u201Fg😀h"}},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(copie(dividi_parole(c.testo)), c.token);
  }
}

TEST(DividiParole, OgniByteAsciiDivideSoloSeDelimitatore) {
  const std::string delimitatori = " .,;:?()!'_-^\"=+\t\n\v\f\r";
  for (int b = 0; b < 128; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE("byte " + std::to_string(b));
    const std::string testo = "x"s + c + "y";
    if (delimitatori.find(c) != std::string::npos) {
      EXPECT_EQ(copie(dividi_parole(testo)), (std::vector<std::string>{"x", "y"}));
    } else {
      EXPECT_EQ(copie(dividi_parole(testo)), std::vector<std::string>{testo});
    }
  }
}

TEST(DividiParole, ITokenSonoVisteNelTesto) {
  const std::string testo = "uno, due";
  const lista_parole vet = dividi_parole(testo);
  ASSERT_EQ(copie(vet), (std::vector<std::string>{"uno", "due"}));
  EXPECT_EQ(vet[0].data(), testo.data());
  EXPECT_EQ(vet[1].data(), testo.data() + 5);
}

// Long texts are split 64 bytes at a time: splitting characters of one and of several bytes,
// runs of them, words longer than a window and a window ending inside a character are put at
// every place of a window, and the tokens are those a split one byte at a time finds.
TEST(DividiParole, OgniPostoDellaFinestraComeByteAByte) {
  const auto byte_a_byte = [](std::string_view testo) {
    std::vector<std::string> token;
    std::size_t inizio = 0;
    for (std::size_t i = 0; i < testo.size();) {
      const std::size_t lungo = lunghezza_separatore(testo, i);
      if (lungo == 0) {
        ++i;
        continue;
      }
      if (inizio < i) {
        token.emplace_back(testo.substr(inizio, i - inizio));
      }
      i += lungo;
      inizio = i;
    }
    if (inizio < testo.size()) {
      token.emplace_back(testo.substr(inizio));
    }
    return token;
  };
  const std::string pezzo =
      "«Perché» disse, ‘non qui’… Sì: l'àncora—forse \xC2\xA0no? "
      "precipitevolissimevolmente_e-poi " +
      std::string(70, 'z') + " .,;  \t\n fine";
  for (std::size_t spinta = 0; spinta < 64; ++spinta) {
    SCOPED_TRACE("offset " + std::to_string(spinta));
    const std::string testo = std::string(spinta, 'a') + " " + pezzo + pezzo + pezzo;
    EXPECT_EQ(copie(dividi_parole(testo)), byte_a_byte(testo));
  }
}

TEST(DividiParole, UnTestoGrandeEBenOltreMilleParoleRestaIntero) {
  std::string testo = "«Benvenuti!» ";
  std::vector<std::string> atteso = {"Benvenuti"};
  const char* code[] = {", ", "! ", "  ", "' ", " . "};
  for (int k = 0; k < 3000; ++k) {
    const std::string parola = "parola" + std::to_string(k);
    testo += parola + code[k % 5];
    atteso.push_back(parola);
  }
  ASSERT_GT(testo.size(), 10024u);
  EXPECT_EQ(copie(dividi_parole(testo)), atteso);
}

// ---------------------------------------------------------------------------------------------
// Menu answers

TEST(ParoleScelta, TabellaDiRisposte) {
  struct caso {
    std::string risposta;
    std::optional<std::int64_t> numero;
  };
  const caso casi[] = {
      {.risposta = "1", .numero = 1},
      {.risposta = "01", .numero = 1},
      {.risposta = "+1", .numero = 1},
      {.risposta = "2", .numero = 2},
      {.risposta = "0", .numero = 0},
      {.risposta = "-1", .numero = -1},
      {.risposta = "-0", .numero = 0},
      {.risposta = "9223372036854775807", .numero = std::numeric_limits<std::int64_t>::max()},
      {.risposta = "-9223372036854775808", .numero = std::numeric_limits<std::int64_t>::min()},
      {.risposta = "4294967297", .numero = 4294967297},  // 2^32 + 1: must not wrap to 1
      {.risposta = "x", .numero = std::nullopt},
      {.risposta = "1x", .numero = std::nullopt},
      {.risposta = "x1", .numero = std::nullopt},
      {.risposta = "1.0", .numero = std::nullopt},
      {.risposta = "", .numero = std::nullopt},
      {.risposta = "+", .numero = std::nullopt},
      {.risposta = "-", .numero = std::nullopt},
      {.risposta = "+-1", .numero = std::nullopt},
      {.risposta = "--1", .numero = std::nullopt},
      {.risposta = " 1", .numero = std::nullopt},
      {.risposta = "1\0"s, .numero = std::nullopt},
      {.risposta = "9223372036854775808", .numero = std::nullopt},
      {.risposta = "99999999999999999999999999999999", .numero = std::nullopt},
      {.risposta = "-99999999999999999999999999999999", .numero = std::nullopt},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE("\"" + c.risposta + "\"");
    EXPECT_EQ(scelta(c.risposta), c.numero);
  }
}

// ---------------------------------------------------------------------------------------------
// The word hash and the word table

// Words made to collide under one key, by trying names until their hashes share the bits
// from which a table of 4096 slots takes its first slot: a page made of such words, if the
// key were known in advance, would make every probe walk them all. Under another key they
// spread as any words do, and under both the table finds each word with its number.
TEST(Impronta, ParoleFatteCollidereConUnaChiaveSiSparpaglianoConUnAltra) {
  constexpr std::size_t quante = 1500;
  constexpr std::uint64_t bit = 0xFFF;
  const auto primo_posto = [](std::string_view parola, const chiave_impronta& chiave) {
    return (impronta(parola, chiave) >> 32) & bit;
  };
  const chiave_impronta nota(1);
  std::vector<std::string> costruite;
  for (std::uint64_t k = 0; costruite.size() < quante; ++k) {
    std::string parola = "p" + std::to_string(k);
    if (primo_posto(parola, nota) == 0) {
      costruite.push_back(std::move(parola));
    }
  }
  for (const std::uint64_t seme : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seme));
    const chiave_impronta chiave(seme);
    std::set<std::uint64_t> posti;
    insieme_parole insieme;
    for (const std::string& parola : costruite) {
      posti.insert(primo_posto(parola, chiave));
      EXPECT_TRUE(insieme.aggiungi(parola, impronta(parola, chiave)).second);
    }
    // 1500 words in 4096 slots take about 1250 of them when they do not collide.
    if (seme == 1) {
      EXPECT_EQ(posti.size(), 1u);
    } else {
      EXPECT_GT(posti.size(), 1100u);
    }
    for (std::uint32_t n = 0; n < quante; ++n) {
      ASSERT_EQ(insieme.trova(costruite[n], impronta(costruite[n], chiave)), n);
      ASSERT_EQ(insieme[n], costruite[n]);
    }
  }
}

// Words of every length from 0 to 40 inside a longer text, whatever bytes follow them, hash
// and compare by blocks as they do on their own; a word and the same word one byte shorter or
// with one byte changed, in any place, are told apart.
TEST(Impronta, NelTestoComeDaSola) {
  const chiave_impronta chiave(5);
  for (const char coda : {'\0', 'a', '\xFF'}) {
    for (std::size_t n = 0; n <= 40; ++n) {
      SCOPED_TRACE("length " + std::to_string(n) + ", tail " + std::to_string(int(coda)));
      std::string parola;
      for (std::size_t k = 0; k < n; ++k) {
        parola.push_back(static_cast<char>('a' + k % 26));
      }
      const std::string testo = parola + std::string(16, coda);
      const std::string_view nel_testo = std::string_view(testo).substr(0, n);
      EXPECT_EQ(impronta_in_testo(nel_testo, chiave), impronta(parola, chiave));
      EXPECT_TRUE(stesse_parole_in_testo(nel_testo, nel_testo));
      if (n == 0) {
        continue;
      }
      EXPECT_FALSE(stesse_parole_in_testo(nel_testo, std::string_view(testo).substr(0, n - 1)));
      EXPECT_NE(impronta_in_testo(nel_testo.substr(0, n - 1), chiave), impronta(parola, chiave));
      for (std::size_t k = 0; k < n; ++k) {
        std::string altra = testo;
        altra[k] = static_cast<char>(altra[k] ^ 1);
        const std::string_view altra_nel_testo = std::string_view(altra).substr(0, n);
        EXPECT_FALSE(stesse_parole_in_testo(nel_testo, altra_nel_testo)) << "byte " << k;
        EXPECT_NE(impronta_in_testo(altra_nel_testo, chiave), impronta(parola, chiave));
      }
    }
  }
}

// The probing core, through the word table that every other table's probe is written like:
// words added and looked up against std::unordered_map, with their true hashes, with hashes
// that all agree (every probe walks the whole run), with hashes that agree in the bits a
// slot keeps or in those that choose the first slot, and with words that differ only past
// their 16th byte or in a NUL; the table grows through all of them.
TEST(Tabella, SondaComeUnaMappa) {
  struct caso {
    std::string nome;
    std::function<std::uint64_t(const std::string&)> hash;
    std::function<std::string(std::size_t)> parola;
  };
  const chiave_impronta chiave(17);
  const auto vere = [&](const std::string& w) { return impronta(w, chiave); };
  const std::vector<caso> casi = {
      {"vere", vere, [](std::size_t k) { return "w" + std::to_string(k); }},
      {"tutte uguali", [](const std::string&) { return std::uint64_t{0x1234567890ABCDEF}; },
       [](std::size_t k) { return "w" + std::to_string(k); }},
      {"stessi bit alti",
       [&](const std::string& w) { return (vere(w) & 0xFFFFFFFFu) | (std::uint64_t{7} << 32); },
       [](std::size_t k) { return "w" + std::to_string(k); }},
      {"stesso primo posto",
       [&](const std::string& w) { return vere(w) & ~(std::uint64_t{0xFF} << 32); },
       [](std::size_t k) { return "w" + std::to_string(k); }},
      {"lunghe, diverse dopo 16 byte", vere,
       [](std::size_t k) { return std::string(20, 'x') + std::to_string(k); }},
      {"con NUL", vere,
       [](std::size_t k) {
         return std::string("a\0", 2) + std::string(k % 7, '\0') + std::to_string(k / 7);
       }},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    std::vector<std::string> parole;  // word n of the table
    std::unordered_map<std::string, std::uint32_t> attese;
    tabella_parole t;
    const auto parola_di = [&](std::uint32_t n) { return std::string_view(parole[n]); };
    std::mt19937 gen(3);
    for (std::size_t passo = 0; passo < 3000; ++passo) {
      // Half the steps add a word (often one added before), half look one up.
      const std::string w = c.parola(gen() % 1500);
      const std::uint64_t h = c.hash(w);
      const auto attesa = attese.find(w);
      if (passo % 2 == 0) {
        const std::optional<std::uint32_t> trovata = t.trova(w, h, parola_di);
        ASSERT_EQ(trovata.has_value(), attesa != attese.end()) << w;
        if (trovata) {
          ASSERT_EQ(*trovata, attesa->second) << w;
        }
        continue;
      }
      parole.push_back(w);  // kept only if new, below
      const auto [n, nuova] = t.aggiungi(w, h, parola_di);
      ASSERT_EQ(nuova, attesa == attese.end()) << w;
      if (nuova) {
        ASSERT_EQ(n, attese.size());
        attese.emplace(w, n);
      } else {
        ASSERT_EQ(n, attesa->second);
        parole.pop_back();
      }
    }
    ASSERT_EQ(t.size(), attese.size());
    for (const auto& [w, n] : attese) {
      ASSERT_EQ(t.trova(w, c.hash(w), parola_di), n) << w;
    }
  }
}

// The core alone walks round the end of the table and stops at the first slot that answers.
TEST(Tabella, SondaGiraIntornoAllaFine) {
  constexpr std::array<int, 8> posti = {5, 0, 0, 0, 0, 0, 9, 9};
  static_assert(sonda(posti, 6, [](int s) { return s == 5; }) == 0);
  static_assert(primo_vuoto(posti, 6) == 1);
  static_assert(primo_vuoto(posti, 14) == 1);  // the start is taken modulo the size
  static_assert(sonda(posti, 3, [](int s) { return s != 0; }) == 6);
}

// The 128-bit product made from 32-bit halves, as a target without 128-bit numbers makes it,
// and the one the program uses, against schoolbook multiplication in 16-bit digits, on the
// edges of the carries and on random numbers.
TEST(Porta, ProdottoA128BitDaMezzeParole) {
  std::mt19937_64 gen(5);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> coppie = {
      {0, 0},
      {1, ~0ull},
      {~0ull, ~0ull},
      {0xFFFFFFFFull, 0xFFFFFFFFull},
      {1ull << 32, 1ull << 32},
      {0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull},
  };
  for (int k = 0; k < 10000; ++k) {
    coppie.emplace_back(gen(), gen() >> (k % 64));
  }
  const auto a_mano = [](std::uint64_t a, std::uint64_t b) {
    std::array<std::uint64_t, 8> cifre{};  // of 16 bits each, the lowest first
    for (int i = 0; i < 4; ++i) {
      std::uint64_t riporto = 0;
      for (int j = 0; j < 4; ++j) {
        const std::uint64_t t = cifre[static_cast<std::size_t>(i + j)] +
                                ((a >> (16 * i)) & 0xFFFF) * ((b >> (16 * j)) & 0xFFFF) + riporto;
        cifre[static_cast<std::size_t>(i + j)] = t & 0xFFFF;
        riporto = t >> 16;
      }
      cifre[static_cast<std::size_t>(i + 4)] += riporto;
    }
    prodotto_128 r{0, 0};
    for (int k = 0; k < 4; ++k) {
      r.basso |= cifre[static_cast<std::size_t>(k)] << (16 * k);
      r.alto |= cifre[static_cast<std::size_t>(k + 4)] << (16 * k);
    }
    return r;
  };
  for (const auto& [a, b] : coppie) {
    const prodotto_128 atteso = a_mano(a, b);
    ASSERT_EQ(moltiplica_a_meta(a, b), atteso) << a << " x " << b;
    ASSERT_EQ(moltiplica(a, b), atteso) << a << " x " << b;
  }
}

}  // namespace
}  // namespace cerca::prova
