// The search page in the browser: a socket bound before indexing, and an HTTP server over the
// finished index, which answers the search page, the JSON of a query and the folder's files.
//
// HTTP is spoken by GNU libmicrohttpd, whose header is not seen here. The server only reads:
// the index, what the pages keep, and the files of the folder it runs in. Its parts: the
// listening socket (ascolto.h), the parsing of a request (richiesta_http.h), the files served
// (file_serviti.h), the index served (servito.h), and the daemon over libmicrohttpd
// (libreria_http.h, demone_http.h, rotte_http.cpp, demone_http.cpp, and `servi` here).

#ifndef CERCA_SERVIZIO_H_
#define CERCA_SERVIZIO_H_

#include <functional>
#include <iosfwd>
#include <memory>
#include <stop_token>
#include <string>

#include "argomenti.h"
#include "ascolto.h"
#include "file.h"
#include "opzioni.h"
#include "osserva.h"
#include "ricerca.h"
#include "richiesta_http.h"

namespace cerca {

// How the server answers, besides the index.
struct regole_servizio {
  bool silenzioso = false;  // --quiet: no line for each request
  opzioni scelte;           // the run's options, said in words beside the search field
  unsigned fili = 4;        // threads that answer requests
};

// What building the index again gave: the new search layer, or null and why not in one line
// (no newline); and, either way, what the next index will stand on, to be watched.
struct ricostruito {
  std::shared_ptr<const ricerca> r;
  std::string perche;
  da_osservare osservare;
};

// How a server follows what its index was built from: the watcher (not null), what the first
// index stands on, and the rebuild, made as the first run was, which gives up when `fermo`
// asks it to.
struct segui_indice {
  std::unique_ptr<osservatore> osserva;
  da_osservare primo;
  std::function<ricostruito(std::stop_token fermo)> ricostruisci;
};

// Blocks SIGINT and SIGTERM in the calling thread, and so in every thread it starts later, so
// that `servi` can wait for them; called before any other thread exists.
void blocca_segnali_di_fine() noexcept;

// Serves on `a`, the calling thread having SIGINT and SIGTERM blocked, until one of them
// comes: "/" is the search page (`html_ricerca`, ten pages a screen, `da` the first, one at or
// past the answer's end giving its last screen; an empty or blank query is none, the bare
// form), its icon at `percorso_icona` (cached for a day), "/api" the JSON of a query
// (`json_classificato`, `n` pages, 10 unless given, at most 100, which 0 and any larger number
// give), and any other path a file of the folder current at the start (held open, so renamed
// it still serves): a listed page, or a file of a web type, that the path reaches from the
// folder as `apri_sotto` walks it (never leaving it, links followed, no name that begins with
// '.'), and a regular file; a page is read, not mapped, to tell its charset. Only GET and HEAD
// are answered (others 405), with the Host header naming the bound address, the address the
// connection reached (an IPv4 one as such on a dual-stack socket) or localhost, and the port
// (else 421); a bad escape, a query over 1,000 bytes (on "/" the search page saying so) or a
// bad number gives 400, a request line over 8 KiB or more than 100 arguments 414, headers over
// 8 KiB 431, a request that memory runs out for 503 (the server going on), everything else
// 404. A connection carries up to 100 requests (pipelined ones too), the last answered with
// "Connection: close". A client that has not sent its request whole within 5 seconds is
// dropped, and so is a connection idle as long between requests; past 448 connections, each
// new one drops the one that has waited longest for a request. Prints "In ascolto su
// http://HOST:PORT/" on `out` first, then, unless `silenzioso`, one line for each request on
// `err` (method, path, status, milliseconds; control bytes as '?'). On the signal, stops
// accepting and gives the requests in flight up to 2 seconds, then closes every connection
// left; returns 0, or 2 after a line on `err` when the server cannot start or the address
// line cannot be written (`guasto_uscita`). An answer still being made after 2.2 seconds ends
// the process at once, with status 0.
// With `segui` (not null), the index follows what it was built from: once a burst of changes
// to what `segui->osserva` watches ends (as `segui_cambiamenti` says), the index is built
// again on a thread of its own and replaces the old one in one step, with the listed pages
// served and their links; a request is answered whole by the index current when it started.
// Each rebuild writes one line on `err`, `silenzioso` or not: "Indice aggiornato: N pagine in
// T ms", or "Indice non aggiornato: " and why, the old index still served. On the signal, a
// rebuild under way gives up before its next page.
int servi(ascolto a, std::shared_ptr<const ricerca> r, const regole_servizio& regole,
          std::ostream& out, std::ostream& err, segui_indice* segui = nullptr);

}  // namespace cerca

#endif  // CERCA_SERVIZIO_H_
