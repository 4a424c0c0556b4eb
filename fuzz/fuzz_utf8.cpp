// The encoding stages on any bytes: the UTF-8 check agrees with a decoder written from the
// definition; the internal form is the input itself when that is valid and valid UTF-8 when it
// is not, one character for each byte; the byte-order mark goes only from the start; and the
// splitting characters of a valid text are exactly those of the list.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "libre.h"
#include "riferimenti.h"

using namespace cerca;
using namespace cerca::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  const std::string_view testo(reinterpret_cast<const char*>(dati), n);
  const auto caratteri = caratteri_utf8(testo);
  const bool valido = utf8_valido(testo);
  verifica(valido == caratteri.has_value(), "utf8_valido: come la lettura per definizione");

  std::string convertito;
  const std::string_view interno = testo_interno(testo, convertito);
  if (valido) {
    verifica(interno == testo, "testo_interno: un testo UTF-8 resta com'e");
    for (const carattere& c : *caratteri) {
      const bool divide = caratteri_separatori.find(c.codice) != std::u32string_view::npos;
      verifica(lunghezza_separatore(testo, c.inizio) == (divide ? c.lunghezza : 0),
               "lunghezza_separatore: i caratteri dell'elenco, per tutta la loro lunghezza");
    }
  } else {
    verifica(interno == da_windows1252(testo), "testo_interno: altrimenti Windows-1252");
    const auto convertiti = caratteri_utf8(interno);
    verifica(convertiti.has_value() && convertiti->size() == n,
             "da_windows1252: UTF-8 valido, un carattere per byte");
    for (std::size_t k = 0; k < n; ++k) {
      const auto b = static_cast<unsigned char>(testo[k]);
      verifica((b >= 0x80 && b <= 0x9F) || (*convertiti)[k].codice == b,
               "da_windows1252: fuori da 0x80-0x9F il codice e il byte");
    }
  }

  const std::string_view senza = senza_bom(testo);
  const bool bom = testo.starts_with("\xEF\xBB\xBF");
  verifica(senza.data() == testo.data() + (bom ? 3 : 0) && senza.size() == n - (bom ? 3 : 0),
           "senza_bom: toglie solo il segno iniziale");
  return 0;
}
