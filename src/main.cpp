// cerca: indexes the pages named in "elenco.txt" and answers one-word queries at the console.

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "argomenti.h"
#include "console.h"
#include "corsa.h"
#include "file.h"
#include "parole.h"
#include "segnali.h"
#include "testo.h"

using namespace cerca;

int main(int argc, char** argv) {
  if (!apri_standard_chiusi()) {
    std::cerr << "cerca: impossibile aprire /dev/null\n";
    return EXIT_FAILURE;
  }
  const std::vector<std::string_view> parametri(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const std::optional<int> fine = argomenti(parametri, std::cout, std::cerr)) {
    return *fine;
  }
  console con{.in = std::cin, .out = std::cout, .err = std::cerr, .tasti = STDIN_FILENO};
  std::set_new_handler(memoria_esaurita_indicizzando);
  try {
    const std::optional<std::string> elenco = leggi_elenco(con);
    // Before any other thread, which then inherits the blocked signals.
    guardia_segnali segnali;
    con.segnali = &segnali;
    if (!elenco) {
      ferma(con, {}, attesa::tasto);
    }
    const indice ind = indicizza(parole_file(senza_bom(*elenco)), con, fili_predefiniti());
    std::set_new_handler(memoria_esaurita_cercando);
    dialogo(ind, con);
    return EXIT_SUCCESS;
  } catch (const arresto& a) {
    return a.stato;
  } catch (const std::bad_alloc&) {
    esci_senza_memoria(memoria_indice);
  }
}
