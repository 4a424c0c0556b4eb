// Character references on any text: the decoding, the default one and the browser's, agrees
// with the plain decoders of riferimenti.h, which look each candidate up in the generated table
// one row at a time; valid UTF-8 stays valid; a text without '&' is unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "riferimenti.h"
#include "testo.h"

using namespace cerca;
using namespace cerca::fuzz;

namespace {

void controlla(std::string_view testo) {
  const std::string d = decodifica_riferimenti(testo);
  verifica(d == decodificato(testo), "decodifica_riferimenti: come il decodificatore semplice");
  const std::string b = decodifica_riferimenti_come_browser(testo);
  verifica(b == decodificato_come_browser(testo),
           "decodifica_riferimenti_come_browser: come il decodificatore semplice");
  std::string in_luogo(testo);
  decodifica_in_luogo(in_luogo, true);
  verifica(in_luogo == b, "decodifica_in_luogo: come decodifica_riferimenti_come_browser");
  if (testo.find('&') == std::string_view::npos) {
    verifica(d == testo && b == testo, "decodifica_riferimenti: senza '&' nulla cambia");
  }
  if (valido_utf8(testo)) {
    verifica(valido_utf8(d) && valido_utf8(b),
             "decodifica_riferimenti: da UTF-8 valido, UTF-8 valido");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  const std::string_view testo(reinterpret_cast<const char*>(dati), n);
  controlla(testo);
  // The text as the pipeline decodes it: in its internal form.
  controlla(interno_di(testo));
  return 0;
}
