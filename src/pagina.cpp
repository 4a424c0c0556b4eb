// The page pipeline.

#include "pagina.h"

#include "estrazione.h"
#include "testo.h"

namespace cerca {

lista_parole parole_pagina(std::string_view pagina, const dizionario& stop, std::string& testo,
                           std::vector<std::uint64_t>& impronte) {
  // One stage at a time, so that no more than one stage's input and output are held at once.
  std::string convertita;
  std::string corpi = titoli_e_paragrafi(testo_interno(pagina, convertita));
  convertita = {};
  corpi = togli_tag(corpi);
  testo = decodifica_riferimenti(corpi);
  corpi = {};
  // Repeats first, as the words are split: the stop words, the most repeated words of a page,
  // are then looked up once. Each word is hashed once, for both filters and for the index.
  lista_parole parole = parole_distinte(testo, stop.chiave(), impronte);
  togli_stop(parole, impronte, stop);
  return parole;
}

}  // namespace cerca
