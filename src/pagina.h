// The page pipeline: the one chain of pure stages that turns a page's bytes into the words it
// gives to the index. The program, the tests, the fuzzers and the benchmarks all run it.

#ifndef CERCA_PAGINA_H_
#define CERCA_PAGINA_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parole.h"

namespace cerca {

// The words a page gives to the index, each once, in page order: the tokens of
// `decodifica_riferimenti(togli_tag(titoli_e_paragrafi(testo_interno(pagina))))`, without
// repeats and stop words. `testo` receives that tag-free, decoded text, which the words view,
// and `impronte` the hash of each word (`impronta` with the key of `stop`), in order.
lista_parole parole_pagina(std::string_view pagina, const dizionario& stop, std::string& testo,
                           std::vector<std::uint64_t>& impronte);

}  // namespace cerca

#endif  // CERCA_PAGINA_H_
