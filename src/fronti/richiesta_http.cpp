// The parsing of an HTTP request's path, query and Host header, and its bounds.

#include "richiesta_http.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <system_error>

namespace cerca {

namespace {

// The value of the hexadecimal digit `c`, or -1.
int cifra(char c) noexcept {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  // Setting bit 0x20 folds 'A' to 'F' onto 'a' to 'f': 'B' (0x42) becomes 0x62 and gives 11.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
    return (c | 0x20) - 'a' + 10;
  }
  return -1;
}

// `s` in lower case, for the names of hosts.
std::string minuscolo(std::string_view s) {
  std::string m(s);
  std::transform(m.begin(), m.end(), m.begin(),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return m;
}

}  // namespace

esito<std::string> decodifica_url(std::string_view testo, bool piu) {
  std::string s;
  s.reserve(testo.size());
  for (std::size_t i = 0; i < testo.size(); ++i) {
    if (testo[i] == '%') {
      // Both digits must lie inside the text: "%4" fails here, while "%41" passes.
      if (i + 2 >= testo.size()) {
        return fallimento(causa::non_valido);
      }
      const int alta = cifra(testo[i + 1]);
      const int bassa = cifra(testo[i + 2]);
      if (alta < 0 || bassa < 0) {
        return fallimento(causa::non_valido);
      }
      s.push_back(static_cast<char>(alta * 16 + bassa));
      // Skips the two digits, and the loop's own step passes the '%'. Decoded bytes are not
      // decoded again: "%2541" gives "%41".
      i += 2;
    } else {
      // The test is on the raw byte, so an escaped "%2B" stays a plus even when `piu` is set.
      s.push_back(piu && testo[i] == '+' ? ' ' : testo[i]);
    }
  }
  return s;
}

esito<std::string> percorso_sotto(std::string_view url) {
  // Decoding comes before the split, so "%2F" separates names and "%2e%2e" is refused as "..":
  // "/a//b%2Fc" becomes "a/b/c".
  esito<std::string> percorso = decodifica_url(url, false);
  if (!percorso) {
    return percorso;
  }
  // Its names, none empty, none hidden (which also leaves out "." and ".."), no NUL.
  std::string relativo;
  std::string_view resto = *percorso;
  while (!resto.empty()) {
    const std::size_t barra = resto.find('/');
    const std::string_view nome = resto.substr(0, barra);
    resto = barra == std::string_view::npos ? std::string_view() : resto.substr(barra + 1);
    if (nome.empty()) {
      continue;
    }
    // `front` needs the empty names skipped above.
    if (nome.front() == '.' || nome.find('\0') != std::string_view::npos) {
      return fallimento(causa::fuori_cartella);
    }
    relativo += (relativo.empty() ? "" : "/") + std::string(nome);
  }
  if (relativo.empty() || relativo.size() > PATH_MAX) {
    return fallimento(causa::fuori_cartella);
  }
  return relativo;
}

esito<std::size_t> numero_di(std::string_view v, std::size_t massimo) {
  if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return fallimento(causa::non_valido);
  }
  std::size_t n = 0;
  const std::from_chars_result letto = std::from_chars(v.data(), v.data() + v.size(), n);
  // On overflow `from_chars` leaves `n` at 0, so the error code must be looked at: a huge number
  // would otherwise count as zero.
  return letto.ec == std::errc::result_out_of_range ? massimo : std::min(n, massimo);
}

std::string host_per_intestazione(std::string_view host) {
  const bool v6 = host.find(':') != std::string_view::npos;
  return v6 ? "[" + std::string(host) + "]" : std::string(host);
}

std::string host_e_porta(const indirizzo& dove) {
  return host_per_intestazione(dove.host) + ":" + std::to_string(dove.porta);
}

bool host_nomina(std::string_view host, std::string_view nome, std::uint16_t porta) {
  // Without this, an empty name would match a header of just ":8080".
  if (nome.empty()) {
    return false;
  }
  const std::string h = minuscolo(host);
  const std::string n = minuscolo(nome);
  return h == n + ":" + std::to_string(porta) || (porta == 80 && h == n);
}

bool argomenti_oltre_i_limiti(std::string_view uri) {
  const std::size_t domanda = uri.find('?');
  if (domanda == std::string_view::npos) {
    return false;
  }
  const std::string_view argomenti = uri.substr(domanda + 1);
  // One argument more than the separators: "a=1&b=2" counts 2, and a bare "?" still counts 1.
  const auto quanti =
      static_cast<std::size_t>(std::count(argomenti.begin(), argomenti.end(), '&')) + 1;
  return quanti > massimi_argomenti || uri.size() > massima_riga;
}

bool riga_oltre_il_limite(std::string_view metodo, std::string_view url,
                          std::size_t byte_argomenti) {
  // With "GET" and no arguments, a path of 8179 bytes gives 3 + 8179 + 10 = 8192 and is still
  // allowed; one byte more is not.
  return metodo.size() + url.size() + byte_argomenti + 10 > massima_riga;
}

std::string per_il_log(std::string s) {
  for (char& ch : s) {
    // Where `char` is signed, bytes from 0x80 up would compare as negative and turn into '?'; the
    // cast keeps UTF-8 text whole.
    const auto u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u == 0x7F) {
      ch = '?';
    }
  }
  return s;
}

}  // namespace cerca
