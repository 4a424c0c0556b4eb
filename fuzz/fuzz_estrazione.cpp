// Extraction of titles and paragraphs on any bytes, against the plain scan over their
// word-joined text, then tag stripping, as the page pipeline chains them; and the visible text
// of the whole page against a plain scan of its own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "estrazione.h"
#include "riferimenti.h"
#include "visibile.h"

using namespace cerca;
using namespace cerca::fuzz;

// Two paths start from the same bytes. One runs extraction and then strips tags from its result,
// the other hands the raw page straight to `togli_tag` and `testo_visibile`. Each result is
// compared with a plain reference, then held to properties that need no reference, such as length
// bounds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  const std::string_view byte(reinterpret_cast<const char*>(dati), n);
  const std::string frase = riga_di_parole(byte);

  const std::string corpi = titoli_e_paragrafi(byte);
  verifica(corpi == elementi(frase),
           "titoli_e_paragrafi: come la scansione ingenua sul testo unito");
  // The first call got raw bytes and this one gets text already joined, so equal results show that
  // joining a second time changes nothing.
  verifica(titoli_e_paragrafi(frase) == corpi,
           "titoli_e_paragrafi: sul testo unito da lo stesso risultato");
  verifica(corpi.size() <= frase.size(), "titoli_e_paragrafi: mai piu lungo del testo unito");
  verifica(corpi.empty() || corpi.back() == ' ',
           "titoli_e_paragrafi: ogni corpo seguito da spazio");
  verifica(corpi.find_first_of("\t\n\v\f\r") == std::string::npos,
           "titoli_e_paragrafi: nessun bianco tranne lo spazio");
  // An implication written as an "or": when the page has no '<', the extracted text must be empty.
  verifica(byte.find('<') != std::string_view::npos || corpi.empty(),
           "titoli_e_paragrafi: senza '<' nessun elemento");

  const std::string nudo = togli_tag(corpi);
  verifica(nudo == senza_tag(corpi), "togli_tag: come il riferimento ingenuo");
  verifica(nudo.size() <= corpi.size(), "togli_tag: mai piu lungo dell'ingresso");
  // A '<' with no '>' anywhere after it may stay in the result.
  verifica(!ha_tag(nudo), "togli_tag: nessun '<' seguito piu avanti da '>'");
  verifica(togli_tag(nudo) == nudo, "togli_tag: idempotente");

  // Straight on the raw bytes too, where the text is not word-joined.
  const std::string grezzo = togli_tag(byte);
  verifica(grezzo == senza_tag(byte), "togli_tag sui byte grezzi: come il riferimento");
  verifica(byte.find('<') != std::string_view::npos || grezzo == byte,
           "togli_tag: identita su un testo senza '<'");

  const std::string visto = testo_visibile(byte);
  verifica(visto == visibile(byte), "testo_visibile: come la scansione ingenua");
  verifica(visto.size() <= byte.size(), "testo_visibile: mai piu lungo della pagina");
  const std::string senza = testo_visibile(byte, true);
  verifica(senza == visibile(byte, true), "testo_visibile senza navigazione: come la scansione");
  verifica(senza.size() <= byte.size(), "testo_visibile senza navigazione: mai piu lungo");
  std::vector<ancora> ancore;
  // Both passes fill the same vector, which is not cleared here, while the order check restarts
  // from 0 each time.
  for (const bool navigazione : {false, true}) {
    verifica(testo_visibile(byte, navigazione, ancore) == (navigazione ? senza : visto),
             "testo_visibile con le ancore: lo stesso testo");
    std::size_t prima = 0;
    for (const ancora& a : ancore) {
      // The order of the tests matters: being above `prima`, which is at least 0, makes the offset
      // 1 or more, and the size bound comes next, so the index `nella_pagina - 1` stays inside the
      // page. A tag that fills an 8-byte page has its '>' at index 7, and offset 8, equal to the
      // size, is accepted.
      verifica(!a.valore.empty() && a.nella_pagina > prima && a.nella_pagina <= byte.size() &&
                   byte[a.nella_pagina - 1] == '>',
               "testo_visibile: ancore in ordine, ciascuna dopo il '>' del suo tag");
      prima = a.nella_pagina;
    }
  }
  return 0;
}
