// The tokenizer on any bytes: its tokens are the maximal runs of non-delimiter bytes, in
// order, as views into the text itself.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "libre.h"
#include "riferimenti.h"

using namespace cerca;
using namespace cerca::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  const std::string_view testo(reinterpret_cast<const char*>(dati), n);
  // Left over from an earlier page: dividi must start the list afresh.
  parole vet{"vecchia", "pagina"};
  const std::int32_t quanti = dividi(testo, vet);

  verifica(quanti >= 0 && static_cast<std::size_t>(quanti) == vet.size(),
           "dividi: restituisce il numero dei token");
  for (const auto token : vet) {
    verifica(!token.empty(), "dividi: nessun token vuoto");
    for (const char c : token) {
      verifica(!tra(separatori, c), "dividi: nessun token contiene un delimitatore");
    }
  }
  verifica(stesse_viste(vet, vet.size(), pezzi(testo, separatori)),
           "dividi: i tratti massimi senza delimitatori, in ordine, dentro il testo");
  return 0;
}
