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

  console con{.in = std::cin, .out = std::cout, .err = std::cerr, .tasti = STDIN_FILENO};
  std::set_new_handler(memoria_esaurita_indicizzando);
  try {
    // A missing list allocates nothing on the way to its message, so that this message, and
    // not the memory one, is what a run short of memory prints.
    const auto elenco = leggi_file(std::string(nome_elenco));
    if (!elenco) {
      con.out << "Il file contenente l'elenco delle pagine da indicizare non esiste\n";
      svuota(con);
    }
    // Before any other thread, which then inherits the blocked signals.
    guardia_segnali segnali;
    con.segnali = &segnali;
    if (!elenco) {
      ferma(con, {}, attesa::tasto);
    }

    std::optional<indice> lista;
    try {
      lista.emplace(indicizza(parole_file(senza_bom(*elenco)), con, fili_predefiniti()));
    } catch (const std::bad_alloc&) {
      con.out << memoria_indice;
      svuota(con);
      return EXIT_FAILURE;
    }

    // Query loop, until the user chooses anything but 1 or the input ends.
    std::set_new_handler(memoria_esaurita_cercando);
    std::string parolaric;
    std::string risposta;
    while (true) {
      con.out << "Inserisci una parola da ricercare\n\n";
      svuota(con);
      if (!(con.in >> parolaric)) {
        return EXIT_SUCCESS;
      }
      lista->cerca(parolaric, con.out);
      con.out << "\nPremi il tasto 1 per cercare un' altra parola\n"
              << "Premi il tasto 2 per uscire dal programma\n\n"
              << " La tua scelta > ";
      svuota(con);
      if (!(con.in >> risposta) || scelta(risposta) != 1) {
        return EXIT_SUCCESS;
      }
    }
  } catch (const arresto& a) {
    return a.stato;
  }
}
