// Files: reading whole files and pages, removing names.

#include "file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

pagina_letta leggi_pagina(const std::string& nome, const identita& lavoro, bool attendi) {
  struct stat info {};
  // A pipe read ahead of its turn is not even opened: opening it would free a writer that is
  // already waiting, whose text would then be lost when the pipe is closed again.
  if (!attendi && nome.find('\0') == std::string::npos && ::stat(nome.c_str(), &info) == 0 &&
      S_ISFIFO(info.st_mode)) {
    return {pagina_letta::esito::tubo, {}};
  }
  // Without waiting, a file that became a pipe meanwhile still opens at once; it is then put
  // back for its turn.
  errno = 0;
  const descrittore f = apri_lettura(nome, attendi ? 0 : O_NONBLOCK, info);
  if (!f.valido()) {
    const bool pieni = errno == EMFILE || errno == ENFILE;
    return {pieni ? pagina_letta::esito::senza_descrittori : pagina_letta::esito::mancante, {}};
  }
  if (S_ISFIFO(info.st_mode) && !attendi) {
    return {pagina_letta::esito::tubo, {}};
  }
  if (di(info) == lavoro) {
    return {pagina_letta::esito::letta, {}};
  }
  auto byte = leggi_tutto(f, info);
  if (!byte) {
    return {pagina_letta::esito::mancante, {}};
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
