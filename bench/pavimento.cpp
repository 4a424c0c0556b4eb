// cerca_pavimento: the floor under any indexer of a page list. Opens and reads, whole, every
// file named in a list (names separated by whitespace, as in "elenco.txt"), on a given number
// of threads, and does nothing else with the bytes. The corpus script runs it with cerca's
// thread count, so that cerca's time can be read against it.
//
//   cerca_pavimento FILI ELENCO
//
// Prints how many files and bytes it read; ends with a failure, naming the first file of the
// list that could not be read, when one could not.

#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "file.h"
#include "testo.h"

namespace {

// The names of `elenco`, in order.
std::vector<std::string> nomi(std::string_view elenco) {
  std::vector<std::string> risultato;
  std::size_t i = 0;
  while (i < elenco.size()) {
    while (i < elenco.size() && cerca::spazio_bianco(static_cast<unsigned char>(elenco[i]))) {
      ++i;
    }
    const std::size_t inizio = i;
    while (i < elenco.size() && !cerca::spazio_bianco(static_cast<unsigned char>(elenco[i]))) {
      ++i;
    }
    if (i > inizio) {
      risultato.emplace_back(elenco.substr(inizio, i - inizio));
    }
  }
  return risultato;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned fili = 0;
  const std::string_view numero = argc == 3 ? argv[1] : "";
  const auto [fine, errore] = std::from_chars(numero.data(), numero.data() + numero.size(), fili);
  if (argc != 3 || errore != std::errc{} || fine != numero.data() + numero.size() || fili == 0) {
    std::cerr << "uso: cerca_pavimento FILI ELENCO\n";
    return EXIT_FAILURE;
  }
  const auto elenco = cerca::leggi_file(argv[2]);
  if (!elenco) {
    std::cerr << "Non trovo il file " << argv[2] << '\n';
    return EXIT_FAILURE;
  }
  const std::vector<std::string> file = nomi(*elenco);

  // Each thread takes the next unread name; the first name that fails is the lowest index.
  std::atomic<std::size_t> prossimo{0};
  std::atomic<std::size_t> byte{0};
  std::atomic<std::size_t> primo_mancante{std::numeric_limits<std::size_t>::max()};
  {
    std::vector<std::jthread> squadra;
    for (unsigned t = 0; t < fili; ++t) {
      squadra.emplace_back([&] {
        std::size_t letti = 0;
        for (std::size_t k = prossimo++; k < file.size(); k = prossimo++) {
          const auto contenuto = cerca::leggi_file(file[k]);
          if (!contenuto) {
            std::size_t visto = primo_mancante.load();
            while (k < visto && !primo_mancante.compare_exchange_weak(visto, k)) {
            }
            continue;
          }
          letti += contenuto->size();
        }
        byte += letti;
      });
    }
  }
  if (primo_mancante.load() < file.size()) {
    std::cerr << "Non trovo il file " << file[primo_mancante.load()] << '\n';
    return EXIT_FAILURE;
  }
  std::cout << file.size() << " file, " << byte.load() << " byte, " << fili << " fili\n";
  return EXIT_SUCCESS;
}
