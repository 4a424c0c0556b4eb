// End-to-end runs that the system breaks: an output that cannot be written, standard
// descriptors closed or unreadable, signals during indexing and during the wait for a key,
// with or without a thread to spare, files too large to read or hold, memory that runs out,
// under a user's limit or past what the machine or its control group can give.

#include <fcntl.h>
#include <poll.h>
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
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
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
// Standard descriptors

// A standard descriptor closed at start is opened on /dev/null, so that no file of the run
// takes its place (the scratch file as standard output would receive the stop's message).
// Standard input that cannot be read, a folder, is reported rather than taken for its end.
using DescrittoriStandard = InCartella;

TEST_F(DescrittoriStandard, ChiusiOIlleggibili) {
  scrivi("dizionario.txt", "il Il La\n");
  scrivi("casa.htm", pagina("La casa", "Il cane dorme"));
  const std::string con_mancante = "casa.htm\nmanca.htm\n";
  const std::string illeggibile = "cerca: impossibile leggere dall'ingresso: Is a directory\n";
  struct caso {
    std::string nome;
    std::optional<std::string> elenco;  // none: no "elenco.txt"
    std::vector<int> chiusi{};
    bool ingresso_cartella = false;  // standard input a folder
    std::string uscita;
    std::string errori{};
    std::optional<std::string> sito{};  // what stays at "sito.txt"
    std::vector<std::string> argomenti{};
    int stato = 1;
  };
  const std::string chiusa = guasto("Bad file descriptor");
  const caso casi[] = {
      {.nome = "stdin closed, a page missing",
       .elenco = con_mancante,
       .chiusi = {STDIN_FILENO},
       .uscita = manca_pagina("manca.htm"),
       .sito = ""},
      // A closed standard output takes no file in its place, and its writes fail aloud.
      {.nome = "stdout closed, a page missing",
       .elenco = con_mancante,
       .chiusi = {STDOUT_FILENO},
       .uscita = "",
       .errori = chiusa,
       .sito = ""},
      {.nome = "stdout closed, the dialogue",
       .elenco = "casa.htm\n",
       .chiusi = {STDOUT_FILENO},
       .uscita = "",
       .errori = chiusa},
      {.nome = "stdout closed, words",
       .elenco = "casa.htm\n",
       .chiusi = {STDOUT_FILENO},
       .uscita = "",
       .errori = chiusa,
       .argomenti = {"cane"},
       .stato = 2},
      {.nome = "stdout closed, words, a page missing",
       .elenco = con_mancante,
       .chiusi = {STDOUT_FILENO},
       .uscita = "",
       .errori = manca_pagina("manca.htm"),
       .sito = "",
       .argomenti = {"cane"},
       .stato = 2},
      {.nome = "stderr closed, a page missing",
       .elenco = con_mancante,
       .chiusi = {STDERR_FILENO},
       .uscita = manca_pagina("manca.htm"),
       .sito = ""},
      {.nome = "stdin a folder, at the first query",
       .elenco = "casa.htm\n",
       .ingresso_cartella = true,
       .uscita = domanda(),
       .errori = illeggibile},
      {.nome = "stdin a folder, at a missing page",
       .elenco = con_mancante,
       .ingresso_cartella = true,
       .uscita = manca_pagina("manca.htm"),
       .errori = illeggibile,
       .sito = ""},
      {.nome = "stdin a folder, no elenco.txt",
       .elenco = std::nullopt,
       .ingresso_cartella = true,
       .uscita = std::string(manca_elenco),
       .errori = illeggibile},
  };
  const descrittore cartella(::open(radice_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const descrittore niente(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(cartella.valido() && niente.valido());
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    fs::remove("elenco.txt");
    fs::remove("sito.txt");
    if (c.elenco) {
      scrivi("elenco.txt", *c.elenco);
    }
    const esito e = esegui(avvio{.ingresso = c.ingresso_cartella ? cartella.fd() : niente.fd(),
                                 .argomenti = c.argomenti,
                                 .chiusi = c.chiusi});
    EXPECT_EQ(e.stato, c.stato);
    EXPECT_EQ(e.uscita, c.uscita);
    EXPECT_EQ(e.errori, c.errori);
    EXPECT_EQ(leggi("sito.txt"), c.sito);
  }
}

// A file that exists but cannot be read is told apart from one that is missing: its message
// names the file and the reason, with the wait and the status of the other stops. Run as an
// ordinary user, for whom mode 000 means something.
using FileIlleggibili = InCartella;

TEST_F(FileIlleggibili, PermessoNegatoNonENonTrovo) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "serve root per far girare il programma come utente senza diritti";
  }
  constexpr uid_t nessuno = 65534;
  fs::permissions(radice_, fs::perms::all);
  fs::permissions(lavoro_, fs::perms::all);
  // The build folder may be one that the user cannot enter: the user runs a copy of the program.
  const fs::path programma = radice_ / "cerca";
  fs::copy_file(CERCA_PROGRAMMA, programma);
  fs::permissions(programma, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  struct caso {
    std::string nome;
    std::string chiuso;  // the file made unreadable
    std::vector<std::string> argomenti;
    std::string uscita;
    std::string errori;
    int stato;
  };
  const std::string negato = ": Permission denied\n";
  const caso casi[] = {
      {.nome = "a page, dialogue",
       .chiuso = "cane.htm",
       .argomenti = {},
       .uscita = "Non posso aprire il file cane.htm" + negato,
       .errori = "",
       .stato = 1},
      {.nome = "a page, words",
       .chiuso = "cane.htm",
       .argomenti = {"casa"},
       .uscita = "",
       .errori = "Non posso aprire il file cane.htm" + negato,
       .stato = 2},
      {.nome = "the stop words",
       .chiuso = "dizionario.txt",
       .argomenti = {"casa"},
       .uscita = "",
       .errori = "Non posso aprire il file dizionario.txt" + negato,
       .stato = 2},
      {.nome = "the page list",
       .chiuso = "elenco.txt",
       .argomenti = {},
       .uscita = "Non posso aprire il file elenco.txt" + negato,
       .errori = "",
       .stato = 1},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    scrivi("elenco.txt", "casa.htm cane.htm\n");
    scrivi("dizionario.txt", "il\n");
    scrivi("casa.htm", pagina("La casa", "Il cane dorme"));
    scrivi("cane.htm", pagina("Il cane", "Abbaia"));
    for (const char* nome : {"elenco.txt", "dizionario.txt", "casa.htm", "cane.htm"}) {
      fs::permissions(nome, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    fs::permissions(c.chiuso, fs::perms::none);
    const esito e = esegui_con(
        avvio{.argomenti = c.argomenti, .utente = nessuno, .programma = programma.string()}, "x");
    EXPECT_FALSE(e.scaduto);
    EXPECT_EQ(e.uscita, c.uscita);
    EXPECT_EQ(e.errori, c.errori);
    EXPECT_EQ(e.stato, c.stato);
    fs::remove("sito.txt");
  }
}

// ---------------------------------------------------------------------------------------------
// Signals during indexing

// The run blocks at a known page: a FIFO nobody writes, which is opened in its turn and waits
// for its writer. A signal then removes the scratch file and ends the run as that signal,
// also when no thread can be made to wait for the signals.
using SegnaleIndicizzando = InCartella;

TEST_F(SegnaleIndicizzando, NessunSitoRestaEMuorePerIlSegnale) {
  scrivi("dizionario.txt", "il Il La\n");
  scrivi("casa.htm", pagina("La casa", "Il cane dorme"));
  ASSERT_EQ(::mkfifo("muta", 0600), 0);
  struct caso {
    std::string nome;
    int segnale;
    std::size_t prima;  // pages before the FIFO
    bool senza_fili = false;
  };
  std::string saltati;
  for (const caso& c : {
           caso{.nome = "SIGINT, FIFO first", .segnale = SIGINT, .prima = 0},
           caso{.nome = "SIGTERM, FIFO first", .segnale = SIGTERM, .prima = 0},
           caso{.nome = "SIGINT, after 2000 pages", .segnale = SIGINT, .prima = 2000},
           caso{.nome = "SIGTERM, after 2000 pages", .segnale = SIGTERM, .prima = 2000},
           caso{.nome = "SIGHUP, after 2000 pages", .segnale = SIGHUP, .prima = 2000},
           caso{.nome = "SIGINT, no thread, FIFO first",
           .segnale = SIGINT,
           .prima = 0,
           .senza_fili = true},
           caso{.nome = "SIGTERM, no thread, after 2000 pages",
           .segnale = SIGTERM,
           .prima = 2000,
           .senza_fili = true},
       }) {
    SCOPED_TRACE(c.nome);
    if (c.senza_fili && !senza_fili_possibile) {
      saltati += c.nome + "; ";
      continue;
    }
    std::string elenco;
    for (std::size_t k = 0; k < c.prima; ++k) {
      elenco += "casa.htm\n";
    }
    scrivi("elenco.txt", elenco + "muta\n");
    const descrittore niente(::open("/dev/null", O_RDWR | O_CLOEXEC));
    figlio f(avvio{.ingresso = niente.fd(), .uscita = niente.fd(), .senza_fili = c.senza_fili});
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
  if (!saltati.empty()) {
    GTEST_SKIP() << "ThreadSanitizer non regge il limite che toglie i thread: " << saltati;
  }
}

// ---------------------------------------------------------------------------------------------
// The key wait at a terminal

// A pseudo-terminal: the program's end and the test's end.
bool stesso_modo(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

// What `fd` gives until nothing more comes for `pausa`.
std::string leggi_fino_a_pausa(int fd, std::chrono::milliseconds pausa) {
  std::string letti;
  pollfd attesa{.fd = fd, .events = POLLIN, .revents = 0};
  while (::poll(&attesa, 1, static_cast<int>(pausa.count())) > 0 && (attesa.revents & POLLIN)) {
    std::array<char, 256> pezzo{};
    const ssize_t r = ::read(fd, pezzo.data(), pezzo.size());
    if (r <= 0) {
      break;
    }
    letti.append(pezzo.data(), static_cast<std::size_t>(r));
  }
  return letti;
}

// No "elenco.txt" at a terminal: the message, then the wait for a key in key mode. Each row
// ends the wait its own way: a key of several bytes, sent at once or its tail a little later
// (nothing of it may be echoed or left for the shell), or a signal (which must leave the
// terminal as it was and end the run as itself, also when no thread can be made).
using AttesaTasto = InCartella;

TEST_F(AttesaTasto, TerminaleRipristinatoETastoConsumato) {
  struct caso {
    std::string nome;
    std::string_view tasto{};    // the bytes the key sends, or empty
    std::string_view seguito{};  // the bytes of the key that come 30 ms later
    int segnale = 0;             // the signal sent instead
    bool senza_fili = false;
  };
  std::string saltati;
  for (const caso& c : {
           caso{.nome = "arrow up", .tasto = "\x1b[A"},
           caso{.nome = "arrow up, its tail 30 ms later", .tasto = "\x1b", .seguito = "[A"},
           caso{.nome = "UTF-8 e grave", .tasto = "\xc3\xa8"},
           caso{.nome = "SIGTERM", .segnale = SIGTERM},
           caso{.nome = "SIGHUP", .segnale = SIGHUP},
           caso{.nome = "SIGTERM, no thread", .segnale = SIGTERM, .senza_fili = true},
       }) {
    SCOPED_TRACE(c.nome);
    if (c.senza_fili && !senza_fili_possibile) {
      saltati += c.nome + "; ";
      continue;
    }
    const terminale t;
    if (!t.schiavo.valido()) {
      GTEST_SKIP() << "nessun terminale virtuale";
    }
    termios prima_modo{};
    ASSERT_EQ(::tcgetattr(t.schiavo.fd(), &prima_modo), 0);
    const fs::path uscita = radice_ / "stdout";
    const descrittore out(::open(uscita.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    figlio f(avvio{.ingresso = t.schiavo.fd(), .uscita = out.fd(), .senza_fili = c.senza_fili});
    ASSERT_TRUE(f.avviato());
    termios modo{};
    ASSERT_NO_FATAL_FAILURE(attendi_modo_tasto(f, t.schiavo.fd(), modo));

    if (c.segnale != 0) {
      ASSERT_EQ(::kill(f.pid(), c.segnale), 0);
    } else {
      ASSERT_EQ(::write(t.padrone.fd(), c.tasto.data(), c.tasto.size()),
                static_cast<ssize_t>(c.tasto.size()));
      if (!c.seguito.empty()) {
        std::this_thread::sleep_for(30ms);
        ASSERT_EQ(::write(t.padrone.fd(), c.seguito.data(), c.seguito.size()),
                  static_cast<ssize_t>(c.seguito.size()));
      }
    }
    const std::optional<int> stato = f.fine(limite);
    ASSERT_TRUE(stato) << "still waiting at the deadline";
    EXPECT_EQ(*stato, c.segnale != 0 ? -1 : 1);
    EXPECT_EQ(f.segnale(), c.segnale);
    EXPECT_EQ(leggi(uscita), manca_elenco);

    termios dopo_modo{};
    ASSERT_EQ(::tcgetattr(t.schiavo.fd(), &dopo_modo), 0);
    EXPECT_TRUE(stesso_modo(dopo_modo, prima_modo)) << "the terminal was not restored";
    EXPECT_EQ(leggi_fino_a_pausa(t.padrone.fd(), 100ms), "") << "bytes of the key were echoed";
    // A line typed now reads as itself alone: no part of the key waits before it.
    ASSERT_EQ(::write(t.padrone.fd(), "\n", 1), 1);
    EXPECT_EQ(leggi_fino_a_pausa(t.schiavo.fd(), 200ms), "\n")
        << "bytes of the key were left for the shell";
  }
  if (!saltati.empty()) {
    GTEST_SKIP() << "ThreadSanitizer non regge il limite che toglie i thread: " << saltati;
  }
}

// ---------------------------------------------------------------------------------------------
// Memory

// A sparse file of `dimensione` bytes that ends with `coda`, made in `cartella` or, when that
// file system cannot hold it as a hole, on the tmpfs of /dev/shm; removed with the object.
// `percorso` is empty when neither can.
class file_rado {
 public:
  file_rado(const fs::path& cartella, std::uintmax_t dimensione, std::string_view coda) {
    const auto fine = static_cast<off_t>(dimensione);
    const auto inizio_coda = static_cast<off_t>(dimensione - coda.size());
    for (const fs::path& dove : {cartella, fs::path("/dev/shm")}) {
      std::string nome = (dove / "rado-XXXXXX").string();
      const descrittore f(::mkostemp(nome.data(), O_CLOEXEC));
      if (!f.valido()) {
        continue;
      }
      struct stat info {};
      if (::ftruncate(f.fd(), fine) == 0 &&
          ::pwrite(f.fd(), coda.data(), coda.size(), inizio_coda) ==
              static_cast<ssize_t>(coda.size()) &&
          ::fstat(f.fd(), &info) == 0 && info.st_blocks < 2048) {
        percorso_ = nome;
        return;
      }
      ::unlink(nome.c_str());
    }
  }
  file_rado(const file_rado&) = delete;
  file_rado& operator=(const file_rado&) = delete;
  ~file_rado() {
    if (!percorso_.empty()) {
      ::unlink(percorso_.c_str());
    }
  }

  const fs::path& percorso() const { return percorso_; }

 private:
  fs::path percorso_;
};

// Files larger than one read gives, than the memory, or than any string can hold: the page
// past 2 GiB is indexed to its last word, the others make the memory stop.
using FileGiganti = InCartella;

TEST_F(FileGiganti, LettiFinoInFondoOppureArrestoPerMemoria) {
  constexpr std::uintmax_t oltre_2_gib = (std::uintmax_t{1} << 31) + 4096;
  constexpr auto massimo = static_cast<std::uintmax_t>(std::numeric_limits<off_t>::max());
  struct caso {
    std::string nome;
    std::string gigante;  // the name the giant file is given
    std::uintmax_t dimensione;
    std::string_view coda{};  // its last bytes, after a hole
    std::string elenco = "casa.htm\n";
    rlim_t memoria = RLIM_INFINITY;  // the limit of the address space
    std::string uscita = std::string(arresto_memoria_indice);
    int stato = 1;
  };
  const caso casi[] = {
      // Read whole where addresses have 64 bits; a 32-bit process cannot hold it, and stops
      // for memory.
      {.nome = "page past 2 GiB, a word at its end",
       .gigante = "gigante.htm",
       .dimensione = oltre_2_gib,
       .coda = "\n<p class=testo>coda</p>\n",
       .elenco = "gigante.htm\n",
       .uscita = sizeof(void*) > 4 ? giro(trovata("gigante.htm", "coda"))
                                   : std::string(arresto_memoria_indice),
       .stato = sizeof(void*) > 4 ? 0 : 1},
      {.nome = "page of 2^63-1 bytes, first",
       .gigante = "gigante.htm",
       .dimensione = massimo,
       .elenco = "gigante.htm\n"},
      {.nome = "page of 2^63-1 bytes, read ahead of its turn",
       .gigante = "gigante.htm",
       .dimensione = massimo,
       .elenco = "casa.htm\ngigante.htm\n"},
      {.nome = "elenco.txt of 2^63-1 bytes", .gigante = "elenco.txt", .dimensione = massimo},
      {.nome = "dizionario.txt of 2^63-1 bytes",
       .gigante = "dizionario.txt",
       .dimensione = massimo},
      {.nome = "elenco.txt larger than the memory limit",
       .gigante = "elenco.txt",
       .dimensione = std::uintmax_t{96} << 20,
       .memoria = rlim_t{48} << 20},
  };
  scrivi(radice_ / "stdin", "coda\n2\n");
  std::string saltati;
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
#ifdef CERCA_SANITIZZATO
    if (c.memoria != RLIM_INFINITY) {
      saltati +=
          c.nome + " (i sanitizer non funzionano con un limite allo spazio degli indirizzi); ";
      continue;
    }
#endif
    const file_rado rado(radice_, c.dimensione, c.coda);
    if (rado.percorso().empty()) {
      saltati += c.nome + " (nessun file system con file radi così grandi); ";
      continue;
    }
    // The names go first: one may still be the link of the row before, to a file now gone.
    for (const char* nome : {"elenco.txt", "dizionario.txt", "casa.htm", "gigante.htm"}) {
      fs::remove(nome);
    }
    scrivi("elenco.txt", c.elenco);
    scrivi("dizionario.txt", "il Il La\n");
    scrivi("casa.htm", pagina("La casa", "Il cane dorme"));
    fs::remove(c.gigante);
    fs::create_symlink(rado.percorso(), c.gigante);
    const descrittore domande(::open((radice_ / "stdin").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(domande.valido());
    const esito e = esegui(avvio{.ingresso = domande.fd(), .memoria = c.memoria});
    EXPECT_EQ(e.stato, c.stato);
    EXPECT_EQ(e.uscita, c.uscita);
    EXPECT_EQ(e.errori, "");
  }
  if (!saltati.empty()) {
    GTEST_SKIP() << saltati;
  }
}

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
  EXPECT_EQ(leggi(uscita), domanda() + std::string(arresto_memoria_ricerca));
  EXPECT_FALSE(fs::exists(fs::symlink_status("sito.txt")));
#endif
}

// The soft and hard values of "Max data size" in /proc/`pid`/limits ("unlimited" or bytes).
std::pair<std::string, std::string> limite_dei_dati(pid_t pid) {
  std::istringstream righe(leggi("/proc/" + std::to_string(pid) + "/limits").value_or(""));
  constexpr std::string_view voce = "Max data size";
  for (std::string riga; std::getline(righe, riga);) {
    if (riga.starts_with(voce)) {
      std::istringstream valori(riga.substr(voce.size()));
      std::pair<std::string, std::string> letti;
      valori >> letti.first >> letti.second;
      return letti;
    }
  }
  return {};
}

// Without a limit of the user's, the run limits its data, the soft limit only, to what the
// machine gives (its memory, or its control group's limit when smaller), read while it waits
// in the dialogue; a user's limit, of the data or of the address space, stays as it was. Under
// a sanitizer, whose shadow memory is already more data than any machine has, no limit is set.
TEST_F(MemoriaEsaurita, DatiLimitatiAllaMemoriaDellaMacchina) {
  sito_piccolo();
  const std::uint64_t macchina = memoria_attesa();
  ASSERT_GT(macchina, 0u);
  struct caso {
    std::string nome;
    avvio come;
    std::string morbido;  // the soft limit of the data, as /proc/<pid>/limits writes it
    std::string duro;     // the hard one
  };
#ifdef CERCA_SANITIZZATO
  const std::string senza_limite = "unlimited";
#else
  const std::string senza_limite = std::to_string(macchina);
#endif
  std::vector<caso> casi = {
      {.nome = "no limit", .come = {}, .morbido = senza_limite, .duro = "unlimited"},
  };
  std::string saltati;
#ifndef CERCA_SANITIZZATO
  constexpr rlim_t un_gib = rlim_t{1} << 30;
  const gruppo_di_prova gruppo(un_gib);
  if (!gruppo.cartella().empty()) {
    casi.push_back({.nome = "no limit, in a control group of 1 GiB",
                    .come = {.gruppo = (gruppo.cartella() / "cgroup.procs").string()},
                    .morbido = std::to_string(std::min<std::uint64_t>(macchina, un_gib)),
                    .duro = "unlimited"});
  } else {
    saltati = "non posso creare un gruppo di controllo con un limite di memoria";
  }
  casi.push_back({.nome = "the user's data limit",
                  .come = {.dati = un_gib},
                  .morbido = std::to_string(un_gib),
                  .duro = std::to_string(un_gib)});
  casi.push_back({.nome = "the user's address-space limit",
                  .come = {.memoria = un_gib},
                  .morbido = "unlimited",
                  .duro = "unlimited"});
#endif
  const fs::path uscita = radice_ / "stdout";
  for (caso& c : casi) {
    SCOPED_TRACE(c.nome);
    std::array<int, 2> tubo{-1, -1};
    ASSERT_EQ(::pipe2(tubo.data(), O_CLOEXEC), 0);
    const descrittore leggere(tubo[0]);
    descrittore scrivere(tubo[1]);
    const descrittore out(::open(uscita.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    c.come.ingresso = leggere.fd();
    c.come.uscita = out.fd();
    figlio f(std::move(c.come));
    ASSERT_TRUE(f.avviato());
    const auto scadenza = std::chrono::steady_clock::now() + limite;
    while (leggi(uscita).value_or("") != domanda() && f.in_corso() &&
           std::chrono::steady_clock::now() < scadenza) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(leggi(uscita), domanda()) << "the run does not wait in the dialogue";
    const auto [morbido, duro] = limite_dei_dati(f.pid());
    EXPECT_EQ(morbido, c.morbido);
    EXPECT_EQ(duro, c.duro);
    const std::string_view risposte = "cane\n2\n";
    ASSERT_EQ(::write(scrivere.fd(), risposte.data(), risposte.size()),
              static_cast<ssize_t>(risposte.size()));
    (void)scrivere.chiudi();
    EXPECT_EQ(f.fine(limite), std::optional<int>(0));
    EXPECT_EQ(leggi(uscita), giro(trovata("casa.htm", "cane")));
  }
  if (!saltati.empty()) {
    GTEST_SKIP() << saltati;
  }
}

// The limit of the control groups named in the text of /proc/self/cgroup, read from a tree of
// the test's own, as /sys/fs/cgroup holds them.
TEST_F(MemoriaEsaurita, LimiteDeiGruppi) {
  const fs::path radice = radice_ / "gruppi";
  const auto metti = [&](const fs::path& file, std::string_view valore) {
    fs::create_directories((radice / file).parent_path());
    scrivi(radice / file, valore);
  };
  metti("app/servizio/memory.max", "max\n");
  metti("app/memory.max", "1073741824\n");
  metti("solo/memory.max", "max\n");
  metti("memory/utente/memory.limit_in_bytes", "536870912\n");
  metti("memory/memory.limit_in_bytes", "9223372036854771712\n");
  metti("strano/memory.max", "molto\n");
  metti("app/memory.limit_in_bytes", "1\n");
  struct caso {
    std::string nome;
    std::string gruppi;  // the text of /proc/self/cgroup
    std::optional<std::uint64_t> atteso;
  };
  const caso casi[] = {
      {.nome = "v2: no limit of its own, its parent's",
       .gruppi = "0::/app/servizio\n",
       .atteso = 1073741824},
      {.nome = "v2: no limit up to the root", .gruppi = "0::/solo\n", .atteso = std::nullopt},
      {.nome = "v2: a trailing slash", .gruppi = "0::/app/servizio/\n", .atteso = 1073741824},
      {.nome = "v1: the memory controller's line, among others",
       .gruppi = "9:name=systemd:/app\n4:memory:/utente\n2:cpu,cpuacct:/app\n",
       .atteso = 536870912},
      {.nome = "v1 and v2 together: the smaller",
       .gruppi = "4:cpu,memory:/utente\n0::/app/servizio\n",
       .atteso = 536870912},
      {.nome = "a group with no files", .gruppi = "0::/mai/visto\n", .atteso = std::nullopt},
      {.nome = "a limit that is no number", .gruppi = "0::/strano\n", .atteso = std::nullopt},
      {.nome = "a path outside the namespace",
       .gruppi = "0::/../app/servizio\n",
       .atteso = std::nullopt},
      {.nome = "lines that are not groups",
       .gruppi = "\n0:/app\nrotta\n0::app\n",
       .atteso = std::nullopt},
      {.nome = "no text", .gruppi = "", .atteso = std::nullopt},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(limite_dei_gruppi(c.gruppi, radice.string()), c.atteso);
  }
}

// A page of a million distinct words, which needs more memory than the control group it runs
// in: the system, which promises more than it has, would kill the run; the run makes its
// memory stop instead.
TEST_F(MemoriaEsaurita, OltreIlLimiteDelGruppo) {
#ifdef CERCA_SANITIZZATO
  GTEST_SKIP() << "sotto un sanitizer il programma non limita i propri dati";
#else
  const gruppo_di_prova gruppo(std::uint64_t{48} << 20);
  if (gruppo.cartella().empty()) {
    GTEST_SKIP() << "non posso creare un gruppo di controllo con un limite di memoria (serve "
                    "root e il controllore memory)";
  }
  std::string testo;
  for (int k = 0; k < 1'000'000; ++k) {
    testo += "w" + std::to_string(k) + " ";
  }
  scrivi("elenco.txt", "grande.htm\n");
  scrivi("dizionario.txt", "il\n");
  scrivi("grande.htm", pagina("Grande", testo));
  const esito e =
      esegui_con(avvio{.gruppo = (gruppo.cartella() / "cgroup.procs").string()}, "w5\n2\n");
  ASSERT_FALSE(e.scaduto);
  EXPECT_EQ(e.stato, 1) << "-1: a signal ended the run";
  EXPECT_EQ(e.uscita, arresto_memoria_indice);
  EXPECT_EQ(e.errori, "");
#endif
}

}  // namespace
}  // namespace cerca::prova
