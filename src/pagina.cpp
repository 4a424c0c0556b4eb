// The page pipeline.

#include "pagina.h"

#include "estrazione.h"
#include "testo.h"

namespace cerca {

lista_parole parole_pagina(std::string_view pagina, const dizionario& stop, std::string& testo,
                           std::vector<std::uint64_t>& impronte) {
  std::string convertita;
  testo = decodifica_riferimenti(togli_tag(titoli_e_paragrafi(testo_interno(pagina, convertita))));
  lista_parole parole = dividi_parole(testo);
  // Repeats first: the stop words, the most repeated words of a page, are then looked up once.
  // Each word is hashed once, for both filters and for the index.
  impronte = togli_ripetute(parole, stop.chiave());
  togli_stop(parole, impronte, stop);
  return parole;
}

}  // namespace cerca
