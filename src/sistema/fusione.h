// The merge of an indexing run: the pages taken in list order, made here or by a pool of
// workers ahead of it, their words put into the index, the stops where a page cannot be read,
// and the texts handed to the scratch file.

#ifndef CERCA_FUSIONE_H_
#define CERCA_FUSIONE_H_

#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "corsa.h"
#include "esito.h"
#include "impronta.h"
#include "lavoro.h"
#include "memoria.h"
#include "parole_vuote.h"

namespace cerca {

// True when the error number `errore` of a file that cannot be read says that it does not exist
// (0: not a file nor a pipe, which counts as one that does not exist).
inline bool non_esiste(int errore) noexcept {
  return errore == 0 || errore == ENOENT || errore == ENOTDIR;
}

// What the export threw, carried out of the merge to `indicizza`, which removes the scratch
// file and throws it again.
struct dalla_destinazione {
  std::exception_ptr errore;
};

// What one attempt at a run is made with, besides its index: the scratch file, the options,
// the word hash's key, the stop words (read by the run when empty), the threads' plan, and as
// `opzioni_corsa` says the ranked answers' data, the pages skipped, the export and the stop.
struct per_fondere {
  file_lavoro& lavoro;
  const opzioni& scelte;
  const chiave_impronta& chiave;
  std::optional<parole_vuote>& stop;
  const piano_fili& piano;
  per_classifica* classificate;
  std::vector<pagina_saltata>* saltate;
  destinazione_pagine* esporta;
  std::stop_token fermo;
};

class corsa_in_ordine;

// One attempt at indexing the pages of an index, as `indicizza` says.
class fusione {
 public:
  fusione(indice& ind, const per_fondere& con);
  fusione(const fusione&) = delete;
  fusione& operator=(const fusione&) = delete;
  ~fusione();

  // Every page in list order, then the scratch file's last text. Fails with the run's stops;
  // throws std::bad_alloc when memory runs out (after the texts of the pages before are
  // written when they can be) and `dalla_destinazione` when the export throws.
  esito<void> corri();

  // True when the run cannot be made anew: a pipe was read, whose text cannot be read again, or
  // a page was handed to the export.
  bool irripetibile() const noexcept;

 private:
  std::unique_ptr<corsa_in_ordine> corsa_;
};

}  // namespace cerca

#endif  // CERCA_FUSIONE_H_
