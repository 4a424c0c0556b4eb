// The server's socket: bound and listening before the pages are indexed, so that an address in
// use ends the run before any work; and the address a connection reached.

#ifndef CERCA_ASCOLTO_H_
#define CERCA_ASCOLTO_H_

#include <memory>
#include <string>

#include "argomenti.h"
#include "esito.h"
#include "file.h"

namespace cerca {

// The functions of the HTTP library, told in libreria_http.h.
struct libreria_http;

// A socket that listens on an address, with the HTTP library that will serve it.
class ascolto {
 public:
  // Loads the HTTP library, then binds and listens on `dove` (a numeric address or a name;
  // port 0: any free one). Fails as `carica_libreria_http` does; with `non_valido` when the
  // name cannot be resolved (`errore` the resolver's code, below 0, or the error number); and
  // with `non_aperto` and the error number when no address of it can be bound.
  static esito<ascolto> apri(const indirizzo& dove);

  int fd() const noexcept { return fd_.fd(); }
  // The address as given, with the port that was bound.
  const indirizzo& dove() const noexcept { return dove_; }
  // True when the address is a loopback one (127.0.0.0/8, ::1): no other machine can connect.
  bool locale() const noexcept { return locale_; }
  // The HTTP library's functions, for the server.
  const libreria_http& http() const noexcept { return *http_; }

 private:
  ascolto(descrittore fd, indirizzo dove, bool locale, std::shared_ptr<const libreria_http> http)
      : fd_(std::move(fd)), dove_(std::move(dove)), locale_(locale), http_(std::move(http)) {}

  descrittore fd_;
  indirizzo dove_;
  bool locale_;
  std::shared_ptr<const libreria_http> http_;
};

// Why `ascolto::apri` failed, in the loader's, the resolver's or the system's words.
std::string perche_non_ascolta(const guasto& g);

// The numeric address, as a Host header writes it ("[::1]" for IPv6), that the connected
// socket `fd` reached, or "" when the system cannot tell: on a server bound to every address,
// the one the client asked for. An IPv4 address that reached a dual-stack socket, seen as
// ::ffff:a.b.c.d, is the a.b.c.d the client named.
std::string indirizzo_raggiunto(int fd);

}  // namespace cerca

#endif  // CERCA_ASCOLTO_H_
