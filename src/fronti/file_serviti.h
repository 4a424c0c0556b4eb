// The files the server sends from the folder it runs in: which it sends, with what type, and
// the charset a page is read with. Nothing here speaks HTTP.

#ifndef CERCA_FILE_SERVITI_H_
#define CERCA_FILE_SERVITI_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "esito.h"
#include "file.h"

namespace cerca {

// The type of a file of the web served besides the pages, by its extension (case ignored:
// "html", "css", "png" …), or nullopt for any other.
std::optional<std::string_view> tipo_di(std::string_view estensione);

// True when the bytes of the file `fd`, read from its start, are valid UTF-8, as `utf8_valido`
// says of the whole; fails with `non_letto` and the error number when a read fails. The file
// is read in pieces of 64 KiB, and may change meanwhile: what is read is what is judged.
esito<bool> utf8_nel_file(int fd);

// A file to send: its descriptor, read-only, its type as a Content-Type header says it, and
// its size when it was opened.
struct file_servito {
  descrittore fd;
  std::string tipo;
  std::uint64_t dimensione = 0;
};

// Opens `relativo`, a path beneath the folder `cartella` (a descriptor of it; `chi` its
// identity) as `apri_sotto` walks it, to be sent: a page, which `elencata` says of the path
// the walk reached, or a file of a web type (`tipo_di`). A page, or a file of type text/html,
// is told as UTF-8 when its bytes are, else as Windows-1252; it is read a piece at a time,
// not mapped, so that a writer cutting it short meanwhile cannot end the process. Fails with
// `non_aperto` when the walk finds no regular file, `non_file` for a file neither listed nor
// of a web type, and `non_letto` when it cannot be measured or read.
esito<file_servito> apri_servito(int cartella, const identita& chi, std::string_view relativo,
                                 const std::function<bool(std::string_view)>& elencata);

}  // namespace cerca

#endif  // CERCA_FILE_SERVITI_H_
