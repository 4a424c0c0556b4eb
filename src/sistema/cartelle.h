// The web pages of a folder: its regular files at any depth named as web pages, found by a walk
// that opens each folder from the one above it, on several threads. Nothing here prints; a
// folder that cannot be read is reported with why.

#ifndef CERCA_CARTELLE_H_
#define CERCA_CARTELLE_H_

#include <string>
#include <string_view>
#include <vector>

#include "esito.h"

namespace cerca {

// What the walk of a folder's web pages found.
struct pagine_trovate {
  // The pages' paths from the folder ("sub/a.htm": '/' between folders, no leading "./"), each
  // followed by a NUL byte, which no name holds; in the byte order of the paths, so that
  // "a b.htm" comes before "a/b.htm".
  std::string nomi;
  // The folders left out because they could not be read, in the order met: each one's path
  // from the folder walked ("" for that folder itself), and `non_aperto` (or
  // `senza_descrittori`) or `non_letto` with the error number of the open or read that failed.
  std::vector<guasto> illeggibili;
  // Every folder walked, as its path from the folder ("" for the folder itself), in the order
  // of the walk.
  std::vector<std::string> cartelle;
};

// True when the name `nome` ends in ".html", ".htm" or ".xhtml", in any case: a web page's.
bool nome_di_pagina(std::string_view nome);

// The web pages beneath the folder `cartella` (a path, a symbolic link followed for it alone):
// the regular files at any depth whose names end in ".html", ".htm" or ".xhtml", in any case.
// Every name beneath it that begins with '.', file or folder, is left out, and so is every
// symbolic link, to a file or to a folder. Each folder is opened from the one above it, never by
// a path, and read whole, on `fili` threads (this one among them), a folder above held open
// only until its subfolders are; a folder that cannot be opened or read is reported in
// `illeggibili` and left out with everything beneath it, and one that became a link or a file
// meanwhile is left out. Sees the folder as it is at the call, and may be called again to see
// it anew. Running out of memory throws std::bad_alloc.
pagine_trovate pagine_web(const char* cartella, unsigned fili = 1);

}  // namespace cerca

#endif  // CERCA_CARTELLE_H_
