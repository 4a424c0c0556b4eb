// The functions of GNU libmicrohttpd the server calls, from the library loaded when a server
// is asked for. Linked to the program, the library and the dozen it needs (GnuTLS among them)
// would be mapped and bound at every start: some 2 ms that a run answering on the command line
// would pay for nothing. Only the server's modules include this header, and so the library's.

#ifndef CERCA_LIBRERIA_HTTP_H_
#define CERCA_LIBRERIA_HTTP_H_

#include <microhttpd.h>

#include <memory>

#include "esito.h"

namespace cerca {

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

// Loads libmicrohttpd (`CERCA_LIBRERIA_HTTP`, its name for the loader) and takes its
// functions; the library stays loaded until the process ends. Fails with `non_disponibile`
// and the loader's reason as `nome` when the library cannot be loaded, and with
// `senza_funzione` and "LIBRARY: FUNCTION" as `nome` when a function is missing from it.
esito<std::shared_ptr<const libreria_http>> carica_libreria_http();

}  // namespace cerca

#endif  // CERCA_LIBRERIA_HTTP_H_
