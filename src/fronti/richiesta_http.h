// What the server reads of an HTTP request, apart from any socket or HTTP library: the
// percent-decoding of the path and of the query's values, the path of a file beneath the
// folder, the numbers of a query, the Host header, the bounds a request must keep, and the
// method and path as the log shows them. Pure functions of their arguments.

#ifndef CERCA_RICHIESTA_HTTP_H_
#define CERCA_RICHIESTA_HTTP_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "argomenti.h"
#include "esito.h"

namespace cerca {

// The largest request line and the largest headers the server reads, the most arguments of a
// query string, and the longest query.
inline constexpr std::size_t massima_riga = 8192;
inline constexpr std::size_t massime_intestazioni = 8192;
inline constexpr std::size_t massimi_argomenti = 100;
inline constexpr std::size_t massima_domanda = 1000;

// `testo` percent-decoded ('+' a space when `piu`); fails with `non_valido` when an escape is
// not '%' and two hexadecimal digits. Every other byte, NUL too, stays as it is.
esito<std::string> decodifica_url(std::string_view testo, bool piu);

// The path of the file that the URL path `url` names beneath the folder: decoded, its names
// joined by single '/' (empty names dropped, so no leading or doubled '/'). Fails with
// `non_valido` for a malformed escape, and with `fuori_cartella` for a path that names no file
// of the folder: no name, a name that begins with '.' (so "." and ".." too, escaped or not), a
// name holding a NUL byte, or a path longer than PATH_MAX.
esito<std::string> percorso_sotto(std::string_view url);

// A whole number ≥ 0 written in decimal digits, as many as are given, at most `massimo` (a
// larger one gives `massimo`); fails with `non_valido` when `v` is empty or holds any other
// byte (a sign, a space).
esito<std::size_t> numero_di(std::string_view v, std::size_t massimo);

// `host` as a Host header writes it: an IPv6 address (one holding ':') in brackets.
std::string host_per_intestazione(std::string_view host);

// "HOST:PORT" for `dove`, an IPv6 HOST in brackets.
std::string host_e_porta(const indirizzo& dove);

// True when the Host header `host` names `nome` (as `host_per_intestazione` writes it; an empty
// one is never named) with the port `porta`, which may be left out only where it is HTTP's
// own, 80. Case is ignored; nothing else is: no space, no other spelling of the port.
bool host_nomina(std::string_view host, std::string_view nome, std::uint16_t porta);

// True when the request line naming `uri` has a query string of more than `massimi_argomenti`
// arguments ('&' separates them), or is longer than `massima_riga` and has a query string.
bool argomenti_oltre_i_limiti(std::string_view uri);

// True when a request line of the method `metodo`, the path `url` and query arguments taking
// `byte_argomenti` bytes ("key=value&" each), counted with 10 bytes more for the rest of the
// line (the spaces, the '?', the version), is longer than `massima_riga`.
bool riga_oltre_il_limite(std::string_view metodo, std::string_view url,
                          std::size_t byte_argomenti);

// `s` with its control bytes (below 0x20, and 0x7F) as '?', so that a method or a path cannot
// forge lines of the log.
std::string per_il_log(std::string s);

}  // namespace cerca

#endif  // CERCA_RICHIESTA_HTTP_H_
