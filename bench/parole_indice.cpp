// cerca_parole: prints, one a line, the words that each page named on standard input gives to
// the index, with the stop words of the file named as the last argument. The corpus script
// uses it to pick query words from what was really indexed, and the coverage script to compare
// the words of the whole visible text with another parser's.
//
//   cerca_parole [-t] [-i] [-a] [-s] [-u] [--pagine] DIZIONARIO < elenco
//
// The options are cerca's; with --pagine each line is the page's name, a tab and the word.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file.h"
#include "impronta.h"
#include "pagina.h"
#include "parole_vuote.h"
#include "riferimenti.h"

int main(int argc, char** argv) {
  cerca::opzioni scelte;
  bool con_pagine = false;
  std::vector<std::string_view> argomenti(argv + 1, argv + argc);
  for (std::size_t k = 0; k + 1 < argomenti.size(); ++k) {
    const std::string_view a = argomenti[k];
    if (a == "-t") {
      scelte.tutto_testo = true;
    } else if (a == "-i") {
      scelte.parole.maiuscole = true;
    } else if (a == "-a") {
      scelte.parole.accenti = true;
    } else if (a == "-s") {
      scelte.parole.radici = true;
    } else if (a == "-u") {
      scelte.parole.unicode = true;
    } else if (a == "--pagine") {
      con_pagine = true;
    } else {
      argomenti.clear();
      break;
    }
  }
  if (argomenti.empty()) {
    std::cerr << "uso: cerca_parole [-t] [-i] [-a] [-s] [-u] [--pagine] DIZIONARIO < elenco\n";
    return EXIT_FAILURE;
  }
  const std::string nome_stop(argomenti.back());
  auto testo_stop = cerca::leggi_file(nome_stop);
  if (!testo_stop) {
    std::cerr << "Non trovo il file " << nome_stop << '\n';
    return EXIT_FAILURE;
  }
  cerca::filiera l(scelte);
  // Any key gives the same words.
  const cerca::chiave_impronta chiave(0);
  const cerca::parole_vuote stop = scelte.parole.esatto()
                                       ? cerca::parole_vuote(*testo_stop, chiave)
                                       : cerca::parole_vuote(*testo_stop, chiave, l.piega());
  std::string nome;
  std::string testo;
  while (std::cin >> nome) {
    const auto pagina = cerca::leggi_file(nome);
    if (!pagina) {
      std::cerr << "Non trovo il file " << nome << '\n';
      return EXIT_FAILURE;
    }
    for (const cerca::parola_con_impronta& p : cerca::parole_pagina(*pagina, stop, l, testo)) {
      const std::string_view parola = p.testo;
      if (con_pagine) {
        std::cout << nome << '\t';
      }
      std::cout.write(parola.data(), static_cast<std::streamsize>(parola.size())) << '\n';
    }
  }
  return EXIT_SUCCESS;
}
