// The server's shared state, the guard over its connections, the log, and libmicrohttpd's
// callbacks.

#include "demone_http.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <array>
#include <cstdio>
#include <new>
#include <thread>

#include "richiesta_http.h"

namespace cerca::http {

namespace {

// The requests one connection may carry: the last is answered with "Connection: close".
constexpr unsigned richieste_per_connessione = 100;

}  // namespace

/*** The state ***/

server::server(std::shared_ptr<const ricerca> r, const regole_servizio& regole,
               const indirizzo& dove, const libreria_http& mhd, std::ostream& err)
    : mhd_(mhd),
      regole_(regole),
      dove_(dove),
      err_(err),
      cartella_(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {
  const esito<identita> chi = cartella_.valido() ? identita_di(cartella_.fd())
                                                 : esito<identita>(fallimento(causa::non_aperto));
  if (chi) {
    chi_ = *chi;
  } else {
    cartella_ = descrittore{};
  }
  attuale_ = std::make_shared<const servito>(std::move(r), cartella_, chi_);
}

std::shared_ptr<const servito> server::attuale() const {
  const std::lock_guard blocco(m_attuale_);
  return attuale_;
}

std::shared_ptr<const servito> server::sostituisci(std::shared_ptr<const ricerca> r) {
  std::shared_ptr<const servito> nuovo =
      std::make_shared<const servito>(std::move(r), cartella_, chi_, attuale().get());
  const std::lock_guard blocco(m_attuale_);
  attuale_.swap(nuovo);
  return nuovo;
}

/*** The log ***/

void server::annota(std::string_view riga) {
  const std::lock_guard blocco(m_log_);
  err_ << riga << std::flush;
}

void server::registra(const contesto_richiesta& cr) {
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cr.inizio)
          .count();
  std::array<char, 32> tempo{};
  std::snprintf(tempo.data(), tempo.size(), "%.1f", ms);
  const std::string riga = per_il_log(cr.metodo) + " " + per_il_log(cr.percorso) + " " +
                           std::to_string(cr.stato) + " " + tempo.data() + " ms\n";
  annota(riga);
}

/*** The guard ***/

void server::connessione_aperta(MHD_Connection* c) {
  const MHD_ConnectionInfo* info = mhd_.get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
  const std::lock_guard blocco(m_connessioni_);
  connessioni_[c] = {.fd = info != nullptr ? info->connect_fd : -1,
                     .entro = std::chrono::steady_clock::now() + tempo_richiesta,
                     .richieste = 0,
                     .scartata = false};
  if (connessioni_.size() - scartate_ > soglia_sgombero) {
    connessione* piu_vecchia = nullptr;
    for (auto& [altra, stato] : connessioni_) {
      if (stato.entro && !stato.scartata && stato.fd >= 0 &&
          (piu_vecchia == nullptr || *stato.entro < *piu_vecchia->entro)) {
        piu_vecchia = &stato;
      }
    }
    if (piu_vecchia != nullptr) {
      scarta(*piu_vecchia);
    }
  }
}

void server::connessione_chiusa(MHD_Connection* c) {
  const std::lock_guard blocco(m_connessioni_);
  if (const auto i = connessioni_.find(c); i != connessioni_.end()) {
    scartate_ -= i->second.scartata ? 1 : 0;
    connessioni_.erase(i);
  }
}

bool server::richiesta_arrivata(MHD_Connection* c, contesto_richiesta& cr) {
  in_volo_.fetch_add(1);
  cr.in_volo = true;
  const std::lock_guard blocco(m_connessioni_);
  const auto i = connessioni_.find(c);
  if (i == connessioni_.end()) {
    return true;
  }
  i->second.entro.reset();
  return ++i->second.richieste >= richieste_per_connessione || fermando_.load();
}

void server::richiesta_finita(MHD_Connection* c, const contesto_richiesta& cr) {
  if (!cr.in_volo) {
    return;
  }
  {
    const std::lock_guard blocco(m_connessioni_);
    if (const auto i = connessioni_.find(c); i != connessioni_.end() && !i->second.scartata) {
      i->second.entro = std::chrono::steady_clock::now() + tempo_richiesta;
    }
  }
  if (!regole_.silenzioso && cr.stato != 0) {
    registra(cr);
  }
  if (in_volo_.fetch_sub(1) == 1) {
    const std::lock_guard blocco(m_volo_);
    volo_.notify_all();
  }
}

void server::veglia(std::stop_token fermo) {
  while (!fermo.stop_requested()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto ora = std::chrono::steady_clock::now();
    const std::lock_guard blocco(m_connessioni_);
    for (auto& [c, stato] : connessioni_) {
      if (stato.entro && *stato.entro < ora && !stato.scartata && stato.fd >= 0) {
        scarta(stato);
      }
    }
  }
}

void server::attendi_in_volo(std::chrono::steady_clock::time_point limite) {
  std::unique_lock blocco(m_volo_);
  volo_.wait_until(blocco, limite, [&] { return in_volo_.load() == 0; });
}

void server::scarta(connessione& stato) {
  ::shutdown(stato.fd, SHUT_RDWR);
  stato.entro.reset();
  stato.scartata = true;
  ++scartate_;
}

/*** libmicrohttpd's callbacks ***/

// libmicrohttpd leaves the URL and the arguments as they came: the server decodes them itself,
// strictly, so that a malformed escape can be refused.
size_t non_decodificare(void*, MHD_Connection*, char* s) {
  return std::char_traits<char>::length(s);
}

// A new context for the request whose request line names `uri`, before libmicrohttpd splits
// its arguments: their records come from the connection's fixed memory, which a few hundred
// exhaust, leaving the request unanswered until the connection times out. A query string of
// more arguments than the server takes, or longer than a request line, is cut off here before
// it is split, and the request then gets 414. libmicrohttpd keeps the context until the
// request is done, gives it to `accesso`, and back to `finita`.
//
// The cut is a NUL written over the byte after '?', in libmicrohttpd's own buffer. Its manual
// hands `uri` over as `const char*`, "the 0-terminated URI of the request", and promises
// nothing of a change to it: the cut rests on libmicrohttpd 0.9 splitting the arguments in
// place from that very buffer, up to its first NUL, after this call. No option of the library
// stops the split otherwise (its unescape callback sees one argument at a time, each record
// already on its way), and no memory limit can hold the records of every line it accepts.
// Should a later version split from lengths it took before, the cut would do nothing and the
// requests it guards would wait out their 5 seconds unanswered:
// Servizio.ArgomentiTroppiOTroppoLunghi414Subito fails then.
void* riga_arrivata(void*, const char* uri, MHD_Connection*) {
  std::unique_ptr<contesto_richiesta> cr;
  try {
    cr = std::make_unique<contesto_richiesta>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  const std::string_view u = uri != nullptr ? std::string_view(uri) : std::string_view();
  if (argomenti_oltre_i_limiti(u)) {
    cr->troppo_lunga = true;
    const_cast<char*>(uri)[u.find('?') + 1] = '\0';
  }
  return cr.release();
}

MHD_Result accesso(void* cls, MHD_Connection* c, const char* url, const char* metodo, const char*,
                   const char*, size_t* dati_caricati, void** per_richiesta) {
  server& s = *static_cast<server*>(cls);
  const libreria_http& mhd = s.mhd();
  if (*per_richiesta == nullptr) {
    // `riga_arrivata` had no memory for it.
    try {
      *per_richiesta = std::make_unique<contesto_richiesta>().release();
    } catch (const std::bad_alloc&) {
      return MHD_NO;
    }
  }
  contesto_richiesta& cr = *static_cast<contesto_richiesta*>(*per_richiesta);
  if (!cr.intestazioni) {
    // The headers are in. The answer waits until libmicrohttpd has read the whole request
    // (its body, which no route takes, is read and dropped): answered before, the request
    // would leave the connection in a state that libmicrohttpd can only close.
    cr.intestazioni = true;
    cr.inizio = std::chrono::steady_clock::now();
    return MHD_YES;
  }
  if (*dati_caricati != 0) {
    *dati_caricati = 0;
    return MHD_YES;
  }
  if (cr.stato != 0) {
    return MHD_YES;
  }
  const std::string_view u = url;
  const bool ultima = s.richiesta_arrivata(c, cr);
  uscita_http uscita;
  // Nothing may throw past this C callback: a request that memory runs out for, even in its
  // log line's strings, gets its 503 and the server goes on.
  try {
    cr.metodo = metodo;
    cr.percorso = std::string(u.substr(0, std::min<std::size_t>(u.size(), 2048)));
    uscita = cr.troppo_lunga ? errore(MHD_HTTP_URI_TOO_LONG, "Richiesta troppo lunga")
                             : s.rispondi(c, u, metodo);
  } catch (const std::bad_alloc&) {
    // What the request took is given back as the exception unwinds: the server goes on.
    uscita = errore(MHD_HTTP_SERVICE_UNAVAILABLE, "Memoria esaurita");
  } catch (const std::exception&) {
    uscita = errore(MHD_HTTP_INTERNAL_SERVER_ERROR, "Errore interno");
  }
  cr.stato = uscita.stato;
  // libmicrohttpd closes a file's descriptor once the response is sent.
  MHD_Response* risposta =
      uscita.file.valido() ? mhd.create_response_from_fd64(uscita.dimensione, uscita.file.lascia())
                           : mhd.create_response_from_buffer(
                                 uscita.corpo.size(), uscita.corpo.data(), MHD_RESPMEM_MUST_COPY);
  if (risposta == nullptr) {
    return MHD_NO;
  }
  mhd.add_response_header(risposta, MHD_HTTP_HEADER_CONTENT_TYPE, uscita.tipo.c_str());
  mhd.add_response_header(risposta, "X-Content-Type-Options", "nosniff");
  if (uscita.della_ricerca) {
    mhd.add_response_header(risposta, "Content-Security-Policy",
                            "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; "
                            "form-action 'self'; frame-ancestors 'none'");
    mhd.add_response_header(risposta, "Referrer-Policy", "no-referrer");
  }
  if (uscita.con_allow) {
    mhd.add_response_header(risposta, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  }
  if (uscita.conservabile) {
    mhd.add_response_header(risposta, MHD_HTTP_HEADER_CACHE_CONTROL, "public, max-age=86400");
  }
  if (ultima) {
    mhd.add_response_header(risposta, MHD_HTTP_HEADER_CONNECTION, "close");
  }
  const MHD_Result r = mhd.queue_response(c, uscita.stato, risposta);
  mhd.destroy_response(risposta);
  return r;
}

void finita(void* cls, MHD_Connection* c, void** per_richiesta, MHD_RequestTerminationCode) {
  const std::unique_ptr<contesto_richiesta> cr(static_cast<contesto_richiesta*>(*per_richiesta));
  *per_richiesta = nullptr;
  if (cr) {
    static_cast<server*>(cls)->richiesta_finita(c, *cr);
  }
}

void di_connessione(void* cls, MHD_Connection* c, void**, MHD_ConnectionNotificationCode codice) {
  server& s = *static_cast<server*>(cls);
  if (codice == MHD_CONNECTION_NOTIFY_STARTED) {
    s.connessione_aperta(c);
  } else {
    s.connessione_chiusa(c);
  }
}

}  // namespace cerca::http
