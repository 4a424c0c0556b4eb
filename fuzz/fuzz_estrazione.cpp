// Extraction of titles and attributed paragraphs on any bytes, against the plain scan over
// their word-joined text, then tag stripping, as the page pipeline chains them.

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
  const std::string frase = testostringa(byte);

  const std::string corpi = search_p(byte);
  verifica(corpi == elementi(frase), "search_p: come la scansione ingenua sul testo unito");
  verifica(search_p(frase) == corpi, "search_p: sul testo unito da lo stesso risultato");
  verifica(corpi.size() <= frase.size(), "search_p: mai piu lungo del testo unito");
  verifica(corpi.empty() || corpi.back() == ' ', "search_p: ogni corpo seguito da spazio");
  verifica(corpi.find_first_of("\t\n\v\f\r") == std::string::npos,
           "search_p: nessun bianco tranne lo spazio");
  verifica(byte.find('<') != std::string_view::npos || corpi.empty(),
           "search_p: senza '<' nessun elemento");

  const std::string nudo = delete_tag(corpi);
  verifica(nudo == senza_tag(corpi), "delete_tag: come il riferimento ingenuo");
  verifica(nudo.size() <= corpi.size(), "delete_tag: mai piu lungo dell'ingresso");
  verifica(!ha_tag(nudo), "delete_tag: nessun '<' seguito piu avanti da '>'");
  verifica(delete_tag(nudo) == nudo, "delete_tag: idempotente");

  // Straight on the raw bytes too, where the text is not word-joined.
  const std::string grezzo = delete_tag(byte);
  verifica(grezzo == senza_tag(byte), "delete_tag sui byte grezzi: come il riferimento");
  verifica(byte.find('<') != std::string_view::npos || grezzo == byte,
           "delete_tag: identita su un testo senza '<'");
  return 0;
}
