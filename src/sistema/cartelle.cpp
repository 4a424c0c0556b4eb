// The web pages of a folder: the walk that finds them, on several threads.

#include "cartelle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "file.h"

namespace cerca {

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
