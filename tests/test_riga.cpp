// End-to-end runs with words on the command line: each word answered at once with the
// dialogue's answer lines and nothing else, grep's exit statuses, options anywhere, and the
// fatal stops on standard error, with status 2 and no wait for the user.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "aiuto.h"

namespace cerca::prova {
namespace {

using namespace std::chrono_literals;

// The typical run's two pages, and a word that a query in Windows-1252 finds in UTF-8.
void sito() {
  scrivi("elenco.txt", "casa.htm\ngatti.htm\n");
  scrivi("dizionario.txt", "il Il La I e in\n");
  scrivi("casa.htm", pagina("La casa", "Il cane dorme in casa, dopo il caff\u00E8."));
  scrivi("gatti.htm", pagina("I gatti", "Il gatto e il cane."));
}

// What the dialogue would answer to a run fed this input: a run that read it would show it.
constexpr std::string_view ingresso_dialogo = "cane\n1\ngatto\n2\n";

using Riga = InCartella;

TEST_F(Riga, RisposteDelDialogoEStatoDiGrep) {
  struct caso {
    std::string nome;
    std::vector<std::string> argomenti;
    std::string uscita;
    int stato = 0;
  };
  const std::string cane = trovata("gatti.htm", "cane") + trovata("casa.htm", "cane");
  const std::string dorme = trovata("casa.htm", "dorme");
  const std::vector<caso> casi = {
      {.nome = "trovata", .argomenti = {"cane"}, .uscita = cane},
      {.nome = "nessuna",
       .argomenti = {"pesce", "Cane"},
       .uscita = assente("pesce") + assente("Cane"),
       .stato = 1},
      {.nome = "miste_nell_ordine_dato",
       .argomenti = {"pesce", "gatto", "cane"},
       .uscita = assente("pesce") + trovata("gatti.htm", "gatto") + cane},
      {.nome = "opzioni_prima", .argomenti = {"-t", "--ignore-case", "dorme"}, .uscita = dorme},
      {.nome = "opzioni_tra",
       .argomenti = {"dorme", "-a", "--all-text", "pesce"},
       .uscita = dorme + assente("pesce")},
      {.nome = "opzioni_dopo",
       .argomenti = {"dorme", "--ignore-accents", "--stem", "-i"},
       .uscita = dorme},
      {.nome = "opzioni_unite", .argomenti = {"-tias", "dorme", "-ia"}, .uscita = dorme},
      {.nome = "doppio_trattino", .argomenti = {"--", "-t"}, .uscita = assente("-t"), .stato = 1},
      {.nome = "dopo_doppio_trattino_solo_parole",
       .argomenti = {"-i", "--", "dorme", "--help", "-i", "--"},
       .uscita = dorme + assente("--help") + assente("-i") + assente("--")},
      {.nome = "trattino_solo", .argomenti = {"-", "dorme"}, .uscita = assente("-") + dorme},
      {.nome = "parola_vuota", .argomenti = {""}, .uscita = assente(""), .stato = 1},
      {.nome = "windows1252_ripetuta_come_data",
       .argomenti = {"caff\xE8"},
       .uscita = trovata("casa.htm", "caff\xE8")},
      // Not UTF-8, so Windows-1252, with control characters: shown in UTF-8, each control
      // U+FFFD.
      {.nome = "byte_non_testo",
       .argomenti = {"\xFF\x01\x7F"},
       .uscita = assente("\u00FF\uFFFD\uFFFD"),
       .stato = 1},
  };
  sito();
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const esito e = esegui(ingresso_dialogo, c.argomenti);
    ASSERT_FALSE(e.scaduto);
    EXPECT_EQ(e.uscita, c.uscita);
    EXPECT_EQ(e.errori, "");
    EXPECT_EQ(e.stato, c.stato);
    EXPECT_FALSE(fs::exists(fs::symlink_status("sito.txt")));
  }
}

// A line typed ahead on standard input: on a terminal when the machine gives one, else in a
// file. `intatta` tells whether a run left all of it there.
class riga_battuta {
 public:
  explicit riga_battuta(const fs::path& file) {
    if (t_.schiavo.valido()) {
      EXPECT_EQ(::write(t_.padrone.fd(), "x\n", 2), 2);
      // The terminal takes the line in on its own time.
      const auto scadenza = std::chrono::steady_clock::now() + 10s;
      while (in_coda() != 2 && std::chrono::steady_clock::now() < scadenza) {
        std::this_thread::sleep_for(5ms);
      }
    } else {
      scrivi(file, "x\n");
      file_ = descrittore(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    }
  }

  int fd() const { return t_.schiavo.valido() ? t_.schiavo.fd() : file_.fd(); }
  bool intatta() const {
    return t_.schiavo.valido() ? in_coda() == 2 : ::lseek(file_.fd(), 0, SEEK_CUR) == 0;
  }

 private:
  int in_coda() const {
    int n = -1;
    return ::ioctl(t_.schiavo.fd(), FIONREAD, &n) == 0 ? n : -1;
  }

  terminale t_;
  descrittore file_;
};

// Each fatal stop with words on the command line: its usual message on standard error,
// nothing on standard output, status 2, and nothing read from standard input, not even where
// the dialogue waits for a key or a character.
TEST_F(Riga, ArrestiSulloStandardErrorSenzaAttesa) {
  enum class rottura {
    elenco,
    pagina,
    dizionario,
    sito_cartella,
    disco_pieno,
    memoria_indice,
    memoria_ricerca
  };
  struct caso {
    std::string nome;
    rottura g;
    std::string_view errori;
  };
  const std::string manca = manca_pagina("manca.htm");
  const std::string sito_cartella =
      std::string(sito_non_aperto) + "cerca: sito.txt: Is a directory\n";
  const std::string sito_pieno =
      std::string(sito_non_chiuso) + "cerca: sito.txt: No space left on device\n";
  const std::vector<caso> casi = {
      {.nome = "elenco_mancante", .g = rottura::elenco, .errori = manca_elenco},
      {.nome = "pagina_mancante", .g = rottura::pagina, .errori = manca},
      {.nome = "dizionario_mancante", .g = rottura::dizionario, .errori = manca_dizionario},
      {.nome = "sito_non_si_apre", .g = rottura::sito_cartella, .errori = sito_cartella},
      {.nome = "sito_non_si_scrive", .g = rottura::disco_pieno, .errori = sito_pieno},
      {.nome = "memoria_indicizzando",
       .g = rottura::memoria_indice,
       .errori = arresto_memoria_indice},
      {.nome = "memoria_cercando",
       .g = rottura::memoria_ricerca,
       .errori = arresto_memoria_ricerca},
  };
  // An address space of 48 MiB: room for a small index, not for a page or an answer of 96 MiB.
  constexpr rlim_t poca_memoria = rlim_t{48} << 20;
  const std::string lunga(120'000, 'p');  // a word near the length one argument may have
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const bool di_memoria = c.g == rottura::memoria_indice || c.g == rottura::memoria_ricerca;
#ifdef CERCA_SANITIZZATO
    if (di_memoria) {
      continue;  // sanitizers do not work under a limit on the address space
    }
#endif
    const fs::path cartella = lavoro_ / c.nome;
    fs::create_directory(cartella);
    fs::current_path(cartella);
    std::optional<disco_piccolo> disco;
    if (c.g == rottura::disco_pieno) {
      disco.emplace(lavoro_, cartella);
      if (!disco->montato()) {
        continue;  // mounting a tmpfs needs root
      }
    }
    sito();
    std::vector<std::string> parole = {"cane"};
    switch (c.g) {
      case rottura::elenco:
        fs::remove("elenco.txt");
        break;
      case rottura::pagina:
        scrivi("elenco.txt", "casa.htm manca.htm gatti.htm");
        break;
      case rottura::dizionario:
        fs::remove("dizionario.txt");
        break;
      case rottura::sito_cartella:
        fs::create_directory("sito.txt");
        break;
      case rottura::disco_pieno: {
        // Only the scratch file is written on the small disk; the page lies outside it.
        std::string testo;
        for (int k = 0; k < 20'000; ++k) {
          testo += "parola" + std::to_string(k) + " ";
        }
        scrivi(lavoro_ / "grande.htm", pagina("Grande", testo));
        scrivi("elenco.txt", "casa.htm ../grande.htm");
        break;
      }
      case rottura::memoria_indice: {
        std::ofstream f("casa.htm", std::ios::binary);
        const std::string blocco(1 << 20, 'a');
        for (int k = 0; k < 96; ++k) {
          f << blocco;
        }
        ASSERT_TRUE(f.good());
        break;
      }
      case rottura::memoria_ricerca: {
        // The answer repeats the long word on each of 1,000 lines.
        scrivi("casa.htm", pagina("Lunga", lunga));
        std::string elenco;
        for (int k = 0; k < 1000; ++k) {
          elenco += "casa.htm\n";
        }
        scrivi("elenco.txt", elenco);
        parole = {lunga};
        break;
      }
    }
    const riga_battuta ingresso(radice_ / "stdin");
    const esito e = esegui(avvio{.ingresso = ingresso.fd(),
                                 .argomenti = parole,
                                 .memoria = di_memoria ? poca_memoria : RLIM_INFINITY,
                                 // Workers and their memory arenas would not fit either.
                                 .un_core = c.g == rottura::memoria_ricerca});
    fs::current_path(lavoro_);
    ASSERT_FALSE(e.scaduto) << "waited for the user";
    EXPECT_EQ(e.errori, c.errori);
    EXPECT_EQ(e.uscita, "");
    EXPECT_EQ(e.stato, 2);
    EXPECT_TRUE(ingresso.intatta()) << "standard input was read";
  }
}

// Standard output that cannot be written: the run stops at the first answer, with the reason
// on standard error and status 2.
TEST_F(Riga, UscitaPienaDaDue) {
  sito();
  const descrittore pieno(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  if (!pieno.valido()) {
    GTEST_SKIP() << "niente /dev/full";
  }
  const esito e = esegui(avvio{.uscita = pieno.fd(), .argomenti = {"cane", "pesce"}});
  ASSERT_FALSE(e.scaduto);
  EXPECT_EQ(e.errori, guasto("No space left on device"));
  EXPECT_EQ(e.stato, 2);
}

}  // namespace
}  // namespace cerca::prova
