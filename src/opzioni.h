// The run's options: how pages are read and words compared, made once from the command line.

#ifndef CERCA_OPZIONI_H_
#define CERCA_OPZIONI_H_

#include "piega.h"

namespace cerca {

// How pages are read and words compared: made once, from the command line, for the whole run.
struct opzioni {
  bool tutto_testo = false;  // -t, --all-text: the whole visible text, not titles and paragraphs
  confronto parole;          // -i, -a, -s, -u: how words compare
  bool classifica = false;   // -r, --rank: each page also kept for ranked answers
};

}  // namespace cerca

#endif  // CERCA_OPZIONI_H_
