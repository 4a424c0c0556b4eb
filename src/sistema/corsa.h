// The indexing run: the pages of the list read on a pool of threads, put through the page
// pipeline, and merged into the index in list order, with the scratch file written in that
// order (see lavoro.h, squadra.h, fusione.h).

#ifndef CERCA_CORSA_H_
#define CERCA_CORSA_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "esito.h"
#include "indice.h"
#include "lavoro.h"
#include "pagina.h"
#include "pagina_classificata.h"
#include "segnali.h"

namespace cerca {

inline constexpr std::string_view nome_elenco = "elenco.txt";
inline constexpr std::string_view nome_dizionario = "dizionario.txt";

// The bytes of the page list "elenco.txt", or `non_aperto` for it, with the error number of the
// failure when the file exists, 0 when it does not. Allocates nothing when it fails, so that
// the caller's message, and not the memory one, is what a run short of memory prints.
esito<std::string> leggi_elenco();

// A page left out of a run because it could not be read: its name and the error number why.
struct pagina_saltata {
  std::string nome;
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

// How a run is made, besides its pages: see `indicizza`.
struct opzioni_corsa {
  guardia_segnali* segnali = nullptr;  // told of the scratch file while it exists, when not null
  unsigned fili = 1;                   // threads that read and make pages ahead of the merge
  opzioni scelte;                      // how pages are read and their words compared
  per_classifica* classificate = nullptr;  // with -r, where the ranked answers' data goes
  // The limit of the data that the program set itself (`limita_alla_macchina`).
  std::optional<std::uint64_t> limite_proprio;
  std::vector<pagina_saltata>* saltate = nullptr;  // with -R, the pages that cannot be read
  destinazione_pagine* esporta = nullptr;          // an export of every page, or null
  std::stop_token fermo;                           // asks the run to give up
};

// Indexes the pages named `pagine`, read and their words compared as `come.scelte` says, as
// handling them one by one in list order would: page k is read (one that cannot be read stops
// the run after the pages before it, the scratch file emptied: `pagina_mancante`, or
// `senza_descrittori` when no descriptor was free), the stop-word file is read once after page 1
// (`dizionario_mancante` when it cannot be), and its words enter the index; the tag-free text
// of the last page of each batch of 32 (with ranked answers and -t, the text they rank, without
// navigation) becomes the scratch file's content, and before a stop that of the last page
// indexed. A scratch file that cannot be made is the stop `lavoro_non_aperto`; a failed write of
// it, or a failed close at the end, `lavoro_non_chiuso`. `come.fili` threads read and process
// pages ahead of the merge; with 1, everything happens on the calling thread. A pipe is opened
// only when its turn comes. With no page, no file but an old scratch file is touched. With
// `scelte.ricorsiva` (-R) no scratch file is written nor touched, and a stop-word file that does
// not exist gives no stop word and no stop. `come.segnali`, when not null, is told of the
// scratch file while it exists. With `scelte.classifica`, `come.classificate` (not null then)
// receives what the ranked answers need; its lists of the pages' forms then stand in for the
// index's lists, and the index names the pages but holds no word. `come.limite_proprio`, unlike
// a user's limit, does not make the run plan for little memory. With `scelte.ricorsiva` and
// `come.saltate` not null, a page that cannot be read does not stop the run: it is told in
// `saltate` (its name and the error number, ENOENT for one gone) and stands in the index as a
// page with no word. `come.esporta`, when not null, makes every page read into its bytes and is
// handed them in list order as the page is merged (once: a run that has handed it a page is
// never made again on fewer threads); a page skipped as unreadable is not handed to it. When
// `come.fermo` asks it to give up, the run stops before its next page (`interrotto`), the
// scratch file removed. Returns the index, or the stop; running out of memory throws
// std::bad_alloc.
esito<indice> indicizza(elenco_nomi pagine, const opzioni_corsa& come);

}  // namespace cerca

#endif  // CERCA_CORSA_H_
