// The parsing of an HTTP request on any bytes, as an attacker sends them: the decoding
// succeeds exactly when every '%' begins two hexadecimal digits, and encoding what it gave
// byte by byte decodes back to it; a path beneath the folder has only names that can be
// served (none empty, hidden, "." or "..", none holding a NUL byte, no more than PATH_MAX
// bytes in all), and reads as itself again once escaped; a bad escape fails as such and
// nothing else does; the bounds of a request line count the arguments as '&' does.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "richiesta_http.h"
#include "riferimenti.h"

using namespace cerca;
using namespace cerca::fuzz;

namespace {

bool esadecimale(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True when every '%' of `t` is followed by two hexadecimal digits, read from the definition.
bool escape_validi(std::string_view t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '%') {
      if (i + 2 >= t.size() || !esadecimale(t[i + 1]) || !esadecimale(t[i + 2])) {
        return false;
      }
      i += 2;
    }
  }
  return true;
}

// Every byte of `s` as %XX, but '/' when `barre` keeps them.
std::string codificato(std::string_view s, bool barre) {
  static constexpr char cifre[] = "0123456789abcdef";
  std::string r;
  for (const char c : s) {
    if (barre && c == '/') {
      r.push_back('/');
      continue;
    }
    const auto u = static_cast<unsigned char>(c);
    r += {'%', cifre[u >> 4], cifre[u & 15]};
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  const std::string_view testo(reinterpret_cast<const char*>(dati), n);

  for (const bool piu : {false, true}) {
    const esito<std::string> d = decodifica_url(testo, piu);
    verifica(d.riuscito() == escape_validi(testo),
             "decodifica_url: riesce se gli escape sono validi");
    if (d) {
      const esito<std::string> di_nuovo = decodifica_url(codificato(*d, false), piu);
      verifica(di_nuovo && *di_nuovo == *d,
               "decodifica_url: codificato byte per byte torna uguale");
      if (!piu && testo.find('%') == std::string_view::npos) {
        verifica(*d == testo, "decodifica_url: senza escape il testo resta com'e");
      }
    } else {
      verifica(d.errore().perche == causa::non_valido,
               "decodifica_url: un escape errato non e valido");
    }
  }

  const esito<std::string> p = percorso_sotto(testo);
  if (p) {
    const std::string& s = *p;
    verifica(!s.empty() && s.size() <= PATH_MAX, "percorso_sotto: non vuoto, entro PATH_MAX");
    verifica(s.find('\0') == std::string::npos, "percorso_sotto: nessun NUL");
    std::size_t inizio = 0;
    for (;;) {
      const std::size_t barra = s.find('/', inizio);
      const std::string_view nome =
          std::string_view(s).substr(inizio, barra == std::string::npos ? barra : barra - inizio);
      verifica(!nome.empty() && nome.front() != '.', "percorso_sotto: nomi non vuoti ne nascosti");
      if (barra == std::string::npos) {
        break;
      }
      inizio = barra + 1;
    }
    const esito<std::string> di_nuovo = percorso_sotto("/" + codificato(s, true));
    verifica(di_nuovo && *di_nuovo == s, "percorso_sotto: il percorso codificato torna uguale");
  } else {
    verifica((p.errore().perche == causa::non_valido) == !escape_validi(testo),
             "percorso_sotto: non valido solo per un escape errato");
    verifica(p.errore().perche == causa::non_valido || p.errore().perche == causa::fuori_cartella,
             "percorso_sotto: altrimenti fuori dalla cartella");
  }

  const std::size_t domanda = testo.find('?');
  const bool oltre =
      domanda != std::string_view::npos &&
      (static_cast<std::size_t>(std::count(testo.begin() + static_cast<std::ptrdiff_t>(domanda),
                                           testo.end(), '&')) >= massimi_argomenti ||
       n > massima_riga);
  verifica(argomenti_oltre_i_limiti(testo) == oltre,
           "argomenti_oltre_i_limiti: come il conto delle &");
  return 0;
}
