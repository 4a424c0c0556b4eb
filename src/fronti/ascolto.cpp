// The listening socket, and the addresses of connections.

#include "ascolto.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "libreria_http.h"

namespace cerca {

namespace {

// True for 127.0.0.0/8, ::1 and ::ffff:127.0.0.0/104.
bool e_locale(const sockaddr* a) {
  if (a->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(a);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (a->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a);
    if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) {
      return true;
    }
    // A mapped address keeps its IPv4 octets in bytes 12 to 15, so byte 12 is the first octet: 127
    // in ::ffff:127.0.0.1.
    return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

}  // namespace

esito<ascolto> ascolto::apri(const indirizzo& dove) {
  // Loaded before any socket is opened, so a failed load returns with no port taken.
  esito<std::shared_ptr<const libreria_http>> http = carica_libreria_http();
  if (!http) {
    return http.errore();
  }
  addrinfo voluto{};
  voluto.ai_family = AF_UNSPEC;
  voluto.ai_socktype = SOCK_STREAM;
  voluto.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* trovati = nullptr;
  const std::string porta = std::to_string(dove.porta);
  if (const int e = ::getaddrinfo(dove.host.c_str(), porta.c_str(), &voluto, &trovati); e != 0) {
    // EAI_SYSTEM says only that the reason is in errno; any other code is the resolver's own.
    // `perche_non_ascolta` tells the two apart by their sign.
    return fallimento(causa::non_valido, dove.host, e == EAI_SYSTEM ? errno : e);
  }
  // Frees the list on every return below, so `a` must not be used once this function has returned.
  const std::unique_ptr<addrinfo, void (*)(addrinfo*)> libera(trovati, ::freeaddrinfo);
  // Reported only if the loop meets no failure of its own; otherwise the last address that failed
  // leaves its errno here.
  int errore = EADDRNOTAVAIL;
  for (const addrinfo* a = trovati; a != nullptr; a = a->ai_next) {
    descrittore fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd.valido()) {
      errore = errno;
      continue;
    }
    // Lets a restarted server bind its port while old connections on it are still in TIME_WAIT. It
    // must be set before bind.
    const int si = 1;
    ::setsockopt(fd.fd(), SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
    if (::bind(fd.fd(), a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd.fd(), 128) != 0) {
      errore = errno;
      continue;
    }
    sockaddr_storage legato{};
    socklen_t lunghezza = sizeof legato;
    indirizzo effettivo = dove;
    // With port 0 the system picks the port at bind, so the real one is read back from the socket.
    // The host stays as given.
    if (::getsockname(fd.fd(), reinterpret_cast<sockaddr*>(&legato), &lunghezza) == 0) {
      effettivo.porta = ntohs(legato.ss_family == AF_INET6
                                  ? reinterpret_cast<const sockaddr_in6*>(&legato)->sin6_port
                                  : reinterpret_cast<const sockaddr_in*>(&legato)->sin_port);
    }
    // The first address that listens wins. Whether it is local is judged from the resolved
    // address, so a name such as localhost counts too.
    return ascolto(std::move(fd), effettivo, e_locale(a->ai_addr), std::move(http).valore());
  }
  return fallimento(causa::non_aperto, dove.host, errore);
}

std::string perche_non_ascolta(const guasto& g) {
  switch (g.perche) {
    case causa::non_disponibile:
      return g.nome;
    case causa::senza_funzione:
      return g.nome + " non trovata";
    case causa::non_valido:
      if (g.errore < 0) {
        return ::gai_strerror(g.errore);
      }
      return std::generic_category().message(g.errore);
    default:
      return std::generic_category().message(g.errore);
  }
}

std::string indirizzo_raggiunto(int fd) {
  sockaddr_storage locale{};
  socklen_t lunghezza = sizeof locale;
  if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&locale), &lunghezza) != 0) {
    return {};
  }
  std::array<char, INET6_ADDRSTRLEN> testo{};
  if (locale.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&locale);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      return ::inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], testo.data(), testo.size()) != nullptr
                 ? std::string(testo.data())
                 : std::string();
    }
    if (::inet_ntop(AF_INET6, &v6->sin6_addr, testo.data(), testo.size()) == nullptr) {
      return {};
    }
    return "[" + std::string(testo.data()) + "]";
  }
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&locale);
  if (::inet_ntop(AF_INET, &v4->sin_addr, testo.data(), testo.size()) == nullptr) {
    return {};
  }
  return testo.data();
}

}  // namespace cerca
