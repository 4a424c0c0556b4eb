// Loading libmicrohttpd at run time.

#include "libreria_http.h"

#include <dlfcn.h>

#include <bit>
#include <string>

namespace cerca {

// Loads the HTTP library with the dynamic loader, fills a local table of function pointers by
// symbol name, and shares a constant copy of it only once each lookup has succeeded.
esito<std::shared_ptr<const libreria_http>> carica_libreria_http() {
  // RTLD_NOW resolves the library's undefined functions here, so one that cannot be bound fails
  // the load rather than a later call.
  void* libreria = ::dlopen(CERCA_LIBRERIA_HTTP, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (libreria == nullptr) {
    return fallimento(causa::non_disponibile, ::dlerror());
  }
  std::string mancante;
  const auto prendi = [&]<typename F>(F& funzione, const char* nome) {
    void* trovata = ::dlsym(libreria, nome);
    // Lookups go on after a failure, but the first missing name in the order below is the one
    // reported.
    if (trovata == nullptr && mancante.empty()) {
      mancante = std::string(CERCA_LIBRERIA_HTTP) + ": " + nome;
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
  // A table holding a null pointer stops here, so callers need no check before a call.
  if (!mancante.empty()) {
    return fallimento(causa::senza_funzione, std::move(mancante));
  }
  return std::make_shared<const libreria_http>(h);
}

}  // namespace cerca
