// Files: reading whole files and pages, opening a file beneath a folder, removing names.

#include "file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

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

esito<void> descrittore::chiudi() noexcept {
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) {
    return fallimento(causa::non_scritto, {}, errno);
  }
  return {};
}

descrittore::~descrittore() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

guasto non_aperto(std::string nome, int errore) {
  const bool pieni = errore == EMFILE || errore == ENFILE;
  return fallimento(pieni ? causa::senza_descrittori : causa::non_aperto, std::move(nome), errore);
}

namespace {

identita di(const struct stat& info) {
  return {info.st_dev, info.st_ino};
}

// Opens `nome` for reading with `opzioni` added and fills `info`. Fails as `leggi_file` says
// when the file is missing or unreadable, when it is neither a regular file nor a pipe, and
// when the name holds a NUL byte.
esito<descrittore> apri_lettura(const std::string& nome, int opzioni, struct stat& info) {
  // The name goes to the system as a C string: a NUL inside it would name another file.
  if (nome.find('\0') != std::string::npos) {
    return fallimento(causa::non_file, nome);
  }
  descrittore f{::open(nome.c_str(), O_RDONLY | O_CLOEXEC | opzioni)};
  if (!f.valido()) {
    return non_aperto(nome, errno);
  }
  // Only files and pipes end: a folder holds no text, and a device such as /dev/zero would be
  // read for ever.
  if (::fstat(f.fd(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode))) {
    return fallimento(causa::non_file, nome);
  }
  return f;
}

// The rest of the open file `f` (of status `info`), read into `byte`, whose memory is used
// again; a read that fails is the failure `non_letto` with its error number, naming no file. Throws
// std::bad_alloc when the file does not fit in memory, and so when no string could hold it (a
// sparse file of 2^63-1 bytes).
esito<std::string> leggi_tutto(const descrittore& f, const struct stat& info,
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
      return fallimento(causa::non_letto, {}, errno);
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

esito<void> apri_standard_chiusi() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
      continue;
    }
    // The lowest free descriptor is taken, and those below this one are open by now.
    const int aperto = ::open("/dev/null", O_RDONLY);
    if (aperto != fd) {
      const int errore = aperto < 0 ? errno : 0;
      if (aperto >= 0) {
        ::close(aperto);
      }
      return fallimento(causa::non_aperto, "/dev/null", errore);
    }
  }
  return {};
}

esito<std::string> leggi_file(const std::string& nome) {
  struct stat info {};
  const esito<descrittore> f = apri_lettura(nome, 0, info);
  if (!f) {
    return f.errore();
  }
  esito<std::string> byte = leggi_tutto(*f, info);
  if (!byte) {
    return fallimento(causa::non_letto, nome, byte.errore().errore);
  }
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
    return {pagina_letta::stato::tubo, {}};
  }
  // Without waiting, a file that became a pipe meanwhile still opens at once; it is then put
  // back for its turn.
  const esito<descrittore> f = apri_lettura(percorso, attendi ? 0 : O_NONBLOCK, info);
  if (!f) {
    const guasto& g = f.errore();
    return {.e = g.perche == causa::senza_descrittori ? pagina_letta::stato::senza_descrittori
                                                      : pagina_letta::stato::mancante,
            .byte = {},
            .da_tubo = false,
            .errore = g.errore};
  }
  if (S_ISFIFO(info.st_mode) && !attendi) {
    return {pagina_letta::stato::tubo, {}};
  }
  if (di(info) == lavoro) {
    return {pagina_letta::stato::letta, {}};
  }
  esito<std::string> byte = leggi_tutto(*f, info, std::move(appoggio));
  if (!byte) {
    return {.e = pagina_letta::stato::mancante,
            .byte = {},
            .da_tubo = false,
            .errore = byte.errore().errore};
  }
  return {pagina_letta::stato::letta, std::move(byte).valore(), S_ISFIFO(info.st_mode)};
}

esito<identita> identita_di(int fd) noexcept {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return fallimento(causa::non_letto, {}, errno);
  }
  return di(info);
}

esito<void> togli_nome(const char* percorso) noexcept {
  if (::unlink(percorso) != 0 && errno != ENOENT) {
    return fallimento(causa::non_tolto, {}, errno);
  }
  return {};
}

void togli_se_stesso(const char* percorso, const identita& chi) noexcept {
  struct stat info {};
  if (::lstat(percorso, &info) == 0 && di(info) == chi) {
    ::unlink(percorso);
  }
}

/*** A file beneath a folder ***/

namespace {

// How many symbolic links one path may go through, as the system allows.
constexpr int massimi_collegamenti = 40;

// The names of `percorso`, split at each '/', appended to `nomi` last first, so that the back
// of `nomi` is the next one to walk. Empty names are left out.
void impila_nomi(std::string_view percorso, std::vector<std::string>& nomi) {
  std::size_t fine = percorso.size();
  while (fine > 0) {
    const std::size_t barra = percorso.rfind('/', fine - 1);
    const std::size_t inizio = barra == std::string_view::npos ? 0 : barra + 1;
    if (inizio < fine) {
      nomi.emplace_back(percorso.substr(inizio, fine - inizio));
    }
    if (barra == std::string_view::npos) {
      break;
    }
    fine = barra;
  }
}

// The names from `primo` to `ultimo`, joined by '/'.
template <typename I>
std::string uniti(I primo, I ultimo) {
  std::string percorso;
  for (; primo != ultimo; ++primo) {
    percorso += (percorso.empty() ? "" : "/") + *primo;
  }
  return percorso;
}

// The target of the symbolic link `fd` (opened with O_PATH and O_NOFOLLOW), read from the
// descriptor, not by its name again. Fails (`non_letto`, or `non_aperto` with ENOENT for an
// empty target and ENAMETOOLONG for one too long, naming no file) as `apri_sotto` says.
esito<std::string> destinazione_del_collegamento(int fd) {
  std::array<char, PATH_MAX> meta{};
  const ssize_t n = ::readlinkat(fd, "", meta.data(), meta.size());
  if (n < 0) {
    return fallimento(causa::non_letto, {}, errno);
  }
  if (n == 0 || static_cast<std::size_t>(n) >= meta.size()) {
    return fallimento(causa::non_aperto, {}, n == 0 ? ENOENT : ENAMETOOLONG);
  }
  return std::string(meta.data(), static_cast<std::size_t>(n));
}

// The regular file that `fd` (opened with O_PATH, not followed) is, opened again by its name
// `nome` in the folder `dove` for reading, and checked to be the same file: nothing can be
// swapped in between. Fails as `apri_sotto` says, naming no file; another file found there
// the second time is `non_aperto` with 0.
esito<descrittore> riapri(int dove, const std::string& nome, int fd) {
  struct stat prima {};
  struct stat dopo {};
  if (::fstat(fd, &prima) != 0) {
    return fallimento(causa::non_letto, {}, errno);
  }
  if (!S_ISREG(prima.st_mode)) {
    return fallimento(causa::non_file);
  }
  descrittore f{::openat(dove, nome.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
  if (!f.valido()) {
    return fallimento(causa::non_aperto, {}, errno);
  }
  if (::fstat(f.fd(), &dopo) != 0) {
    return fallimento(causa::non_letto, {}, errno);
  }
  if (di(prima) != di(dopo)) {
    return fallimento(causa::non_aperto);
  }
  return f;
}

// The path without links nor hidden names, straight beneath the folder, opened by the kernel
// in one call that refuses any link and any way out of the folder (openat2 with
// RESOLVE_BENEATH). Fails as `apri_sotto` says, naming no file; `non_aperto` with ENOSYS where
// the system has no such call, ELOOP when a link is on the way: the caller then walks the path
// itself.
esito<aperto_sotto> apri_dal_sistema(int cartella, const std::vector<std::string>& nomi) {
#if defined(SYS_openat2) && defined(RESOLVE_BENEATH)
  std::string percorso = uniti(nomi.rbegin(), nomi.rend());
  open_how come{};
  come.flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
  come.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  descrittore f{
      static_cast<int>(::syscall(SYS_openat2, cartella, percorso.c_str(), &come, sizeof come))};
  struct stat info {};
  if (!f.valido()) {
    return fallimento(causa::non_aperto, {}, errno);
  }
  if (::fstat(f.fd(), &info) != 0) {
    return fallimento(causa::non_letto, {}, errno);
  }
  // A pipe opened without blocking, or a folder, is no file to serve.
  if (!S_ISREG(info.st_mode)) {
    return fallimento(causa::non_file);
  }
  return aperto_sotto{std::move(f), std::move(percorso)};
#else
  (void)cartella;
  (void)nomi;
  return fallimento(causa::non_aperto, {}, ENOSYS);
#endif
}

// True when the failure `g` of `apri_dal_sistema` leaves the path to the walk: ENOSYS where the
// kernel lacks the call, EPERM where a filter forbids it, EINVAL or E2BIG where it does not know
// the options, ELOOP for a link, EAGAIN for a rename meanwhile.
bool decide_il_cammino(const guasto& g) {
  return g.perche == causa::non_aperto &&
         (g.errore == ENOSYS || g.errore == EPERM || g.errore == EINVAL || g.errore == E2BIG ||
          g.errore == ELOOP || g.errore == EAGAIN);
}

}  // namespace

esito<aperto_sotto> apri_sotto(int cartella, const identita& chi, std::string_view percorso) {
  // A failure names the path given, wherever the walk stopped.
  const auto fallito = [percorso](causa perche, int errore = 0) {
    return fallimento(perche, std::string(percorso), errore);
  };
  if (percorso.find('\0') != std::string_view::npos) {
    return fallito(causa::non_file);
  }
  std::vector<std::string> resto;
  impila_nomi(percorso, resto);
  const bool semplice =
      !percorso.starts_with('/') && !resto.empty() &&
      std::none_of(resto.begin(), resto.end(), [](const std::string& n) { return n[0] == '.'; });
  if (semplice) {
    esito<aperto_sotto> a = apri_dal_sistema(cartella, resto);
    if (a) {
      return a;
    }
    const guasto& g = a.errore();
    if (!decide_il_cammino(g)) {
      return fallito(g.perche, g.errore);
    }
  }

  // The folders walked, from where the walk began; `base`, when the walk is beneath the folder,
  // is where the folder stands among them, and `sotto` the names walked beneath it.
  std::vector<descrittore> cartelle;
  std::vector<std::string> sotto;
  std::optional<std::size_t> base;
  const auto e_la_cartella = [&](int fd) {
    const esito<identita> i = identita_di(fd);
    return i && *i == chi;
  };
  // The walk begins again at the root (an absolute path), beneath the folder only if it is
  // the root.
  const auto dalla_radice = [&] {
    cartelle.clear();
    sotto.clear();
    cartelle.emplace_back(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    base = cartelle.back().valido() && e_la_cartella(cartelle.back().fd())
               ? std::optional<std::size_t>(0)
               : std::nullopt;
    return cartelle.back().valido();
  };
  if (percorso.starts_with('/')) {
    if (!dalla_radice()) {
      return fallito(causa::non_aperto, errno);
    }
  } else {
    cartelle.emplace_back(::fcntl(cartella, F_DUPFD_CLOEXEC, 0));
    base = 0;
    if (!cartelle.back().valido()) {
      return fallito(causa::non_aperto, errno);
    }
  }
  int collegamenti = 0;
  while (!resto.empty()) {
    const std::string nome = std::move(resto.back());
    resto.pop_back();
    if (nome == ".") {
      continue;
    }
    if (nome == "..") {
      if (base && *base + 1 == cartelle.size()) {
        return fallito(causa::fuori_cartella);
      }
      if (cartelle.size() > 1) {
        cartelle.pop_back();
        if (base) {
          sotto.pop_back();
        }
      }
      continue;
    }
    if (base && nome[0] == '.') {
      return fallito(causa::fuori_cartella);
    }
    descrittore qui{::openat(cartelle.back().fd(), nome.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)};
    struct stat info {};
    if (!qui.valido()) {
      return fallito(causa::non_aperto, errno);
    }
    if (::fstat(qui.fd(), &info) != 0) {
      return fallito(causa::non_letto, errno);
    }
    if (S_ISLNK(info.st_mode)) {
      if (++collegamenti > massimi_collegamenti) {
        return fallito(causa::non_aperto, ELOOP);
      }
      const esito<std::string> dove = destinazione_del_collegamento(qui.fd());
      if (!dove) {
        return fallito(dove.errore().perche, dove.errore().errore);
      }
      impila_nomi(*dove, resto);
      if (dove->starts_with('/') && !dalla_radice()) {
        return fallito(causa::non_aperto, errno);
      }
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      if (base) {
        sotto.push_back(nome);
      }
      cartelle.push_back(std::move(qui));
      if (!base && e_la_cartella(cartelle.back().fd())) {
        base = cartelle.size() - 1;
      }
      continue;
    }
    // A file ends the path: nothing may follow it, and it must lie beneath the folder.
    if (!resto.empty()) {
      return fallito(causa::non_aperto, ENOTDIR);
    }
    if (!base) {
      return fallito(causa::fuori_cartella);
    }
    esito<descrittore> f = riapri(cartelle.back().fd(), nome, qui.fd());
    if (!f) {
      return fallito(f.errore().perche, f.errore().errore);
    }
    sotto.push_back(nome);
    return aperto_sotto{std::move(f).valore(), uniti(sotto.begin(), sotto.end())};
  }
  return fallito(causa::non_file);  // a folder
}

}  // namespace cerca
