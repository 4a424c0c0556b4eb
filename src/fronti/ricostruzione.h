// The follower of a server: the pages an index stands on, what to watch for their changes, and
// the index built again when they change.

#ifndef CERCA_RICOSTRUZIONE_H_
#define CERCA_RICOSTRUZIONE_H_

#include <cstdint>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <string_view>

#include "argomenti.h"
#include "cartelle.h"
#include "esito.h"
#include "file.h"
#include "osserva.h"
#include "servizio.h"

namespace cerca {

// With -R, the web pages of the current folder, which the user named `cartella`, found with
// `fili` threads: each folder that cannot be read is told on `err` with its reason and left
// out (`illeggibili`). Nullopt after the line that says there is no page.
std::optional<pagine_trovate> pagine_della_cartella(std::string_view cartella, unsigned fili,
                                                    std::ostream& err);

// What an index made from the folder's own pages (-R) stands on, for the server to watch:
// every folder walked, where the name of a web page or of a folder counts, neither hidden, and
// the stop words in the folder itself.
da_osservare osservabili_albero(const pagine_trovate& trovate);

// What an index made from the page list `pagine` stands on, for the server to watch: the page
// list and the stop words in the current folder, each page by its name in its folder, and a
// page whose name is a symbolic link by itself too, since its file changes nothing in the
// link's folder. The scratch file is left out, so that a rebuild, which writes it, makes no
// other.
da_osservare osservabili_elenco(const elenco_nomi& pagine);

// The message for the page list that `leggi_elenco` could not read, `g`.
std::string testo_elenco_mancante(const guasto& g);

// The index built again as the first run of `chiesta` built it, with `fili` threads and the
// limit `limite_proprio`, for a server that follows its folder: a stop, or memory that runs
// out, is told in one line instead; `fermo` gives the run up.
ricostruito ricostruisci(const richiesta& chiesta, unsigned fili,
                         std::optional<std::uint64_t> limite_proprio, std::stop_token fermo);

}  // namespace cerca

#endif  // CERCA_RICOSTRUZIONE_H_
