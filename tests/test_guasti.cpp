// End-to-end runs that the system breaks: an output that cannot be written, signals during
// indexing and during the wait for a key, memory that runs out inside a query.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "aiuto.h"

namespace cerca::prova {
namespace {

using namespace std::chrono_literals;

constexpr auto limite = std::chrono::seconds(secondi_limite);

// A one-page site where "cane" is found.
void sito_piccolo() {
  scrivi("elenco.txt", "casa.htm\n");
  scrivi("dizionario.txt", "il Il La\n");
  scrivi("casa.htm", pagina("La casa", "Il cane dorme"));
}

// Both ends of a connected pair of sockets: a pipe whose writer gets EPIPE, never SIGPIPE,
// once the reader is gone.
struct coppia {
  descrittore a;
  descrittore b;
  coppia() {
    std::array<int, 2> s{-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s.data()) == 0) {
      a = descrittore(s[0]);
      b = descrittore(s[1]);
    }
  }
};

// ---------------------------------------------------------------------------------------------
// Standard output that cannot be written

// Standard output on /dev/full: the first flush fails, and the run stops with the reason
// whether its input ends or never does.
using UscitaPiena = InCartella;

TEST_F(UscitaPiena, FermaConIngressoFinitoEInfinito) {
  sito_piccolo();
  const descrittore pieno(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  if (!pieno.valido()) {
    GTEST_SKIP() << "niente /dev/full";
  }
  for (const bool infinito : {false, true}) {
    SCOPED_TRACE(infinito ? "yes 1 | cerca" : "a few queries");
    const fs::path errori = radice_ / "stderr";
    const descrittore err(::open(errori.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    coppia ingresso;
    ASSERT_TRUE(ingresso.a.valido());
    std::optional<int> stato;
    {
      // Fed for as long as the run reads: a run that ignored the failure would never end. The
      // run goes first (killed when still running), then the feeder, whose next send fails.
      const int fd = ingresso.a.fd();
      std::jthread cibo([fd, infinito] {
        const std::string_view pezzo = infinito ? "1\n1\n1\n1\n" : "cane\n1\ncane\n2\n";
        do {
          if (::send(fd, pezzo.data(), pezzo.size(), MSG_NOSIGNAL) < 0) {
            return;
          }
        } while (infinito);
        ::shutdown(fd, SHUT_WR);
      });
      figlio f(avvio{.ingresso = ingresso.b.fd(), .uscita = pieno.fd(), .errori = err.fd()});
      ingresso.b = descrittore{};
      ASSERT_TRUE(f.avviato());
      stato = f.fine(limite);
    }
    ASSERT_TRUE(stato) << "still running at the deadline";
    EXPECT_EQ(*stato, 1);
    EXPECT_EQ(leggi(errori), guasto("No space left on device"));
  }
}

// A reader that has gone: with SIGPIPE ignored the write fails with EPIPE and the run stops
// with the reason; with SIGPIPE at its usual action the signal ends the run, as it always did.
using TuboChiuso = InCartella;

TEST_F(TuboChiuso, SenzaLettore) {
  sito_piccolo();
  scrivi(radice_ / "stdin", "cane\n2\n");
  struct caso {
    bool senza_sigpipe = false;
    int stato = 0;
    int segnale = 0;
    std::string errori{};
  };
  for (const caso& c : {caso{.senza_sigpipe = true, .stato = 1, .errori = guasto("Broken pipe")},
                        caso{.senza_sigpipe = false, .stato = -1, .segnale = SIGPIPE}}) {
    SCOPED_TRACE(c.senza_sigpipe ? "SIGPIPE ignored" : "SIGPIPE default");
    std::array<int, 2> p{-1, -1};
    ASSERT_EQ(::pipe2(p.data(), O_CLOEXEC), 0);
    ::close(p[0]);  // the reader, gone before the run starts
    const descrittore scrittura(p[1]);
    const descrittore in(::open((radice_ / "stdin").c_str(), O_RDONLY | O_CLOEXEC));
    const fs::path errori = radice_ / "stderr";
    const descrittore err(::open(errori.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    figlio f(avvio{.ingresso = in.fd(),
                   .uscita = scrittura.fd(),
                   .errori = err.fd(),
                   .senza_sigpipe = c.senza_sigpipe});
    ASSERT_TRUE(f.avviato());
    const std::optional<int> stato = f.fine(limite);
    ASSERT_TRUE(stato) << "still running at the deadline";
    EXPECT_EQ(*stato, c.stato);
    EXPECT_EQ(f.segnale(), c.segnale);
    EXPECT_EQ(leggi(errori), c.errori);
  }
}

// ---------------------------------------------------------------------------------------------
// Signals during indexing

// The run blocks at a known page: a FIFO nobody writes, which is opened in its turn and waits
// for its writer. A signal then removes the scratch file and ends the run as that signal.
using SegnaleIndicizzando = InCartella;

TEST_F(SegnaleIndicizzando, NessunSitoRestaEMuorePerIlSegnale) {
  scrivi("dizionario.txt", "il Il La\n");
  scrivi("casa.htm", pagina("La casa", "Il cane dorme"));
  ASSERT_EQ(::mkfifo("muta", 0600), 0);
  struct caso {
    std::string nome;
    int segnale;
    std::size_t prima;  // pages before the FIFO
  };
  for (const caso& c :
       {caso{"SIGINT, FIFO first", SIGINT, 0}, caso{"SIGTERM, FIFO first", SIGTERM, 0},
        caso{"SIGINT, after 2000 pages", SIGINT, 2000},
        caso{"SIGTERM, after 2000 pages", SIGTERM, 2000},
        caso{"SIGHUP, after 2000 pages", SIGHUP, 2000}}) {
    SCOPED_TRACE(c.nome);
    std::string elenco;
    for (std::size_t k = 0; k < c.prima; ++k) {
      elenco += "casa.htm\n";
    }
    scrivi("elenco.txt", elenco + "muta\n");
    const descrittore niente(::open("/dev/null", O_RDWR | O_CLOEXEC));
    figlio f(avvio{.ingresso = niente.fd(), .uscita = niente.fd()});
    ASSERT_TRUE(f.avviato());
    const auto scadenza = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists("sito.txt")) {
      ASSERT_TRUE(f.in_corso()) << "ended before the FIFO";
      ASSERT_LT(std::chrono::steady_clock::now(), scadenza) << "no scratch file";
      std::this_thread::sleep_for(5ms);
    }
    // Time to reach the FIFO; a signal earlier is handled the same way.
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(f.in_corso()) << "did not wait at the FIFO";
    ASSERT_EQ(::kill(f.pid(), c.segnale), 0);
    const std::optional<int> stato = f.fine(limite);
    ASSERT_TRUE(stato) << "still running at the deadline";
    EXPECT_EQ(f.segnale(), c.segnale);
    EXPECT_FALSE(fs::exists(fs::symlink_status("sito.txt")));
  }
}

// ---------------------------------------------------------------------------------------------
// The key wait at a terminal

// A pseudo-terminal: the program's end and the test's end.
bool stesso_modo(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

// No "elenco.txt" at a terminal: the message, then the wait for a key in key mode. Each row
// ends the wait its own way: a key of several bytes (nothing of it must be left for the
// shell), or a signal (which must leave the terminal as it was and end the run as itself).
using AttesaTasto = InCartella;

TEST_F(AttesaTasto, TerminaleRipristinatoETastoConsumato) {
  struct caso {
    std::string nome;
    std::string_view tasto{};  // the bytes the key sends, or empty
    int segnale = 0;           // the signal sent instead
  };
  for (const caso& c :
       {caso{.nome = "arrow up", .tasto = "\x1b[A"},
        caso{.nome = "UTF-8 e grave", .tasto = "\xc3\xa8"},
        caso{.nome = "SIGTERM", .segnale = SIGTERM}, caso{.nome = "SIGHUP", .segnale = SIGHUP}}) {
    SCOPED_TRACE(c.nome);
    const terminale t;
    if (!t.schiavo.valido()) {
      GTEST_SKIP() << "nessun terminale virtuale";
    }
    termios prima_modo{};
    ASSERT_EQ(::tcgetattr(t.schiavo.fd(), &prima_modo), 0);
    figlio f(radice_ / "stdout", t.schiavo.fd());
    ASSERT_TRUE(f.avviato());
    termios modo{};
    ASSERT_NO_FATAL_FAILURE(attendi_modo_tasto(f, t.schiavo.fd(), modo));

    if (c.segnale != 0) {
      ASSERT_EQ(::kill(f.pid(), c.segnale), 0);
    } else {
      ASSERT_EQ(::write(t.padrone.fd(), c.tasto.data(), c.tasto.size()),
                static_cast<ssize_t>(c.tasto.size()));
    }
    const std::optional<int> stato = f.fine(limite);
    ASSERT_TRUE(stato) << "still waiting at the deadline";
    EXPECT_EQ(*stato, c.segnale != 0 ? -1 : 1);
    EXPECT_EQ(f.segnale(), c.segnale);
    EXPECT_EQ(leggi(radice_ / "stdout"), manca_elenco);

    termios dopo_modo{};
    ASSERT_EQ(::tcgetattr(t.schiavo.fd(), &dopo_modo), 0);
    EXPECT_TRUE(stesso_modo(dopo_modo, prima_modo)) << "the terminal was not restored";
    int in_attesa = -1;
    ASSERT_EQ(::ioctl(t.schiavo.fd(), FIONREAD, &in_attesa), 0);
    EXPECT_EQ(in_attesa, 0) << "bytes of the key were left for the shell";
  }
}

// ---------------------------------------------------------------------------------------------
// Memory

// An index that fits, then a query word larger than the memory limit: the query's own stop.
using MemoriaEsaurita = InCartella;

TEST_F(MemoriaEsaurita, DuranteLaRicerca) {
#ifdef CERCA_SANITIZZATO
  GTEST_SKIP() << "i sanitizer non funzionano con un limite allo spazio degli indirizzi";
#else
  sito_piccolo();
  constexpr std::size_t parola = std::size_t{96} << 20;
  constexpr rlim_t limite_memoria = rlim_t{48} << 20;
  {
    std::ofstream in(radice_ / "stdin", std::ios::binary);
    const std::string blocco(1 << 20, 'a');
    for (std::size_t scritti = 0; scritti < parola; scritti += blocco.size()) {
      in << blocco;
    }
    in << "\n2\n";
    ASSERT_TRUE(in.good());
  }
  const descrittore in(::open((radice_ / "stdin").c_str(), O_RDONLY | O_CLOEXEC));
  const fs::path uscita = radice_ / "stdout";
  const descrittore out(::open(uscita.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  figlio f(avvio{.ingresso = in.fd(), .uscita = out.fd(), .memoria = limite_memoria});
  ASSERT_TRUE(f.avviato());
  const std::optional<int> stato = f.fine(limite);
  ASSERT_TRUE(stato) << "still running at the deadline";
  EXPECT_EQ(*stato, 1);
  EXPECT_EQ(leggi(uscita), domanda() + std::string(memoria_ricerca));
  EXPECT_FALSE(fs::exists(fs::symlink_status("sito.txt")));
#endif
}

}  // namespace
}  // namespace cerca::prova
