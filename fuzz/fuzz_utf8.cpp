// The encoding stages on any bytes: the UTF-8 check agrees with a decoder written from the
// definition; the Windows-1252 reading agrees with one built from the code page's table; the
// internal form is the input itself when that is valid and its Windows-1252 reading when it is
// not; the byte-order mark goes only from the start; and the splitting characters of a valid
// text are exactly those of the list.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "riferimenti.h"
#include "testo.h"

using namespace cerca;
using namespace cerca::fuzz;

// Before any input: the reference reading of Windows-1252, written from the code page, must
// give for the 256 bytes what Python's cp1252 codec gives, or every comparison with it is moot.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tutti;
  for (int b = 0; b < 256; ++b) {
    tutti.push_back(static_cast<char>(b));
  }
  verifica(windows1252_in_utf8(tutti) == windows1252_tutti,
           "riferimento Windows-1252: come il codec cp1252 di Python");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  const std::string_view testo(reinterpret_cast<const char*>(dati), n);
  const auto caratteri = caratteri_utf8(testo);
  const bool valido = utf8_valido(testo);
  verifica(valido == caratteri.has_value(), "utf8_valido: come la lettura per definizione");

  const std::string windows1252 = windows1252_in_utf8(testo);
  verifica(da_windows1252(testo) == windows1252, "da_windows1252: come la tabella della codifica");

  std::string convertito;
  const std::string_view interno = testo_interno(testo, convertito);
  if (caratteri) {
    verifica(interno.data() == testo.data() && interno.size() == n,
             "testo_interno: un testo UTF-8 resta com'e, senza copia");
    for (const carattere& c : *caratteri) {
      const bool divide = caratteri_separatori.find(c.codice) != std::u32string_view::npos;
      verifica(lunghezza_separatore(testo, c.inizio) == (divide ? c.lunghezza : 0),
               "lunghezza_separatore: i caratteri dell'elenco, per tutta la loro lunghezza");
    }
  } else {
    verifica(interno == windows1252, "testo_interno: altrimenti la lettura Windows-1252");
  }

  const std::string_view senza = senza_bom(testo);
  const std::string_view atteso = tolto_bom(testo);
  verifica(senza.data() == atteso.data() && senza.size() == atteso.size(),
           "senza_bom: toglie solo il segno iniziale");
  return 0;
}
