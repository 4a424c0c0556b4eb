// Extraction of titles and attributed paragraphs, then tag stripping, on the word-joined text
// of any bytes, as the driver chains them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "libre.h"
#include "riferimenti.h"

using namespace cerca;
using namespace cerca::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  const std::string_view byte(reinterpret_cast<const char*>(dati), n);
  const std::string frase = testo_unito(byte);

  const std::string corpi = estrai_elementi(frase);
  verifica(corpi == elementi(frase), "estrai_elementi: come la scansione con ricerche ingenue");
  verifica(corpi.size() <= frase.size(), "estrai_elementi: mai piu lungo dell'ingresso");
  verifica(corpi.empty() || corpi.back() == ' ', "estrai_elementi: ogni corpo seguito da spazio");
  verifica(frase.find('<') != std::string::npos || corpi.empty(),
           "estrai_elementi: senza '<' nessun elemento");

  const std::string unito = testo_unito(corpi);
  const std::string nudo = togli_tag(unito);
  verifica(nudo == senza_tag(unito), "togli_tag: come il riferimento ingenuo");
  verifica(nudo.size() <= unito.size(), "togli_tag: mai piu lungo dell'ingresso");
  verifica(!ha_tag(nudo), "togli_tag: nessun '<' seguito piu avanti da '>'");
  verifica(togli_tag(nudo) == nudo, "togli_tag: idempotente");

  // Straight on the raw bytes too, where the text is not word-joined.
  const std::string grezzo = togli_tag(byte);
  verifica(grezzo == senza_tag(byte), "togli_tag sui byte grezzi: come il riferimento");
  verifica(byte.find('<') != std::string_view::npos || grezzo == byte,
           "togli_tag: identita su un testo senza '<'");
  return 0;
}
