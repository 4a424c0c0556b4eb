// The server: `servi` starts libmicrohttpd over the listening socket, follows the index's
// rebuilds, and stops on SIGINT or SIGTERM.

#include "servizio.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "demone_http.h"
#include "memoria.h"
#include "messaggi.h"
#include "piattaforma.h"

namespace cerca {

namespace {

// How long the requests in flight may still take once a signal came, and how long closing
// what is left may take after that.
constexpr std::chrono::seconds tempo_chiusura{2};
constexpr std::chrono::milliseconds margine_chiusura{200};

// Stops a libmicrohttpd daemon.
struct ferma_demone {
  decltype(&MHD_stop_daemon) stop_daemon;
  void operator()(MHD_Daemon* d) const noexcept { stop_daemon(d); }
};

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
da_osservare aggiorna(http::server& s, segui_indice& segui, std::stop_token fermo) {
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
  http::server s(std::move(r), regole, a.dove(), mhd, err);
  scelte_del_servizio();
  const unsigned fili = std::clamp(regole.fili, 2u, 16u);
  // No limit for each address: the guard keeps slots free (see `connessione_aperta`).
  std::unique_ptr<MHD_Daemon, ferma_demone> demone(
      mhd.start_daemon(
          MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC, 0, nullptr, nullptr,
          &http::accesso, &s, MHD_OPTION_LISTEN_SOCKET, a.fd(), MHD_OPTION_THREAD_POOL_SIZE, fili,
          MHD_OPTION_CONNECTION_LIMIT, http::massime_connessioni, MHD_OPTION_CONNECTION_TIMEOUT,
          http::tempo_inattivo, MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(32 * 1024),
          MHD_OPTION_NOTIFY_COMPLETED, &http::finita, &s, MHD_OPTION_NOTIFY_CONNECTION,
          &http::di_connessione, &s, MHD_OPTION_URI_LOG_CALLBACK, &http::riga_arrivata, nullptr,
          MHD_OPTION_UNESCAPE_CALLBACK, &http::non_decodificare, nullptr, MHD_OPTION_END),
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
