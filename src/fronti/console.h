// The console: what a run prints and reads, its fatal stops, the key wait, the menu and the
// dialogue of queries.

#ifndef CERCA_CONSOLE_H_
#define CERCA_CONSOLE_H_

#include <cstdint>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corsa.h"
#include "messaggi.h"
#include "ricerca.h"
#include "segnali.h"

namespace cerca {

// The console a run talks to: prompts and answers go to `out`; the user's words and the waits
// of the fatal stops come from `in`; a failure of `out` is reported on `err`. `modo` says where
// the messages of the fatal stops go (`out` in the dialogue, `err` for the words of the
// command line), whether the stops wait and the status they end the run with. `tasti` is the
// descriptor a key is read from when it is a terminal (standard input in the program). `segnali`,
// when set, is told what a signal must undo: the scratch file while it exists, the terminal while
// it is in key mode. Every read of `in` that fails, rather than meets the end of the input,
// prints the `guasto_ingresso` line on `err` and stops the run with `stato_arresto(modo)`.
struct console {
  std::istream& in;
  std::ostream& out;
  std::ostream& err = std::cerr;
  int tasti = -1;
  guardia_segnali* segnali = nullptr;
  modo_corsa modo = modo_corsa::dialogo;
};

// Thrown by `ferma` once a fatal stop has printed its message and waited; `main` catches it
// and ends the process with `stato`.
struct arresto {
  int stato = 1;
};

// What a fatal stop waits for before it ends the run.
enum class attesa {
  nessuna,    // nothing: the run ends at once
  carattere,  // one character of `con.in` (with a line-buffered console, Enter)
  tasto,      // one key read straight from the terminal, or one character when there is none
};

// Flushes `con.out`. When the stream has failed, now or at an earlier write, prints the
// `guasto_uscita` line for the error of that write on `con.err` and stops the run with
// `stato_arresto(con.modo)` (throws `arresto`). Standard output is synchronized with stdio, so
// nothing between the failed write and this check touches `errno`: every later write to a failed
// stream is a no-op.
void svuota(console& con);

// Prints `messaggio` plain where the fatal stops of `con.modo` print and flushes it; a failed
// write to `con.out` stops the run as `svuota` does.
void avvisa(console& con, std::string_view messaggio);

// A fatal stop: prints `messaggio` as `avvisa` does, waits as `a` says in the dialogue
// (for nothing otherwise), and stops the run with `stato_arresto(con.modo)`.
[[noreturn]] void ferma(console& con, std::string_view messaggio, attesa a);

// The fatal stop for the stop `a` of an indexing run: its message ("Non trovo il file %s\n",
// "Non trovo il file dizionario.txt.\n", "\nCi sono stati degli errori nell' aprire il file in
// scrittura\n" …), then, as `ferma` says, the wait for a character after a file that cannot be
// read, none after a failure of the scratch file.
[[noreturn]] void ferma_corsa(console& con, const guasto& a);

// The stop `a` in one line without a newline, for a server that goes on after a rebuild that
// stopped: the message of `ferma_corsa`, the scratch file's reason in brackets after its own;
// "" for `interrotto`.
std::string in_una_riga(const guasto& a);

// Waits for the user: when `con.tasti` is a terminal, reads one key from it without echo and
// without Enter, restoring the terminal afterwards and discarding the rest of the key (an
// arrow sends ESC [ A, a UTF-8 letter two bytes), also what of it comes within a tenth of a
// second of its first byte; otherwise reads one character of `con.in` (nothing at its end). A
// signal that ends the run during the wait restores the terminal too.
void attendi_tasto(console& con);

// The number a menu answer stands for, when the whole word is a decimal integer with an
// optional sign; nullopt for any other answer (and for a number too large to hold).
std::optional<std::int64_t> scelta(std::string_view risposta);

// The dialogue of queries on `con`, until the user chooses anything but 1 or the input ends:
// "Inserisci una parola da ricercare\n\n", a word read from `con.in`, its answer
// (`testo_parola`, the pages `r.pagine` gives),
// then the menu "\nPremi il tasto 1 per cercare un' altra parola\n" "Premi il tasto 2 per
// uscire dal programma\n\n" " La tua scelta > " and a choice read from `con.in`. A failed
// write to `con.out` stops the run as `svuota` does, a failed read of `con.in` as
// `guasto_ingresso` says.
void dialogo(const ricerca& r, console& con);

// Answers each of `parole`, in order, with its answer lines (as `dialogo`) on `con.out`, and
// nothing else; reads nothing. Returns 0 when some page was named for some word, 1 when none was. A
// failed write to `con.out` stops the run as `svuota` does.
int rispondi_parole(const ricerca& r, std::span<const std::string> parole, console& con);

// How the console shows ranked answers.
struct vista_classificata {
  std::size_t massimo = 10;  // pages shown at most; 0: all
  bool colori = false;
};

// The ranked dialogue on `con`: as `dialogo`, but the prompt is "Inserisci le parole da
// ricercare\n\n" and a query is a whole line: whitespace, line breaks included, is skipped up to
// its first other character, and it runs to the end of that line, without trailing whitespace.
// Its answer is `testo_classificato` of `r.classificata`, shown as `v` says.
void dialogo_classificato(const ricerca& r, const vista_classificata& v, console& con);

// Answers each of `domande`, a whole query each, with `testo_classificato` on `con.out`, an
// empty line between two answers, or with `json` with one line of `json_classificato` each. With
// `json` and no query, the queries are the lines of `con.in`, blank ones skipped, until its end.
// Returns 0 when some page matched some query, 1 when none did. A failed write to `con.out`
// stops the run as `svuota` does, a failed read of `con.in` as `guasto_ingresso` says.
int rispondi_classificate(const ricerca& r, const vista_classificata& v,
                          std::span<const std::string> domande, bool json, console& con);

// Thrown when a page of an export cannot be written on standard output: the error number of the
// failed write. Nothing is printed: the caller ends the run with the `guasto_uscita` line.
struct uscita_fallita {
  int errore = 0;
};

// An export on `con.out`: each page the indexing run makes, as one line of `json_esportata`. A
// write that fails, now or at an earlier page, throws `uscita_fallita` with its error; so does
// `fine`, which flushes what is left. Standard output is synchronized with stdio, so nothing
// between the failed write and the check touches `errno`.
class esportazione final : public destinazione_pagine {
 public:
  explicit esportazione(console& con) : con_(con) {}
  void prepara(const pagina_esportata& p, std::string& fatto) const override;
  void ricevi(std::string_view fatto) override;
  void fine();

 private:
  console& con_;
};

}  // namespace cerca

#endif  // CERCA_CONSOLE_H_
