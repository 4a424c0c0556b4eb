// cerca_parole: prints, one a line, the words that each page named on standard input gives to
// the index, with the stop words of the file named as the first argument. The corpus script
// uses it to pick query words from what was really indexed.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file.h"
#include "pagina.h"
#include "parole.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "uso: cerca_parole DIZIONARIO < elenco\n";
    return EXIT_FAILURE;
  }
  auto testo_stop = cerca::leggi_file(argv[1]);
  if (!testo_stop) {
    std::cerr << "Non trovo il file " << argv[1] << '\n';
    return EXIT_FAILURE;
  }
  const cerca::dizionario stop(std::move(*testo_stop));
  cerca::lettore l({});
  std::string nome;
  std::string testo;
  std::vector<std::uint64_t> impronte;
  while (std::cin >> nome) {
    const auto pagina = cerca::leggi_file(nome);
    if (!pagina) {
      std::cerr << "Non trovo il file " << nome << '\n';
      return EXIT_FAILURE;
    }
    for (const std::string_view parola : cerca::parole_pagina(*pagina, stop, l, testo, impronte)) {
      std::cout.write(parola.data(), static_cast<std::streamsize>(parola.size())) << '\n';
    }
  }
  return EXIT_SUCCESS;
}
