// The indexing run: the pages of the list read on a pool of threads, put through the page
// pipeline, and merged into the index in list order, with the scratch file written in that
// order.

#ifndef CERCA_CORSA_H_
#define CERCA_CORSA_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classifica.h"
#include "console.h"
#include "file.h"
#include "indice.h"
#include "pagina.h"

namespace cerca {

inline constexpr std::string_view nome_elenco = "elenco.txt";
inline constexpr std::string_view nome_dizionario = "dizionario.txt";
inline constexpr std::string_view nome_lavoro = "sito.txt";

// The scratch file "sito.txt": it holds the text a page's words came from, the run's choice of
// which (`sostituisci`).
// It is created afresh, so that no other file is ever written through its name. `togli`
// removes it at the end of the run; after a fatal stop it stays behind as it was. While it
// exists, the console's signal guard (when there is one) removes it if a signal ends the run.
class file_lavoro {
 public:
  // Removes whatever stands at "sito.txt", unless it is a folder (a symbolic link is removed,
  // not followed; a hard link loses this name only), then creates the file anew. When that
  // fails, prints "\nCi sono stati degli errori nell' aprire il file in scrittura" as a line
  // and stops the run.
  explicit file_lavoro(console& con);
  file_lavoro(const file_lavoro&) = delete;
  file_lavoro& operator=(const file_lavoro&) = delete;
  ~file_lavoro();

  // The identity of the scratch file, so that a page that is the scratch file can read empty.
  identita chi() const noexcept { return chi_; }

  // Makes `testo` the whole content of the file: one write at the start, then a cut to its
  // length when it is shorter than what was there. False when that fails (a full disk).
  bool sostituisci(std::string_view testo) noexcept;

  // Closes the file and removes it, unless the name has meanwhile been given to another file
  // (another run in the same folder makes its own). When the close reports a failure, returns
  // false and leaves the file, as every fatal stop does.
  bool togli() noexcept;

 private:
  descrittore fd_;
  identita chi_;
  std::size_t lunghezza_ = 0;  // the file's length
  // The guard told of the file, or null.
  guardia_segnali* segnali_ = nullptr;
};

// The bytes of the page list "elenco.txt". When it cannot be read, prints "Il file contenente
// l'elenco delle pagine da indicizare non esiste" as a line, as `avvisa` does, and returns
// nullopt: the caller then makes the stop, with its key wait, once the signal guard is in
// place. Allocates nothing on the way to the message, so that this message, and not the
// memory one, is what a run short of memory prints.
std::optional<std::string> leggi_elenco(console& con);

// How many threads the indexing run uses by default: the cores this process may run on, at
// most `massimo_fili`.
inline constexpr unsigned massimo_fili = 12;
unsigned fili_predefiniti() noexcept;

// Indexes the pages named `pagine`, read and their words compared as `scelte` says, as handling
// them one by one in list order would: page k
// is read (a missing one empties the scratch file, prints "Non trovo il file %s\n", waits for
// a character and stops), the stop-word file is read once after page 1 (when missing:
// "Non trovo il file dizionario.txt.\n", a character, stop), and its words enter the index;
// the tag-free text of the last page of each batch of 32 becomes the scratch file's content,
// and before a stop that of the last page indexed (but a page that cannot be read empties it). A
// failed write of the scratch file, or a failed close at the end, prints "\nCi sono stati degli
// errori nel chiudere il file in scrittura\n" and stops. `fili` threads read and process pages
// ahead of the merge; with 1, everything happens on the calling thread. A pipe is opened only when
// its turn comes. With no page, no file but an old scratch file is touched. With
// `scelte.classifica`, `classificate` (not null then) receives what the ranked answers need.
indice indicizza(std::vector<std::string> pagine, console& con, unsigned fili,
                 const opzioni& scelte = {}, per_classifica* classificate = nullptr);

}  // namespace cerca

#endif  // CERCA_CORSA_H_
