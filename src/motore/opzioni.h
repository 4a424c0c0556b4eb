// The run's options: which pages, how they are read and words compared, made once from the
// command line.

#ifndef CERCA_OPZIONI_H_
#define CERCA_OPZIONI_H_

#include "piega.h"

namespace cerca {

// Which pages, how they are read and words compared: made once, from the command line, for the
// whole run.
struct opzioni {
  bool tutto_testo = false;  // -t, --all-text: the whole visible text, not titles and paragraphs
  confronto parole;          // -i, -a, -s, -u: how words compare
  bool classifica = false;   // -r, --rank: each page also kept for ranked answers
  // -R, --recursive: the pages are the folder's web pages, not the page list's; no scratch
  // file is written, and the stop-word file may be missing.
  bool ricorsiva = false;
};

}  // namespace cerca

#endif  // CERCA_OPZIONI_H_
