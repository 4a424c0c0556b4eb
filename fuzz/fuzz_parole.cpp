// The word-joined text and the words of any bytes: the words of a naive whitespace split, each
// followed by one space in the text, whatever the input holds (NUL and Windows-1252 bytes
// included).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "libre.h"
#include "riferimenti.h"

using namespace cerca;
using namespace cerca::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  const std::string_view byte(reinterpret_cast<const char*>(dati), n);
  const std::string testo = testostringa(byte);

  const auto attese = pezzi(byte, bianchi);
  std::string atteso;
  for (const auto parola : attese) {
    atteso.append(parola);
    atteso.push_back(' ');
  }
  verifica(testo == atteso,
           "testostringa: le parole di una divisione ingenua, uno spazio dopo ciascuna");

  verifica(testo.empty() || testo.back() == ' ', "testostringa: finisce con uno spazio");
  verifica(testo.empty() || testo.front() != ' ', "testostringa: non comincia con uno spazio");
  verifica(testo.find("  ") == std::string::npos, "testostringa: mai due spazi di fila");
  verifica(testo.find_first_of("\t\n\v\f\r") == std::string::npos,
           "testostringa: nessun bianco tranne lo spazio");
  verifica(testostringa(testo) == testo, "testostringa: idempotente");

  const std::vector<std::string> lette = parole_file(byte);
  verifica(std::equal(lette.begin(), lette.end(), attese.begin(), attese.end()),
           "parole_file: le parole di una divisione ingenua");
  verifica(parole_file(testo) == lette, "parole_file: il testo unito ha le stesse parole");
  return 0;
}
