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
  const parole vet = parser(testo);
  for (const auto token : vet) {
    verifica(!token.empty(), "parser: nessun token vuoto");
    for (const char c : token) {
      verifica(!tra(separatori, c), "parser: nessun token contiene un delimitatore");
    }
  }
  verifica(stesse_viste(vet, pezzi(testo, separatori)),
           "parser: i tratti massimi senza delimitatori, in ordine, dentro il testo");
  return 0;
}
