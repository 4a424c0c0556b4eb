// The word-joined text of any bytes: the words of a naive whitespace split, each followed by
// one space, whatever the input holds (NUL and Windows-1252 bytes included).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "libre.h"
#include "riferimenti.h"

using namespace cerca;
using namespace cerca::fuzz;

// Compares `testo_unito` byte for byte with a text rebuilt from `pezzi`, then checks properties
// that need no reference, and last holds `conta_parole` to the same split on both the raw and the
// joined bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  const std::string_view byte(reinterpret_cast<const char*>(dati), n);
  const std::string testo = testo_unito(byte);

  const auto attese = pezzi(byte, bianchi);
  std::string atteso;
  // "\ta\n\nb" gives "a b "; input of whitespace alone gives no words, hence an empty text.
  for (const auto parola : attese) {
    atteso.append(parola);
    atteso.push_back(' ');
  }
  verifica(testo == atteso,
           "testo_unito: le parole di una divisione ingenua, uno spazio dopo ciascuna");

  // `back` and `front` are undefined on an empty string, so `empty` must be asked first.
  verifica(testo.empty() || testo.back() == ' ', "testo_unito: finisce con uno spazio");
  verifica(testo.empty() || testo.front() != ' ', "testo_unito: non comincia con uno spazio");
  verifica(testo.find("  ") == std::string::npos, "testo_unito: mai due spazi di fila");
  // The set ends before the literal's closing NUL, so a NUL inside a word passes.
  verifica(testo.find_first_of("\t\n\v\f\r") == std::string::npos,
           "testo_unito: nessun bianco tranne lo spazio");
  verifica(testo_unito(testo) == testo, "testo_unito: idempotente");

  const auto quante = static_cast<std::int32_t>(attese.size());
  verifica(conta_parole(byte) == quante, "conta_parole: tante parole quante la divisione");
  // The closing space must not count as a further word: "a b " is still 2.
  verifica(conta_parole(testo) == quante, "conta_parole: il testo unito ha le stesse parole");
  return 0;
}
