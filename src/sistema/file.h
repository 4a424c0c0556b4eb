// Files: the standard descriptors kept in their places, reading a file whole, reading a page,
// opening a file beneath a folder, and removing a name only while it is still the same file.
// Every routine works on the path it is given, from the current folder or from the folder it
// is given; nothing here prints. A routine that can fail says why in an `esito`.

#ifndef CERCA_FILE_H_
#define CERCA_FILE_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "esito.h"

namespace cerca {

// Owns a POSIX file descriptor and closes it.
class descrittore {
 public:
  explicit descrittore(int fd = -1) noexcept : fd_(fd) {}
  descrittore(descrittore&& altro) noexcept : fd_(altro.fd_) { altro.fd_ = -1; }
  descrittore& operator=(descrittore&& altro) noexcept;
  descrittore(const descrittore&) = delete;
  descrittore& operator=(const descrittore&) = delete;
  ~descrittore();

  int fd() const noexcept { return fd_; }
  bool valido() const noexcept { return fd_ >= 0; }

  // Closes the descriptor now. Fails (`non_scritto`, with the error number) when the close
  // reports a failure: a write of the file may then have been lost.
  esito<void> chiudi() noexcept;

  // Gives the descriptor up to a caller that closes it, and holds none any longer.
  int lascia() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// The failure of opening `nome` with the error number `errore` of the open: `senza_descrittori`
// when no descriptor is free (EMFILE, ENFILE), else `non_aperto`.
guasto non_aperto(std::string nome, int errore);

// Opens /dev/null, read-only, on each of the descriptors 0, 1 and 2 that is closed, so that no
// file opened later (the scratch file, say) takes the place of standard input, output or
// error, while a write to a closed output still fails and is reported. Fails (`non_aperto`
// for "/dev/null", with the error number of the open, or 0 when another descriptor was taken)
// when one of them stays closed.
esito<void> apri_standard_chiusi();

// The whole content of `nome`. Fails, the failure naming `nome`, when it cannot be opened
// (`non_aperto`, or `senza_descrittori` when no descriptor is free, with the error number of
// the open) or read (`non_letto`, with the error number of the read), and when it is neither a
// regular file nor a pipe (a folder, a device) or the name holds a NUL byte (`non_file`, with
// 0). Opening a pipe waits for its writer. A file larger than the memory (or than any string)
// throws std::bad_alloc, as a failed allocation does.
esito<std::string> leggi_file(const std::string& nome);

// The file identity (device and inode) of an open file, to tell two names of one file apart.
struct identita {
  dev_t dispositivo = 0;
  ino_t nodo = 0;
  friend bool operator==(const identita&, const identita&) = default;
};

// The identity of the open file `fd`. Fails (`non_letto`, with the error number, no name) when
// the system cannot tell it.
esito<identita> identita_di(int fd) noexcept;

// What reading one page gave: the page, or why not yet or not at all. A pipe left for its turn
// is no failure, and the run tells a missing page from one that found no descriptor free; so
// this is a state of its own rather than an `esito`.
struct pagina_letta {
  enum class stato {
    letta,              // `byte` holds the page
    mancante,           // it cannot be opened or read, as `leggi_file` says
    tubo,               // it is a pipe, left unopened: its turn has not come
    senza_descrittori,  // the process, or the system, has no descriptor free to open it
  };
  stato e;
  std::string byte;
  // The bytes came from a pipe: they cannot be read again.
  bool da_tubo = false;
  // For `mancante`, the error number of the open or read that failed, or 0 as `leggi_file`
  // says.
  int errore = 0;
};

// Reads page `nome` as `leggi_file` does, except that the file `lavoro` (the scratch file)
// reads as empty, and that, unless `attendi`, a pipe is reported without being opened, so
// that no thread waits for a writer, or frees one that waits, before the page's turn. The
// bytes are read into `appoggio`, a string given up whose memory is used again (the `byte` of
// the page read before, say), so that pages read one after another take no new allocation.
pagina_letta leggi_pagina(std::string_view nome, const identita& lavoro, bool attendi,
                          std::string appoggio = {});

// A regular file opened beneath a folder: its descriptor, read-only, and its path from the
// folder with its symbolic links followed ("sub/a.htm": no ".", "..", empty or hidden name).
struct aperto_sotto {
  descrittore fd;
  std::string percorso;
};

// Opens the regular file `percorso` beneath the folder `cartella` (a descriptor of it; `chi` its
// identity): a path from the folder, or an absolute one, its symbolic links followed wherever
// they lead as long as the walk stays beneath the folder. Each name is opened in the folder
// found before it, a link read from what was opened, so that a link swapped in at any moment is
// judged, and the folder may be the root or be renamed meanwhile. Opening waits for nothing (a
// pipe is not opened). Fails, the failure naming `percorso`:
// - `fuori_cartella` when the walk leaves the folder (a ".." above it, even one that comes back,
//   or a link that leads out), or a name beneath the folder begins with '.';
// - `non_file` when a name holds a NUL byte, or the path ends at something that is no regular
//   file (a folder, a pipe, a device);
// - `non_aperto` when a name is missing or cannot be opened (ELOOP after 40 links), and
//   `non_letto` when what was opened cannot be looked at, each with the error number.
esito<aperto_sotto> apri_sotto(int cartella, const identita& chi, std::string_view percorso);

// Removes the name `percorso` unless it is a folder (a symbolic link is removed, not
// followed); a name already gone is no failure. Fails (`non_tolto`, with the error number; no
// name, so that the failure allocates nothing) when something still stands there.
esito<void> togli_nome(const char* percorso) noexcept;

// Removes the name `percorso` only while it still names the file `chi` (by device and inode,
// the name not followed), so that another file given the name meanwhile is left alone.
void togli_se_stesso(const char* percorso, const identita& chi) noexcept;

}  // namespace cerca

#endif  // CERCA_FILE_H_
