// The tokenizer on the internal form of any bytes: its tokens are the maximal runs of
// characters at which it does not split, in order, as views into the text itself. On bytes that
// are not UTF-8 it must still stay inside the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "parole.h"
#include "riferimenti.h"

using namespace cerca;
using namespace cerca::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  const std::string_view byte(reinterpret_cast<const char*>(dati), n);
  const std::string testo = interno_di(byte);
  const lista_parole vet = dividi_parole(testo);
  for (const auto token : vet) {
    verifica(!token.empty(), "dividi_parole: nessun token vuoto");
  }
  verifica(stesse_viste(vet, token_utf8(testo)),
           "dividi_parole: i tratti massimi senza separatori, in ordine, dentro il testo");

  for (const auto token : dividi_parole(byte)) {
    verifica(!token.empty() && token.data() >= byte.data() &&
                 token.data() + token.size() <= byte.data() + byte.size(),
             "dividi_parole su byte qualunque: token non vuoti, dentro il testo");
  }
  return 0;
}
