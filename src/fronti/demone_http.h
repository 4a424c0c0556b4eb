// The server over libmicrohttpd, as servizio.cpp runs it: the state its threads share, the
// answers of its routes, the guard that drops slow clients, and the callbacks the library
// calls. Only the server's own sources include this header.

#ifndef CERCA_DEMONE_HTTP_H_
#define CERCA_DEMONE_HTTP_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <string_view>

#include "file.h"
#include "libreria_http.h"
#include "servito.h"
#include "servizio.h"

namespace cerca::http {

// How long a client may take to send a request, and how long a connection may idle, between
// requests too.
inline constexpr std::chrono::seconds tempo_richiesta{5};
inline constexpr unsigned tempo_inattivo = 5;
// The connections open at once; past the threshold, each new one drops the connection that
// has waited longest for a request, so that a slot is always free for a whole request.
inline constexpr unsigned massime_connessioni = 512;
inline constexpr std::size_t soglia_sgombero = 448;

// What one request is answered with.
struct uscita_http {
  unsigned stato = MHD_HTTP_OK;
  std::string tipo = "text/html; charset=utf-8";
  std::string corpo;
  bool della_ricerca = false;  // the search page, its icon or the API: their security headers
  bool con_allow = false;      // 405: the methods allowed
  bool conservabile = false;   // the icon: kept by the browser for a day
  // A file sent as it is, instead of `corpo`, from the disk to the socket with no copy held.
  descrittore file{};
  std::uint64_t dimensione = 0;
};

// A plain-text answer of status `stato`: `testo` and a newline.
uscita_http errore(unsigned stato, std::string_view testo);

// One request from its request line until it is done: what the log line says of it.
struct contesto_richiesta {
  std::chrono::steady_clock::time_point inizio = std::chrono::steady_clock::now();
  std::string metodo;
  std::string percorso;
  unsigned stato = 0;
  bool intestazioni = false;  // its headers are in: the callback has seen it once
  bool in_volo = false;       // it is being answered, and counted among those in flight
  bool troppo_lunga = false;  // its arguments are too many or too long: 414
};

// A connection the guard watches: its socket, when its request must have come (while none is
// being answered), the requests it carried, and whether the guard has shut it.
struct connessione {
  int fd;
  std::optional<std::chrono::steady_clock::time_point> entro;
  unsigned richieste = 0;
  bool scartata = false;
};

// The server's state, shared by its threads: what it serves, swapped whole, and the few things
// that change, each behind its lock.
class server {
 public:
  // Serves `r` and the files of the current folder, held open so that a rename does not move
  // it away.
  server(std::shared_ptr<const ricerca> r, const regole_servizio& regole, const indirizzo& dove,
         const libreria_http& mhd, std::ostream& err);

  // What the requests that start from now on are answered with.
  std::shared_ptr<const servito> attuale() const;

  // Serves the index `r` from now on, in one step, and returns the one it replaces; the
  // requests in flight keep the one they started with, which goes once the last of them and
  // the caller are done with it. Only one thread replaces.
  std::shared_ptr<const servito> sostituisci(std::shared_ptr<const ricerca> r);

  // Writes `riga` on the log, whole among the requests' lines.
  void annota(std::string_view riga);

  // libmicrohttpd's functions.
  const libreria_http& mhd() const noexcept { return mhd_; }

  // The answer to a request whose headers are all in.
  uscita_http rispondi(MHD_Connection* c, std::string_view url, std::string_view metodo);

  // The guard's table, told by libmicrohttpd of each connection and request. A new connection
  // past the threshold drops the one that has waited longest for a request (a slow client or
  // an idle one, never one being answered); every client shares one address on loopback, so
  // that no share for each address could keep a slot for the others.
  void connessione_aperta(MHD_Connection* c);
  void connessione_chiusa(MHD_Connection* c);
  // A whole request on `c` is being answered; true when it is the last the connection may
  // carry, or the server is stopping.
  bool richiesta_arrivata(MHD_Connection* c, contesto_richiesta& cr);
  // The request `cr` on `c` is done: its log line, unless silent.
  void richiesta_finita(MHD_Connection* c, const contesto_richiesta& cr);

  // Drops, every quarter of a second, the connections whose request is late, until `fermo`.
  void veglia(std::stop_token fermo);

  // From now on every answer closes its connection.
  void fermati() noexcept { fermando_.store(true); }

  // Waits until no request is in flight, or until `limite`.
  void attendi_in_volo(std::chrono::steady_clock::time_point limite);

 private:
  uscita_http pagina_ricerca_http(MHD_Connection* c, const servito& ora);
  uscita_http api(MHD_Connection* c, const servito& ora);
  uscita_http file(std::string_view url, const servito& ora);
  // True when `host`, the Host header of a request on `c`, names the bound address, the address
  // the connection reached, or localhost, with the port.
  bool host_ammesso(MHD_Connection* c, std::string_view host) const;
  void registra(const contesto_richiesta& cr);
  // Ends the connection `stato` (shut, for libmicrohttpd to close), under `m_connessioni_`, so
  // that no socket is closed, and its number given to another, meanwhile.
  void scarta(connessione& stato);

  const libreria_http& mhd_;
  const regole_servizio& regole_;
  const indirizzo& dove_;
  std::ostream& err_;
  descrittore cartella_;  // the folder served, held open (invalid: no file is served)
  identita chi_{};

  mutable std::mutex m_attuale_;
  std::shared_ptr<const servito> attuale_;
  std::mutex m_connessioni_;
  std::map<MHD_Connection*, connessione> connessioni_;
  std::size_t scartate_ = 0;  // of `connessioni_`, those shut and not yet closed
  std::atomic<bool> fermando_{false};
  std::mutex m_log_;
  std::atomic<int> in_volo_{0};
  std::mutex m_volo_;
  std::condition_variable volo_;
};

// libmicrohttpd's callbacks, `cls` the server (but for `non_decodificare` and `riga_arrivata`,
// which take none).
size_t non_decodificare(void* cls, MHD_Connection* c, char* s);
void* riga_arrivata(void* cls, const char* uri, MHD_Connection* c);
MHD_Result accesso(void* cls, MHD_Connection* c, const char* url, const char* metodo,
                   const char* versione, const char* dati, size_t* dati_caricati,
                   void** per_richiesta);
void finita(void* cls, MHD_Connection* c, void** per_richiesta, MHD_RequestTerminationCode);
void di_connessione(void* cls, MHD_Connection* c, void**, MHD_ConnectionNotificationCode codice);

}  // namespace cerca::http

#endif  // CERCA_DEMONE_HTTP_H_
