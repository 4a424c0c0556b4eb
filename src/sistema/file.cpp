// Files: reading whole files and pages, opening a file beneath a folder, the web pages of a
// folder, removing names.

#include "file.h"

#include <dirent.h>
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
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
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

namespace {

identita di(const struct stat& info) {
  return {info.st_dev, info.st_ino};
}

// The failure of opening `nome` with the error number `errore`: no descriptor free, or
// another reason.
guasto non_aperto(std::string nome, int errore) {
  const bool pieni = errore == EMFILE || errore == ENFILE;
  return fallimento(pieni ? causa::senza_descrittori : causa::non_aperto, std::move(nome), errore);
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
  std::string percorso;
  for (auto n = nomi.rbegin(); n != nomi.rend(); ++n) {
    percorso += (percorso.empty() ? "" : "/") + *n;
  }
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
    // ENOSYS where the kernel lacks the call, EPERM where a filter forbids it, EINVAL or E2BIG
    // where it does not know the options, ELOOP for a link, EAGAIN for a rename meanwhile: the
    // walk below decides.
    const guasto& g = a.errore();
    if (g.perche != causa::non_aperto ||
        (g.errore != ENOSYS && g.errore != EPERM && g.errore != EINVAL && g.errore != E2BIG &&
         g.errore != ELOOP && g.errore != EAGAIN)) {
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
      // The link is read from the descriptor of what was opened, not by its name again.
      std::array<char, PATH_MAX> meta{};
      if (++collegamenti > massimi_collegamenti) {
        return fallito(causa::non_aperto, ELOOP);
      }
      const ssize_t n = ::readlinkat(qui.fd(), "", meta.data(), meta.size());
      if (n < 0) {
        return fallito(causa::non_letto, errno);
      }
      if (n == 0 || static_cast<std::size_t>(n) >= meta.size()) {
        return fallito(causa::non_aperto, n == 0 ? ENOENT : ENAMETOOLONG);
      }
      const std::string_view dove(meta.data(), static_cast<std::size_t>(n));
      impila_nomi(dove, resto);
      if (dove.starts_with('/') && !dalla_radice()) {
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
    std::string relativo;
    for (const std::string& s : sotto) {
      relativo += (relativo.empty() ? "" : "/") + s;
    }
    return aperto_sotto{std::move(f).valore(), std::move(relativo)};
  }
  return fallito(causa::non_file);  // a folder
}

/*** The web pages of a folder ***/

bool nome_di_pagina(std::string_view nome) {
  const auto finisce_in = [nome](std::string_view coda) {
    return nome.size() > coda.size() &&
           std::equal(coda.rbegin(), coda.rend(), nome.rbegin(), [](char c, char n) {
             return c == (n >= 'A' && n <= 'Z' ? static_cast<char>(n - 'A' + 'a') : n);
           });
  };
  return finisce_in(".html") || finisce_in(".htm") || finisce_in(".xhtml");
}

namespace {

// A folder of the walk, once read: its pages' names and its subfolders' names, each of these
// with a '/' after it, in byte order, and its subfolders in that order. A subfolder's pages all
// begin with its name and a '/', so that in this order, with each subfolder walked where it
// stands, the paths come in the byte order of the whole paths ("a b.htm" before "a/", "a/"
// before "a0.htm"). It stays where it is made, so that the views into its names stay valid.
struct cartella_letta {
  std::string nome;                    // its name with its '/' ("" for the first)
  int errore = 0;                      // why it could not be read, or 0
  bool aperta = false;                 // with `errore`, whether it was opened
  std::string byte;                    // the names, one after another
  std::vector<std::string_view> voci;  // views into `byte`, in order
  std::vector<cartella_letta*> sotto;  // its subfolders, in order
};

// Where the folders that one thread reads are kept: their addresses stay as more are added, and
// a tree however deep goes without a destructor that calls itself.
using cartelle_lette = std::deque<cartella_letta>;

// A folder the system has open, shared by its subfolders that wait to be opened from it.
using cartella_aperta = std::shared_ptr<const descrittore>;

// A folder to read: its subfolder `cartella` of the open folder `sopra`, which stays open
// until each of its subfolders has been opened.
struct da_leggere {
  cartella_aperta sopra;
  cartella_letta* cartella;
};

// The memory one thread reads a folder's entries into, a piece at a time.
constexpr std::size_t spazio_voci = std::size_t{32} << 10;

// Reads the open folder `d` whole into `c`, a piece at a time through `spazio`, and adds each
// subfolder, kept in `mie`, to `nuove`: nothing, or the error number of the failure. The
// entries are read as the kernel gives them (getdents64), not through fdopendir, whose checks
// of the descriptor take the lock of the descriptors' table that the walk's threads would wait
// for. A name whose kind the folder does not tell is looked at, its link not followed; one gone
// meanwhile is left out.
int leggi_cartella(const cartella_aperta& d, char* spazio, cartella_letta& c, cartelle_lette& mie,
                   std::vector<da_leggere>& nuove) {
  std::vector<std::pair<std::size_t, std::size_t>> dove;
  for (;;) {
    const long letti = ::syscall(SYS_getdents64, d->fd(), spazio, spazio_voci);
    if (letti < 0 && errno == EINTR) {
      continue;
    }
    if (letti < 0) {
      return errno;
    }
    if (letti == 0) {
      break;
    }
    for (std::size_t in = 0; in < static_cast<std::size_t>(letti);) {
      unsigned short lunga = 0;
      unsigned char tipo = DT_UNKNOWN;
      std::memcpy(&lunga, spazio + in + offsetof(dirent64, d_reclen), sizeof lunga);
      std::memcpy(&tipo, spazio + in + offsetof(dirent64, d_type), sizeof tipo);
      // A name the system gives ends at its NUL; none is empty.
      const char* const nome_c = spazio + in + offsetof(dirent64, d_name);
      const std::string_view nome(nome_c);
      in += lunga;
      if (nome.front() == '.') {
        continue;
      }
      if (tipo == DT_UNKNOWN) {
        struct stat info {};
        if (::fstatat(d->fd(), nome_c, &info, AT_SYMLINK_NOFOLLOW) != 0) {
          continue;
        }
        tipo = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      if (tipo == DT_DIR || (tipo == DT_REG && nome_di_pagina(nome))) {
        dove.emplace_back(c.byte.size(), nome.size() + (tipo == DT_DIR ? 1 : 0));
        c.byte += nome;
        if (tipo == DT_DIR) {
          c.byte += '/';
        }
      }
    }
  }
  c.voci.reserve(dove.size());
  for (const auto& [inizio, lunghezza] : dove) {
    c.voci.push_back(std::string_view(c.byte).substr(inizio, lunghezza));
  }
  std::sort(c.voci.begin(), c.voci.end());
  for (const std::string_view voce : c.voci) {
    if (voce.back() == '/') {
      c.sotto.push_back(&mie.emplace_back());
      c.sotto.back()->nome = voce;
      nuove.push_back({d, c.sotto.back()});
    }
  }
  return 0;
}

// Reads the folder `fd` (given up to this; -1 after a failed open, whose error number is
// `errore`) as the folder `c` through `spazio`, adding its subfolders, kept in `mie`, to
// `nuove`; a failure goes into `c`, with no subfolder added.
void leggi_aperta(int fd, int errore, char* spazio, cartella_letta& c, cartelle_lette& mie,
                  std::vector<da_leggere>& nuove) {
  if (fd < 0) {
    c.errore = errore;
    return;
  }
  c.aperta = true;
  descrittore aperta(fd);
  c.errore =
      leggi_cartella(std::make_shared<const descrittore>(std::move(aperta)), spazio, c, mie, nuove);
  if (c.errore != 0) {
    c.sotto.clear();
    c.voci.clear();
    nuove.clear();
  }
}

// The folders read on several threads: each takes the folder added last, opens it from the one
// above it and reads it, until none is left to read and none is being read. Taking the newest
// first keeps few folders open: those whose subfolders wait, about one per level per thread.
class lettori {
 public:
  explicit lettori(std::vector<da_leggere> prime) : coda_(std::move(prime)) {}

  // Reads with a thread for each of `cartelle` (this one, with the first, among them), each
  // keeping the folders it finds in its own, until every folder is read; running out of memory
  // on any of them throws std::bad_alloc here, once they have all stopped.
  void leggi(std::vector<cartelle_lette>& cartelle) {
    {
      std::vector<std::jthread> altri;
      // Read before any thread starts, which then takes the queue's lock for it.
      const bool da_leggere = !coda_.empty();
      try {
        for (std::size_t f = 1; f < cartelle.size() && da_leggere; ++f) {
          altri.emplace_back([this, &mie = cartelle[f]] { lavora(mie); });
        }
      } catch (const std::system_error&) {
        // The system gives no more threads: the walk goes on with those it gave.
      }
      lavora(cartelle.front());
    }
    if (guasto_) {
      std::rethrow_exception(guasto_);
    }
  }

 private:
  void lavora(cartelle_lette& mie) {
    std::unique_ptr<char[]> spazio;
    std::unique_lock blocco(m_);
    for (;;) {
      cambiata_.wait(blocco, [&] { return !coda_.empty() || in_lettura_ == 0 || guasto_; });
      if (coda_.empty() || guasto_) {
        return;
      }
      da_leggere d = std::move(coda_.back());
      coda_.pop_back();
      ++in_lettura_;
      blocco.unlock();
      std::vector<da_leggere> nuove;
      std::exception_ptr guasto;
      try {
        if (!spazio) {
          spazio = std::make_unique_for_overwrite<char[]>(spazio_voci);
        }
        const std::string nome(d.cartella->nome.substr(0, d.cartella->nome.size() - 1));
        const int fd =
            ::openat(d.sopra->fd(), nome.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int errore = errno;
        d.sopra.reset();
        leggi_aperta(fd, errore, spazio.get(), *d.cartella, mie, nuove);
      } catch (const std::bad_alloc&) {
        guasto = std::current_exception();
      }
      blocco.lock();
      --in_lettura_;
      if (!guasto) {
        // At the end, the queue takes all of them or, when memory runs out, none.
        try {
          coda_.insert(coda_.end(), std::make_move_iterator(nuove.begin()),
                       std::make_move_iterator(nuove.end()));
        } catch (const std::bad_alloc&) {
          guasto = std::current_exception();
        }
      }
      if (guasto) {
        guasto_ = guasto;
      }
      if (guasto_ || nuove.size() > 1 || (coda_.empty() && in_lettura_ == 0)) {
        cambiata_.notify_all();
      } else if (nuove.size() == 1) {
        cambiata_.notify_one();
      }
    }
  }

  std::mutex m_;
  std::condition_variable cambiata_;  // a folder was added, or the last one was read
  std::vector<da_leggere> coda_;
  std::size_t in_lettura_ = 0;
  std::exception_ptr guasto_;
};

}  // namespace

pagine_trovate pagine_web(const char* cartella, unsigned fili) {
  std::vector<cartelle_lette> cartelle(std::max(fili, 1u));
  cartella_letta& prima = cartelle.front().emplace_back();
  {
    std::vector<da_leggere> nuove;
    const auto spazio = std::make_unique_for_overwrite<char[]>(spazio_voci);
    const int fd = ::open(cartella, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    leggi_aperta(fd, errno, spazio.get(), prima, cartelle.front(), nuove);
    lettori(std::move(nuove)).leggi(cartelle);
  }
  // The folders in order, each with the next of its names and of its subfolders.
  struct passo {
    const cartella_letta* cartella;
    std::size_t voce = 0;
    std::size_t sotto = 0;
    std::size_t lunghezza = 0;  // the length of its path, with its '/'
  };
  pagine_trovate trovate;
  std::string percorso;
  std::vector<passo> pila;
  // Why folder `c`, at `dove`, could not be read.
  const auto illeggibile = [](const cartella_letta& c, std::string dove) {
    return c.aperta ? fallimento(causa::non_letto, std::move(dove), c.errore)
                    : non_aperto(std::move(dove), c.errore);
  };
  if (prima.errore != 0) {
    trovate.illeggibili.push_back(illeggibile(prima, {}));
  } else {
    pila.push_back({.cartella = &prima});
    trovate.cartelle.emplace_back();
  }
  while (!pila.empty()) {
    passo& p = pila.back();
    percorso.resize(p.lunghezza);
    if (p.voce == p.cartella->voci.size()) {
      pila.pop_back();
      continue;
    }
    const std::string_view voce = p.cartella->voci[p.voce++];
    if (voce.back() != '/') {
      trovate.nomi.append(percorso).append(voce).push_back('\0');
      continue;
    }
    const cartella_letta& c = *p.cartella->sotto[p.sotto++];
    percorso.append(c.nome);
    if (c.errore == 0) {
      pila.push_back({.cartella = &c, .lunghezza = percorso.size()});
      trovate.cartelle.push_back(percorso.substr(0, percorso.size() - 1));
    } else if (c.errore != ELOOP && c.errore != ENOTDIR) {
      // A folder that became a link or a file meanwhile is no folder to walk, nor to report.
      trovate.illeggibili.push_back(illeggibile(c, percorso.substr(0, percorso.size() - 1)));
    }
  }
  return trovate;
}

}  // namespace cerca
