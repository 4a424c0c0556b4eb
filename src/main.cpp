// cerca: indexes the pages named in "elenco.txt" and answers one-word queries at the console.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <system_error>

#include "libre.h"

using namespace cerca;

int main() {
  console con{std::cin, std::cout};
  tabella lista{};
  deposito dep;  // what the entries of `lista` point into
  std::int32_t contatore = 0;
  std::string buff;
  parole argv;
  std::int32_t token = 0;
  std::string stringa;
  std::string parolaric;

  try {
    // Indexing run: every listed page through the pipeline, its words into the index.
    {
      lettore_parole elenco{std::string(nome_elenco)};
      if (!elenco.aperto()) {
        con.out << "Il file contenente l'elenco delle pagine da indicizare non esiste\n";
        attendi_tasto(con, STDIN_FILENO);
        return EXIT_FAILURE;
      }
      const std::int32_t pagine = n_parole(std::string(nome_elenco), con.out);
      for (std::int32_t k = 0; k < pagine; ++k) {
        ++contatore;
        if (!elenco.prossima(buff)) {
          buff.clear();
        }
        sito_aperto sito = apri_sito(con.out, buff);
        chiudi_sito(sito, testostringa(buff, con), con.out);
        stringa = testostringa(std::string(nome_sito), con);
        search_p(stringa, con.out);
        stringa = testostringa(std::string(nome_sito), con);
        delete_tag(stringa, con.out);
        token = parser(argv, dep, con);
        token = make_dictionary(argv, token, con);
        token = confronta(argv, token);
        for (std::int32_t t = 0; t < token; ++t) {
          const std::int32_t b = sum_of_ascii(argv[t]);
          lista[b] = aggiungiContatto(lista[b], contatore, argv[t], dep);
        }
      }
    }
    std::error_code ignorato;
    std::filesystem::remove(std::string(nome_sito), ignorato);

    // Query loop, until the user chooses anything but 1 or the input ends.
    while (true) {
      con.out << "Inserisci una parola da ricercare\n\n" << std::flush;
      if (!(con.in >> parolaric)) {
        return EXIT_SUCCESS;
      }
      ricercaContatto(lista[sum_of_ascii(parolaric)], parolaric, con.out);
      con.out << "\nPremi il tasto 1 per cercare un' altra parola\n"
              << "Premi il tasto 2 per uscire dal programma\n\n"
              << " La tua scelta > " << std::flush;
      std::string risposta;
      if (!(con.in >> risposta)) {
        return EXIT_SUCCESS;
      }
      const auto select = scelta(risposta);
      if (select != 1) {
        return EXIT_SUCCESS;
      }
    }
  } catch (const arresto&) {
    return EXIT_FAILURE;
  } catch (const std::bad_alloc&) {
    con.out << "\nMemoria esaurita: l'indice non entra nella memoria disponibile\n" << std::flush;
    return EXIT_FAILURE;
  }
}
