// Files: reading whole files and pages, removing names.

#include "file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>

namespace cerca {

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
    errno = 0;
    return descrittore{};
  }
  descrittore f{::open(nome.c_str(), O_RDONLY | O_CLOEXEC | opzioni)};
  // Only files and pipes end: a folder holds no text, and a device such as /dev/zero would be
  // read for ever.
  if (f.valido() &&
      (::fstat(f.fd(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode)))) {
    errno = 0;
    return descrittore{};
  }
  return f;
}

// The rest of the open file `f` (of status `info`), or nullopt when a read fails, read into
// `byte`, whose memory is used again. Throws std::bad_alloc when the file does not fit in
// memory, and so when no string could hold it (a sparse file of 2^63-1 bytes).
std::optional<std::string> leggi_tutto(const descrittore& f, const struct stat& info,
                                       std::string byte = {}) {
  // For a file, one byte more than its size, so that the read which meets the end needs no
  // growth; for a pipe, a start.
  const std::uintmax_t dimensione =
      S_ISREG(info.st_mode) ? static_cast<std::uintmax_t>(info.st_size) + 1 : 65536;
  if (dimensione > byte.max_size()) {
    throw std::bad_alloc();
  }
  byte.resize(static_cast<std::size_t>(dimensione));
  std::size_t letti = 0;
  while (true) {
    if (letti == byte.size()) {
      // What no string can hold is as far beyond memory as an allocation that fails.
      if (letti == byte.max_size()) {
        throw std::bad_alloc();
      }
      byte.resize(letti <= byte.max_size() / 2 ? 2 * letti : byte.max_size());
    }
    // A read gives at most about 2 GiB, and may give less than asked before the end of any
    // file: only a read that gives nothing is the end.
    const ssize_t r = ::read(f.fd(), byte.data() + letti, byte.size() - letti);
    if (r < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    if (r == 0) {
      break;
    }
    letti += static_cast<std::size_t>(r);
  }
  byte.resize(letti);
  return byte;
}

}  // namespace

bool apri_standard_chiusi() noexcept {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
      continue;
    }
    // The lowest free descriptor is taken, and those below this one are open by now.
    const int aperto = ::open("/dev/null", O_RDONLY);
    if (aperto != fd) {
      if (aperto >= 0) {
        ::close(aperto);
      }
      return false;
    }
  }
  return true;
}

std::optional<std::string> leggi_file(const std::string& nome) {
  int errore = 0;
  return leggi_file(nome, errore);
}

std::optional<std::string> leggi_file(const std::string& nome, int& errore) {
  struct stat info {};
  const descrittore f = apri_lettura(nome, 0, info);
  if (!f.valido()) {
    errore = errno;
    return std::nullopt;
  }
  std::optional<std::string> byte = leggi_tutto(f, info);
  errore = byte ? 0 : errno;
  return byte;
}

pagina_letta leggi_pagina(std::string_view nome, const identita& lavoro, bool attendi,
                          std::string appoggio) {
  // The name as the system takes it, a NUL after it.
  const std::string percorso(nome);
  struct stat info {};
  // A pipe read ahead of its turn is not even opened: opening it would free a writer that is
  // already waiting, whose text would then be lost when the pipe is closed again.
  if (!attendi && nome.find('\0') == std::string_view::npos &&
      ::stat(percorso.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
    return {pagina_letta::esito::tubo, {}};
  }
  // Without waiting, a file that became a pipe meanwhile still opens at once; it is then put
  // back for its turn.
  errno = 0;
  const descrittore f = apri_lettura(percorso, attendi ? 0 : O_NONBLOCK, info);
  if (!f.valido()) {
    const int errore = errno;
    const bool pieni = errore == EMFILE || errore == ENFILE;
    return {.e = pieni ? pagina_letta::esito::senza_descrittori : pagina_letta::esito::mancante,
            .byte = {},
            .da_tubo = false,
            .errore = errore};
  }
  if (S_ISFIFO(info.st_mode) && !attendi) {
    return {pagina_letta::esito::tubo, {}};
  }
  if (di(info) == lavoro) {
    return {pagina_letta::esito::letta, {}};
  }
  auto byte = leggi_tutto(f, info, std::move(appoggio));
  if (!byte) {
    return {.e = pagina_letta::esito::mancante, .byte = {}, .da_tubo = false, .errore = errno};
  }
  return {pagina_letta::esito::letta, std::move(*byte), S_ISFIFO(info.st_mode)};
}

std::optional<identita> identita_di(int fd) noexcept {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return std::nullopt;
  }
  return di(info);
}

bool togli_nome(const char* percorso) noexcept {
  return ::unlink(percorso) == 0 || errno == ENOENT;
}

void togli_se_stesso(const char* percorso, const identita& chi) noexcept {
  struct stat info {};
  if (::lstat(percorso, &info) == 0 && di(info) == chi) {
    ::unlink(percorso);
  }
}

}  // namespace cerca
