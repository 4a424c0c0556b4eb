// End-to-end runs of the server (--serve) over loopback, each on a port of its own: the search
// page and the API against --json, the headers, escaping, the paths served and refused, the
// requests refused, slow and broken clients, load, the signals that end it, and its start.
// HTTP is spoken with plain sockets, so that raw bytes reach the server as written.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "aiuto.h"

namespace cerca::prova {
namespace {

using namespace std::chrono_literals;
using orologio = std::chrono::steady_clock;

// How long the server may take to start listening, and one answer to come.
constexpr auto limite_avvio = std::chrono::seconds(secondi_limite);
constexpr auto limite_risposta = 10s;

const std::string csp =
    "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; form-action 'self'; "
    "frame-ancestors 'none'";

// ---------------------------------------------------------------------------------------------
// HTTP over a socket

std::string minuscolo(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return r;
}

std::size_t conta(std::string_view testo, std::string_view cosa) {
  std::size_t n = 0;
  for (std::size_t i = testo.find(cosa); i != std::string_view::npos;
       i = testo.find(cosa, i + cosa.size())) {
    ++n;
  }
  return n;
}

bool contiene(std::string_view testo, std::string_view cosa) {
  return testo.find(cosa) != std::string_view::npos;
}

// Every byte of `s` but the unreserved ones as %XX.
std::string codifica(std::string_view s) {
  static constexpr char cifre[] = "0123456789ABCDEF";
  std::string r;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
        u == '.' || u == '_' || u == '~') {
      r += c;
    } else {
      r += '%';
      r += cifre[u >> 4];
      r += cifre[u & 15];
    }
  }
  return r;
}

// A socket connected to 127.0.0.1:`porta`, invalid when the connection fails; with a receive
// buffer of `ricezione` bytes when not 0, set before connecting so that it bounds the window.
descrittore connetti(std::uint16_t porta, int ricezione = 0) {
  descrittore fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valido()) {
    return fd;
  }
  if (ricezione > 0) {
    ::setsockopt(fd.fd(), SOL_SOCKET, SO_RCVBUF, &ricezione, sizeof ricezione);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(porta);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    return descrittore();
  }
  return fd;
}

// Sends all of `byte`; false when the peer is gone. Never raises SIGPIPE.
bool manda(int fd, std::string_view byte) {
  while (!byte.empty()) {
    const ssize_t n = ::send(fd, byte.data(), byte.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    byte.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// What reading from a socket gave.
enum class letto { dati, chiuso, scaduto };

// Appends to `dove` what comes on `fd` before `scadenza`: some bytes, or the end of the
// connection (closed or reset), or nothing in time.
letto ricevi(int fd, std::string& dove, orologio::time_point scadenza) {
  for (;;) {
    const auto resta =
        std::chrono::duration_cast<std::chrono::milliseconds>(scadenza - orologio::now()).count();
    if (resta <= 0) {
      return letto::scaduto;
    }
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    const int pronti = ::poll(&p, 1, static_cast<int>(std::min<long long>(resta, 1000)));
    if (pronti < 0 && errno == EINTR) {
      continue;
    }
    if (pronti == 0) {
      continue;
    }
    std::array<char, 65536> blocco{};
    const ssize_t n = ::recv(fd, blocco.data(), blocco.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (n <= 0) {
      return letto::chiuso;
    }
    dove.append(blocco.data(), static_cast<std::size_t>(n));
    return letto::dati;
  }
}

// One HTTP response as it came.
struct risposta_http {
  int stato = 0;  // 0: no whole status line and headers came
  std::vector<std::pair<std::string, std::string>> campi;  // names in lower case
  std::string corpo;
  bool chiusa = false;   // the server ended the connection
  bool scaduta = false;  // the deadline came first

  std::optional<std::string> campo(std::string_view nome) const {
    for (const auto& [n, v] : campi) {
      if (n == nome) {
        return v;
      }
    }
    return std::nullopt;
  }
};

// Parses the status line and the headers in `grezza`, which ends with the last header line.
void analizza_testa(std::string_view grezza, risposta_http& r) {
  std::size_t riga = grezza.find("\r\n");
  const std::string_view prima = grezza.substr(0, riga);
  if (prima.size() >= 12 && prima.starts_with("HTTP/1.")) {
    r.stato = std::stoi(std::string(prima.substr(9, 3)));
  } else {
    r.stato = -1;
  }
  while (riga != std::string_view::npos && riga + 2 < grezza.size()) {
    const std::size_t inizio = riga + 2;
    riga = grezza.find("\r\n", inizio);
    const std::string_view l = grezza.substr(inizio, riga - inizio);
    const std::size_t due_punti = l.find(':');
    if (due_punti == std::string_view::npos) {
      continue;
    }
    std::string_view v = l.substr(due_punti + 1);
    while (!v.empty() && v.front() == ' ') {
      v.remove_prefix(1);
    }
    r.campi.emplace_back(minuscolo(l.substr(0, due_punti)), std::string(v));
  }
}

// Reads one response on `fd` until `scadenza`: its headers, then as many bytes as its
// Content-Length says, or everything until the connection ends when it says none. With
// `testa_sola` (HEAD) everything after the headers until the end of the connection is the
// "body", which must then be empty. `gia` holds what was already read.
risposta_http leggi_risposta(int fd, bool testa_sola, orologio::time_point scadenza,
                             std::string gia = {}) {
  risposta_http r;
  std::string buf = std::move(gia);
  std::size_t fine_testa = std::string::npos;
  std::optional<std::size_t> lunghezza;
  for (;;) {
    if (fine_testa == std::string::npos) {
      fine_testa = buf.find("\r\n\r\n");
      if (fine_testa != std::string::npos) {
        analizza_testa(std::string_view(buf).substr(0, fine_testa + 2), r);
        if (const std::optional<std::string> l = r.campo("content-length")) {
          lunghezza = static_cast<std::size_t>(std::stoull(*l));
        }
      }
    }
    if (fine_testa != std::string::npos && !testa_sola && lunghezza &&
        buf.size() >= fine_testa + 4 + *lunghezza) {
      break;
    }
    const letto l = ricevi(fd, buf, scadenza);
    if (l == letto::chiuso) {
      r.chiusa = true;
      break;
    }
    if (l == letto::scaduto) {
      r.scaduta = true;
      break;
    }
  }
  if (fine_testa != std::string::npos) {
    r.corpo = buf.substr(fine_testa + 4);
  } else {
    r.stato = 0;
  }
  return r;
}

// Whether an IPv6 socket can be bound to `indirizzo` here (any port).
bool legabile_ipv6(const in6_addr& indirizzo) {
  const descrittore prova(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = indirizzo;
  return prova.valido() && ::bind(prova.fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

// Sends `grezza` on a new connection and reads the answer.
risposta_http scambia(std::uint16_t porta, std::string_view grezza, bool testa_sola = false) {
  const descrittore fd = connetti(porta);
  if (!fd.valido() || !manda(fd.fd(), grezza)) {
    return {};
  }
  return leggi_risposta(fd.fd(), testa_sola, orologio::now() + limite_risposta);
}

// A request as a client writes it, asking the server to close after answering.
std::string richiesta(std::string_view metodo, std::string_view bersaglio, std::string_view host,
                      std::string_view altre = {}, std::string_view corpo = {}) {
  return std::string(metodo) + " " + std::string(bersaglio) +
         " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n" + std::string(altre) +
         "Connection: close\r\n\r\n" + std::string(corpo);
}

// ---------------------------------------------------------------------------------------------
// The fixture: a small site and the server running on it

// The name of the page written in Windows-1252, as elenco.txt and the disk hold it.
const std::string citta = "citt\xE0.htm";
// A PNG signature and a few bytes after it, NUL ones among them.
const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\x01\x02\xff", 20);
const std::string css = "body { color: #333 }\n";

class Servizio : public InCartella {
 protected:
  void TearDown() override {
    server_.reset();
    InCartella::TearDown();
  }

  // The site: pages in UTF-8 and in Windows-1252, a hostile title, fifteen pages that share a
  // word, a listed link that leads out of the folder, and files the server must or must not
  // give: an image in a subfolder, a style sheet, text files, a hidden folder, a folder with a
  // web extension, a named pipe.
  void sito() {
    std::string elenco = "lago.htm\nfiume.htm\n" + citta + "\nostile.htm\nfuori.htm\n";
    for (int k = 1; k <= 15; ++k) {
      const std::string nome = (k < 10 ? "p0" : "p") + std::to_string(k) + ".htm";
      elenco += nome + "\n";
      std::string testo = "il comune";
      for (int v = 0; v < k % 5; ++v) {
        testo += " altro";
      }
      scrivi(nome, pagina("Pagina " + std::to_string(k), testo));
    }
    scrivi("elenco.txt", elenco);
    scrivi("dizionario.txt", "il la di e un in dal sul\n");
    scrivi("lago.htm", pagina("Il lago", "Il lago di Garda \u00E8 grande e azzurro."));
    scrivi("fiume.htm",
           "<title>Fiumi</title><p>Il fiume Mincio esce dal lago di Garda e scorre verso il "
           "Po.</p>\n");
    scrivi(citta, pagina("Citt\xE0", "La citt\xE0 di Verona, il caff\xE8 e il lago."));
    scrivi("ostile.htm",
           pagina("&lt;script&gt;alert(1)&lt;/script&gt;", "Una pagina con una trappola."));
    scrivi(radice_ / "segreto.htm", pagina("Segreto", "Una parola segreta."));
    fs::create_symlink(radice_ / "segreto.htm", "fuori.htm");
    scrivi("altro.html", "<p>Non elencata, ma di un tipo del web.</p>\n");
    fs::create_directory("img");
    scrivi("img/a.png", png);
    scrivi("stile.css", css);
    scrivi("nota.txt", "una nota\n");
    fs::create_directory(".git");
    scrivi(".git/config", "[core]\n");
    scrivi(".nascosta.htm", "<p>nascosta</p>\n");
    fs::create_directory("sub");
    scrivi("sub/dentro.htm", "<p>dentro</p>\n");
    fs::create_directory("cartella.htm");
    ASSERT_EQ(::mkfifo("tubo.htm", 0600), 0);
  }

  // Starts `cerca --serve=INDIRIZZO ARGOMENTI` in the working folder, with the limits and core
  // of `come` (and its program, when `come.programma` names one), and reads its port from its
  // first line; call it inside ASSERT_NO_FATAL_FAILURE.
  void avvia(std::vector<std::string> argomenti = {}, std::string indirizzo = "127.0.0.1:0",
             avvio come = {}) {
    server_.reset();
    const fs::path uscita = radice_ / "server.out";
    const auto apri = [](const fs::path& nome) {
      return descrittore(::open(nome.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    };
    const descrittore fd_out = apri(uscita);
    const descrittore fd_err = apri(file_errori());
    ASSERT_TRUE(fd_out.valido() && fd_err.valido());
    argomenti.insert(argomenti.begin(), "--serve=" + indirizzo);
    come.uscita = fd_out.fd();
    come.errori = fd_err.fd();
    come.argomenti = std::move(argomenti);
    server_ = std::make_unique<figlio>(std::move(come));
    ASSERT_TRUE(server_->avviato());
    const auto scadenza = orologio::now() + limite_avvio;
    std::string prima;
    for (;;) {
      const std::string s = leggi(uscita).value_or("");
      if (const std::size_t a_capo = s.find('\n'); a_capo != std::string::npos) {
        prima = s.substr(0, a_capo);
        EXPECT_EQ(s.size(), a_capo + 1) << "more than one line on standard output: " << s;
        break;
      }
      ASSERT_TRUE(server_->in_corso()) << "ended before listening: " << errori_server();
      ASSERT_LT(orologio::now(), scadenza) << "no line on standard output";
      std::this_thread::sleep_for(5ms);
    }
    const std::string host = indirizzo.substr(0, indirizzo.rfind(':'));
    const std::string_view inizio = "In ascolto su http://";
    ASSERT_TRUE(prima.starts_with(inizio) && prima.ends_with("/")) << prima;
    const std::string dove = prima.substr(inizio.size(), prima.size() - inizio.size() - 1);
    const std::size_t due_punti = dove.rfind(':');
    ASSERT_NE(due_punti, std::string::npos) << prima;
    const std::string cifre = dove.substr(due_punti + 1);
    ASSERT_TRUE(!cifre.empty() && cifre.size() <= 5 &&
                cifre.find_first_not_of("0123456789") == std::string::npos)
        << prima;
    EXPECT_EQ(dove.substr(0, due_punti), host);
    const int n = std::stoi(cifre);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, 65536);
    porta_ = static_cast<std::uint16_t>(n);
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(porta_); }

  risposta_http chiedi(std::string_view metodo, std::string_view bersaglio,
                       std::string_view altre = {}) const {
    return scambia(porta_, richiesta(metodo, bersaglio, host(), altre), metodo == "HEAD");
  }
  risposta_http get(std::string_view bersaglio) const { return chiedi("GET", bersaglio); }

  fs::path file_errori() const { return radice_ / "server.err"; }
  std::string errori_server() const { return leggi(file_errori()).value_or(""); }

  // Sends `segnale` to the server and returns its exit status, nullopt when it still runs
  // after `limite`.
  std::optional<int> ferma(int segnale, std::chrono::milliseconds limite = 5s) {
    ::kill(server_->pid(), segnale);
    return server_->fine(limite);
  }

  // A run of the program that is not expected to serve: killed after `limite`.
  esito corsa(std::vector<std::string> argomenti, std::chrono::milliseconds limite = 10s,
              std::vector<std::string> ambiente = {}) const {
    const fs::path uscita = radice_ / "corsa.out";
    const fs::path errori = radice_ / "corsa.err";
    esito e;
    {
      const auto apri = [](const fs::path& nome) {
        return descrittore(::open(nome.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      };
      const descrittore fd_out = apri(uscita);
      const descrittore fd_err = apri(errori);
      figlio f(avvio{.uscita = fd_out.fd(),
                     .errori = fd_err.fd(),
                     .argomenti = std::move(argomenti),
                     .ambiente = std::move(ambiente)});
      const std::optional<int> stato = f.fine(limite);
      e.stato = stato.value_or(-1);
      e.scaduto = !stato;
    }
    e.uscita = leggi(uscita).value_or("");
    e.errori = leggi(errori).value_or("");
    return e;
  }

  std::unique_ptr<figlio> server_;
  std::uint16_t porta_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Answers

using ServizioRisposte = Servizio;

TEST_F(ServizioRisposte, PaginaDiRicercaSenzaEConDomanda) {
  ASSERT_NO_FATAL_FAILURE(sito());
  ASSERT_NO_FATAL_FAILURE(avvia());

  const risposta_http vuota = get("/");
  ASSERT_EQ(vuota.stato, 200);
  EXPECT_EQ(vuota.campo("content-type"), "text/html; charset=utf-8");
  for (const std::string_view c : {"lang=\"it\"", "<meta charset=\"utf-8\">", "name=\"q\"",
                                   "autofocus", "maiuscole e minuscole insieme"}) {
    EXPECT_TRUE(contiene(vuota.corpo, c)) << c;
  }
  EXPECT_EQ(conta(vuota.corpo, "<input"), 1u);
  EXPECT_FALSE(contiene(minuscolo(vuota.corpo), "<script"));
  EXPECT_FALSE(contiene(vuota.corpo, "class=\"conto\""));

  struct caso {
    std::string nome;
    std::string bersaglio;
    std::vector<std::string> presenti;  // in this order
    std::vector<std::string> assenti{};
  };
  const std::vector<caso> casi = {
      // The two pages with both words, then the list breaks before the one with lago alone.
      {.nome = "due_pagine_titoli_e_segni_poi_parte_delle_parole",
       .bersaglio = "/?q=lago+Garda",
       .presenti = {"value=\"lago Garda\"",
                    "<p class=\"conto\">3 pagine per \u201Clago Garda\u201D (2 con tutte le "
                    "parole)</p>\n<p class=\"schermata\">Risultati 1\u20133 di 3</p>\n"
                    "<ol start=\"1\">",
                    // The paragraph repeats the title: the excerpt starts after it.
                    "<a href=\"/lago.htm#:~:text=Garda\">Il lago</a>",
                    "<div class=\"nome\">lago.htm</div>", "di <mark>Garda</mark>",
                    "<a href=\"/fiume.htm#:~:text=lago%20di%20Garda\">Fiumi</a>",
                    "</ol>\n<p class=\"conto\">Con parte delle parole</p>\n<ol start=\"3\">\n"
                    "<li><a href=\"/citt%E0.htm#:~:text=lago\">Citt\u00E0</a>"},
       .assenti = {"Precedenti", "Successive"}},
      // No page holds both words: the line stands before the first.
      {.nome = "nessuna_con_tutte_le_parole",
       .bersaglio = "/?q=Verona+Mincio",
       .presenti = {"2 pagine per \u201CVerona Mincio\u201D (nessuna con tutte le parole)</p>\n"
                    "<p class=\"schermata\">Risultati 1\u20132 di 2</p>\n"
                    "<p class=\"conto\">Con parte delle parole</p>\n<ol start=\"1\">"}},
      // The name in Windows-1252 is linked percent-encoded and shown in UTF-8.
      {.nome = "pagina_windows1252",
       .bersaglio = "/?q=caff%C3%A8",
       .presenti = {"1 pagina per \u201Ccaff\u00E8\u201D",
                    "<a href=\"/citt%E0.htm#:~:text=caff%C3%A8\">Citt\u00E0</a>",
                    "<div class=\"nome\">citt\u00E0.htm</div>", "<mark>caff\u00E8</mark>"}},
      // Case is ignored unless the run says --no-ignore-case.
      {.nome = "maiuscole_ignorate",
       .bersaglio = "/?q=garda",
       .presenti = {"2 pagine per \u201Cgarda\u201D", "<mark>Garda</mark>"}},
      // "esce" is one deletion away: the query spelt so is a link to its own search.
      {.nome = "nessuna",
       .bersaglio = "/?q=pesce",
       .presenti = {"Nessuna pagina per \u201Cpesce\u201D</p>\n"
                    "<p class=\"forse\">Forse cercavi: <a href=\"/?q=esce\">esce</a></p>\n"},
       .assenti = {"<ol", "<mark>"}},
      {.nome = "forse_cercavi_sopra_le_risposte",
       .bersaglio = "/?q=lago+Grada",
       .presenti = {"(nessuna con tutte le parole)</p>\n<p class=\"forse\">Forse cercavi: "
                    "<a href=\"/?q=lago%20garda\">lago garda</a></p>\n",
                    "<ol start=\"1\">"}},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const risposta_http r = get(c.bersaglio);
    ASSERT_EQ(r.stato, 200);
    EXPECT_EQ(r.campo("content-type"), "text/html; charset=utf-8");
    EXPECT_FALSE(contiene(minuscolo(r.corpo), "<script"));
    std::size_t dopo = 0;
    for (const std::string& p : c.presenti) {
      const std::size_t dove = r.corpo.find(p, dopo);
      EXPECT_NE(dove, std::string::npos) << p << "\n" << r.corpo;
      dopo = dove == std::string::npos ? dopo : dove + p.size();
    }
    for (const std::string& a : c.assenti) {
      EXPECT_FALSE(contiene(r.corpo, a)) << a;
    }
  }
}

// The options of the run apply to the page's queries and are shown beside the field.
TEST_F(ServizioRisposte, OpzioniMostrateEApplicate) {
  ASSERT_NO_FATAL_FAILURE(sito());
  ASSERT_NO_FATAL_FAILURE(avvia({"-i", "-a"}));
  const risposta_http r = get("/?q=CITTA");
  ASSERT_EQ(r.stato, 200);
  EXPECT_TRUE(contiene(r.corpo, "maiuscole e minuscole insieme, accenti ignorati")) << r.corpo;
  EXPECT_TRUE(contiene(r.corpo, "1 pagina per \u201CCITTA\u201D")) << r.corpo;
  EXPECT_TRUE(contiene(r.corpo, "<a href=\"/citt%E0.htm#")) << r.corpo;
}

TEST_F(ServizioRisposte, Paginazione) {
  ASSERT_NO_FATAL_FAILURE(sito());
  ASSERT_NO_FATAL_FAILURE(avvia());
  // The pages linked by the results, in order: each "<li><a href=\"/NAME\">".
  const auto nomi = [&](const std::string& corpo) {
    const std::string_view apre = "<li><a href=\"/";
    std::vector<std::string> v;
    for (std::size_t i = corpo.find(apre); i != std::string::npos; i = corpo.find(apre, i + 1)) {
      const std::size_t da = i + apre.size();
      v.push_back(corpo.substr(da, corpo.find('"', da) - da));
    }
    return v;
  };

  const risposta_http prima = get("/?q=comune");
  ASSERT_EQ(prima.stato, 200);
  EXPECT_TRUE(contiene(prima.corpo, "15 pagine per \u201Ccomune\u201D"));
  EXPECT_TRUE(contiene(prima.corpo, "<ol start=\"1\">"));
  EXPECT_EQ(conta(prima.corpo, "<li>"), 10u);
  EXPECT_TRUE(contiene(prima.corpo, "<a href=\"/?q=comune&amp;da=10\" rel=\"next\">Successive"))
      << prima.corpo;
  EXPECT_FALSE(contiene(prima.corpo, "Precedenti"));

  const risposta_http seconda = get("/?q=comune&da=10");
  ASSERT_EQ(seconda.stato, 200);
  EXPECT_TRUE(contiene(seconda.corpo, "15 pagine per \u201Ccomune\u201D"));
  EXPECT_TRUE(contiene(seconda.corpo, "<ol start=\"11\">")) << seconda.corpo;
  EXPECT_EQ(conta(seconda.corpo, "<li>"), 5u);
  EXPECT_TRUE(contiene(seconda.corpo, "<a href=\"/?q=comune&amp;da=0\" rel=\"prev\">"))
      << seconda.corpo;
  EXPECT_TRUE(contiene(seconda.corpo, "Precedenti"));
  EXPECT_FALSE(contiene(seconda.corpo, "Successive"));

  // The two screens show the fifteen pages once each.
  std::vector<std::string> tutte = nomi(prima.corpo);
  const std::vector<std::string> altre = nomi(seconda.corpo);
  EXPECT_EQ(tutte.size(), 10u);
  EXPECT_EQ(altre.size(), 5u);
  tutte.insert(tutte.end(), altre.begin(), altre.end());
  EXPECT_EQ(std::set<std::string>(tutte.begin(), tutte.end()).size(), 15u);

  // A screen in the middle has both links.
  const risposta_http mezzo = get("/?q=comune&da=3");
  ASSERT_EQ(mezzo.stato, 200);
  EXPECT_TRUE(contiene(mezzo.corpo, "<ol start=\"4\">"));
  EXPECT_EQ(conta(mezzo.corpo, "<li>"), 10u);
  EXPECT_TRUE(contiene(mezzo.corpo, "&amp;da=0\" rel=\"prev\">"));
  EXPECT_TRUE(contiene(mezzo.corpo, "&amp;da=13\" rel=\"next\">"));
}

// Each API answer is byte for byte the line `cerca --json` prints for the same query, with the
// same options, on the same folder.
TEST_F(ServizioRisposte, ApiUgualeAJson) {
  ASSERT_NO_FATAL_FAILURE(sito());
  struct caso {
    std::string nome;
    std::vector<std::string> argomenti;  // of --json, the query last
    std::string bersaglio;
    std::string query;  // as the JSON gives it back
    std::size_t totale;
    std::size_t risultati;
  };
  struct configurazione {
    std::vector<std::string> opzioni;
    std::vector<caso> casi;
  };
  const std::vector<configurazione> configurazioni = {
      {.opzioni = {},
       .casi =
           {
               {"una_parola", {"lago"}, "/api?q=lago", "lago", 3, 3},
               {"spazio_come_piu", {"lago Garda"}, "/api?q=lago+Garda", "lago Garda", 3, 3},
               {"spazio_come_escape", {"lago Garda"}, "/api?q=lago%20Garda", "lago Garda", 3, 3},
               {"utf8", {"caff\u00E8"}, "/api?q=caff%C3%A8", "caff\u00E8", 1, 1},
               {"windows1252", {"caff\xE8"}, "/api?q=caff%E8", "caff\u00E8", 1, 1},
               {"nessuna", {"pesce"}, "/api?q=pesce", "pesce", 0, 0},
               {"dieci_se_non_detto", {"comune"}, "/api?q=comune", "comune", 15, 10},
               {"n_0_tutte", {"-n", "0", "comune"}, "/api?q=comune&n=0", "comune", 15, 15},
               {"n_3", {"-n", "3", "comune"}, "/api?n=3&q=comune", "comune", 15, 3},
               {"titolo_ostile", {"trappola"}, "/api?q=trappola", "trappola", 1, 1},
           }},
      {.opzioni = {"-i", "-a"},
       .casi =
           {
               {"maiuscole_e_accenti", {"CITTA"}, "/api?q=CITTA", "CITTA", 1, 1},
           }},
  };
  for (const configurazione& conf : configurazioni) {
    // The --json runs first, so that no run indexes while the server runs.
    std::vector<std::string> attese;
    for (const caso& c : conf.casi) {
      std::vector<std::string> a = conf.opzioni;
      a.push_back("--json");
      a.insert(a.end(), c.argomenti.begin(), c.argomenti.end());
      const esito e = esegui(std::nullopt, a);
      ASSERT_FALSE(e.scaduto);
      ASSERT_EQ(e.errori, "");
      attese.push_back(e.uscita);
    }
    ASSERT_NO_FATAL_FAILURE(avvia(conf.opzioni));
    for (std::size_t i = 0; i < conf.casi.size(); ++i) {
      const caso& c = conf.casi[i];
      SCOPED_TRACE(c.nome);
      const risposta_http r = get(c.bersaglio);
      ASSERT_EQ(r.stato, 200);
      EXPECT_EQ(r.campo("content-type"), "application/json; charset=utf-8");
      EXPECT_EQ(r.corpo, attese[i]);
      const nlohmann::json j = nlohmann::json::parse(r.corpo);
      EXPECT_EQ(j.at("query"), c.query);
      EXPECT_EQ(j.at("total"), c.totale);
      ASSERT_EQ(j.at("results").size(), c.risultati);
      for (std::size_t k = 0; k < c.risultati; ++k) {
        EXPECT_EQ(j["results"][k].at("rank"), k + 1);
      }
    }
    server_.reset();
  }
}

// HEAD has the headers of GET and no body.
TEST_F(ServizioRisposte, HeadComeGetSenzaCorpo) {
  ASSERT_NO_FATAL_FAILURE(sito());
  ASSERT_NO_FATAL_FAILURE(avvia());
  for (const std::string_view bersaglio :
       {"/", "/?q=lago", "/api?q=lago&n=0", "/lago.htm", "/img/a.png", "/manca.htm"}) {
    SCOPED_TRACE(bersaglio);
    const risposta_http g = get(bersaglio);
    const risposta_http h = chiedi("HEAD", bersaglio);
    ASSERT_NE(g.stato, 0);
    EXPECT_EQ(h.stato, g.stato);
    EXPECT_TRUE(h.chiusa);
    EXPECT_EQ(h.corpo, "");
    ASSERT_FALSE(g.corpo.empty());
    for (const std::string nome : {"content-type", "content-length", "x-content-type-options",
                                   "content-security-policy", "referrer-policy"}) {
      EXPECT_EQ(h.campo(nome), g.campo(nome)) << nome;
    }
    EXPECT_EQ(g.campo("content-length"), std::to_string(g.corpo.size()));
  }
}

// ---------------------------------------------------------------------------------------------
// The search page's screens: a blank query, one too long, an offset past the end, the results
// a screen shows, the options in words, the page's own icon

using ServizioSchermate = Servizio;

// An empty or blank query is no query: the page is the bare form, byte for byte.
TEST_F(ServizioSchermate, DomandaVuotaOBiancaComeLaPaginaNuda) {
  ASSERT_NO_FATAL_FAILURE(sito());
  ASSERT_NO_FATAL_FAILURE(avvia());
  const risposta_http nuda = get("/");
  ASSERT_EQ(nuda.stato, 200);
  for (const std::string_view bersaglio :
       {"/?q=", "/?q=+", "/?q=%20%09%0A+", "/?q=&da=10", "/?da=3&q=++"}) {
    SCOPED_TRACE(bersaglio);
    const risposta_http r = get(bersaglio);
    ASSERT_EQ(r.stato, 200);
    EXPECT_EQ(r.corpo, nuda.corpo);
  }
  // A query of stop words alone is still a query, answered with no page.
  const risposta_http vuote = get("/?q=il");
  ASSERT_EQ(vuote.stato, 200);
  EXPECT_TRUE(contiene(vuote.corpo, "Nessuna pagina per \u201Cil\u201D")) << vuote.corpo;
}

// A query over 1,000 bytes gets the search page with its form and a message, status 400; the
// field is bounded at 1,000.
TEST_F(ServizioSchermate, DomandaTroppoLunga) {
  ASSERT_NO_FATAL_FAILURE(sito());
  ASSERT_NO_FATAL_FAILURE(avvia());
  EXPECT_TRUE(contiene(get("/").corpo, "maxlength=\"1000\"")) << get("/").corpo;
  struct caso {
    std::string nome;
    std::string q;
    int stato;
    std::string messaggio;  // "": none
  };
  // 500 "è" are 1,000 bytes: bytes are counted, not characters.
  std::string accentate;
  for (int i = 0; i < 500; ++i) {
    accentate += "\u00E8";
  }
  const std::vector<caso> casi = {
      {"1000_byte", std::string(1000, 'a'), 200, ""},
      {"1001_byte", std::string(1001, 'a'), 400,
       "La domanda è troppo lunga: ha 1001 byte, se ne cercano al più 1000."},
      {"accentate_1000_byte", accentate, 200, ""},
      {"accentate_1001_byte", accentate + "a", 400,
       "La domanda è troppo lunga: ha 1001 byte, se ne cercano al più 1000."},
      {"lunghissima", std::string(4000, 'b'), 400,
       "La domanda è troppo lunga: ha 4000 byte, se ne cercano al più 1000."},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const risposta_http r = get("/?q=" + codifica(c.q));
    ASSERT_EQ(r.stato, c.stato) << r.corpo;
    EXPECT_EQ(r.campo("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.campo("content-security-policy"), csp);
    EXPECT_TRUE(contiene(r.corpo, "<form")) << r.corpo;
    EXPECT_TRUE(contiene(r.corpo, "maxlength=\"1000\""));
    if (c.messaggio.empty()) {
      EXPECT_TRUE(contiene(r.corpo, "Nessuna pagina per")) << r.corpo;
      EXPECT_FALSE(contiene(r.corpo, "troppo lunga"));
    } else {
      EXPECT_TRUE(contiene(r.corpo, "<p class=\"avviso\" role=\"alert\">" + c.messaggio + "</p>"))
          << r.corpo;
      EXPECT_FALSE(contiene(r.corpo, "class=\"conto\"")) << r.corpo;
      // The query stays in the field, to be cut short there.
      EXPECT_TRUE(contiene(r.corpo, "value=\"" + c.q + "\""));
    }
  }
  // The query kept in the field is escaped.
  const risposta_http ostile = get("/?q=" + codifica("\"><b>" + std::string(1000, 'x')));
  ASSERT_EQ(ostile.stato, 400);
  EXPECT_FALSE(contiene(ostile.corpo, "<b>")) << ostile.corpo;
  EXPECT_TRUE(contiene(ostile.corpo, "value=\"&quot;&gt;&lt;b&gt;xxx")) << ostile.corpo;
}

// Each screen says which results it shows, and an offset past the last result shows the last
// screen, with the links that lead from it.
TEST_F(ServizioSchermate, RisultatiDellaSchermataEUltimaOltreLaFine) {
  ASSERT_NO_FATAL_FAILURE(sito());
  ASSERT_NO_FATAL_FAILURE(avvia());
  struct caso {
    std::string bersaglio;
    std::size_t primo;       // the list's start
    std::size_t voci;        // the results shown
    std::string risultati;   // "": no such line
    std::string precedenti;  // the offset its link leads to, "": none
    std::string successive;
  };
  const std::vector<caso> casi = {
      {"/?q=comune", 1, 10, "Risultati 1\u201310 di 15", "", "10"},
      {"/?q=comune&da=10", 11, 5, "Risultati 11\u201315 di 15", "0", ""},
      {"/?q=comune&da=3", 4, 10, "Risultati 4\u201313 di 15", "0", "13"},
      {"/?q=comune&da=14", 15, 1, "Risultati 15\u201315 di 15", "4", ""},
      // Past the end: the last screen, as the links from the first one reach it.
      {"/?q=comune&da=15", 11, 5, "Risultati 11\u201315 di 15", "0", ""},
      {"/?q=comune&da=16", 11, 5, "Risultati 11\u201315 di 15", "0", ""},
      {"/?q=comune&da=99999999999999999999999", 11, 5, "Risultati 11\u201315 di 15", "0", ""},
      // Every result on one screen: the screen says so too.
      {"/?q=lago", 1, 3, "Risultati 1\u20133 di 3", "", ""},
      {"/?q=lago&da=3", 1, 3, "Risultati 1\u20133 di 3", "", ""},
      {"/?q=lago&da=50", 1, 3, "Risultati 1\u20133 di 3", "", ""},
      {"/?q=pesce&da=20", 0, 0, "", "", ""},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.bersaglio);
    const risposta_http r = get(c.bersaglio);
    ASSERT_EQ(r.stato, 200);
    EXPECT_EQ(conta(r.corpo, "<li>"), c.voci) << r.corpo;
    if (c.voci > 0) {
      EXPECT_TRUE(contiene(r.corpo, "<ol start=\"" + std::to_string(c.primo) + "\">")) << r.corpo;
    }
    if (c.risultati.empty()) {
      EXPECT_FALSE(contiene(r.corpo, "Risultati")) << r.corpo;
    } else {
      EXPECT_TRUE(contiene(r.corpo, "<p class=\"schermata\">" + c.risultati + "</p>")) << r.corpo;
    }
    const std::string q = c.bersaglio.substr(0, c.bersaglio.find('&'));
    for (const auto& [dove, rel] : {std::pair{c.precedenti, "prev"}, {c.successive, "next"}}) {
      if (dove.empty()) {
        EXPECT_FALSE(contiene(r.corpo, std::string("rel=\"") + rel)) << rel;
      } else {
        EXPECT_TRUE(contiene(r.corpo, "<a href=\"" + q + "&amp;da=" + dove + "\" rel=\"" + rel))
            << rel << "\n"
            << r.corpo;
      }
    }
  }
}

// The options in effect are said in words beside the field.
TEST_F(ServizioSchermate, OpzioniInParole) {
  ASSERT_NO_FATAL_FAILURE(sito());
  struct caso {
    std::vector<std::string> opzioni;
    std::string parole;
  };
  const std::vector<caso> casi = {
      {{}, "maiuscole e minuscole insieme"},
      {{"-i"}, "maiuscole e minuscole insieme"},
      {{"--no-ignore-case"}, "maiuscole e minuscole distinte"},
      {{"--no-ignore-case", "-a"}, "maiuscole e minuscole distinte, accenti ignorati"},
      // Stems fold case whatever is said.
      {{"--no-ignore-case", "-s"}, "maiuscole e minuscole insieme, radici italiane"},
      {{"-u", "-t", "-s", "-a"},
       "maiuscole e minuscole insieme, accenti ignorati, radici italiane, tutto il testo, parole "
       "Unicode"},
  };
  for (const caso& c : casi) {
    std::string traccia;
    for (const std::string& o : c.opzioni) {
      traccia += o + " ";
    }
    SCOPED_TRACE(traccia);
    ASSERT_NO_FATAL_FAILURE(avvia(c.opzioni));
    for (const std::string_view bersaglio : {"/", "/?q=lago"}) {
      const risposta_http r = get(bersaglio);
      ASSERT_EQ(r.stato, 200);
      EXPECT_TRUE(contiene(r.corpo, "<span class=\"opzioni\">" + c.parole + "</span>")) << r.corpo;
      EXPECT_FALSE(contiene(r.corpo, "opzioni:"));
    }
    server_.reset();
  }
}

// The search page links an icon of the server's own, at a path that no file served can have;
// a site's own /favicon.ico is still its file.
TEST_F(ServizioSchermate, IconaPropria) {
  ASSERT_NO_FATAL_FAILURE(sito());
  const std::string ico = std::string("\0\0\1\0\1\0\x10\x10", 8) + "icona del sito";
  scrivi("favicon.ico", ico);
  // A file where the route is, which must not be what is served there.
  fs::create_directory(".cerca");
  scrivi(".cerca/icona.svg", "<svg>falsa</svg>");
  ASSERT_NO_FATAL_FAILURE(avvia());
  const std::string collegamento =
      "<link rel=\"icon\" href=\"/.cerca/icona.svg\" type=\"image/svg+xml\">";
  for (const std::string_view bersaglio : {"/", "/?q=lago", "/manca.htm"}) {
    SCOPED_TRACE(bersaglio);
    EXPECT_TRUE(contiene(get(bersaglio).corpo, collegamento)) << get(bersaglio).corpo;
  }
  const risposta_http g = get("/.cerca/icona.svg");
  ASSERT_EQ(g.stato, 200);
  EXPECT_EQ(g.campo("content-type"), "image/svg+xml");
  EXPECT_EQ(g.campo("cache-control"), "public, max-age=86400");
  EXPECT_EQ(g.campo("x-content-type-options"), "nosniff");
  EXPECT_EQ(g.campo("content-security-policy"), csp);
  EXPECT_TRUE(g.corpo.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\"")) << g.corpo;
  EXPECT_TRUE(g.corpo.ends_with("</svg>\n")) << g.corpo;
  EXPECT_FALSE(contiene(g.corpo, "falsa"));
  EXPECT_FALSE(contiene(minuscolo(g.corpo), "<script"));
  const risposta_http h = chiedi("HEAD", "/.cerca/icona.svg");
  EXPECT_EQ(h.stato, 200);
  EXPECT_EQ(h.corpo, "");
  EXPECT_EQ(h.campo("cache-control"), g.campo("cache-control"));
  EXPECT_EQ(h.campo("content-length"), std::to_string(g.corpo.size()));

  const risposta_http f = get("/favicon.ico");
  ASSERT_EQ(f.stato, 200);
  EXPECT_EQ(f.campo("content-type"), "image/x-icon");
  EXPECT_EQ(f.corpo, ico);
  // Only that one path is the server's.
  for (const std::string_view bersaglio :
       {"/.cerca/", "/.cerca/altra.svg", "/.cerca/icona.svg/", "/.cerca%2Ficona.svg"}) {
    SCOPED_TRACE(bersaglio);
    EXPECT_EQ(get(bersaglio).stato, 404);
  }
}

// ---------------------------------------------------------------------------------------------
// Headers and escaping

TEST_F(Servizio, IntestazioniDiSicurezza) {
  ASSERT_NO_FATAL_FAILURE(sito());
  ASSERT_NO_FATAL_FAILURE(avvia());
  struct caso {
    std::string bersaglio;
    bool della_ricerca;
  };
  for (const caso& c : std::vector<caso>{{"/", true},
                                         {"/?q=lago", true},
                                         {"/api?q=lago", true},
                                         {"/lago.htm", false},
                                         {"/img/a.png", false},
                                         {"/stile.css", false}}) {
    SCOPED_TRACE(c.bersaglio);
    const risposta_http r = get(c.bersaglio);
    ASSERT_EQ(r.stato, 200);
    EXPECT_EQ(r.campo("x-content-type-options"), "nosniff");
    if (c.della_ricerca) {
      EXPECT_EQ(r.campo("content-security-policy"), csp);
      EXPECT_EQ(r.campo("referrer-policy"), "no-referrer");
    }
  }
}

TEST_F(Servizio, TitoloEDomandaOstiliEscapati) {
  ASSERT_NO_FATAL_FAILURE(sito());
  ASSERT_NO_FATAL_FAILURE(avvia());
  struct caso {
    std::string nome;
    std::string q;
    std::string escapato;
  };
  const std::string attacco = "\"><img src=x onerror=alert(1)>";
  for (const caso& c : std::vector<caso>{
           {"titolo", "trappola",
            "<a href=\"/ostile.htm#:~:text=trappola\">&lt;script&gt;alert(1)&lt;/script&gt;</a>"},
           {"domanda", attacco, "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
           {"domanda_e_titolo", "trappola " + attacco, "&lt;img"},
           // An ampersand echoed as it came would start a reference of the attacker's choice.
           {"e_commerciale", "lago &lt;b&gt; & <b>", "lago &amp;lt;b&amp;gt; &amp; &lt;b&gt;"},
       }) {
    SCOPED_TRACE(c.nome);
    const risposta_http r = get("/?q=" + codifica(c.q));
    ASSERT_EQ(r.stato, 200);
    const std::string corpo = minuscolo(r.corpo);
    EXPECT_FALSE(contiene(corpo, "<script")) << r.corpo;
    EXPECT_FALSE(contiene(corpo, "<img")) << r.corpo;
    EXPECT_TRUE(contiene(r.corpo, c.escapato)) << r.corpo;
  }
}

// ---------------------------------------------------------------------------------------------
// Paths

TEST_F(Servizio, PercorsiRifiutati) {
  ASSERT_NO_FATAL_FAILURE(sito());
  ASSERT_NO_FATAL_FAILURE(avvia());
  struct caso {
    std::string nome;
    std::string bersaglio;  // as the request line holds it
    int stato = 404;
  };
  const std::vector<caso> casi = {
      {.nome = "su_di_uno", .bersaglio = "/../elenco.txt"},
      {.nome = "su_di_uno_pagina_fuori", .bersaglio = "/../segreto.htm"},
      {.nome = "su_da_sottocartella", .bersaglio = "/img/../../segreto.htm"},
      {.nome = "su_codificato", .bersaglio = "/%2e%2e/%2e%2e/etc/passwd"},
      {.nome = "su_codificato_maiuscolo", .bersaglio = "/%2E%2E/segreto.htm"},
      {.nome = "su_con_barre_codificate", .bersaglio = "/img%2f..%2f..%2fsegreto.htm"},
      {.nome = "doppia_barra", .bersaglio = "//etc/passwd"},
      {.nome = "assoluto_codificato", .bersaglio = "/%2fetc%2fpasswd"},
      {.nome = "collegamento_fuori_elencato", .bersaglio = "/fuori.htm"},
      {.nome = "git_config", .bersaglio = "/.git/config"},
      {.nome = "nascosta_web", .bersaglio = "/.nascosta.htm"},
      {.nome = "nascosta_codificata", .bersaglio = "/%2egit/config"},
      {.nome = "nul", .bersaglio = "/%00"},
      {.nome = "nul_dopo_nome", .bersaglio = "/lago.htm%00.png"},
      {.nome = "cartella", .bersaglio = "/sub"},
      {.nome = "cartella_barra", .bersaglio = "/sub/"},
      {.nome = "cartella_con_estensione_web", .bersaglio = "/cartella.htm"},
      {.nome = "tubo_con_estensione_web", .bersaglio = "/tubo.htm"},
      {.nome = "elenco", .bersaglio = "/elenco.txt"},
      {.nome = "dizionario", .bersaglio = "/dizionario.txt"},
      {.nome = "altra_estensione", .bersaglio = "/nota.txt"},
      {.nome = "assente", .bersaglio = "/manca.htm"},
      {.nome = "scratch", .bersaglio = "/sito.txt"},
      {.nome = "percorso_lungo", .bersaglio = "/" + std::string(9000, 'a'), .stato = 414},
      {.nome = "escape_errato", .bersaglio = "/%zz", .stato = 400},
      {.nome = "escape_tronco", .bersaglio = "/lago.htm%2", .stato = 400},
      {.nome = "domanda_lunga", .bersaglio = "/?q=" + std::string(1001, 'a'), .stato = 400},
      {.nome = "domanda_lunga_decodificata",
       .bersaglio = "/api?q=" + codifica(std::string(1001, ' ')),
       .stato = 400},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const risposta_http r = get(c.bersaglio);
    EXPECT_EQ(r.stato, c.stato) << r.corpo;
    EXPECT_FALSE(contiene(r.corpo, "root:")) << r.corpo;
    EXPECT_FALSE(contiene(r.corpo, "segreta")) << r.corpo;
    EXPECT_FALSE(contiene(r.corpo, "[core]")) << r.corpo;
    if (c.stato == 404) {
      EXPECT_EQ(r.campo("content-type"), "text/html; charset=utf-8");
      EXPECT_TRUE(contiene(r.corpo, "lang=\"it\"")) << r.corpo;
      EXPECT_TRUE(contiene(r.corpo, "Pagina non trovata")) << r.corpo;
    }
  }
}

TEST_F(Servizio, PercorsiServiti) {
  ASSERT_NO_FATAL_FAILURE(sito());
  ASSERT_NO_FATAL_FAILURE(avvia());
  struct caso {
    std::string nome;
    std::string bersaglio;
    std::string file;
    std::string tipo;
  };
  const std::vector<caso> casi = {
      {"pagina_utf8", "/lago.htm", "lago.htm", "text/html; charset=utf-8"},
      {"pagina_windows1252", "/citt%E0.htm", citta, "text/html; charset=windows-1252"},
      {"pagina_codificata", "/%6cago.htm", "lago.htm", "text/html; charset=utf-8"},
      {"html_non_elencata", "/altro.html", "altro.html", "text/html; charset=utf-8"},
      {"in_sottocartella", "/sub/dentro.htm", "sub/dentro.htm", "text/html; charset=utf-8"},
      {"immagine_in_sottocartella", "/img/a.png", "img/a.png", "image/png"},
      {"foglio_di_stile", "/stile.css", "stile.css", "text/css"},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const risposta_http r = get(c.bersaglio);
    ASSERT_EQ(r.stato, 200);
    const std::string tipo = r.campo("content-type").value_or("");
    EXPECT_TRUE(tipo.starts_with(c.tipo)) << tipo;
    EXPECT_EQ(r.campo("x-content-type-options"), "nosniff");
    EXPECT_EQ(r.corpo, leggi(c.file).value_or("?"));
  }
}

// ---------------------------------------------------------------------------------------------
// Files beneath the folder: a page cut short while it is read, links swapped in, the folder
// renamed or the root, pages listed by absolute paths

// One GET of `bersaglio` on a new connection, waited for until `limite`.
risposta_http prendi(std::uint16_t porta, const std::string& host, std::string_view bersaglio,
                     std::chrono::milliseconds limite) {
  const descrittore fd = connetti(porta);
  if (!fd.valido() || !manda(fd.fd(), richiesta("GET", bersaglio, host))) {
    return {};
  }
  return leggi_risposta(fd.fd(), false, orologio::now() + limite);
}

// A large listed page cut short and written again, over and over, while clients fetch it:
// the server reads it to tell its charset, and a read cut short must not end it.
TEST_F(Servizio, PaginaTroncataMentreLaSiLegge) {
  std::string grande;
  while (grande.size() < (std::size_t{8} << 20)) {
    grande += "<p>Il caff\u00E8 sul lago, una riga lunga per riempire la pagina grande.</p>\n";
  }
  scrivi("elenco.txt", "grande.htm\n");
  scrivi("dizionario.txt", "il\n");
  scrivi("grande.htm", grande);
  ASSERT_NO_FATAL_FAILURE(avvia());
  std::atomic<bool> fine{false};
  std::thread scrittore([&] {
    const descrittore fd(::open("grande.htm", O_WRONLY | O_CLOEXEC));
    while (fd.valido() && !fine.load()) {
      if (::ftruncate(fd.fd(), 0) != 0 || ::pwrite(fd.fd(), grande.data(), grande.size(), 0) !=
                                              static_cast<ssize_t>(grande.size())) {
        break;
      }
    }
  });
  std::atomic<int> risposte{0};
  std::vector<std::thread> clienti;
  const auto fino = orologio::now() + 3s;
  for (int k = 0; k < 4; ++k) {
    clienti.emplace_back([&] {
      while (orologio::now() < fino) {
        if (prendi(porta_, host(), "/grande.htm", 2s).stato == 200) {
          risposte.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& c : clienti) {
    c.join();
  }
  fine.store(true);
  scrittore.join();
  ASSERT_TRUE(server_->in_corso()) << "the server ended, signal " << server_->segnale();
  EXPECT_GT(risposte.load(), 0);
  scrivi("grande.htm", grande);
  const risposta_http r = get("/grande.htm");
  EXPECT_EQ(r.stato, 200);
  EXPECT_EQ(r.campo("content-type"), "text/html; charset=utf-8");
  EXPECT_TRUE(r.corpo == grande) << r.corpo.size() << " bytes of " << grande.size();
  EXPECT_EQ(ferma(SIGTERM), 0);
}

// A folder beneath the served one swapped, again and again, with a link to a folder outside
// that holds a secret: whichever name is asked for, and whenever the swap comes, the secret is
// never served, and the folder inside still is.
TEST_F(Servizio, CollegamentoScambiatoNonPortaFuori) {
  scrivi("elenco.txt", "lago.htm\n");
  scrivi("dizionario.txt", "il\n");
  scrivi("lago.htm", pagina("Il lago", "Il lago di Garda."));
  fs::create_directory("dentro");
  scrivi("dentro/x.htm", "<p>pagina di dentro</p>\n");
  fs::create_directory(radice_ / "fuori");
  scrivi(radice_ / "fuori" / "x.htm", "<p>SEGRETO</p>\n");
  fs::create_directory_symlink("../fuori", "ponte");
  ASSERT_NO_FATAL_FAILURE(avvia());
  std::atomic<bool> fine{false};
  std::thread scambi([&] {
    while (!fine.load()) {
      ::renameat2(AT_FDCWD, "dentro", AT_FDCWD, "ponte", RENAME_EXCHANGE);
    }
  });
  std::atomic<int> dentro{0};
  std::atomic<int> segreti{0};
  std::vector<std::thread> clienti;
  const auto fino = orologio::now() + 3s;
  for (const std::string_view bersaglio : {"/dentro/x.htm", "/ponte/x.htm", "/dentro/x.htm"}) {
    clienti.emplace_back([&, bersaglio] {
      while (orologio::now() < fino) {
        const risposta_http r = prendi(porta_, host(), bersaglio, 2s);
        segreti.fetch_add(contiene(r.corpo, "SEGRETO") ? 1 : 0);
        dentro.fetch_add(contiene(r.corpo, "pagina di dentro") ? 1 : 0);
      }
    });
  }
  for (std::thread& c : clienti) {
    c.join();
  }
  fine.store(true);
  scambi.join();
  EXPECT_EQ(segreti.load(), 0);
  EXPECT_GT(dentro.load(), 0);
  EXPECT_TRUE(server_->in_corso());
  EXPECT_EQ(ferma(SIGTERM), 0);
}

// The folder renamed while it is served: its pages and files are still served, and the search
// page still links them.
TEST_F(Servizio, CartellaRinominataMentreServe) {
  ASSERT_NO_FATAL_FAILURE(sito());
  ASSERT_NO_FATAL_FAILURE(avvia());
  fs::rename(lavoro_, radice_ / "rinominata");
  for (const std::string_view bersaglio : {"/lago.htm", "/citt%E0.htm", "/img/a.png"}) {
    SCOPED_TRACE(bersaglio);
    EXPECT_EQ(get(bersaglio).stato, 200);
  }
  EXPECT_EQ(get("/lago.htm").corpo, leggi("lago.htm").value_or("?"));
  EXPECT_TRUE(contiene(get("/?q=Garda").corpo, "<a href=\"/lago.htm#"));
  EXPECT_EQ(get("/fuori.htm").stato, 404);
  EXPECT_EQ(ferma(SIGTERM), 0);
}

// The title of a result and whether it is a link: the text of its <li> up to the title.
std::string prima_del_titolo(std::string_view html, std::string_view titolo) {
  const std::size_t t = html.find(titolo);
  if (t == std::string_view::npos) {
    return "(no title)";
  }
  const std::size_t li = html.rfind("<li>", t);
  return std::string(html.substr(li, t - li));
}

// Pages listed by absolute paths and by a path that leads out: one inside the folder is
// linked by its path beneath it and served; one outside is shown without a link, and not
// served.
TEST_F(Servizio, PagineElencateConPercorsoAssoluto) {
  const fs::path cartella = fs::current_path();
  scrivi("elenco.txt", (cartella / "assoluta.htm").string() + "\n" +
                           (radice_ / "esterna.htm").string() + "\n../esterna2.htm\n" +
                           (cartella / "sub" / ".." / "nella_sub.htm").string() + "\n");
  scrivi("dizionario.txt", "il\n");
  scrivi("assoluta.htm", pagina("Titolo dentro", "comune dentro"));
  scrivi("nella_sub.htm", pagina("Titolo risalito", "comune risalito"));
  fs::create_directory("sub");
  scrivi(radice_ / "esterna.htm", pagina("Titolo esterno", "comune esterno"));
  scrivi(radice_ / "esterna2.htm", pagina("Titolo esterno due", "comune esterno"));
  ASSERT_NO_FATAL_FAILURE(avvia());
  const risposta_http r = get("/?q=comune");
  ASSERT_EQ(r.stato, 200);
  EXPECT_FALSE(contiene(r.corpo, "href=\"//")) << r.corpo;
  EXPECT_EQ(prima_del_titolo(r.corpo, "Titolo dentro"),
            "<li><a href=\"/assoluta.htm#:~:text=comune\">");
  EXPECT_EQ(prima_del_titolo(r.corpo, "Titolo risalito"),
            "<li><a href=\"/nella_sub.htm#:~:text=comune\">");
  EXPECT_EQ(prima_del_titolo(r.corpo, "Titolo esterno\n"), "<li>");
  EXPECT_EQ(prima_del_titolo(r.corpo, "Titolo esterno due"), "<li>");
  EXPECT_EQ(get("/assoluta.htm").stato, 200);
  EXPECT_EQ(get("/" + codifica((radice_ / "esterna.htm").string())).stato, 404);
  EXPECT_EQ(get("/../esterna2.htm").stato, 404);
  EXPECT_EQ(ferma(SIGTERM), 0);
}

// With -R, pages in subfolders whose names hold a space, '#', '%', '?', quotes and UTF-8: each
// linked by its path percent-encoded, and served by that link.
TEST_F(Servizio, CartellaConNomiDaCodificare) {
  struct caso {
    std::string file;
    std::string titolo;
    std::string collegamento;
  };
  const caso casi[] = {
      {"sotto cartella/a b#c.html", "Titolo uno", "/sotto%20cartella/a%20b%23c.html"},
      {"100%?.htm", "Titolo due", "/100%25%3F.htm"},
      {"citt\u00E0/\"virgolette\" 'e'.HTML", "Titolo tre",
       "/citt%C3%A0/%22virgolette%22%20%27e%27.HTML"},
  };
  fs::create_directory("sotto cartella");
  fs::create_directory("citt\u00E0");
  for (const caso& c : casi) {
    scrivi(c.file, pagina(c.titolo, "comune"));
  }
  ASSERT_NO_FATAL_FAILURE(avvia({"-R"}));
  const risposta_http r = get("/?q=comune");
  ASSERT_EQ(r.stato, 200);
  for (const caso& c : casi) {
    SCOPED_TRACE(c.file);
    // The link lands on the excerpt's word.
    EXPECT_EQ(prima_del_titolo(r.corpo, c.titolo),
              "<li><a href=\"" + c.collegamento + "#:~:text=comune\">");
    const risposta_http p = get(c.collegamento);
    EXPECT_EQ(p.stato, 200);
    EXPECT_EQ(p.corpo, leggi(c.file).value_or("?"));
  }
  EXPECT_EQ(ferma(SIGTERM), 0);
}

// Served from the root: the server runs in a mount namespace of its own, chrooted into a
// folder that holds the pages and, read-only, the system it needs. Needs root and unshare.
TEST_F(Servizio, ServitoDallaRadice) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare") || !fs::exists("/usr/sbin/chroot")) {
    GTEST_SKIP() << "needs root, unshare and chroot";
  }
  const fs::path r = radice_ / "radice";
  fs::create_directory(r);
  scrivi(r / "elenco.txt", "lago.htm\n/assoluta.htm\n");
  scrivi(r / "dizionario.txt", "il\n");
  scrivi(r / "lago.htm", pagina("Il lago", "Il lago di Garda."));
  scrivi(r / "assoluta.htm", pagina("Assoluta", "Il lago elencato per intero."));
  const fs::path programma = fs::path(CERCA_PROGRAMMA).parent_path();
  // Each folder of the system is bound read-only, or made again as the link it is; the mounts
  // live in the namespace, which ends with the server.
  const std::string avvio_radice =
      "#!/bin/sh\nexec /usr/bin/unshare --mount --propagation private /bin/sh -c '\n"
      "set -e; R=\"$0\"; P=\"$1\"; shift\n"
      "for d in usr etc bin sbin lib lib32 lib64 libx32 dev; do\n"
      "  if [ -L \"/$d\" ]; then ln -s \"$(readlink \"/$d\")\" \"$R/$d\";\n"
      "  elif [ -d \"/$d\" ]; then mkdir \"$R/$d\"; mount --bind \"/$d\" \"$R/$d\";\n"
      "    mount -o remount,bind,ro \"$R/$d\"; fi\n"
      "done\n"
      "mkdir \"$R/proc\"; mount -t proc proc \"$R/proc\"\n"
      "mkdir -p \"$R$(dirname \"$P\")\"; mount --bind \"$(dirname \"$P\")\" \"$R$(dirname "
      "\"$P\")\"\n"
      "mount -o remount,bind,ro \"$R$(dirname \"$P\")\"\n"
      "exec /usr/sbin/chroot \"$R\" \"$P\" \"$@\"' '" +
      r.string() + "' '" + std::string(CERCA_PROGRAMMA) + "' \"$@\"\n";
  const fs::path script = radice_ / "nella_radice.sh";
  scrivi(script, avvio_radice);
  fs::permissions(script, fs::perms::owner_all);
  ASSERT_NO_FATAL_FAILURE(avvia({}, "127.0.0.1:0", avvio{.programma = script.string()}));
  const risposta_http cerca = get("/?q=lago");
  EXPECT_EQ(cerca.stato, 200);
  EXPECT_TRUE(contiene(cerca.corpo, "<a href=\"/lago.htm")) << cerca.corpo;
  EXPECT_TRUE(contiene(cerca.corpo, "<a href=\"/assoluta.htm#")) << cerca.corpo;
  for (const std::string_view bersaglio : {"/lago.htm", "/assoluta.htm"}) {
    SCOPED_TRACE(bersaglio);
    const risposta_http p = get(bersaglio);
    EXPECT_EQ(p.stato, 200);
    EXPECT_EQ(p.corpo, leggi(r / bersaglio.substr(1)).value_or("?"));
  }
  EXPECT_EQ(get("/etc/passwd").stato, 404);
  EXPECT_EQ(get("/elenco.txt").stato, 404);
  EXPECT_EQ(ferma(SIGTERM), 0);
  // The namespace ended with the server, and its mounts with it: nothing of the system is left
  // beneath the folder that the fixture removes.
  if (!fs::is_empty(r / "usr")) {
    ADD_FAILURE() << "the mounts outlived the server: " << r << " is left in place";
    radice_.clear();
  }
}

// ---------------------------------------------------------------------------------------------
// Requests refused

TEST_F(Servizio, RichiesteRifiutate) {
  ASSERT_NO_FATAL_FAILURE(sito());
  ASSERT_NO_FATAL_FAILURE(avvia());
  const std::string porta = std::to_string(porta_);
  const std::string altra = std::to_string(porta_ == 65535 ? 1 : porta_ + 1);
  struct caso {
    std::string nome;
    std::string grezza;
    int stato;
  };
  const std::vector<caso> casi = {
      {"post", richiesta("POST", "/", host(), "Content-Length: 0\r\n"), 405},
      {"post_con_corpo",
       richiesta("POST", "/api?q=lago", host(), "Content-Length: 6\r\n", "q=lago"), 405},
      {"put_file", richiesta("PUT", "/lago.htm", host(), "Content-Length: 1\r\n", "x"), 405},
      {"delete", richiesta("DELETE", "/lago.htm", host()), 405},
      {"options", richiesta("OPTIONS", "/", host()), 405},
      {"host_estraneo", richiesta("GET", "/", "cattivo.example:" + porta), 421},
      {"host_estraneo_api", richiesta("GET", "/api?q=lago", "cattivo.example:" + porta), 421},
      {"host_estraneo_file", richiesta("GET", "/lago.htm", "cattivo.example:" + porta), 421},
      {"host_altra_porta", richiesta("GET", "/", "127.0.0.1:" + altra), 421},
      {"host_senza_porta", richiesta("GET", "/", "127.0.0.1"), 421},
      {"localhost_senza_porta", richiesta("GET", "/", "localhost"), 421},
      {"host_che_finisce_per_localhost", richiesta("GET", "/", "evil.localhost:" + porta), 421},
      {"host_mancante_http10", "GET / HTTP/1.0\r\n\r\n", 421},
      {"host_mancante_http11", "GET / HTTP/1.1\r\nConnection: close\r\n\r\n", 421},
      {"localhost", richiesta("GET", "/", "localhost:" + porta), 200},
      {"localhost_maiuscolo", richiesta("GET", "/", "LocalHost:" + porta), 200},
      {"escape_errato_nel_percorso", richiesta("GET", "/%zz", host()), 400},
      {"escape_errato_nella_domanda", richiesta("GET", "/?q=%zz", host()), 400},
      {"escape_tronco_api", richiesta("GET", "/api?q=lago%2", host()), 400},
      {"escape_errato_in_n", richiesta("GET", "/api?q=lago&n=%x1", host()), 400},
      {"n_negativo", richiesta("GET", "/api?q=lago&n=-1", host()), 400},
      {"da_non_numero", richiesta("GET", "/?q=lago&da=abc", host()), 400},
      {"api_senza_q", richiesta("GET", "/api", host()), 400},
      {"domanda_di_1000_byte", richiesta("GET", "/api?q=" + std::string(1000, 'a'), host()), 200},
      {"domanda_di_1001_byte", richiesta("GET", "/api?q=" + std::string(1001, 'a'), host()), 400},
      {"intestazione_lunga",
       richiesta("GET", "/", host(), "X-Lungo: " + std::string(9000, 'a') + "\r\n"), 431},
      {"intestazioni_molte",
       richiesta("GET", "/", host(),
                 [] {
                   std::string s;
                   for (int i = 0; i < 100; ++i) {
                     s += "X-Campo-" + std::to_string(i) + ": " + std::string(90, 'b') + "\r\n";
                   }
                   return s;
                 }()),
       431},
      {"intestazioni_sotto_il_limite",
       richiesta("GET", "/", host(), "X-Lungo: " + std::string(6000, 'a') + "\r\n"), 200},
      {"percorso_sotto_il_limite", richiesta("GET", "/" + std::string(6000, 'a'), host()), 404},
      {"riga_lunga", richiesta("GET", "/?q=a&x=" + std::string(9000, 'a'), host()), 414},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const risposta_http r = scambia(porta_, c.grezza);
    EXPECT_EQ(r.stato, c.stato) << r.corpo;
    if (c.stato == 405) {
      EXPECT_EQ(r.campo("allow"), "GET, HEAD");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Slow and broken clients, load

TEST_F(Servizio, ClientiLentiScartatiSenzaFermareGliAltri) {
  ASSERT_NO_FATAL_FAILURE(sito());
  ASSERT_NO_FATAL_FAILURE(avvia({"--quiet"}));
  // How long after connecting the server ended a connection, nullopt when it did not within
  // ten seconds; `goccia` sends a request one byte a second, else nothing is sent.
  const auto lento = [this](bool goccia) -> std::optional<orologio::duration> {
    const descrittore fd = connetti(porta_);
    if (!fd.valido()) {
      return std::nullopt;
    }
    const auto inizio = orologio::now();
    const std::string r = richiesta("GET", "/?q=lago", host());
    std::size_t mandati = 0;
    std::string arrivati;
    for (auto prossimo = inizio; orologio::now() < inizio + 10s; prossimo += 1s) {
      if (goccia && !manda(fd.fd(), std::string_view(r).substr(mandati++, 1))) {
        return orologio::now() - inizio;
      }
      while (orologio::now() < prossimo + 1s) {
        if (ricevi(fd.fd(), arrivati, prossimo + 1s) == letto::chiuso) {
          return orologio::now() - inizio;
        }
      }
    }
    return std::nullopt;
  };
  std::optional<orologio::duration> goccia;
  std::optional<orologio::duration> muto;
  std::thread t1([&] { goccia = lento(true); });
  std::thread t2([&] { muto = lento(false); });
  // Meanwhile the others are answered at once.
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(500ms);
    const auto inizio = orologio::now();
    const risposta_http r = get("/?q=lago");
    const auto durata = orologio::now() - inizio;
    EXPECT_EQ(r.stato, 200);
    EXPECT_LT(durata, 1s) << i;
  }
  t1.join();
  t2.join();
  for (const auto& [nome, chiusa] : {std::pair{"goccia", goccia}, std::pair{"muto", muto}}) {
    SCOPED_TRACE(nome);
    ASSERT_TRUE(chiusa.has_value()) << "not dropped within 10 s";
    EXPECT_GE(*chiusa, 4s);
    EXPECT_LE(*chiusa, 7500ms);
  }
  EXPECT_TRUE(server_->in_corso());
  EXPECT_EQ(get("/?q=lago").stato, 200);
}

TEST_F(Servizio, ConnessioniRotteNonFermanoIlServer) {
  ASSERT_NO_FATAL_FAILURE(sito());
  scrivi("grande.png", std::string(std::size_t{8} << 20, 'x'));
  ASSERT_NO_FATAL_FAILURE(avvia({"--quiet"}));
  const risposta_http attesa = get("/api?q=lago");
  ASSERT_EQ(attesa.stato, 200);
  // Closes `fd` with a reset instead of an orderly end.
  const auto reset = [](descrittore& fd) {
    const linger subito{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(fd.fd(), SOL_SOCKET, SO_LINGER, &subito, sizeof subito);
    (void)fd.chiudi();
  };
  struct caso {
    std::string nome;
    std::string manda;
    bool rompi;             // a reset, else an orderly close
    std::size_t leggi = 0;  // bytes read before closing
  };
  const std::vector<caso> casi = {
      {"chiusa_subito", "", false},
      {"reset_subito", "", true},
      {"mezza_richiesta_chiusa", "GET /api?q=la", false},
      {"mezza_richiesta_reset", "GET / HTTP/1.1\r\nHo", true},
      {"richiesta_intera_chiusa_senza_leggere", richiesta("GET", "/grande.png", host()), false},
      {"richiesta_intera_reset_senza_leggere", richiesta("GET", "/grande.png", host()), true},
      {"reset_a_meta_risposta", richiesta("GET", "/grande.png", host()), true, 100000},
      {"corpo_incompleto", richiesta("POST", "/", host(), "Content-Length: 100000\r\n", "abc"),
       true},
      {"spazzatura", std::string("\x00\xff\r\n\r\n\r\n", 8), false},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    descrittore fd = connetti(porta_);
    ASSERT_TRUE(fd.valido());
    manda(fd.fd(), c.manda);
    std::string letti;
    const auto scadenza = orologio::now() + limite_risposta;
    while (letti.size() < c.leggi && ricevi(fd.fd(), letti, scadenza) == letto::dati) {
    }
    if (c.rompi) {
      reset(fd);
    } else {
      (void)fd.chiudi();
    }
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(server_->in_corso()) << "ended, signal " << server_->segnale();
    const risposta_http r = get("/api?q=lago");
    EXPECT_EQ(r.stato, 200);
    EXPECT_EQ(r.corpo, attesa.corpo);
  }
}

TEST_F(Servizio, CaricoSediciClientiDuecentoRichieste) {
  ASSERT_NO_FATAL_FAILURE(sito());
  ASSERT_NO_FATAL_FAILURE(avvia({"--quiet"}));
  struct bersaglio {
    std::string url;
    std::string corpo;
  };
  std::vector<bersaglio> bersagli = {{"/api?q=lago", ""},
                                     {"/?q=comune&da=10", ""},
                                     {"/img/a.png", png},
                                     {"/api?q=comune&n=0", ""}};
  for (bersaglio& b : bersagli) {
    const risposta_http r = get(b.url);
    ASSERT_EQ(r.stato, 200) << b.url;
    if (!b.corpo.empty()) {
      ASSERT_EQ(r.corpo, b.corpo);
    }
    b.corpo = r.corpo;
  }
  constexpr int clienti = 16;
  constexpr int per_cliente = 200;
  std::atomic<int> corrette{0};
  std::mutex m;
  std::vector<std::string> errori;
  const auto fine = orologio::now() + 90s;
  std::vector<std::thread> fili;
  for (int k = 0; k < clienti; ++k) {
    fili.emplace_back([&, k] {
      for (int i = 0; i < per_cliente && orologio::now() < fine; ++i) {
        const bersaglio& b = bersagli[static_cast<std::size_t>(k + i) % bersagli.size()];
        const risposta_http r = get(b.url);
        if (r.stato == 200 && r.corpo == b.corpo) {
          corrette.fetch_add(1);
        } else {
          const std::lock_guard blocco(m);
          errori.push_back(b.url + ": " + std::to_string(r.stato) + " " +
                           std::to_string(r.corpo.size()) + " byte");
        }
      }
    });
  }
  for (std::thread& t : fili) {
    t.join();
  }
  EXPECT_EQ(corrette.load(), clienti * per_cliente);
  EXPECT_TRUE(errori.empty()) << errori.size() << " wrong, first: " << errori.front();
  EXPECT_TRUE(server_->in_corso());
  EXPECT_EQ(errori_server(), "");
}

// ---------------------------------------------------------------------------------------------
// Connections: keep-alive, many slow clients, a long request line, a bounded stop

// A socket from the address `sorgente` (say 127.0.0.2: Linux routes all of 127/8 to the
// loopback) connected to 127.0.0.1:`porta`, invalid when that fails.
descrittore connetti_da(std::uint16_t porta, const char* sorgente) {
  descrittore fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in da{};
  da.sin_family = AF_INET;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(porta);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd.valido() || ::inet_pton(AF_INET, sorgente, &da.sin_addr) != 1 ||
      ::bind(fd.fd(), reinterpret_cast<const sockaddr*>(&da), sizeof da) != 0 ||
      ::connect(fd.fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    return descrittore();
  }
  return fd;
}

// Requests on one connection: with Python's http.client, every answer on the same socket and
// none saying "Connection: close"; two and a hundred and one pipelined on a raw socket, the
// hundredth answered with "Connection: close" and the last not at all; and a connection left
// idle after its answer is closed after the 5 seconds a request may take.
// The first queries that need the pages' vocabulary (a prefix, a word on no page) come from
// many clients at once: one thread makes it, the others wait for it, and all get the answer
// that a later query gets.
TEST_F(Servizio, IlVocabolarioFattoUnaVoltaPerClientiInsieme) {
  ASSERT_NO_FATAL_FAILURE(sito());
  ASSERT_NO_FATAL_FAILURE(avvia({"--quiet"}));
  const std::vector<std::string> urls = {"/api?q=lag*", "/api?q=pesce", "/?q=Gard*+OR+pesce"};
  constexpr int clienti = 12;
  std::vector<std::string> corpi(clienti);
  std::vector<int> stati(clienti, 0);
  std::vector<std::thread> fili;
  for (int k = 0; k < clienti; ++k) {
    fili.emplace_back([&, k] {
      const risposta_http r = get(urls[static_cast<std::size_t>(k) % urls.size()]);
      stati[static_cast<std::size_t>(k)] = r.stato;
      corpi[static_cast<std::size_t>(k)] = r.corpo;
    });
  }
  for (std::thread& t : fili) {
    t.join();
  }
  for (int k = 0; k < clienti; ++k) {
    const std::string& url = urls[static_cast<std::size_t>(k) % urls.size()];
    SCOPED_TRACE(url);
    EXPECT_EQ(stati[static_cast<std::size_t>(k)], 200);
    EXPECT_EQ(corpi[static_cast<std::size_t>(k)], get(url).corpo);
  }
  EXPECT_TRUE(contiene(corpi[0], "\"suggestion\":null")) << corpi[0];
  EXPECT_TRUE(contiene(corpi[1], "\"suggestion\":\"esce\"")) << corpi[1];
  EXPECT_TRUE(server_->in_corso());
  EXPECT_EQ(errori_server(), "");
}

TEST_F(Servizio, ConnessioniKeepAlive) {
  ASSERT_NO_FATAL_FAILURE(sito());
  ASSERT_NO_FATAL_FAILURE(avvia({"--quiet"}));
  const risposta_http attesa = get("/api?q=lago");
  ASSERT_EQ(attesa.stato, 200);
  if (::access("/usr/bin/python3", X_OK) == 0) {
    const std::string programma = R"(
import http.client, sys
c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=10)
porte = set()
for bersaglio in ["/api?q=lago", "/?q=lago", "/lago.htm", "/manca.htm", "/api?q=lago"]:
    c.request("GET", bersaglio)
    r = c.getresponse()
    r.read()
    porte.add(c.sock.getsockname()[1] if c.sock else None)
    print(r.status, r.getheader("Connection"))
print(len(porte), None in porte)
)";
    const fs::path uscita = radice_ / "python.out";
    const descrittore fd_out(
        ::open(uscita.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    figlio py(avvio{.uscita = fd_out.fd(),
                    .argomenti = {"-c", programma, std::to_string(porta_)},
                    .programma = "/usr/bin/python3"});
    EXPECT_EQ(py.fine(20s), 0);
    EXPECT_EQ(leggi(uscita).value_or(""),
              "200 None\n200 None\n200 None\n404 None\n200 None\n1 False\n");
  }
  const std::string una = "GET /api?q=lago HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  for (const int quante : {2, 101}) {
    SCOPED_TRACE(quante);
    const descrittore fd = connetti(porta_);
    ASSERT_TRUE(fd.valido());
    std::string tutte;
    for (int i = 0; i < quante; ++i) {
      tutte += una;
    }
    ASSERT_TRUE(manda(fd.fd(), tutte));
    std::string resto;
    const auto scadenza = orologio::now() + limite_risposta;
    for (int i = 1; i <= std::min(quante, 100); ++i) {
      SCOPED_TRACE(i);
      risposta_http r = leggi_risposta(fd.fd(), false, scadenza, std::move(resto));
      ASSERT_EQ(r.stato, 200);
      // What came after this answer belongs to the next.
      resto = r.corpo.substr(std::min(r.corpo.size(), attesa.corpo.size()));
      r.corpo.resize(std::min(r.corpo.size(), attesa.corpo.size()));
      EXPECT_EQ(r.corpo, attesa.corpo);
      EXPECT_EQ(r.campo("connection"),
                i == 100 ? std::optional<std::string>("close") : std::optional<std::string>());
    }
    if (quante > 100) {
      EXPECT_EQ(ricevi(fd.fd(), resto, orologio::now() + 2s), letto::chiuso);
      EXPECT_EQ(resto, "");
    }
  }
  const descrittore fd = connetti(porta_);
  ASSERT_TRUE(manda(fd.fd(), una));
  ASSERT_EQ(leggi_risposta(fd.fd(), false, orologio::now() + limite_risposta).stato, 200);
  const auto inattiva = orologio::now();
  std::string altro;
  EXPECT_EQ(ricevi(fd.fd(), altro, orologio::now() + 10s), letto::chiuso);
  EXPECT_GE(orologio::now() - inattiva, 4s);
  EXPECT_LE(orologio::now() - inattiva, 7500ms);
  EXPECT_TRUE(server_->in_corso());
}

// Hundreds of connections that never finish their request, reopened as soon as the server
// drops them, from another address or from the good client's own (on loopback every local
// client shares 127.0.0.1), and more of them than the server keeps open: meanwhile a whole
// request is answered within moments, through the 5 seconds after which the first are
// dropped.
TEST_F(Servizio, MoltiClientiLentiNonTolgonoPostoAgliAltri) {
  struct caso {
    const char* sorgente;
    std::size_t lenti;
  };
  const std::vector<caso> casi = {{"127.0.0.2", 300}, {"127.0.0.1", 300}, {"127.0.0.1", 700}};
  // Descriptors for the slow connections here and in the server, with room to spare.
  const rlim_t servono = 2048;
  rlimit fd_limite{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &fd_limite), 0);
  if (fd_limite.rlim_cur < servono) {
    fd_limite.rlim_cur = std::min(servono, fd_limite.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &fd_limite);
  }
  if (fd_limite.rlim_cur < servono) {
    GTEST_SKIP() << "ulimit -n is " << fd_limite.rlim_cur << ", below " << servono;
  }
  ASSERT_NO_FATAL_FAILURE(sito());
  for (const caso& c : casi) {
    SCOPED_TRACE(std::string(c.sorgente) + ", " + std::to_string(c.lenti));
    ASSERT_NO_FATAL_FAILURE(avvia({"--quiet"}));
    const std::string mezza = "GET /?q=lago HTTP/1.1\r\nHost: " + host() + "\r\n";
    std::atomic<bool> basta{false};
    std::atomic<std::size_t> aperte{0};
    std::thread attacco([&] {
      std::vector<descrittore> lenti(c.lenti);
      const auto apri = [&](descrittore& fd) {
        fd = connetti_da(porta_, c.sorgente);
        if (fd.valido() && manda(fd.fd(), mezza)) {
          aperte.fetch_add(1);
        }
      };
      while (!basta.load()) {
        std::vector<pollfd> attesi;
        for (descrittore& fd : lenti) {
          if (!fd.valido()) {
            apri(fd);
          }
          attesi.push_back({.fd = fd.fd(), .events = POLLIN, .revents = 0});
        }
        if (::poll(attesi.data(), attesi.size(), 50) > 0) {
          for (std::size_t k = 0; k < lenti.size(); ++k) {
            if (attesi[k].revents != 0) {
              (void)lenti[k].chiudi();
            }
          }
        }
      }
    });
    std::this_thread::sleep_for(500ms);
    const auto fine = orologio::now() + 6s;
    int risposte = 0;
    while (orologio::now() < fine) {
      const auto inizio = orologio::now();
      const risposta_http r = get("/?q=lago");
      const auto durata = orologio::now() - inizio;
      EXPECT_EQ(r.stato, 200);
      // Without the drops a whole request waits minutes, or is refused at once; the margin
      // is for a machine busy with other tests.
      EXPECT_LT(durata, 2s) << risposte;
      ++risposte;
      std::this_thread::sleep_for(200ms);
    }
    basta.store(true);
    attacco.join();
    EXPECT_GE(aperte.load(), c.lenti);
    EXPECT_TRUE(server_->in_corso());
  }
}

// A request whose query string has more arguments than the server takes, or is longer than a
// request line, gets 414 at once, its connection still answered afterwards.
TEST_F(Servizio, ArgomentiTroppiOTroppoLunghi414Subito) {
  ASSERT_NO_FATAL_FAILURE(sito());
  ASSERT_NO_FATAL_FAILURE(avvia({"--quiet"}));
  const auto ripeti = [](std::string_view pezzo, int volte) {
    std::string s;
    for (int i = 0; i < volte; ++i) {
      s += pezzo;
    }
    return s;
  };
  struct caso {
    std::string nome;
    std::string bersaglio;
    int stato;
  };
  const std::vector<caso> casi = {
      {"600_argomenti_2400_byte", "/?q=lago" + ripeti("&a=b", 599), 414},
      {"600_argomenti_api", "/api?q=lago" + ripeti("&a=b", 599), 414},
      {"3000_argomenti_vuoti", "/?" + ripeti("&", 2999), 414},
      {"101_argomenti", "/?q=lago" + ripeti("&a=b", 100), 414},
      {"100_argomenti", "/?q=lago" + ripeti("&a=b", 99), 200},
      {"argomento_di_20_kb", "/?q=lago&x=" + std::string(20000, 'a'), 414},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const descrittore fd = connetti(porta_);
    ASSERT_TRUE(fd.valido());
    const std::string una = "GET " + c.bersaglio + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
    ASSERT_TRUE(manda(fd.fd(), una));
    const auto inizio = orologio::now();
    const risposta_http r = leggi_risposta(fd.fd(), false, orologio::now() + limite_risposta);
    EXPECT_LT(orologio::now() - inizio, 1s);
    EXPECT_EQ(r.stato, c.stato);
    if (c.stato == 414) {
      EXPECT_EQ(r.corpo, "Richiesta troppo lunga\n");
    }
    // The connection takes a next request.
    ASSERT_TRUE(manda(fd.fd(), richiesta("GET", "/api?q=lago", host())));
    EXPECT_EQ(leggi_risposta(fd.fd(), false, orologio::now() + limite_risposta).stato, 200);
  }
}

// On the signal, answers still being made (a phrase of 150 words over a page of two million,
// which takes seconds; a large file nobody reads) hold the stop no more than 2 seconds and a
// little: the server ends with status 0.
TEST_F(Servizio, FineEntroDueSecondiConRisposteLente) {
  ASSERT_NO_FATAL_FAILURE(sito());
  std::string grande = "<title>Grande</title><p>";
  for (int i = 0; i < 2000000; ++i) {
    grande += "lago ";
  }
  scrivi("grande.htm", grande + "</p>\n");
  scrivi("elenco.txt", "grande.htm\nlago.htm\n");
  ASSERT_NO_FATAL_FAILURE(avvia({"--quiet"}));
  std::string frase = "%22lago";
  for (int i = 1; i < 150; ++i) {
    frase += "+lago";
  }
  frase += "%22";
  std::vector<descrittore> lente;
  for (int i = 0; i < 2; ++i) {
    lente.push_back(connetti(porta_));
    ASSERT_TRUE(manda(lente.back().fd(), richiesta("GET", "/api?q=" + frase, host())));
  }
  lente.push_back(connetti(porta_, 16384));
  ASSERT_TRUE(manda(lente.back().fd(), richiesta("GET", "/grande.htm", host())));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(server_->in_corso());
  ASSERT_EQ(::kill(server_->pid(), SIGTERM), 0);
  const auto segnalato = orologio::now();
  const std::optional<int> stato = server_->fine(10s);
  const auto durata = orologio::now() - segnalato;
  ASSERT_TRUE(stato.has_value()) << "still running 10 s after the signal";
  EXPECT_EQ(*stato, 0);
  EXPECT_EQ(server_->segnale(), 0);
  EXPECT_LT(durata, 2500ms);
  EXPECT_EQ(errori_server(), "");
}

// ---------------------------------------------------------------------------------------------
// Ending and starting

// On the signal, the requests in flight (large answers read slowly) are answered whole, a new
// one is not, a client halfway through its headers holds nothing up, and the status is 0.
TEST_F(Servizio, SegnaleFineConRichiesteInVolo) {
  ASSERT_NO_FATAL_FAILURE(sito());
  const std::size_t grande = std::size_t{16} << 20;
  std::string contenuto(grande, '\0');
  for (std::size_t i = 0; i < grande; ++i) {
    contenuto[i] = static_cast<char>('a' + i % 23);
  }
  scrivi("grande.png", contenuto);
  for (const auto& [nome, segnale] : {std::pair{"SIGTERM", SIGTERM}, std::pair{"SIGINT", SIGINT}}) {
    SCOPED_TRACE(nome);
    ASSERT_NO_FATAL_FAILURE(avvia({"--quiet"}));
    struct in_volo {
      descrittore fd;
      std::string letti;
    };
    std::vector<in_volo> lenti;
    for (int i = 0; i < 3; ++i) {
      in_volo v{.fd = connetti(porta_, 16384), .letti = {}};
      ASSERT_TRUE(v.fd.valido());
      ASSERT_TRUE(manda(v.fd.fd(), richiesta("GET", "/grande.png", host())));
      // The headers and the start of the body: the server is answering.
      const auto scadenza = orologio::now() + limite_risposta;
      while (!contiene(v.letti, "\r\n\r\n") &&
             ricevi(v.fd.fd(), v.letti, scadenza) == letto::dati) {
      }
      ASSERT_TRUE(v.letti.starts_with("HTTP/1.1 200")) << v.letti.substr(0, 100);
      lenti.push_back(std::move(v));
    }
    const descrittore a_meta = connetti(porta_);
    ASSERT_TRUE(manda(a_meta.fd(), "GET /?q=lago HTTP/1.1\r\nHost: " + host() + "\r\n"));
    std::this_thread::sleep_for(200ms);

    ASSERT_EQ(::kill(server_->pid(), segnale), 0);
    const auto segnalato = orologio::now();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(server_->in_corso()) << "ended with answers unsent";
    // No new request is answered now.
    const descrittore nuova = connetti(porta_);
    if (nuova.valido()) {
      manda(nuova.fd(), richiesta("GET", "/api?q=lago", host()));
    }
    // The three are read side by side, as three clients would, so that none waits for the
    // others to be read through.
    {
      const auto scadenza = orologio::now() + limite_risposta;
      std::vector<bool> chiuse(lenti.size(), false);
      while (std::find(chiuse.begin(), chiuse.end(), false) != chiuse.end() &&
             orologio::now() < scadenza) {
        for (std::size_t k = 0; k < lenti.size(); ++k) {
          if (!chiuse[k]) {
            chiuse[k] =
                ricevi(lenti[k].fd.fd(), lenti[k].letti, orologio::now() + 5ms) == letto::chiuso;
          }
        }
      }
    }
    for (in_volo& v : lenti) {
      const risposta_http r =
          leggi_risposta(v.fd.fd(), false, orologio::now() + limite_risposta, std::move(v.letti));
      EXPECT_EQ(r.stato, 200);
      EXPECT_EQ(r.corpo.size(), grande);
      EXPECT_TRUE(r.corpo == contenuto);
    }
    const std::optional<int> stato = server_->fine(5s);
    ASSERT_TRUE(stato.has_value()) << "still running 5 s after the signal";
    EXPECT_EQ(*stato, 0);
    EXPECT_EQ(server_->segnale(), 0);
    EXPECT_LT(orologio::now() - segnalato, 4s);
    if (nuova.valido()) {
      const risposta_http r = leggi_risposta(nuova.fd(), false, orologio::now() + 2s);
      EXPECT_EQ(r.stato, 0) << "a request after the signal was answered";
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status("sito.txt")));
    EXPECT_EQ(errori_server(), "");
  }
}

TEST_F(Servizio, PortaOccupataStato2PrimaDiIndicizzare) {
  const descrittore occupata(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = 0;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(occupata.fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(occupata.fd(), 4), 0);
  socklen_t lunghezza = sizeof a;
  ASSERT_EQ(::getsockname(occupata.fd(), reinterpret_cast<sockaddr*>(&a), &lunghezza), 0);
  const std::string indirizzo = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));

  // The HTTP library is loaded before the address is bound: one that cannot be loaded (here a
  // file of its name that is no library, found first by the loader) ends the run as early.
  const fs::path finta = fs::current_path() / "finta";
  fs::create_directory(finta);
  scrivi(finta / CERCA_LIBRERIA_HTTP, "non una libreria\n");
  struct caso {
    std::string nome;
    bool con_sito;
    std::string indirizzo;
    std::vector<std::string> ambiente{};
  };
  for (const caso& c : std::vector<caso>{
           {.nome = "senza_elenco", .con_sito = false, .indirizzo = indirizzo},
           {.nome = "con_sito", .con_sito = true, .indirizzo = indirizzo},
           {.nome = "indirizzo_non_nostro", .con_sito = false, .indirizzo = "192.0.2.1:0"},
           {.nome = "libreria_http_illeggibile",
           .con_sito = false,
           .indirizzo = "127.0.0.1:0",
           .ambiente = {"LD_LIBRARY_PATH=" + finta.string()}}}) {
    SCOPED_TRACE(c.nome);
    if (c.con_sito) {
      ASSERT_NO_FATAL_FAILURE(sito());
    }
    const esito e = corsa({"--serve=" + c.indirizzo}, 10s, c.ambiente);
    ASSERT_FALSE(e.scaduto);
    EXPECT_EQ(e.stato, 2);
    EXPECT_EQ(e.uscita, "");
    const std::string prefisso = "cerca: impossibile ascoltare su " + c.indirizzo + ": ";
    EXPECT_TRUE(e.errori.starts_with(prefisso)) << e.errori;
    EXPECT_GT(e.errori.size(), prefisso.size() + 1) << e.errori;
    EXPECT_EQ(conta(e.errori, "\n"), 1u) << e.errori;
    EXPECT_TRUE(e.errori.ends_with("\n"));
    EXPECT_FALSE(fs::exists(fs::symlink_status("sito.txt")));
  }
}

TEST_F(Servizio, ErroriDUsoStato2) {
  ASSERT_NO_FATAL_FAILURE(sito());
  const std::vector<std::vector<std::string>> casi = {
      {"--serve=127.0.0.1:0", "lago"},
      {"lago", "--serve=127.0.0.1:0"},
      {"--serve=127.0.0.1:0", "--", "lago"},
      {"--serve=127.0.0.1:0", "--json"},
      {"--json", "--serve"},
      {"-r", "--serve=127.0.0.1:0", "lago"},
      {"--serve=127.0.0.1:65536"},
      {"--serve=127.0.0.1:x"},
  };
  for (const std::vector<std::string>& argomenti : casi) {
    std::string nome;
    for (const std::string& a : argomenti) {
      nome += a + " ";
    }
    SCOPED_TRACE(nome);
    const esito e = corsa(argomenti);
    ASSERT_FALSE(e.scaduto) << "served";
    EXPECT_EQ(e.stato, 2);
    EXPECT_EQ(e.uscita, "");
    EXPECT_NE(e.errori, "");
  }
}

// A host that is not a loopback one is served with one warning line.
TEST_F(Servizio, IndirizzoNonLocaleAvvisa) {
  ASSERT_NO_FATAL_FAILURE(sito());
  ASSERT_NO_FATAL_FAILURE(avvia({"--quiet"}, "0.0.0.0:0"));
  const std::string avviso = errori_server();
  EXPECT_EQ(conta(avviso, "\n"), 1u) << avviso;
  EXPECT_TRUE(avviso.starts_with("cerca: ")) << avviso;
  EXPECT_TRUE(contiene(avviso, "0.0.0.0")) << avviso;
  const risposta_http r =
      scambia(porta_, richiesta("GET", "/?q=lago", "localhost:" + std::to_string(porta_)));
  EXPECT_EQ(r.stato, 200);
  EXPECT_EQ(ferma(SIGTERM), 0);
  EXPECT_EQ(errori_server(), avviso);
}

// An IPv6 loopback address: the server listens on it, warns of nothing, and takes as its own
// host the bracketed address and localhost, with its port, and no other.
TEST_F(Servizio, IndirizzoIPv6DiLoopback) {
  if (!legabile_ipv6(in6addr_loopback)) {
    GTEST_SKIP() << "nessun loopback IPv6 qui";
  }
  ASSERT_NO_FATAL_FAILURE(sito());
  ASSERT_NO_FATAL_FAILURE(avvia({"--quiet"}, "[::1]:0"));
  EXPECT_EQ(errori_server(), "");
  const std::string porta = std::to_string(porta_);
  const auto scambia6 = [&](std::string_view host) {
    const descrittore fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(porta_);
    a.sin6_addr = in6addr_loopback;
    if (!fd.valido() || ::connect(fd.fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        !manda(fd.fd(), richiesta("GET", "/?q=lago", host))) {
      return risposta_http{};
    }
    return leggi_risposta(fd.fd(), false, orologio::now() + limite_risposta);
  };
  struct caso {
    std::string host;
    int stato;
  };
  for (const caso& c : std::vector<caso>{{"[::1]:" + porta, 200},
                                         {"localhost:" + porta, 200},
                                         {"[::1]", 421},
                                         {"127.0.0.1:" + porta, 421},
                                         {"[::2]:" + porta, 421}}) {
    SCOPED_TRACE(c.host);
    const risposta_http r = scambia6(c.host);
    EXPECT_EQ(r.stato, c.stato) << r.corpo;
    if (c.stato == 200) {
      EXPECT_TRUE(contiene(r.corpo, "lago.htm")) << r.corpo;
    }
  }
  EXPECT_EQ(ferma(SIGTERM), 0);
  // Brackets left open, or nothing after them, are refused as any other bad address is.
  for (const std::string_view cattivo : {"[::1]", "[::1:80", "[::1]80", "[]:80"}) {
    SCOPED_TRACE(cattivo);
    EXPECT_EQ(corsa({"--serve=" + std::string(cattivo)}).stato, 2);
  }
}

// One line for each request on standard error, none with --quiet; a loopback host warns of
// nothing.
TEST_F(Servizio, UnaRigaPerRichiestaSenzaQuiet) {
  ASSERT_NO_FATAL_FAILURE(sito());
  struct richiesta_fatta {
    std::string metodo;
    std::string bersaglio;
    std::string riga;  // method, path and status as the line begins
  };
  const std::vector<richiesta_fatta> fatte = {
      {"GET", "/?q=lago&da=0", "GET / 200"},
      {"GET", "/api?q=lago&n=1", "GET /api 200"},
      {"HEAD", "/lago.htm", "HEAD /lago.htm 200"},
      {"GET", "/manca.htm?x=1", "GET /manca.htm 404"},
      {"POST", "/api?q=lago", "POST /api 405"},
      {"GET", "/%zz", "GET /%zz 400"},
      // A control byte in the path would start a forged line of the log: it is shown as '?'.
      {"GET", "/a\x1b[2Jb\x7f.htm", "GET /a?[2Jb?.htm 404"},
  };
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "--quiet" : "senza --quiet");
    ASSERT_NO_FATAL_FAILURE(
        avvia(quiet ? std::vector<std::string>{"--quiet"} : std::vector<std::string>{}));
    EXPECT_EQ(errori_server(), "");
    for (const richiesta_fatta& f : fatte) {
      EXPECT_NE(chiedi(f.metodo, f.bersaglio).stato, 0) << f.bersaglio;
    }
    ASSERT_EQ(ferma(SIGTERM), 0);
    const std::vector<std::string> righe = [&] {
      std::vector<std::string> v;
      std::istringstream s(errori_server());
      for (std::string l; std::getline(s, l);) {
        v.push_back(l);
      }
      return v;
    }();
    if (quiet) {
      EXPECT_TRUE(righe.empty()) << errori_server();
      continue;
    }
    ASSERT_EQ(righe.size(), fatte.size()) << errori_server();
    // "METHOD PATH STATUS MS ms": the first three fields are compared, the time only read.
    std::multiset<std::string> viste;
    for (const std::string& l : righe) {
      std::istringstream campi(l);
      std::string metodo, percorso, stato, ms, unita;
      const bool letta = static_cast<bool>(campi >> metodo >> percorso >> stato >> ms >> unita);
      EXPECT_TRUE(letta && unita == "ms" && stato.size() == 3 &&
                  ms.find_first_not_of("0123456789.") == std::string::npos && campi.eof())
          << l;
      viste.insert(metodo + " " + percorso + " " + stato);
    }
    std::multiset<std::string> volute;
    for (const richiesta_fatta& f : fatte) {
      volute.insert(f.riga);
    }
    EXPECT_EQ(viste, volute);
  }
}

// ---------------------------------------------------------------------------------------------
// A request's bounds: the pages it shows, its time beside others, its memory; the Host of an
// IPv4 client on a dual-stack socket; the method in the log; an address line that cannot be
// written

class ServizioLimiti : public Servizio {
 protected:
  // `quante` pages that share the word "comune", and one about a lake.
  void pagine_comuni(std::size_t quante) {
    std::string elenco = "lago.htm\n";
    for (std::size_t k = 0; k < quante; ++k) {
      const std::string nome = "p" + std::to_string(k) + ".htm";
      elenco += nome + "\n";
      scrivi(nome, pagina("Pagina " + std::to_string(k), "il comune"));
    }
    scrivi("elenco.txt", elenco);
    scrivi("dizionario.txt", "il di\n");
    scrivi("lago.htm", pagina("Il lago", "Il lago di Garda"));
  }

  // The body of `cerca --json ARGOMENTI`, run before the server so that no two runs index at once.
  std::string json(std::vector<std::string> argomenti) const {
    argomenti.insert(argomenti.begin(), "--json");
    const esito e = esegui(std::nullopt, std::move(argomenti));
    EXPECT_FALSE(e.scaduto);
    EXPECT_EQ(e.errori, "");
    return e.uscita;
  }
};

// Over HTTP an answer shows at most 100 pages, which 0 and any larger number give, and is then
// the line of `--json -n` with that number; `total` counts every page, and the command line
// keeps 0 as all. A number of any length is read; what is no number is refused.
TEST_F(ServizioLimiti, CentoPagineAlPiuSuHttp) {
  constexpr std::size_t quante = 150;
  ASSERT_NO_FATAL_FAILURE(pagine_comuni(quante));
  const nlohmann::json tutte = nlohmann::json::parse(json({"-n", "0", "comune"}));
  EXPECT_EQ(tutte.at("total"), quante);
  EXPECT_EQ(tutte.at("results").size(), quante);
  struct caso {
    std::string n;     // of the API
    std::string riga;  // -n of --json
    std::size_t risultati;
  };
  const std::vector<caso> casi = {
      {"0", "100", 100},
      {"100", "100", 100},
      {"101", "100", 100},
      {"99", "99", 99},
      {"999999999", "100", 100},
      {std::string(40, '9'), "100", 100},
      {std::string(30, '0') + "7", "7", 7},
  };
  std::vector<std::string> attese;
  for (const caso& c : casi) {
    attese.push_back(json({"-n", c.riga, "comune"}));
  }
  ASSERT_NO_FATAL_FAILURE(avvia({"--quiet"}));
  for (std::size_t i = 0; i < casi.size(); ++i) {
    SCOPED_TRACE("n=" + casi[i].n);
    const risposta_http r = get("/api?q=comune&n=" + casi[i].n);
    ASSERT_EQ(r.stato, 200) << r.corpo;
    EXPECT_EQ(r.corpo, attese[i]);
    const nlohmann::json j = nlohmann::json::parse(r.corpo);
    EXPECT_EQ(j.at("total"), quante);
    EXPECT_EQ(j.at("results").size(), casi[i].risultati);
  }
  for (const std::string_view n : {"", "12a", "+5", "1%2E5"}) {
    SCOPED_TRACE("n=" + std::string(n));
    EXPECT_EQ(get("/api?q=comune&n=" + std::string(n)).stato, 400);
  }
  // An offset of any length past the last page (of 151): the last screen, a link back.
  const risposta_http oltre = get("/?q=comune&da=" + std::string(30, '9'));
  ASSERT_EQ(oltre.stato, 200);
  EXPECT_TRUE(contiene(oltre.corpo, "<ol start=\"141\">")) << oltre.corpo;
  EXPECT_EQ(conta(oltre.corpo, "<li>"), 10u);
  EXPECT_TRUE(contiene(oltre.corpo, "Risultati 141\u2013150 di 150")) << oltre.corpo;
  EXPECT_TRUE(contiene(oltre.corpo, "&amp;da=130\" rel=\"prev\"")) << oltre.corpo;
  EXPECT_FALSE(contiene(oltre.corpo, "rel=\"next\""));
  EXPECT_EQ(ferma(SIGTERM), 0);
}

// As many requests for every page as the server has threads hold none of them long: a light
// request beside them is answered within a second. On one core the server has two threads.
TEST_F(ServizioLimiti, RichiestePesantiNonFermanoLeLeggere) {
  constexpr std::size_t quante = 4000;
  ASSERT_NO_FATAL_FAILURE(pagine_comuni(quante));
  ASSERT_NO_FATAL_FAILURE(avvia({"--quiet"}, "127.0.0.1:0", avvio{.un_core = true}));
  // The pages score alike and rank in list order. Each excerpt reads its page again: once
  // indexed, every page past the first hundred becomes a link to one of 1 MB, so that each of
  // their excerpts would cost a read and a scan of it (and be left out, the text no longer the
  // one indexed), and only work past the pages shown is made heavy.
  std::string grossa;
  for (int k = 0; k < 1000; ++k) {
    for (int v = 0; v < 40; ++v) {
      grossa += "lorem ipsum dolor sit amet ";
    }
    grossa += "\n";
  }
  scrivi("grossa.txt", grossa);
  for (std::size_t k = 100; k < quante; ++k) {
    const std::string nome = "p" + std::to_string(k) + ".htm";
    fs::create_symlink("grossa.txt", nome + ".nuovo");
    fs::rename(nome + ".nuovo", nome);
  }
  std::vector<descrittore> pesanti;
  for (const std::string_view bersaglio : {"/api?q=comune&n=0", "/api?q=comune&n=999999999"}) {
    pesanti.push_back(connetti(porta_));
    ASSERT_TRUE(pesanti.back().valido());
    ASSERT_TRUE(manda(pesanti.back().fd(), richiesta("GET", bersaglio, host())));
    // Each taken up by a thread of its own before the next comes.
    std::this_thread::sleep_for(100ms);
  }
  const auto inizio = orologio::now();
  const risposta_http leggera = get("/api?q=lago");
  const auto attesa = orologio::now() - inizio;
  EXPECT_EQ(leggera.stato, 200);
  EXPECT_TRUE(contiene(leggera.corpo, "lago.htm")) << leggera.corpo;
  EXPECT_LT(attesa, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(attesa).count()
                        << " ms";
  for (const descrittore& fd : pesanti) {
    const risposta_http r = leggi_risposta(fd.fd(), false, orologio::now() + limite_risposta);
    ASSERT_EQ(r.stato, 200);
    const nlohmann::json j = nlohmann::json::parse(r.corpo);
    EXPECT_EQ(j.at("total"), quante);
    EXPECT_EQ(j.at("results").size(), 100u);
  }
  EXPECT_EQ(ferma(SIGTERM), 0);
}

// Memory that runs out while one request is answered fails that request with 503, and the
// server goes on: a listed page grows, once indexed, past the run's limit on its data, and its
// excerpt reads it again.
TEST_F(ServizioLimiti, MemoriaEsauritaInUnaRichiesta) {
#ifdef CERCA_SANITIZZATO
  GTEST_SKIP() << "i sanitizer non funzionano con un limite allo spazio degli indirizzi";
#else
  scrivi("elenco.txt", "lago.htm\ngrande.htm\n");
  scrivi("dizionario.txt", "il di\n");
  scrivi("lago.htm", pagina("Il lago", "Il lago di Garda"));
  scrivi("grande.htm", pagina("Grande", "Una pagina grande"));
  constexpr rlim_t limite_dati = rlim_t{1} << 30;
  ASSERT_NO_FATAL_FAILURE(avvia({"--quiet"}, "127.0.0.1:0", avvio{.dati = limite_dati}));
  fs::resize_file("grande.htm", std::uintmax_t{8} << 30);
  for (const std::string_view bersaglio : {"/api?q=grande", "/?q=grande", "/api?q=grande&n=0"}) {
    SCOPED_TRACE(bersaglio);
    const risposta_http r = get(bersaglio);
    EXPECT_EQ(r.stato, 503);
    EXPECT_EQ(r.campo("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.corpo, "Memoria esaurita\n");
  }
  const risposta_http dopo = get("/api?q=lago");
  EXPECT_EQ(dopo.stato, 200);
  EXPECT_TRUE(contiene(dopo.corpo, "lago.htm")) << dopo.corpo;
  EXPECT_EQ(ferma(SIGTERM), 0);
  EXPECT_EQ(errori_server(), "");
#endif
}

// Bound to [::], a client that reached 127.0.0.1, seen as ::ffff:127.0.0.1, may name
// 127.0.0.1 with the port (besides localhost and the bound [::]); an address it did not reach
// is refused, ::1 among them.
TEST_F(Servizio, DoppioStackIPv4PerNome) {
  ASSERT_NO_FATAL_FAILURE(sito());
  if (!legabile_ipv6(in6addr_any)) {
    GTEST_SKIP() << "nessun IPv6 qui";
  }
  ASSERT_NO_FATAL_FAILURE(avvia({"--quiet"}, "[::]:0"));
  if (!connetti(porta_).valido()) {
    GTEST_SKIP() << "[::] non accoglie IPv4 qui (bindv6only)";
  }
  const std::string porta = std::to_string(porta_);
  struct caso {
    std::string host;
    int stato;
  };
  for (const caso& c : std::vector<caso>{{"127.0.0.1:" + porta, 200},
                                         {"localhost:" + porta, 200},
                                         {"[::]:" + porta, 200},
                                         {"127.0.0.1", 421},
                                         {"127.0.0.2:" + porta, 421},
                                         {"[::1]:" + porta, 421}}) {
    SCOPED_TRACE(c.host);
    const risposta_http r = scambia(porta_, richiesta("GET", "/?q=lago", c.host));
    EXPECT_EQ(r.stato, c.stato) << r.corpo;
  }
  EXPECT_EQ(ferma(SIGTERM), 0);
}

// Control bytes of the method are shown as '?' in the log, as those of the path are: an escape
// sequence and a carriage return there would move the cursor and overwrite the line.
TEST_F(Servizio, MetodoFiltratoNelLog) {
  ASSERT_NO_FATAL_FAILURE(sito());
  ASSERT_NO_FATAL_FAILURE(avvia());
  for (const std::string_view metodo :
       {"Q\x1b[1A\x1b[2K\rGET", "X\x1b]0;titolo\x07Y", "M\x01\tN\x7f"}) {
    EXPECT_EQ(chiedi(metodo, "/lago.htm").stato, 405);
  }
  ASSERT_EQ(ferma(SIGTERM), 0);
  std::multiset<std::string> viste;
  std::istringstream righe(errori_server());
  for (std::string riga; std::getline(righe, riga);) {
    viste.insert(riga.substr(0, riga.find(" 405 ") + 4));
  }
  EXPECT_EQ(viste,
            (std::multiset<std::string>{"Q?[1A?[2K?GET /lago.htm 405",
                                        "X?]0;titolo?Y /lago.htm 405", "M??N? /lago.htm 405"}))
      << errori_server();
}

// An address line that cannot be written leaves nobody able to learn the port: the run ends with
// status 2 and the line of an output that cannot be written.
TEST_F(Servizio, RigaDellIndirizzoNonScrivibile) {
  ASSERT_NO_FATAL_FAILURE(sito());
  const descrittore pieno(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  if (!pieno.valido()) {
    GTEST_SKIP() << "niente /dev/full";
  }
  const fs::path errori = radice_ / "corsa.err";
  const descrittore err(::open(errori.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  figlio f(avvio{.uscita = pieno.fd(), .errori = err.fd(), .argomenti = {"--serve=127.0.0.1:0"}});
  ASSERT_TRUE(f.avviato());
  const std::optional<int> stato = f.fine(10s);
  ASSERT_TRUE(stato) << "still serving";
  EXPECT_EQ(*stato, 2);
  EXPECT_EQ(leggi(errori), guasto("No space left on device"));
  EXPECT_FALSE(fs::exists(fs::symlink_status("sito.txt")));
}

}  // namespace
}  // namespace cerca::prova

namespace cerca::prova {
namespace {

// ---------------------------------------------------------------------------------------------
// The index follows the folder

class ServizioSegue : public Servizio {
 protected:
  // A small site: two pages and a text file, all listed, that share a word.
  void sito_piccolo() {
    scrivi("a.htm", pagina("A", "alfa comune"));
    scrivi("b.htm", pagina("B", "beta comune"));
    scrivi("nota.txt", "<p>nota comune</p>\n");
    scrivi("elenco.txt", "a.htm\nb.htm\nnota.txt\n");
    scrivi("dizionario.txt", "il la\n");
  }

  // The pages of the API's answer to `q`, sorted by name; {"?"} when the answer is not a 200.
  std::vector<std::string> pagine_per(std::string_view q) const {
    const risposta_http r = get("/api?n=0&q=" + codifica(q));
    if (r.stato != 200) {
      return {"?"};
    }
    const nlohmann::json risposta = nlohmann::json::parse(r.corpo);
    std::vector<std::string> pagine;
    for (const auto& v : risposta.at("results")) {
      pagine.push_back(v.at("page").get<std::string>());
    }
    std::sort(pagine.begin(), pagine.end());
    return pagine;
  }

  // The lines of the log that begin with `inizio`.
  std::vector<std::string> righe_log(std::string_view inizio) const {
    std::vector<std::string> righe;
    std::istringstream log(errori_server());
    for (std::string riga; std::getline(log, riga);) {
      if (riga.starts_with(inizio)) {
        righe.push_back(riga);
      }
    }
    return righe;
  }
  std::size_t aggiornamenti() const { return righe_log("Indice aggiornato: ").size(); }

  // A change of the folder, and the pages the query `q` must then have.
  struct cambiamento {
    const char* nome;
    void (*cambia)();
    const char* q;
    std::vector<std::string> attese;
  };

  // Makes the change `cambia`, then expects the pages of `q` to be `attese` within 2 seconds.
  void cambia_e_attendi(void (*cambia)(), const char* q, const std::vector<std::string>& attese) {
    const auto inizio = orologio::now();
    cambia();
    EXPECT_TRUE(entro(2000ms, [&] { return pagine_per(q) == attese; }))
        << "after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(orologio::now() - inizio).count()
        << " ms: " << testing::PrintToString(pagine_per(q)) << "\n"
        << errori_server();
  }

  // Waits until `vero` holds, asking every 20 ms, for at most `limite`; false when it never did.
  template <typename F>
  static bool entro(std::chrono::milliseconds limite, F vero) {
    const auto scadenza = orologio::now() + limite;
    for (;;) {
      if (vero()) {
        return true;
      }
      if (orologio::now() >= scadenza) {
        return false;
      }
      std::this_thread::sleep_for(20ms);
    }
  }
};

// Each change is seen by the API within 2 seconds of the write, on one server, one after the
// other: a page changed, a page added and listed, a page taken off the list, a listed file
// taken off (no longer served), the stop words changed. Each rebuild logs its line, --quiet
// or not.
TEST_F(ServizioSegue, CambiamentiVistiEntroDueSecondi) {
  ASSERT_NO_FATAL_FAILURE(sito_piccolo());
  ASSERT_NO_FATAL_FAILURE(avvia({"--quiet"}));
  ASSERT_EQ(pagine_per("comune"), (std::vector<std::string>{"a.htm", "b.htm", "nota.txt"}));
  ASSERT_EQ(get("/nota.txt").stato, 200);
  const cambiamento casi[] = {
      {"a page changed",
       [] { scrivi("a.htm", pagina("A", "alfa zattera comune")); },
       "zattera",
       {"a.htm"}},
      {"a page added and listed",
       [] {
         scrivi("c.htm", pagina("C", "gamma comune"));
         scrivi("elenco.txt", "a.htm\nb.htm\nnota.txt\nc.htm\n");
       },
       "gamma",
       {"c.htm"}},
      {"a page taken off the list",
       [] { scrivi("elenco.txt", "a.htm\nnota.txt\nc.htm\n"); },
       "beta",
       {}},
      {"a listed file taken off", [] { scrivi("elenco.txt", "a.htm\nc.htm\n"); }, "nota", {}},
      {"the stop words changed", [] { scrivi("dizionario.txt", "il la alfa\n"); }, "alfa", {}},
  };
  for (const cambiamento& c : casi) {
    SCOPED_TRACE(c.nome);
    const std::size_t prima = aggiornamenti();
    cambia_e_attendi(c.cambia, c.q, c.attese);
    EXPECT_TRUE(entro(500ms, [&] { return aggiornamenti() > prima; }));
  }
  // The files served and the links follow the index.
  EXPECT_EQ(get("/nota.txt").stato, 404);
  EXPECT_TRUE(contiene(get("/?q=gamma").corpo, "href=\"/c.htm#:~:text=gamma\""))
      << get("/?q=gamma").corpo;
  EXPECT_EQ(pagine_per("comune"), (std::vector<std::string>{"a.htm", "c.htm"}));
  for (const std::string& riga : righe_log("")) {
    EXPECT_TRUE(riga.starts_with("Indice aggiornato: 3 pagine in ") ||
                riga.starts_with("Indice aggiornato: 4 pagine in ") ||
                riga.starts_with("Indice aggiornato: 2 pagine in "))
        << riga;
    EXPECT_TRUE(riga.ends_with(" ms")) << riga;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status("sito.txt")));
}

// With -R the server follows the tree: a page added in a folder, a folder made and then a page
// in it, a page removed, a hidden page and a file that is no page (neither makes a page), the
// stop words changed; each seen by the API within 2 seconds.
TEST_F(ServizioSegue, LAlberoSeguitoConR) {
  scrivi("dizionario.txt", "il\n");
  fs::create_directory("sotto");
  scrivi("a.htm", pagina("A", "alfa comune"));
  scrivi("sotto/b.html", pagina("B", "beta comune"));
  ASSERT_NO_FATAL_FAILURE(avvia({"-R", "--quiet"}));
  ASSERT_EQ(pagine_per("comune"), (std::vector<std::string>{"a.htm", "sotto/b.html"}));
  const cambiamento casi[] = {
      {"a page added in a folder",
       [] { scrivi("sotto/c.htm", pagina("C", "gamma comune")); },
       "gamma",
       {"sotto/c.htm"}},
      {"a folder made",
       [] { fs::create_directory("nuova"); },
       "comune",
       {"a.htm", "sotto/b.html", "sotto/c.htm"}},
      {"a page in the new folder",
       [] { scrivi("nuova/d.XHTML", pagina("D", "delta comune")); },
       "delta",
       {"nuova/d.XHTML"}},
      {"a page removed", [] { fs::remove("sotto/b.html"); }, "beta", {}},
      {"the stop words changed", [] { scrivi("dizionario.txt", "il alfa\n"); }, "alfa", {}},
  };
  for (const cambiamento& c : casi) {
    SCOPED_TRACE(c.nome);
    cambia_e_attendi(c.cambia, c.q, c.attese);
  }
  // Neither a hidden page nor a file of another kind is a page: the index stays as it is.
  const std::size_t prima = aggiornamenti();
  scrivi(".nascosta.htm", pagina("N", "comune"));
  scrivi("sotto/note.txt", "comune");
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(aggiornamenti(), prima) << errori_server();
  EXPECT_EQ(pagine_per("comune"),
            (std::vector<std::string>{"a.htm", "nuova/d.XHTML", "sotto/c.htm"}));
}

// A thousand writes of a page in a burst make one rebuild, or a few, and the last write is
// what is found.
TEST_F(ServizioSegue, MilleScrittureInUnaRafficaPocheRicostruzioni) {
  // A word of letters for each number: 999 is "parolajjj".
  const auto parola = [](int k) {
    std::string p = "parola";
    for (const char c : std::to_string(k)) {
      p += static_cast<char>('a' + (c - '0'));
    }
    return p;
  };
  ASSERT_NO_FATAL_FAILURE(sito_piccolo());
  ASSERT_NO_FATAL_FAILURE(avvia({"--quiet"}));
  for (int k = 0; k < 1000; ++k) {
    scrivi("a.htm", pagina("A", "alfa comune " + parola(k)));
  }
  EXPECT_TRUE(entro(2000ms, [&] {
    return pagine_per(parola(999)) == std::vector<std::string>{"a.htm"};
  })) << errori_server();
  std::this_thread::sleep_for(500ms);
  EXPECT_GE(aggiornamenti(), 1u);
  EXPECT_LE(aggiornamenti(), 3u) << errori_server();
}

// A rebuild that would stop keeps the old index in service, says why in one line, and the next
// change tries again: a listed page missing (then written), elenco.txt gone, dizionario.txt
// gone (then each written back).
TEST_F(ServizioSegue, RicostruzioneFallitaTieneIlVecchioIndice) {
  ASSERT_NO_FATAL_FAILURE(sito_piccolo());
  ASSERT_NO_FATAL_FAILURE(avvia({"--quiet"}));
  const std::string elenco = leggi("elenco.txt").value();
  const std::string dizionario = leggi("dizionario.txt").value();
  struct caso {
    const char* nome;
    std::function<void()> rompi;
    std::string riga;
    std::function<void()> ripara;
    const char* q;  // and what it finds once mended
    std::vector<std::string> attese;
  };
  const std::vector<std::string> tutte = {"a.htm", "b.htm", "nota.txt"};
  const caso casi[] = {
      {"a listed page missing",
       [&] { scrivi("elenco.txt", elenco + "manca.htm\n"); },
       "Indice non aggiornato: Non trovo il file manca.htm",
       [] { scrivi("manca.htm", pagina("M", "mancava comune")); },
       "mancava",
       {"manca.htm"}},
      {"elenco.txt gone", [] { fs::remove("elenco.txt"); },
       "Indice non aggiornato: Il file contenente l'elenco delle pagine da indicizare non esiste",
       [&] { scrivi("elenco.txt", elenco); }, "comune", tutte},
      {"dizionario.txt gone", [] { fs::remove("dizionario.txt"); },
       "Indice non aggiornato: Non trovo il file dizionario.txt.",
       [&] { scrivi("dizionario.txt", dizionario); }, "comune", tutte},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const std::string prima = get("/api?n=0&q=comune").corpo;
    const std::size_t falliti = righe_log("Indice non aggiornato: ").size();
    c.rompi();
    ASSERT_TRUE(entro(2000ms, [&] {
      return righe_log("Indice non aggiornato: ").size() > falliti;
    })) << errori_server();
    EXPECT_EQ(righe_log("Indice non aggiornato: ").back(), c.riga);
    EXPECT_EQ(get("/api?n=0&q=comune").corpo, prima);
    const std::size_t riusciti = aggiornamenti();
    c.ripara();
    EXPECT_TRUE(entro(2000ms, [&] { return aggiornamenti() > riusciti; })) << errori_server();
    EXPECT_EQ(pagine_per(c.q), c.attese);
  }
  EXPECT_TRUE(server_->in_corso());
}

// A stop signal while the index is built again gives the rebuild up: the server ends within
// 2 s with status 0, as it does between rebuilds, logs no new index, and leaves no scratch file.
TEST_F(ServizioSegue, SegnaleDuranteUnaRicostruzione) {
  const std::string testo = pagina("Pagina", std::string(20000, 'a') + " comune parola");
  std::string elenco;
  for (int k = 0; k < 3000; ++k) {
    const std::string nome = "p" + std::to_string(k) + ".htm";
    scrivi(nome, testo);
    elenco += nome + "\n";
  }
  scrivi("elenco.txt", elenco);
  scrivi("dizionario.txt", "il\n");
  for (const auto& [nome, segnale] : {std::pair{"SIGTERM", SIGTERM}, std::pair{"SIGINT", SIGINT}}) {
    SCOPED_TRACE(nome);
    ASSERT_NO_FATAL_FAILURE(avvia({"--quiet"}));
    ASSERT_FALSE(fs::exists(fs::symlink_status(std::string(nome_lavoro))));
    const std::size_t prima = aggiornamenti();
    scrivi("p0.htm", pagina("Pagina", "cambiata comune"));
    // The rebuild has begun once its scratch file stands.
    const auto scadenza = orologio::now() + 3s;
    while (!fs::exists(fs::symlink_status(std::string(nome_lavoro))) &&
           orologio::now() < scadenza) {
      std::this_thread::yield();
    }
    ASSERT_TRUE(fs::exists(fs::symlink_status(std::string(nome_lavoro)))) << "no rebuild seen";
    ASSERT_EQ(::kill(server_->pid(), segnale), 0);
    const auto segnalato = orologio::now();
    const std::optional<int> stato = server_->fine(5s);
    ASSERT_TRUE(stato.has_value()) << "still running 5 s after the signal";
    EXPECT_LT(orologio::now() - segnalato, 2s);
    EXPECT_EQ(*stato, 0);
    EXPECT_EQ(server_->segnale(), 0);
    EXPECT_EQ(aggiornamenti(), prima);
    EXPECT_FALSE(fs::exists(fs::symlink_status(std::string(nome_lavoro))));
    scrivi("p0.htm", testo);
  }
}

// Sixteen clients ask while the list changes back and forth twenty times: every answer is
// whole, byte for byte that of the index before or of the one after, and both are seen. (The
// pages stay as they are, so that an excerpt, read from its page, is the same for both.)
TEST_F(ServizioSegue, SediciClientiMentreVentiRicostruzioni) {
  ASSERT_NO_FATAL_FAILURE(sito_piccolo());
  scrivi("c.htm", pagina("C", "gamma comune comune"));
  const std::string elenchi[2] = {"a.htm\nb.htm\nnota.txt\n", "c.htm\na.htm\nb.htm\nnota.txt\n"};
  ASSERT_NO_FATAL_FAILURE(avvia({"--quiet"}));
  const std::vector<std::string> urls = {"/api?n=0&q=comune", "/?q=comune", "/c.htm"};
  std::vector<std::string> risposte[2];
  for (int v = 0; v < 2; ++v) {
    const std::size_t prima = aggiornamenti();
    scrivi("elenco.txt", elenchi[v]);
    ASSERT_TRUE(entro(2000ms, [&] { return aggiornamenti() > prima; })) << errori_server();
    for (const std::string& u : urls) {
      const risposta_http r = get(u);
      risposte[v].push_back(std::to_string(r.stato) + " " + r.corpo);
    }
    ASSERT_NE(risposte[v][0], v == 1 ? risposte[0][0] : std::string());
  }
  std::atomic<bool> fine{false};
  std::mutex m;
  std::vector<std::string> sbagliate;
  std::atomic<int> viste[2] = {0, 0};
  std::vector<std::thread> clienti;
  for (int k = 0; k < 16; ++k) {
    clienti.emplace_back([&, k] {
      for (std::size_t i = static_cast<std::size_t>(k); !fine.load(); ++i) {
        const std::size_t u = i % urls.size();
        const risposta_http r = get(urls[u]);
        const std::string vista = std::to_string(r.stato) + " " + r.corpo;
        if (vista == risposte[0][u] && vista != risposte[1][u]) {
          viste[0].fetch_add(1);
        } else if (vista == risposte[1][u] && vista != risposte[0][u]) {
          viste[1].fetch_add(1);
        } else if (vista != risposte[0][u]) {
          const std::lock_guard blocco(m);
          sbagliate.push_back(urls[u] + ": " + vista.substr(0, 300));
        }
      }
    });
  }
  for (int giro = 0; giro < 20; ++giro) {
    const std::size_t prima = aggiornamenti();
    scrivi("elenco.txt", elenchi[giro % 2]);
    EXPECT_TRUE(entro(2000ms, [&] { return aggiornamenti() > prima; })) << "rebuild " << giro;
  }
  fine = true;
  for (std::thread& t : clienti) {
    t.join();
  }
  EXPECT_TRUE(sbagliate.empty()) << sbagliate.size() << " mixed, first: " << sbagliate.front();
  EXPECT_GT(viste[0].load(), 0);
  EXPECT_GT(viste[1].load(), 0);
  EXPECT_EQ(ferma(SIGTERM), 0);
}

}  // namespace
}  // namespace cerca::prova
