// The page's text and distinct raw words made in few passes (`parole_grezze`) against the
// chain of stages that is their reference (`parole_grezze_a_stadi`), on two pages taken from
// the input (split by FuzzedDataProvider at a backslash, a doubled one standing for itself),
// for the title and paragraph text and for the whole visible text, with stop words (the other
// page's whitespace-separated words) and without. One table serves all the pages, as one
// thread's does, the first page twice: a page must not see the words of another.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dividi.h"
#include "filtri.h"
#include "impronta.h"
#include "pagina.h"
#include "parole_vuote.h"
#include "riferimenti.h"

using namespace cerca;
using namespace cerca::fuzz;

namespace {

// True when `a`, views into `testo_a`, and `b`, views into `testo_b`, are the same words at the
// same places of texts that are equal.
bool stesse_posizioni(const lista_parole& a, std::string_view testo_a, const lista_parole& b,
                      std::string_view testo_b) {
  if (a.size() != b.size() || testo_a != testo_b) {
    return false;
  }
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].data() - testo_a.data() != b[k].data() - testo_b.data() ||
        a[k].size() != b[k].size()) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  FuzzedDataProvider fdp(dati, n);
  const std::array<std::string, 2> pagine{fdp.ConsumeRandomLengthString(),
                                          fdp.ConsumeRemainingBytesAsString()};
  // Any key gives the same words: the input's size picks one.
  const chiave_impronta chiave(n);
  const parole_vuote stop_uno(pagine[1], chiave);
  const parole_vuote stop_due(pagine[0], chiave);
  tabella_distinte tabella;
  std::string testo;
  parole_con_impronte parole;
  for (const auto& [tutto_testo, unicode] :
       {std::pair{false, false}, {true, false}, {true, true}}) {
    for (const std::size_t p : {0u, 1u, 0u}) {
      // The first page's words are the second page's stop words, and the other way round;
      // the first time, none.
      const parole_vuote* con = p == 0 ? &stop_uno : &stop_due;
      const parole_vuote* quali = tutto_testo || p != 0 ? con : nullptr;
      std::string testo_stadi;
      std::vector<std::uint64_t> impronte_stadi;
      const lista_parole parole_stadi = parole_grezze_a_stadi(
          pagine[p], tutto_testo, unicode, chiave, quali, testo_stadi, impronte_stadi);
      parole_grezze(pagina_interna(pagine[p]), tutto_testo, unicode, chiave, quali, tabella, testo,
                    parole);
      verifica(testo == testo_stadi, "parole_grezze: il testo della catena di stadi");
      verifica(stesse_posizioni(solo_parole(parole), testo, parole_stadi, testo_stadi),
               "parole_grezze: le parole della catena di stadi, agli stessi posti");
      verifica(solo_impronte(parole) == impronte_stadi,
               "parole_grezze: le impronte della catena di stadi");
    }
  }
  // The ranked text with -t, without navigation, and the same texts made with their anchors.
  for (const std::string& byte : pagine) {
    const pagina_interna pagina(byte);
    std::string testo_stadi;
    std::vector<std::uint64_t> impronte_stadi;
    parole_grezze_a_stadi(byte, true, false, chiave, nullptr, testo_stadi, impronte_stadi, true);
    verifica(testo_pagina(pagina, true, true) == testo_stadi,
             "testo_pagina senza navigazione: il testo della catena di stadi");
    for (const auto& [tutto_testo, navigazione] :
         {std::pair{false, false}, {true, false}, {true, true}}) {
      const testo_con_ancore fatto = testo_e_ancore(pagina, tutto_testo, navigazione);
      verifica(fatto.testo == testo_pagina(pagina, tutto_testo, navigazione),
               "testo_e_ancore: il testo di testo_pagina");
      std::size_t prima = 0;
      for (const auto& [posto, valore] : fatto.ancore) {
        verifica(posto >= prima && posto <= fatto.testo.size() && !valore.empty(),
                 "testo_e_ancore: ancore in ordine, dentro il testo");
        prima = posto;
      }
    }
  }
  return 0;
}
