// The server: the listening socket, the routes, the files of the folder, and the guard that
// drops slow clients, over GNU libmicrohttpd.

#include "servizio.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "classifica.h"
#include "memoria.h"
#include "messaggi.h"
#include "porta.h"
#include "stampa.h"
#include "testo.h"

namespace cerca {

/*** The listening socket ***/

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
    return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

}  // namespace

std::string host_e_porta(const indirizzo& dove) {
  const bool v6 = dove.host.find(':') != std::string::npos;
  return (v6 ? "[" + dove.host + "]" : dove.host) + ":" + std::to_string(dove.porta);
}

/*** The HTTP library ***/

// The functions of libmicrohttpd the server calls, from the library loaded when a server is
// asked for. Linked to the program, the library and the dozen it needs (GnuTLS among them)
// would be mapped and bound at every start: some 2 ms that a run answering on the command
// line would pay for nothing.
struct libreria_http {
  decltype(&MHD_start_daemon) start_daemon;
  decltype(&MHD_quiesce_daemon) quiesce_daemon;
  decltype(&MHD_stop_daemon) stop_daemon;
  decltype(&MHD_get_connection_info) get_connection_info;
  decltype(&MHD_get_connection_values) get_connection_values;
  decltype(&MHD_lookup_connection_value) lookup_connection_value;
  decltype(&MHD_create_response_from_buffer) create_response_from_buffer;
  decltype(&MHD_create_response_from_fd64) create_response_from_fd64;
  decltype(&MHD_add_response_header) add_response_header;
  decltype(&MHD_queue_response) queue_response;
  decltype(&MHD_destroy_response) destroy_response;
};

namespace {

// Loads libmicrohttpd (`CERCA_LIBRERIA_HTTP`, its name for the loader) and takes its
// functions; the library stays loaded until the process ends. Gives the loader's reason when
// that fails.
std::variant<libreria_http, std::string> carica_libreria_http() {
  void* libreria = ::dlopen(CERCA_LIBRERIA_HTTP, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (libreria == nullptr) {
    return std::string(::dlerror());
  }
  std::string mancante;
  const auto prendi = [&]<typename F>(F& funzione, const char* nome) {
    void* trovata = ::dlsym(libreria, nome);
    if (trovata == nullptr && mancante.empty()) {
      mancante = std::string(CERCA_LIBRERIA_HTTP) + ": " + nome + " non trovata";
    }
    funzione = std::bit_cast<F>(trovata);
  };
  libreria_http h{};
  prendi(h.start_daemon, "MHD_start_daemon");
  prendi(h.quiesce_daemon, "MHD_quiesce_daemon");
  prendi(h.stop_daemon, "MHD_stop_daemon");
  prendi(h.get_connection_info, "MHD_get_connection_info");
  prendi(h.get_connection_values, "MHD_get_connection_values");
  prendi(h.lookup_connection_value, "MHD_lookup_connection_value");
  prendi(h.create_response_from_buffer, "MHD_create_response_from_buffer");
  prendi(h.create_response_from_fd64, "MHD_create_response_from_fd64");
  prendi(h.add_response_header, "MHD_add_response_header");
  prendi(h.queue_response, "MHD_queue_response");
  prendi(h.destroy_response, "MHD_destroy_response");
  if (!mancante.empty()) {
    return mancante;
  }
  return h;
}

}  // namespace

std::variant<ascolto, std::string> ascolto::apri(const indirizzo& dove) {
  std::variant<libreria_http, std::string> http = carica_libreria_http();
  if (const std::string* perche = std::get_if<std::string>(&http)) {
    return *perche;
  }
  const auto mhd = std::make_shared<const libreria_http>(std::get<libreria_http>(http));
  addrinfo voluto{};
  voluto.ai_family = AF_UNSPEC;
  voluto.ai_socktype = SOCK_STREAM;
  voluto.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* trovati = nullptr;
  const std::string porta = std::to_string(dove.porta);
  if (const int e = ::getaddrinfo(dove.host.c_str(), porta.c_str(), &voluto, &trovati); e != 0) {
    return std::string(e == EAI_SYSTEM ? std::generic_category().message(errno)
                                       : ::gai_strerror(e));
  }
  const std::unique_ptr<addrinfo, void (*)(addrinfo*)> libera(trovati, ::freeaddrinfo);
  int errore = EADDRNOTAVAIL;
  for (const addrinfo* a = trovati; a != nullptr; a = a->ai_next) {
    descrittore fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd.valido()) {
      errore = errno;
      continue;
    }
    const int si = 1;
    ::setsockopt(fd.fd(), SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
    if (::bind(fd.fd(), a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd.fd(), 128) != 0) {
      errore = errno;
      continue;
    }
    sockaddr_storage legato{};
    socklen_t lunghezza = sizeof legato;
    indirizzo effettivo = dove;
    if (::getsockname(fd.fd(), reinterpret_cast<sockaddr*>(&legato), &lunghezza) == 0) {
      effettivo.porta = ntohs(legato.ss_family == AF_INET6
                                  ? reinterpret_cast<const sockaddr_in6*>(&legato)->sin6_port
                                  : reinterpret_cast<const sockaddr_in*>(&legato)->sin_port);
    }
    return ascolto(std::move(fd), effettivo, e_locale(a->ai_addr), mhd);
  }
  return std::generic_category().message(errore);
}

/*** Requests ***/

namespace {

// The largest request line and the largest headers the server reads, the most arguments of a
// query string, and the longest query.
constexpr std::size_t massima_riga = 8192;
constexpr std::size_t massime_intestazioni = 8192;
constexpr std::size_t massimi_argomenti = 100;
constexpr std::size_t massima_domanda = 1000;
// The most pages an answer over HTTP shows, so that no request holds a thread for long.
constexpr std::size_t massime_pagine = 100;
// How long a client may take to send a request, and how long a connection may idle, between
// requests too.
constexpr std::chrono::seconds tempo_richiesta{5};
constexpr unsigned tempo_inattivo = 5;
// The requests one connection may carry: the last is answered with "Connection: close".
constexpr unsigned richieste_per_connessione = 100;
// The connections open at once; past the threshold, each new one drops the connection that
// has waited longest for a request, so that a slot is always free for a whole request.
constexpr unsigned massime_connessioni = 512;
constexpr std::size_t soglia_sgombero = 448;
// How long the requests in flight may still take once a signal came, and how long closing
// what is left may take after that.
constexpr std::chrono::seconds tempo_chiusura{2};
constexpr std::chrono::milliseconds margine_chiusura{200};

// `testo` percent-decoded ('+' a space when `piu`), or nullopt when an escape is malformed.
std::optional<std::string> decodifica_url(std::string_view testo, bool piu) {
  const auto cifra = [](char c) -> int {
    if (c >= '0' && c <= '9') {
      return c - '0';
    }
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      return (c | 0x20) - 'a' + 10;
    }
    return -1;
  };
  std::string s;
  s.reserve(testo.size());
  for (std::size_t i = 0; i < testo.size(); ++i) {
    if (testo[i] == '%') {
      if (i + 2 >= testo.size()) {
        return std::nullopt;
      }
      const int alta = cifra(testo[i + 1]);
      const int bassa = cifra(testo[i + 2]);
      if (alta < 0 || bassa < 0) {
        return std::nullopt;
      }
      s.push_back(static_cast<char>(alta * 16 + bassa));
      i += 2;
    } else {
      s.push_back(piu && testo[i] == '+' ? ' ' : testo[i]);
    }
  }
  return s;
}

// The types of the files served besides the pages, by extension.
std::optional<std::string_view> tipo_di(std::string_view estensione) {
  static constexpr std::pair<std::string_view, std::string_view> tipi[] = {
      {"html", "text/html"},     {"htm", "text/html"},       {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript"}, {"png", "image/png"},       {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},    {"gif", "image/gif"},       {"svg", "image/svg+xml"},
      {"webp", "image/webp"},    {"ico", "image/x-icon"},    {"woff", "font/woff"},
      {"woff2", "font/woff2"},   {"pdf", "application/pdf"},
  };
  std::string minuscola(estensione);
  std::transform(minuscola.begin(), minuscola.end(), minuscola.begin(),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  for (const auto& [e, t] : tipi) {
    if (e == minuscola) {
      return t;
    }
  }
  return std::nullopt;
}

// How many bytes at the end of `byte` begin a UTF-8 character that may go on after them: the
// bytes to keep for the next piece of a file checked a piece at a time.
std::size_t coda_tronca(std::string_view byte) noexcept {
  for (std::size_t k = 1; k <= 3 && k <= byte.size(); ++k) {
    const auto c = static_cast<unsigned char>(byte[byte.size() - k]);
    if ((c & 0xC0) == 0x80) {
      continue;
    }
    const std::size_t lunghezza = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return lunghezza > k ? k : 0;
  }
  return 0;
}

// True when the bytes of the file `fd`, read from its start, are valid UTF-8, as `utf8_valido`
// says of the whole; nullopt when a read fails. The file is read in pieces of 64 KiB, and may
// change meanwhile: what is read is what is judged.
std::optional<bool> utf8_nel_file(int fd) {
  constexpr std::size_t pezzo = std::size_t{64} << 10;
  std::string byte(pezzo + 3, '\0');
  std::size_t tenuti = 0;
  off_t dove = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, byte.data() + tenuti, pezzo, dove);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return std::nullopt;
    }
    if (n == 0) {
      // A character the file ends inside is no character.
      return tenuti == 0;
    }
    dove += n;
    const std::string_view letti(byte.data(), tenuti + static_cast<std::size_t>(n));
    tenuti = coda_tronca(letti);
    if (!utf8_valido(letti.substr(0, letti.size() - tenuti))) {
      return false;
    }
    std::copy(letti.end() - static_cast<std::ptrdiff_t>(tenuti), letti.end(), byte.begin());
  }
}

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

// What the server serves of one index, swapped whole when the index is built again: the
// search layer, the listed pages' paths beneath the folder and their links, and the pipelines
// for its queries, made for its stop words. Read only but for the pool of pipelines, which has
// its lock; a request keeps the one it started with until it is answered.
class servito {
 public:
  // The listed pages are known by their paths beneath the folder `cartella` (invalid: none is
  // served; `chi` its identity), links followed: those stay true when the folder is renamed,
  // and when a page is saved anew as another file with the same name. A page outside the
  // folder, which is not served, gets no link. A page that `prima` (the one this replaces, or
  // null) served keeps its path and link, found once: walking the path of each of many
  // thousands of pages again would take longer than their index does.
  servito(std::shared_ptr<const ricerca> r, const descrittore& cartella, const identita& chi,
          const servito* prima = nullptr)
      : r_(std::move(r)) {
    std::unordered_map<std::string_view, std::size_t> gia;
    if (prima != nullptr) {
      const elenco_nomi& nomi = prima->r_->ind().pagine();
      for (std::size_t k = 0; k < nomi.size(); ++k) {
        if (!prima->percorsi_[k].empty()) {
          gia.emplace(nomi[k], k);
        }
      }
    }
    const elenco_nomi& nomi = r_->ind().pagine();
    percorsi_.reserve(nomi.size());
    collegamenti_.reserve(nomi.size());
    for (const std::string_view nome : nomi) {
      if (const auto g = gia.find(nome); g != gia.end()) {
        percorsi_.push_back(prima->percorsi_[g->second]);
        collegamenti_.push_back(prima->collegamenti_[g->second]);
        continue;
      }
      std::optional<aperto_sotto> a;
      if (cartella.valido()) {
        a = apri_sotto(cartella.fd(), chi, nome);
      }
      collegamenti_.push_back(a ? "/" + per_url(a->percorso) : std::string());
      percorsi_.push_back(a ? std::move(a->percorso) : std::string());
    }
    for (const std::string& p : percorsi_) {
      if (!p.empty()) {
        elencate_.insert(p);
      }
    }
  }
  servito(const servito&) = delete;
  servito& operator=(const servito&) = delete;
  // The index goes first, and the memory it held goes back to the system at once: the one
  // that replaced it is as large.
  ~servito() {
    r_.reset();
    restituisci_memoria_libera();
  }

  const ricerca& r() const noexcept { return *r_; }
  // Whether `percorso`, a path beneath the folder with its links followed, is a listed page's.
  bool elencata(std::string_view percorso) const { return elencate_.count(percorso) > 0; }
  const std::vector<std::string>& collegamenti() const noexcept { return collegamenti_; }

  // A pipeline for the queries of one request: one is taken from the free ones, or made.
  std::unique_ptr<filiera> prendi_filiera() const {
    {
      const std::lock_guard blocco(m_filiere_);
      if (!filiere_.empty()) {
        std::unique_ptr<filiera> l = std::move(filiere_.back());
        filiere_.pop_back();
        return l;
      }
    }
    return std::make_unique<filiera>(filiera_di(r_->ind()));
  }
  void rendi_filiera(std::unique_ptr<filiera> l) const {
    const std::lock_guard blocco(m_filiere_);
    filiere_.push_back(std::move(l));
  }

 private:
  std::shared_ptr<const ricerca> r_;
  std::vector<std::string> percorsi_;  // each page's path beneath the folder, "" for one not served
  std::set<std::string_view, std::less<>> elencate_;  // the paths of `percorsi_`, to look up
  std::vector<std::string> collegamenti_;             // each page's link, "" for one not served
  mutable std::mutex m_filiere_;
  mutable std::vector<std::unique_ptr<filiera>> filiere_;
};

// The server's state, shared by its threads: what it serves, swapped whole, and the few things
// that change, each behind its lock.
class server {
 public:
  server(std::shared_ptr<const ricerca> r, const regole_servizio& regole, const indirizzo& dove,
         const libreria_http& mhd, std::ostream& err)
      : mhd_(mhd),
        regole_(regole),
        dove_(dove),
        err_(err),
        cartella_(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {
    // The folder is known by its descriptor, so that a rename does not move it away.
    const std::optional<identita> chi =
        cartella_.valido() ? identita_di(cartella_.fd()) : std::nullopt;
    if (chi) {
      chi_ = *chi;
    } else {
      cartella_ = descrittore{};
    }
    attuale_ = std::make_shared<const servito>(std::move(r), cartella_, chi_);
  }

  // What the requests that start from now on are answered with.
  std::shared_ptr<const servito> attuale() const {
    const std::lock_guard blocco(m_attuale_);
    return attuale_;
  }

  // Serves the index `r` from now on, in one step, and returns the one it replaces; the
  // requests in flight keep the one they started with, which goes once the last of them and
  // the caller are done with it. Only one thread replaces.
  std::shared_ptr<const servito> sostituisci(std::shared_ptr<const ricerca> r) {
    std::shared_ptr<const servito> nuovo =
        std::make_shared<const servito>(std::move(r), cartella_, chi_, attuale().get());
    const std::lock_guard blocco(m_attuale_);
    attuale_.swap(nuovo);
    return nuovo;
  }

  // Writes `riga` on the log, whole among the requests' lines.
  void annota(std::string_view riga) {
    const std::lock_guard blocco(m_log_);
    err_ << riga << std::flush;
  }

  // libmicrohttpd's functions.
  const libreria_http& mhd() const noexcept { return mhd_; }

  // The answer to a request whose headers are all in.
  uscita_http rispondi(MHD_Connection* c, std::string_view url, std::string_view metodo);

  // The guard's table, told by libmicrohttpd of each connection and request. A new connection
  // past the threshold drops the one that has waited longest for a request (a slow client or
  // an idle one, never one being answered); every client shares one address on loopback, so
  // that no share for each address could keep a slot for the others.
  void connessione_aperta(MHD_Connection* c) {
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
  void connessione_chiusa(MHD_Connection* c) {
    const std::lock_guard blocco(m_connessioni_);
    if (const auto i = connessioni_.find(c); i != connessioni_.end()) {
      scartate_ -= i->second.scartata ? 1 : 0;
      connessioni_.erase(i);
    }
  }
  // A whole request on `c` is being answered; true when it is the last the connection may
  // carry, or the server is stopping.
  bool richiesta_arrivata(MHD_Connection* c, contesto_richiesta& cr) {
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
  void richiesta_finita(MHD_Connection* c, const contesto_richiesta& cr) {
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

  // Drops, every quarter of a second, the connections whose request is late, until `fermo`.
  void veglia(std::stop_token fermo) {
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

  // From now on every answer closes its connection.
  void fermati() noexcept { fermando_.store(true); }

  // Waits until no request is in flight, or until `limite`.
  void attendi_in_volo(std::chrono::steady_clock::time_point limite) {
    std::unique_lock blocco(m_volo_);
    volo_.wait_until(blocco, limite, [&] { return in_volo_.load() == 0; });
  }

 private:
  uscita_http pagina_ricerca_http(MHD_Connection* c, const servito& ora);
  uscita_http api(MHD_Connection* c, const servito& ora);
  uscita_http file(std::string_view url, const servito& ora);
  // True when `host`, the Host header of a request on `c`, names the bound address, the address
  // the connection reached, or localhost, with the port.
  bool host_ammesso(MHD_Connection* c, std::string_view host) const;
  static risposta_classificata chiedi(const servito& ora, std::string_view q, std::size_t quanti,
                                      std::size_t da);
  void registra(const contesto_richiesta& cr);
  // Ends the connection `stato` (shut, for libmicrohttpd to close), under `m_connessioni_`, so
  // that no socket is closed, and its number given to another, meanwhile.
  void scarta(connessione& stato) {
    ::shutdown(stato.fd, SHUT_RDWR);
    stato.entro.reset();
    stato.scartata = true;
    ++scartate_;
  }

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

// The value of the argument `nome` of the query string, decoded; nullopt when it is absent.
// Throws nothing: a malformed escape is told by `valido` turning false.
std::optional<std::string> argomento(const libreria_http& mhd, MHD_Connection* c, const char* nome,
                                     bool& valido) {
  const char* v = mhd.lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, nome);
  if (v == nullptr) {
    return std::nullopt;
  }
  std::optional<std::string> d = decodifica_url(v, true);
  valido = valido && d.has_value();
  return d;
}

// A whole number ≥ 0 in decimal digits, as many as are given, at most `massimo` (a larger one
// gives `massimo`), or nullopt when `v` is not such a number.
std::optional<std::size_t> numero_di(const std::string& v, std::size_t massimo) {
  if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::size_t n = 0;
  const std::from_chars_result letto = std::from_chars(v.data(), v.data() + v.size(), n);
  return letto.ec == std::errc::result_out_of_range ? massimo : std::min(n, massimo);
}

uscita_http errore(unsigned stato, std::string_view testo) {
  return {.stato = stato,
          .tipo = "text/plain; charset=utf-8",
          .corpo = std::string(testo) + "\n",
          .della_ricerca = false,
          .con_allow = false};
}

uscita_http non_trovato() {
  return {.stato = MHD_HTTP_NOT_FOUND,
          .tipo = "text/html; charset=utf-8",
          .corpo = html_non_trovato(),
          .della_ricerca = false,
          .con_allow = false};
}

// The numeric address, as a Host header writes it ("[::1]" for IPv6), that the connection `c`
// reached: on a server bound to every address, the one the client asked for. An IPv4 address
// that reached a dual-stack socket, seen as ::ffff:a.b.c.d, is the a.b.c.d the client named.
std::string indirizzo_locale(const libreria_http& mhd, MHD_Connection* c) {
  const MHD_ConnectionInfo* info = mhd.get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
  sockaddr_storage locale{};
  socklen_t lunghezza = sizeof locale;
  if (info == nullptr ||
      ::getsockname(info->connect_fd, reinterpret_cast<sockaddr*>(&locale), &lunghezza) != 0) {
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

// `s` in lower case, for the names of hosts.
std::string minuscolo(std::string_view s) {
  std::string m(s);
  std::transform(m.begin(), m.end(), m.begin(),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return m;
}

bool server::host_ammesso(MHD_Connection* c, std::string_view host) const {
  // The port may be left out only where it is HTTP's own.
  const std::string porta = ":" + std::to_string(dove_.porta);
  const std::string h = minuscolo(host);
  const auto e = [&](const std::string& nome) {
    return !nome.empty() && (h == nome + porta || (dove_.porta == 80 && h == nome));
  };
  const std::string legato = minuscolo(host_e_porta(dove_));
  return e(legato.substr(0, legato.size() - porta.size())) || e("localhost") ||
         e(minuscolo(indirizzo_locale(mhd_, c)));
}

risposta_classificata server::chiedi(const servito& ora, std::string_view q, std::size_t quanti,
                                     std::size_t da) {
  std::unique_ptr<filiera> l = ora.prendi_filiera();
  risposta_classificata a = ora.r().classificata(q, *l, quanti, da);
  ora.rendi_filiera(std::move(l));
  return a;
}

uscita_http server::pagina_ricerca_http(MHD_Connection* c, const servito& ora) {
  const ricerca& r = ora.r();
  bool valido = true;
  std::optional<std::string> q = argomento(mhd_, c, "q", valido);
  const std::optional<std::string> da = argomento(mhd_, c, "da", valido);
  if (!valido) {
    return errore(MHD_HTTP_BAD_REQUEST, "Richiesta non valida: codifica errata");
  }
  // An empty or blank query is none: the bare form, whatever the offset. One too long is
  // refused, blank or not.
  if (q && q->size() <= massima_domanda && std::all_of(q->begin(), q->end(), [](char ch) {
        return spazio_bianco(static_cast<unsigned char>(ch));
      })) {
    q.reset();
  }
  constexpr std::size_t per_schermata = 10;
  pagina_ricerca pr{.q = q ? std::optional<std::string_view>(*q) : std::nullopt,
                    .risposta = nullptr,
                    .da = 0,
                    .per_schermata = per_schermata,
                    .massima_domanda = massima_domanda,
                    .troppo_lunga = q && q->size() > massima_domanda,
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
  const std::optional<std::size_t> inizio =
      da ? numero_di(*da, r.ind().pagine().size()) : std::optional<std::size_t>(0);
  if (!inizio) {
    return errore(MHD_HTTP_BAD_REQUEST, "Richiesta non valida: da");
  }
  pr.da = *inizio;
  std::optional<risposta_classificata> a;
  if (q) {
    a = chiedi(ora, *q, per_schermata, pr.da);
    // An offset at or past the end shows the last screen, where the links from the first one
    // lead.
    if (pr.da > 0 && pr.da >= a->totale) {
      pr.da = a->totale == 0 ? 0 : (a->totale - 1) / per_schermata * per_schermata;
      if (a->totale > 0) {
        a = chiedi(ora, *q, per_schermata, pr.da);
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

// The search page's icon.
uscita_http icona() {
  return {.stato = MHD_HTTP_OK,
          .tipo = "image/svg+xml",
          .corpo = std::string(icona_svg()),
          .della_ricerca = true,
          .con_allow = false,
          .conservabile = true};
}

uscita_http server::api(MHD_Connection* c, const servito& ora) {
  bool valido = true;
  const std::optional<std::string> q = argomento(mhd_, c, "q", valido);
  const std::optional<std::string> n = argomento(mhd_, c, "n", valido);
  if (!valido) {
    return errore(MHD_HTTP_BAD_REQUEST, "Richiesta non valida: codifica errata");
  }
  if (!q || q->size() > massima_domanda) {
    return errore(MHD_HTTP_BAD_REQUEST, "Richiesta non valida: q");
  }
  const std::optional<std::size_t> quanti =
      n ? numero_di(*n, massime_pagine) : std::optional<std::size_t>(10);
  if (!quanti) {
    return errore(MHD_HTTP_BAD_REQUEST, "Richiesta non valida: n");
  }
  // 0, all the pages on the command line, is as many as are shown over HTTP.
  const risposta_classificata a = chiedi(ora, *q, *quanti == 0 ? massime_pagine : *quanti, 0);
  uscita_http u{.stato = MHD_HTTP_OK,
                .tipo = "application/json; charset=utf-8",
                .corpo = json_classificato(
                    *q, a, {.nomi = ora.r().ind().pagine(), .pagine = ora.r().dati().pagine}),
                .della_ricerca = true,
                .con_allow = false};
  return u;
}

uscita_http server::file(std::string_view url, const servito& ora) {
  const std::optional<std::string> percorso = decodifica_url(url, false);
  if (!percorso) {
    return errore(MHD_HTTP_BAD_REQUEST, "Richiesta non valida: codifica errata");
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
    if (nome.front() == '.' || nome.find('\0') != std::string_view::npos) {
      return non_trovato();
    }
    relativo += (relativo.empty() ? "" : "/") + std::string(nome);
  }
  if (relativo.empty() || !cartella_.valido() || relativo.size() > PATH_MAX) {
    return non_trovato();
  }
  std::optional<aperto_sotto> aperto = apri_sotto(cartella_.fd(), chi_, relativo);
  if (!aperto) {
    return non_trovato();
  }
  const std::string& reale = aperto->percorso;
  const bool elencata = ora.elencata(reale);
  const std::size_t punto = reale.rfind('.');
  const std::size_t ultima_barra = reale.rfind('/');
  const std::optional<std::string_view> tipo =
      punto != std::string::npos && (ultima_barra == std::string::npos || punto > ultima_barra)
          ? tipo_di(std::string_view(reale).substr(punto + 1))
          : std::nullopt;
  if (!elencata && !tipo) {
    return non_trovato();
  }
  const descrittore& fd = aperto->fd;
  struct stat st {};
  if (::fstat(fd.fd(), &st) != 0) {
    return non_trovato();
  }
  const auto dimensione = static_cast<std::uint64_t>(st.st_size);
  std::string t;
  if (elencata || (tipo && *tipo == "text/html")) {
    // A page's charset is the one it is read with. Its bytes are read a piece at a time, not
    // mapped: a writer that cuts the file short meanwhile shortens what is read, where a
    // mapping would end the process.
    const std::optional<bool> utf8 = utf8_nel_file(fd.fd());
    if (!utf8) {
      return non_trovato();
    }
    t = std::string("text/html; charset=") + (*utf8 ? "utf-8" : "windows-1252");
  } else {
    t = std::string(tipo.value_or("application/octet-stream"));
  }
  uscita_http u;
  u.tipo = t;
  u.dimensione = dimensione;
  u.file = std::move(aperto->fd);
  return u;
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

uscita_http server::rispondi(MHD_Connection* c, std::string_view url, std::string_view metodo) {
  // The request line and the headers, each within its bound: a header is "key: value\r\n",
  // an argument "key=value&".
  const std::size_t intestazioni = misura(mhd_, c, MHD_HEADER_KIND, 4);
  const std::size_t argomenti = misura(mhd_, c, MHD_GET_ARGUMENT_KIND, 2);
  if (metodo.size() + url.size() + argomenti + 10 > massima_riga) {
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

void server::registra(const contesto_richiesta& cr) {
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cr.inizio)
          .count();
  // Control bytes of a method or a path could forge lines of the log: they are shown as '?'.
  const auto filtrato = [](std::string s) {
    for (char& ch : s) {
      const auto u = static_cast<unsigned char>(ch);
      if (u < 0x20 || u == 0x7F) {
        ch = '?';
      }
    }
    return s;
  };
  std::array<char, 32> tempo{};
  std::snprintf(tempo.data(), tempo.size(), "%.1f", ms);
  const std::string riga = filtrato(cr.metodo) + " " + filtrato(cr.percorso) + " " +
                           std::to_string(cr.stato) + " " + tempo.data() + " ms\n";
  annota(riga);
}

/*** libmicrohttpd's callbacks ***/

// libmicrohttpd leaves the URL and the arguments as they came: the server decodes them itself,
// strictly, so that a malformed escape can be refused.
size_t non_decodificare(void*, MHD_Connection*, char* s) {
  return std::char_traits<char>::length(s);
}

// A new context for the request whose request line names `uri`, before libmicrohttpd splits
// its arguments: their records come from the connection's fixed memory, which a few hundred
// exhaust, leaving the request unanswered. A query string of more arguments than the server
// takes, or longer than a request line, is cut off here, in libmicrohttpd's own buffer, before
// it is split; the request then gets 414. libmicrohttpd keeps the context until the request
// is done, gives it to `accesso`, and back to `finita`.
void* riga_arrivata(void*, const char* uri, MHD_Connection*) {
  std::unique_ptr<contesto_richiesta> cr;
  try {
    cr = std::make_unique<contesto_richiesta>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  const std::string_view u = uri != nullptr ? std::string_view(uri) : std::string_view();
  if (const std::size_t domanda = u.find('?'); domanda != std::string_view::npos) {
    const std::string_view argomenti = u.substr(domanda + 1);
    const auto quanti =
        static_cast<std::size_t>(std::count(argomenti.begin(), argomenti.end(), '&')) + 1;
    if (quanti > massimi_argomenti || u.size() > massima_riga) {
      cr->troppo_lunga = true;
      const_cast<char*>(uri)[domanda + 1] = '\0';
    }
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

// Stops a libmicrohttpd daemon.
struct ferma_demone {
  decltype(&MHD_stop_daemon) stop_daemon;
  void operator()(MHD_Daemon* d) const noexcept { stop_daemon(d); }
};

}  // namespace

namespace {

// SIGINT and SIGTERM, the signals that end the server.
sigset_t segnali_di_fine() noexcept {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGINT);
  sigaddset(&s, SIGTERM);
  return s;
}

}  // namespace

void blocca_segnali_di_fine() noexcept {
  const sigset_t s = segnali_di_fine();
  ::pthread_sigmask(SIG_BLOCK, &s, nullptr);
}

namespace {

// One rebuild while serving, as `segui` makes it: the new index served from now on, or the
// old one kept, and the line on the log that says which. Returns what to watch next.
da_osservare aggiorna(server& s, segui_indice& segui, std::stop_token fermo) {
  const auto inizio = std::chrono::steady_clock::now();
  ricostruito fatto = segui.ricostruisci(fermo);
  // The run set the C library's choices for indexing: those of the server again, before the
  // old index is freed here or by the last request that holds it.
  scelte_del_servizio();
  if (fermo.stop_requested()) {
    return std::move(fatto.osservare);
  }
  try {
    if (!fatto.r) {
      s.annota("Indice non aggiornato: " + fatto.perche + "\n");
      return std::move(fatto.osservare);
    }
    const std::size_t pagine = fatto.r->ind().pagine().size();
    std::shared_ptr<const servito> vecchio = s.sostituisci(std::move(fatto.r));

    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - inizio)
                        .count();
    s.annota("Indice aggiornato: " + std::to_string(pagine) + " pagine in " + std::to_string(ms) +
             " ms\n");
    // The old index goes now, unless a request still holds it.
    vecchio.reset();
  } catch (const std::bad_alloc&) {
    // The new index is gone with the exception; the old one still serves.
    s.annota("Indice non aggiornato: Memoria esaurita\n");
  }
  return std::move(fatto.osservare);
}

}  // namespace

int servi(ascolto a, std::shared_ptr<const ricerca> r, const regole_servizio& regole,
          std::ostream& out, std::ostream& err, segui_indice* segui) {
  const libreria_http& mhd = a.http();
  server s(std::move(r), regole, a.dove(), mhd, err);
  scelte_del_servizio();
  const unsigned fili = std::clamp(regole.fili, 2u, 16u);
  // No limit for each address: the guard keeps slots free (see `connessione_aperta`).
  std::unique_ptr<MHD_Daemon, ferma_demone> demone(
      mhd.start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC, 0, nullptr,
                       nullptr, &accesso, &s, MHD_OPTION_LISTEN_SOCKET, a.fd(),
                       MHD_OPTION_THREAD_POOL_SIZE, fili, MHD_OPTION_CONNECTION_LIMIT,
                       massime_connessioni, MHD_OPTION_CONNECTION_TIMEOUT, tempo_inattivo,
                       MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(32 * 1024),
                       MHD_OPTION_NOTIFY_COMPLETED, &finita, &s, MHD_OPTION_NOTIFY_CONNECTION,
                       &di_connessione, &s, MHD_OPTION_URI_LOG_CALLBACK, &riga_arrivata, nullptr,
                       MHD_OPTION_UNESCAPE_CALLBACK, &non_decodificare, nullptr, MHD_OPTION_END),
      ferma_demone{mhd.stop_daemon});
  if (!demone) {
    err << "cerca: impossibile avviare il server su " << host_e_porta(a.dove()) << "\n"
        << std::flush;
    return 2;
  }
  std::jthread guardia([&s](std::stop_token fermo) { s.veglia(fermo); });
  out << "In ascolto su http://" << host_e_porta(a.dove()) << "/\n" << std::flush;
  if (!out) {
    // A port nobody can learn serves nobody.
    err << guasto_uscita(errno) << std::flush;
    return 2;
  }
  std::optional<segui_cambiamenti> seguito;
  if (segui != nullptr) {
    seguito.emplace(std::move(segui->osserva), segui->primo,
                    [&s, segui](std::stop_token fermo) { return aggiorna(s, *segui, fermo); });
  }

  const sigset_t attesi = segnali_di_fine();
  int segnale = 0;
  while (::sigwait(&attesi, &segnale) != 0) {
  }
  const auto segnalato = std::chrono::steady_clock::now();
  // A rebuild under way gives up at its next page.
  if (seguito) {
    seguito->ferma();
  }
  // No new connection from now on; the socket, handed back, closes with `a`.
  s.fermati();
  mhd.quiesce_daemon(demone.get());
  s.attendi_in_volo(segnalato + tempo_chiusura);
  // libmicrohttpd's stop closes every connection left, but first waits for each answer still
  // being made (a long query), which nothing can cut short, and which uses the index and the
  // server: past the margin the process ends at once, with the status of a stop.
  std::jthread ultimo_termine(
      [fine = segnalato + tempo_chiusura + margine_chiusura](std::stop_token fermo) {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock blocco(m);
        cv.wait_until(blocco, fermo, fine, [] { return false; });
        if (!fermo.stop_requested()) {
          std::_Exit(0);
        }
      });
  seguito.reset();
  demone.reset();
  return 0;
}

}  // namespace cerca
