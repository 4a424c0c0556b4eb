// The words a person reads: every Italian text of the dialogue, the answers and the stops, in
// one place, and where the stops print them. The printers and the console take them from
// here; the rooms below them return values and print nothing.

#ifndef CERCA_MESSAGGI_H_
#define CERCA_MESSAGGI_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "memoria.h"

namespace cerca {

namespace testi {

// The dialogue: the prompts, plain and ranked, and the menu after each answer.
inline constexpr std::string_view domanda = "Inserisci una parola da ricercare\n\n";
inline constexpr std::string_view domanda_classificata = "Inserisci le parole da ricercare\n\n";
inline constexpr std::string_view menu =
    "\nPremi il tasto 1 per cercare un' altra parola\n"
    "Premi il tasto 2 per uscire dal programma\n\n"
    " La tua scelta > ";

// The answer lines of one word: a page that holds it, the page's name and the word standing
// between the three pieces, and none.
inline constexpr std::string_view trovata_prima = "Nella pagina ";
inline constexpr std::string_view trovata_mezzo = " compare la parola \"";
inline constexpr std::string_view trovata_fine = "\"\n";
inline std::string trovata(std::string_view pagina, std::string_view parola) {
  return std::string(trovata_prima) + std::string(pagina) + std::string(trovata_mezzo) +
         std::string(parola) + std::string(trovata_fine);
}
inline std::string assente(std::string_view parola) {
  return "La parola \"" + std::string(parola) + "\" non compare in nessuna pagina\n";
}

// The count line of a ranked answer, without its newline: "N pagine per Q", "1 pagina per Q"
// or "Nessuna pagina per Q", `citata` being the query as the printer quotes it; when fewer
// than all of the `totale` pages hold every word (`complete` of them), followed by
// " (C con tutte le parole)" or " (nessuna con tutte le parole)".
inline std::string conteggio(std::size_t totale, std::size_t complete, std::string_view citata) {
  const std::string per = " per " + std::string(citata);
  if (totale == 0) {
    return "Nessuna pagina" + per;
  }
  std::string riga = totale == 1 ? "1 pagina" + per : std::to_string(totale) + " pagine" + per;
  if (complete < totale) {
    riga += complete == 0 ? " (nessuna con tutte le parole)"
                          : " (" + std::to_string(complete) + " con tutte le parole)";
  }
  return riga;
}

// The line of a ranked answer, without its newline, that gives the query spelt otherwise,
// `citata` being it as the printer quotes it.
inline std::string forse_cercavi(std::string_view citata) {
  return "Forse cercavi: " + std::string(citata);
}

// The last line of a ranked answer that shows fewer pages than match.
inline std::string mostrate(std::size_t mostrate, std::size_t totale) {
  return "Mostrate " + std::to_string(mostrate) + " di " + std::to_string(totale) +
         " pagine (-n 0 le mostra tutte)\n";
}

// The fatal stops.
inline constexpr std::string_view manca_elenco =
    "Il file contenente l'elenco delle pagine da indicizare non esiste\n";
inline constexpr std::string_view manca_dizionario = "Non trovo il file dizionario.txt.\n";
inline constexpr std::string_view lavoro_non_aperto =
    "\nCi sono stati degli errori nell' aprire il file in scrittura\n";
inline constexpr std::string_view lavoro_non_chiuso =
    "\nCi sono stati degli errori nel chiudere il file in scrittura\n";
// The line on standard error after either of the two above: why the scratch file failed.
inline std::string perche_lavoro(std::string_view perche) {
  return "cerca: sito.txt: " + std::string(perche) + "\n";
}
inline std::string manca_pagina(std::string_view nome) {
  return "Non trovo il file " + std::string(nome) + "\n";
}
inline std::string pagina_senza_descrittori(std::string_view nome) {
  return "Non posso aprire il file " + std::string(nome) + ": troppi file aperti\n";
}
// A file that exists but cannot be read, for the reason `perche`.
inline std::string illeggibile(std::string_view nome, std::string_view perche) {
  return "Non posso aprire il file " + std::string(nome) + ": " + std::string(perche) + "\n";
}
// With -R, the folder `cartella`, as the user named it, holds no web page.
inline std::string nessuna_pagina_web(std::string_view cartella) {
  return "cerca: nessuna pagina web in " + std::string(cartella) + "\n";
}
inline constexpr std::string_view memoria_indice =
    "\nMemoria esaurita: l'indice non entra nella memoria disponibile\n";
inline constexpr std::string_view memoria_ricerca = "\nMemoria esaurita durante la ricerca\n";

}  // namespace testi

// The line that reports that standard output cannot be written, "cerca: impossibile scrivere
// sull'uscita: " and the system's reason for the error number `codice` (a generic reason when
// it is 0).
inline std::string guasto_uscita(int codice) {
  return "cerca: impossibile scrivere sull'uscita: " +
         (codice != 0 ? std::generic_category().message(codice)
                      : std::string("errore di scrittura")) +
         "\n";
}

// The line that reports that standard input cannot be read, "cerca: impossibile leggere
// dall'ingresso: " and the system's reason for the error number `codice` (a generic reason
// when it is 0).
inline std::string guasto_ingresso(int codice) {
  return "cerca: impossibile leggere dall'ingresso: " +
         (codice != 0 ? std::generic_category().message(codice)
                      : std::string("errore di lettura")) +
         "\n";
}

// The memory stops' texts, under the names the rest of the program knows them by.
inline constexpr std::string_view memoria_indice = testi::memoria_indice;
inline constexpr std::string_view memoria_ricerca = testi::memoria_ricerca;

}  // namespace cerca

#endif  // CERCA_MESSAGGI_H_
