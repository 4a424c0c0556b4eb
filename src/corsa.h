// The indexing run: the pages of the list read on a pool of threads, put through the page
// pipeline, and merged into the index in list order, with the scratch file written in that
// order.

#ifndef CERCA_CORSA_H_
#define CERCA_CORSA_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "classifica.h"
#include "file.h"
#include "indice.h"
#include "pagina.h"
#include "segnali.h"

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
  // not followed; a hard link loses this name only), then creates the file anew, and tells
  // `segnali` (when not null) of it. When that fails, throws the stop `lavoro_non_aperto`.
  explicit file_lavoro(guardia_segnali* segnali);
  file_lavoro(const file_lavoro&) = delete;
  file_lavoro& operator=(const file_lavoro&) = delete;
  ~file_lavoro();

  // The identity of the scratch file, so that a page that is the scratch file can read empty.
  identita chi() const noexcept { return chi_; }

  // Makes `testo` the whole content of the file: one write at the start, then a cut to its
  // length when it is shorter than what was there. False when that fails (a full disk).
  bool sostituisci(std::string_view testo) noexcept;

  // Leaves the file to the signal guard for the rest of the run: a stop leaves it behind, but a
  // signal while the run waits to end still removes it.
  void resta_custodito() noexcept;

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

// The bytes of the page list "elenco.txt", or nullopt when it cannot be read, with in `errore`
// the error number of the failure when the file exists, 0 when it does not (as
// `arresto_corsa::errore`). Allocates nothing when it fails, so that the caller's message, and
// not the memory one, is what a run short of memory prints.
std::optional<std::string> leggi_elenco(int& errore);

// How many threads the indexing run uses by default: the cores this process may run on, at
// most `massimo_fili`.
inline constexpr unsigned massimo_fili = 12;
unsigned fili_predefiniti() noexcept;

// Why an indexing run stopped before its end; the console tells the user.
struct arresto_corsa {
  enum class causa {
    lavoro_non_aperto,         // the scratch file could not be made
    lavoro_non_chiuso,         // a write or the close of the scratch file failed
    pagina_mancante,           // page `pagina` cannot be opened or read
    pagina_senza_descrittori,  // no descriptor was free to open page `pagina`
    dizionario_mancante,       // the stop-word file cannot be read
  };
  causa perche;
  std::string pagina;  // the file's name, for the stops of a page and of the stop words
  // For a file that exists but cannot be read, the error number of the failure; 0 when it does
  // not exist (ENOENT, ENOTDIR), or is no regular file nor pipe.
  int errore = 0;
};

// Indexes the pages named `pagine`, read and their words compared as `scelte` says, as handling
// them one by one in list order would: page k is read (one that cannot be read stops the run
// after the pages before it, the scratch file emptied: `pagina_mancante`), the stop-word file
// is read once after page 1 (`dizionario_mancante` when it cannot be), and its words enter
// the index; the tag-free text of the last page of each batch of 32 becomes the scratch file's
// content, and before a stop that of the last page indexed. A failed write of the scratch
// file, or a failed close at the end, is the stop `lavoro_non_chiuso`. `fili` threads read and
// process pages ahead of the merge; with 1, everything happens on the calling thread. A pipe
// is opened only when its turn comes. With no page, no file but an old scratch file is
// touched. `segnali`, when not null, is told of the scratch file while it exists. With
// `scelte.classifica`, `classificate` (not null then) receives what the ranked answers need;
// its lists of the pages' forms then stand in for the index's lists, and the index names the
// pages but holds no word.
// Returns the index, or the stop; running out of memory throws std::bad_alloc.
std::variant<indice, arresto_corsa> indicizza(elenco_nomi pagine, guardia_segnali* segnali,
                                              unsigned fili, const opzioni& scelte = {},
                                              per_classifica* classificate = nullptr);

}  // namespace cerca

#endif  // CERCA_CORSA_H_
