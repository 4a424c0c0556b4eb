// The word table: the set of words made of it.

#include "tabella.h"

namespace cerca {

std::pair<std::uint32_t, bool> insieme_parole::aggiungi(std::string_view parola, std::uint64_t h) {
  // Room first, so that an allocation that fails leaves the table and the words in step: a
  // thread that runs out of memory leaves the set usable by the others.
  riserva_una(parole_);
  const auto esito = tabella_.aggiungi(parola, h, parola_di{&parole_});
  if (esito.second) {
    parole_.push_back(parola);
  }
  return esito;
}

}  // namespace cerca
