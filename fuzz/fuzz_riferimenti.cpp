// Character references on any text: the decoding agrees with a plain decoder that looks each
// candidate up in the generated table; valid UTF-8 stays valid; a text without '&' is unchanged.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "libre.h"
#include "riferimenti.h"

using namespace cerca;
using namespace cerca::fuzz;

namespace {

constexpr std::pair<std::string_view, std::string_view> nomi[] = {
#include "riferimenti_html.inc"
};

// The characters `corpo`, the text between a '&' and the next ';', stands for, if any.
std::optional<std::string> significato(std::string_view corpo) {
  if (!corpo.starts_with('#')) {
    const auto* r = std::find_if(std::begin(nomi), std::end(nomi),
                                 [&](const auto& riga) { return riga.first == corpo; });
    return r == std::end(nomi) ? std::nullopt : std::optional<std::string>(r->second);
  }
  std::string_view cifre = corpo.substr(1);
  const bool esadecimale = cifre.starts_with('x') || cifre.starts_with('X');
  if (esadecimale) {
    cifre.remove_prefix(1);
  }
  const std::string_view ammesse = esadecimale ? "0123456789abcdefABCDEF" : "0123456789";
  if (cifre.empty() || cifre.find_first_not_of(ammesse) != std::string_view::npos) {
    return std::nullopt;
  }
  cifre.remove_prefix(std::min(cifre.find_first_not_of('0'), cifre.size()));
  // More than 6 hexadecimal or 7 decimal digits are past U+10FFFF.
  const bool troppe = cifre.size() > (esadecimale ? 6u : 7u);
  const unsigned long codice =
      troppe || cifre.empty() ? 0 : std::stoul(std::string(cifre), nullptr, esadecimale ? 16 : 10);
  if (troppe || codice == 0 || codice > 0x10FFFF || (codice >= 0xD800 && codice <= 0xDFFF)) {
    return "\xEF\xBF\xBD";
  }
  if (codice >= 0x80 && codice <= 0x9F) {
    return da_windows1252(std::string(1, static_cast<char>(codice)));
  }
  return utf8_di(static_cast<char32_t>(codice));
}

std::string decodificato(std::string_view testo) {
  std::string risultato;
  std::size_t i = 0;
  while (i < testo.size()) {
    const std::size_t fine = testo[i] == '&' ? testo.find(';', i + 1) : std::string_view::npos;
    if (fine != std::string_view::npos) {
      if (const auto s = significato(testo.substr(i + 1, fine - i - 1))) {
        risultato += *s;
        i = fine + 1;
        continue;
      }
    }
    risultato += testo[i];
    ++i;
  }
  return risultato;
}

void controlla(std::string_view testo) {
  const std::string d = decodifica_riferimenti(testo);
  verifica(d == decodificato(testo), "decodifica_riferimenti: come il decodificatore semplice");
  if (testo.find('&') == std::string_view::npos) {
    verifica(d == testo, "decodifica_riferimenti: senza '&' nulla cambia");
  }
  if (utf8_valido(testo)) {
    verifica(utf8_valido(d), "decodifica_riferimenti: da UTF-8 valido, UTF-8 valido");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  const std::string_view testo(reinterpret_cast<const char*>(dati), n);
  controlla(testo);
  std::string convertito;
  controlla(testo_interno(testo, convertito));
  return 0;
}
