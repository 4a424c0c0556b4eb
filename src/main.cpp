// cerca: indexes the pages named in "elenco.txt" and answers one-word queries at the console.

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libre.h"

using namespace cerca;

int main(int argc, char** argv) {
  const std::vector<std::string_view> opzioni(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const std::optional<int> fine = argomenti(opzioni, std::cout, std::cerr)) {
    return *fine;
  }

  console con{std::cin, std::cout, STDIN_FILENO};
  try {
    const auto elenco = leggi_file(std::string(nome_elenco));
    if (!elenco) {
      ferma(con, "Il file contenente l'elenco delle pagine da indicizare non esiste\n",
            attesa::tasto);
    }
    const indice lista = indicizza(parole_file(senza_bom(*elenco)), con, fili_predefiniti());

    // Query loop, until the user chooses anything but 1 or the input ends.
    std::string parolaric;
    std::string risposta;
    while (true) {
      con.out << "Inserisci una parola da ricercare\n\n" << std::flush;
      if (!(con.in >> parolaric)) {
        return EXIT_SUCCESS;
      }
      lista.cerca(parolaric, con.out);
      con.out << "\nPremi il tasto 1 per cercare un' altra parola\n"
              << "Premi il tasto 2 per uscire dal programma\n\n"
              << " La tua scelta > " << std::flush;
      if (!(con.in >> risposta) || scelta(risposta) != 1) {
        return EXIT_SUCCESS;
      }
    }
  } catch (const arresto& a) {
    return a.stato;
  } catch (const std::bad_alloc&) {
    con.out << "\nMemoria esaurita: l'indice non entra nella memoria disponibile\n" << std::flush;
    return EXIT_FAILURE;
  }
}
