// The edges of a run: the console's fatal stops and key wait, reading files, the scratch file.

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <istream>
#include <ostream>
#include <string>
#include <system_error>

#include "libre.h"

namespace cerca {

/*** Console and fatal stops ***/

std::string guasto_uscita(int codice) {
  return "cerca: impossibile scrivere sull'uscita: " +
         (codice != 0 ? std::generic_category().message(codice)
                      : std::string("errore di scrittura")) +
         "\n";
}

void svuota(console& con) {
  con.out.flush();
  if (!con.out) {
    // The failed write, in this flush or before it, left its reason in errno.
    const int codice = errno;
    con.err << guasto_uscita(codice) << std::flush;
    throw arresto{1};
  }
}

void ferma(console& con, std::string_view messaggio, attesa a) {
  con.out << messaggio;
  svuota(con);
  switch (a) {
    case attesa::nessuna:
      break;
    case attesa::carattere:
      con.in.get();
      break;
    case attesa::tasto:
      attendi_tasto(con);
      break;
  }
  throw arresto{};
}

void attendi_tasto(console& con) {
  svuota(con);
  const int fd = con.tasti;
  termios prima{};
  if (fd >= 0 && ::isatty(fd) && ::tcgetattr(fd, &prima) == 0) {
    // Restores the terminal however the wait ends, dropping the rest of a key of several
    // bytes so that the shell does not read it; a signal meanwhile has the guard do the same.
    struct ripristino {
      int fd;
      termios modo;
      guardia_segnali* segnali;
      ~ripristino() {
        ::tcsetattr(fd, TCSAFLUSH, &modo);
        if (segnali != nullptr) {
          segnali->lascia_terminale();
        }
      }
    } guardia{fd, prima, con.segnali};
    if (con.segnali != nullptr) {
      con.segnali->custodisci_terminale(fd, prima);
    }
    termios tasto = prima;
    // Without ISIG, Ctrl-C is read as the key that ends the wait rather than killing the
    // process with the terminal left without echo.
    tasto.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    tasto.c_cc[VMIN] = 1;
    tasto.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tasto) == 0) {
      char c = 0;
      while (::read(fd, &c, 1) < 0 && errno == EINTR) {
      }
      return;
    }
  }
  con.in.get();
}

/*** Files ***/

descrittore& descrittore::operator=(descrittore&& altro) noexcept {
  if (this != &altro) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = altro.fd_;
    altro.fd_ = -1;
  }
  return *this;
}

bool descrittore::chiudi() noexcept {
  const int fd = fd_;
  fd_ = -1;
  return fd < 0 || ::close(fd) == 0;
}

descrittore::~descrittore() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

namespace {

identita di(const struct stat& info) {
  return {info.st_dev, info.st_ino};
}

// Opens `nome` for reading with `opzioni` added and fills `info`. Fails (an invalid
// descriptor) when the file is missing or unreadable, when it is neither a regular file nor a
// pipe, and when the name holds a NUL byte.
descrittore apri_lettura(const std::string& nome, int opzioni, struct stat& info) {
  // The name goes to the system as a C string: a NUL inside it would name another file.
  if (nome.find('\0') != std::string::npos) {
    return descrittore{};
  }
  descrittore f{::open(nome.c_str(), O_RDONLY | O_CLOEXEC | opzioni)};
  // Only files and pipes end: a folder holds no text, and a device such as /dev/zero would be
  // read for ever.
  if (f.valido() &&
      (::fstat(f.fd(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode)))) {
    return descrittore{};
  }
  return f;
}

// The rest of the open file `f` (of status `info`), or nullopt when a read fails.
std::optional<std::string> leggi_tutto(const descrittore& f, const struct stat& info) {
  const bool regolare = S_ISREG(info.st_mode);
  // One byte more than the size, so that the read which meets the end needs no growth.
  std::string byte(regolare ? static_cast<std::size_t>(info.st_size) + 1 : 65536, '\0');
  std::size_t letti = 0;
  while (true) {
    if (letti == byte.size()) {
      byte.resize(byte.size() * 2);
    }
    const std::size_t chiesti = byte.size() - letti;
    const ssize_t r = ::read(f.fd(), byte.data() + letti, chiesti);
    if (r < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    letti += static_cast<std::size_t>(r);
    // A regular file gives less than asked only at its end.
    if (r == 0 || (regolare && static_cast<std::size_t>(r) < chiesti)) {
      break;
    }
  }
  byte.resize(letti);
  return byte;
}

}  // namespace

std::optional<std::string> leggi_file(const std::string& nome) {
  struct stat info {};
  const descrittore f = apri_lettura(nome, 0, info);
  if (!f.valido()) {
    return std::nullopt;
  }
  return leggi_tutto(f, info);
}

pagina_letta leggi_pagina(const std::string& nome, const identita& sito, bool attendi) {
  struct stat info {};
  // Without waiting, even a pipe with no writer opens at once; it is then put back for its turn.
  const descrittore f = apri_lettura(nome, attendi ? 0 : O_NONBLOCK, info);
  if (!f.valido()) {
    return {pagina_letta::esito::mancante, {}};
  }
  if (S_ISFIFO(info.st_mode) && !attendi) {
    return {pagina_letta::esito::tubo, {}};
  }
  if (di(info) == sito) {
    return {pagina_letta::esito::letta, {}};
  }
  auto byte = leggi_tutto(f, info);
  if (!byte) {
    return {pagina_letta::esito::mancante, {}};
  }
  return {pagina_letta::esito::letta, std::move(*byte)};
}

/*** The scratch file ***/

namespace {

// The scratch file's name for the system: `nome_sito` views a string literal, so its bytes are
// followed by a NUL.
constexpr const char* percorso_sito = nome_sito.data();

// Removes "sito.txt" unless it is a folder; false when something else stays there.
bool togli_percorso_sito() noexcept {
  return ::unlink(percorso_sito) == 0 || errno == ENOENT;
}

}  // namespace

sito::sito(console& con) {
  // Another run in the same folder may create its own scratch file between the removal and
  // the creation: then the removal is tried again. A folder, a folder that cannot be written,
  // or a name that keeps coming back make the stop.
  for (int prova = 0; prova < 100 && !fd_.valido(); ++prova) {
    if (!togli_percorso_sito()) {
      break;
    }
    fd_ = descrittore{
        ::open(percorso_sito, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    if (!fd_.valido() && errno != EEXIST) {
      break;
    }
  }
  struct stat info {};
  if (!fd_.valido() || ::fstat(fd_.fd(), &info) != 0) {
    ferma(con, "\nCi sono stati degli errori nell' aprire il file in scrittura\n", attesa::nessuna);
  }
  chi_ = di(info);
  if (con.segnali != nullptr) {
    con.segnali->custodisci_sito(chi_);
    segnali_ = con.segnali;
  }
}

sito::~sito() {
  // After a fatal stop the file stays, and so it does when a signal comes later.
  if (segnali_ != nullptr) {
    segnali_->lascia_sito();
  }
}

void sito::togli() noexcept {
  fd_.chiudi();
  togli_sito_se(chi_);
  if (segnali_ != nullptr) {
    segnali_->lascia_sito();
    segnali_ = nullptr;
  }
}

bool sito::sostituisci(std::string_view testo) noexcept {
  std::size_t scritti = 0;
  while (scritti < testo.size()) {
    const ssize_t r = ::pwrite(fd_.fd(), testo.data() + scritti, testo.size() - scritti,
                               static_cast<off_t>(scritti));
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r <= 0) {
      return false;
    }
    scritti += static_cast<std::size_t>(r);
  }
  // The cut is the costly half on a journalled file system: a longer text needs none.
  if (testo.size() < lunghezza_ && ::ftruncate(fd_.fd(), static_cast<off_t>(testo.size())) != 0) {
    return false;
  }
  lunghezza_ = testo.size();
  return true;
}

void togli_sito_vecchio() noexcept {
  togli_percorso_sito();
}

void togli_sito_se(const identita& chi) noexcept {
  struct stat info {};
  if (::lstat(percorso_sito, &info) == 0 && di(info) == chi) {
    ::unlink(percorso_sito);
  }
}

}  // namespace cerca
