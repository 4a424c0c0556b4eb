// The indexing run: the pages of the list read on a pool of threads, put through the page
// pipeline, and merged into the index in list order, with the scratch file written in that
// order.

#ifndef CERCA_CORSA_H_
#define CERCA_CORSA_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "indice.h"
#include "pagina.h"
#include "pagina_classificata.h"
#include "segnali.h"

namespace cerca {

inline constexpr std::string_view nome_elenco = "elenco.txt";
inline constexpr std::string_view nome_dizionario = "dizionario.txt";
inline constexpr std::string_view nome_lavoro = "sito.txt";

// The bytes of the page list "elenco.txt", or nullopt when it cannot be read, with in `errore`
// the error number of the failure when the file exists, 0 when it does not (as
// `arresto_corsa::errore`). Allocates nothing when it fails, so that the caller's message, and
// not the memory one, is what a run short of memory prints.
std::optional<std::string> leggi_elenco(int& errore);

// How many threads the indexing run uses by default: the cores this process may run on, at
// most `massimo_fili`.
inline constexpr unsigned massimo_fili = 12;
unsigned fili_predefiniti() noexcept;

// A page left out of a run because it could not be read: its name and the error number why.
struct pagina_saltata {
  std::string nome;
  int errore = 0;
};

// Why an indexing run stopped before its end; the console tells the user.
struct arresto_corsa {
  enum class causa {
    lavoro_non_aperto,         // the scratch file could not be made
    lavoro_non_chiuso,         // a write or the close of the scratch file failed
    pagina_mancante,           // page `pagina` cannot be opened or read
    pagina_senza_descrittori,  // no descriptor was free to open page `pagina`
    dizionario_mancante,       // the stop-word file cannot be read
    interrotta,                // the caller asked the run to give up (`fermo`)
  };
  causa perche;
  std::string pagina;  // the file's name, for the stops of a page and of the stop words
  // For a file that exists but cannot be read, the error number of the failure; 0 when it does
  // not exist (ENOENT, ENOTDIR), or is no regular file nor pipe. For the scratch file's stops,
  // why it could not be made, written or closed.
  int errore = 0;
};

// What the run gives an export of one page: the page's number (from 1), its name as the list
// gives it, its indexed text (as `testo_pagina` makes it), its title (`titolo_pagina`), and its
// distinct words as the index keys them, stop words left out, each once, in the order they
// first occur. The views are valid during the call only.
struct pagina_esportata {
  std::uint32_t numero;
  std::string_view nome;
  std::string_view testo;
  const std::optional<std::string>& titolo;
  std::span<const std::string_view> parole;
};

// An export of the pages a run indexes: each page made into bytes on the thread that made the
// page, and those bytes handed on in list order, as the page is merged.
class destinazione_pagine {
 public:
  // The bytes of page `p` into `fatto`, whose content it replaces. Called on the run's threads,
  // several at once and in any order; it throws nothing but std::bad_alloc.
  virtual void prepara(const pagina_esportata& p, std::string& fatto) const = 0;

  // Takes the bytes `fatto` of the next page in list order. An exception it throws ends the
  // run: the scratch file is removed and the exception goes on to the caller of `indicizza`.
  virtual void ricevi(std::string_view fatto) = 0;

 protected:
  ~destinazione_pagine() = default;
};

// Indexes the pages named `pagine`, read and their words compared as `scelte` says, as handling
// them one by one in list order would: page k is read (one that cannot be read stops the run
// after the pages before it, the scratch file emptied: `pagina_mancante`), the stop-word file
// is read once after page 1 (`dizionario_mancante` when it cannot be), and its words enter
// the index; the tag-free text of the last page of each batch of 32 (with ranked answers and
// -t, the text they rank, without navigation) becomes the scratch file's
// content, and before a stop that of the last page indexed. A failed write of the scratch
// file, or a failed close at the end, is the stop `lavoro_non_chiuso`. `fili` threads read and
// process pages ahead of the merge; with 1, everything happens on the calling thread. A pipe
// is opened only when its turn comes. With no page, no file but an old scratch file is
// touched. With `scelte.ricorsiva` (-R) no scratch file is written nor touched, and a stop-word
// file that does not exist gives no stop word and no stop. `segnali`, when not null, is told
// of the scratch file while it exists. With `scelte.classifica`, `classificate` (not null then)
// receives what the ranked answers need; its lists of the pages' forms then stand in for the
// index's lists, and the index names the pages but holds no word. `limite_proprio` is the limit
// of the data that the program set itself (`limita_alla_macchina`), which, unlike a user's,
// does not make the run plan for little memory. With `scelte.ricorsiva` and `saltate` not null,
// a page that cannot be read does not stop the run: it is told in `saltate` (its name and the
// error number, ENOENT for one gone) and stands in the index as a page with no word.
// `esporta`, when not null, makes every page read into its bytes and is handed them in list
// order as the page is merged (once: a run that has handed it a page is never made again on
// fewer threads); a page skipped as unreadable is not handed to it. When `fermo` asks it to
// give up, the run stops before its next page (`interrotta`), the scratch file removed.
// Returns the index, or the stop; running out of memory throws std::bad_alloc.
std::variant<indice, arresto_corsa> indicizza(
    elenco_nomi pagine, guardia_segnali* segnali, unsigned fili, const opzioni& scelte = {},
    per_classifica* classificate = nullptr,
    std::optional<std::uint64_t> limite_proprio = std::nullopt,
    std::vector<pagina_saltata>* saltate = nullptr, destinazione_pagine* esporta = nullptr,
    std::stop_token fermo = {});

}  // namespace cerca

#endif  // CERCA_CORSA_H_
