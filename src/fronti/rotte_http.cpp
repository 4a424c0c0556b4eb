// The server's routes: the search page, its icon, the API and the files of the folder, each
// request checked against its bounds, its Host and its method first.

#include <algorithm>
#include <optional>
#include <string>

#include "ascolto.h"
#include "demone_http.h"
#include "file_serviti.h"
#include "richiesta_http.h"
#include "stampa.h"
#include "testo.h"

namespace cerca::http {

namespace {

// The most pages an answer over HTTP shows, so that no request holds a thread for long.
constexpr std::size_t massime_pagine = 100;

// The value of the argument `nome` of the query string on `c`, decoded; nullopt when it is
// absent. Fails with `non_valido` for a malformed escape.
esito<std::optional<std::string>> argomento(const libreria_http& mhd, MHD_Connection* c,
                                            const char* nome) {
  const char* v = mhd.lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, nome);
  if (v == nullptr) {
    return std::optional<std::string>();
  }
  esito<std::string> d = decodifica_url(v, true);
  if (!d) {
    return d.errore();
  }
  return std::optional<std::string>(std::move(d).valore());
}

uscita_http non_trovato() {
  return {.stato = MHD_HTTP_NOT_FOUND,
          .tipo = "text/html; charset=utf-8",
          .corpo = html_non_trovato(),
          .della_ricerca = false,
          .con_allow = false};
}

// The search page's icon.
uscita_http icona() {
  return {.stato = MHD_HTTP_OK,
          .tipo = "image/svg+xml",
          .corpo = std::string(icona_svg()),
          .della_ricerca = true,
          .con_allow = false,
          .conservabile = true};
}

// The bytes of the values of `tipo` that the request on `c` sent, counting `per_valore` more
// for each, the separators that were around it.
std::size_t misura(const libreria_http& mhd, MHD_Connection* c, MHD_ValueKind tipo,
                   std::size_t per_valore) {
  struct somma {
    std::size_t byte = 0;
    std::size_t per_valore;
  } s{.byte = 0, .per_valore = per_valore};
  mhd.get_connection_values(
      c, tipo,
      [](void* cls, MHD_ValueKind, const char* chiave, const char* valore) -> MHD_Result {
        somma& t = *static_cast<somma*>(cls);
        t.byte += std::char_traits<char>::length(chiave) +
                  (valore != nullptr ? std::char_traits<char>::length(valore) : 0) + t.per_valore;
        return MHD_YES;
      },
      &s);
  return s.byte;
}

}  // namespace

uscita_http errore(unsigned stato, std::string_view testo) {
  return {.stato = stato,
          .tipo = "text/plain; charset=utf-8",
          .corpo = std::string(testo) + "\n",
          .della_ricerca = false,
          .con_allow = false};
}

bool server::host_ammesso(MHD_Connection* c, std::string_view host) const {
  if (host_nomina(host, host_per_intestazione(dove_.host), dove_.porta) ||
      host_nomina(host, "localhost", dove_.porta)) {
    return true;
  }
  const MHD_ConnectionInfo* info = mhd_.get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
  return info != nullptr && host_nomina(host, indirizzo_raggiunto(info->connect_fd), dove_.porta);
}

uscita_http server::pagina_ricerca_http(MHD_Connection* c, const servito& ora) {
  const ricerca& r = ora.r();
  esito<std::optional<std::string>> q = argomento(mhd_, c, "q");
  const esito<std::optional<std::string>> da = argomento(mhd_, c, "da");
  if (!q || !da) {
    return errore(MHD_HTTP_BAD_REQUEST, "Richiesta non valida: codifica errata");
  }
  // An empty or blank query is none: the bare form, whatever the offset. One too long is
  // refused, blank or not.
  if (*q && (*q)->size() <= massima_domanda && std::all_of((*q)->begin(), (*q)->end(), [](char ch) {
        return spazio_bianco(static_cast<unsigned char>(ch));
      })) {
    q->reset();
  }
  constexpr std::size_t per_schermata = 10;
  pagina_ricerca pr{.q = *q ? std::optional<std::string_view>(**q) : std::nullopt,
                    .risposta = nullptr,
                    .da = 0,
                    .per_schermata = per_schermata,
                    .massima_domanda = massima_domanda,
                    .troppo_lunga = *q && (*q)->size() > massima_domanda,
                    .scelte = regole_.scelte,
                    .collegamenti = ora.collegamenti()};
  const pagine_nominate nominate{.nomi = r.ind().pagine(), .pagine = r.dati().pagine};
  if (pr.troppo_lunga) {
    return {.stato = MHD_HTTP_BAD_REQUEST,
            .tipo = "text/html; charset=utf-8",
            .corpo = html_ricerca(pr, nominate),
            .della_ricerca = true,
            .con_allow = false};
  }
  // The number is bounded by the pages there are, so that it fits whatever was written.
  const esito<std::size_t> inizio =
      *da ? numero_di(**da, r.ind().pagine().size()) : esito<std::size_t>(0);
  if (!inizio) {
    return errore(MHD_HTTP_BAD_REQUEST, "Richiesta non valida: da");
  }
  pr.da = *inizio;
  std::optional<risposta_classificata> a;
  if (*q) {
    a = ora.chiedi(**q, per_schermata, pr.da);
    // An offset at or past the end shows the last screen, where the links from the first one
    // lead.
    if (pr.da > 0 && pr.da >= a->totale) {
      pr.da = a->totale == 0 ? 0 : (a->totale - 1) / per_schermata * per_schermata;
      if (a->totale > 0) {
        a = ora.chiedi(**q, per_schermata, pr.da);
      }
    }
    pr.risposta = &*a;
  }
  return {.stato = MHD_HTTP_OK,
          .tipo = "text/html; charset=utf-8",
          .corpo = html_ricerca(pr, nominate),
          .della_ricerca = true,
          .con_allow = false};
}

uscita_http server::api(MHD_Connection* c, const servito& ora) {
  const esito<std::optional<std::string>> q = argomento(mhd_, c, "q");
  const esito<std::optional<std::string>> n = argomento(mhd_, c, "n");
  if (!q || !n) {
    return errore(MHD_HTTP_BAD_REQUEST, "Richiesta non valida: codifica errata");
  }
  if (!*q || (*q)->size() > massima_domanda) {
    return errore(MHD_HTTP_BAD_REQUEST, "Richiesta non valida: q");
  }
  const esito<std::size_t> quanti = *n ? numero_di(**n, massime_pagine) : esito<std::size_t>(10);
  if (!quanti) {
    return errore(MHD_HTTP_BAD_REQUEST, "Richiesta non valida: n");
  }
  // 0, all the pages on the command line, is as many as are shown over HTTP.
  const risposta_classificata a = ora.chiedi(**q, *quanti == 0 ? massime_pagine : *quanti, 0);
  return {.stato = MHD_HTTP_OK,
          .tipo = "application/json; charset=utf-8",
          .corpo = json_classificato(
              **q, a, {.nomi = ora.r().ind().pagine(), .pagine = ora.r().dati().pagine}),
          .della_ricerca = true,
          .con_allow = false};
}

uscita_http server::file(std::string_view url, const servito& ora) {
  const esito<std::string> relativo = percorso_sotto(url);
  if (!relativo) {
    return relativo.errore().perche == causa::non_valido
               ? errore(MHD_HTTP_BAD_REQUEST, "Richiesta non valida: codifica errata")
               : non_trovato();
  }
  if (!cartella_.valido()) {
    return non_trovato();
  }
  esito<file_servito> f = apri_servito(cartella_.fd(), chi_, *relativo,
                                       [&ora](std::string_view p) { return ora.elencata(p); });
  if (!f) {
    return non_trovato();
  }
  uscita_http u;
  u.tipo = std::move(f->tipo);
  u.dimensione = f->dimensione;
  u.file = std::move(f->fd);
  return u;
}

uscita_http server::rispondi(MHD_Connection* c, std::string_view url, std::string_view metodo) {
  // The request line and the headers, each within its bound: a header is "key: value\r\n",
  // an argument "key=value&".
  const std::size_t intestazioni = misura(mhd_, c, MHD_HEADER_KIND, 4);
  const std::size_t argomenti = misura(mhd_, c, MHD_GET_ARGUMENT_KIND, 2);
  if (riga_oltre_il_limite(metodo, url, argomenti)) {
    return errore(MHD_HTTP_URI_TOO_LONG, "Richiesta troppo lunga");
  }
  if (intestazioni > massime_intestazioni) {
    return errore(MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE, "Intestazioni troppo lunghe");
  }
  const char* host = mhd_.lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
  if (host == nullptr || !host_ammesso(c, host)) {
    return errore(MHD_HTTP_MISDIRECTED_REQUEST, "Host non ammesso");
  }
  if (metodo != MHD_HTTP_METHOD_GET && metodo != MHD_HTTP_METHOD_HEAD) {
    uscita_http u = errore(MHD_HTTP_METHOD_NOT_ALLOWED, "Metodo non ammesso");
    u.con_allow = true;
    return u;
  }
  // The index current now answers the whole request, even if another replaces it meanwhile.
  const std::shared_ptr<const servito> ora = attuale();
  if (url == "/") {
    return pagina_ricerca_http(c, *ora);
  }
  if (url == "/api") {
    return api(c, *ora);
  }
  if (url == percorso_icona) {
    return icona();
  }
  return file(url, *ora);
}

}  // namespace cerca::http
