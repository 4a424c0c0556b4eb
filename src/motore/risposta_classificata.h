// The whole ranked answer to a query: its pages in order, the excerpt of each from its text
// read again, and the query spelt otherwise when a word of it is on no page.
//
// Pure functions and plain containers: the pages' texts and the vocabulary come through the
// functions given, and the answer is a value, which the printers turn into words for a person.

#ifndef CERCA_RISPOSTA_CLASSIFICATA_H_
#define CERCA_RISPOSTA_CLASSIFICATA_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brano.h"
#include "classifica.h"
#include "domanda.h"
#include "pagina.h"
#include "pagina_classificata.h"
#include "parole_vuote.h"
#include "posizioni.h"
#include "vocabolario.h"

namespace cerca {

// A page of a ranked answer: its number (from 1), its score and its excerpt.
struct voce_classificata {
  std::uint32_t pagina;
  double punteggio;
  std::optional<estratto> brano;
};

// A ranked answer: how many pages match, how many of them hold every positive term (the first
// ones), those shown, in order, and the query spelt otherwise, when a word of it is on no page
// and another spelling is (`suggerimento`).
struct risposta_classificata {
  std::size_t totale = 0;
  std::size_t complete = 0;
  std::vector<voce_classificata> voci;
  std::optional<std::string> suggerimento;
};

// The text of page n (from 1) made again from its file, as `testo_pagina` makes it, with its
// anchors (`testo_e_ancore`), or nullopt when it cannot be read again.
using rilettura = std::function<std::optional<testo_con_ancore>(std::uint32_t)>;

// The vocabulary of the pages, made when first asked for; empty when there is none.
using a_vocabolario = std::function<const vocabolario&()>;

// The vocabulary of the pages of `posti`: the words its writers recorded, each folded by `l`
// (compared with `stop`) as the pages were, without the stop words. Throws std::bad_alloc.
vocabolario vocabolario_di(const posizioni& posti, filiera& l, const parole_vuote& stop);

// The ranked answer to the query `q`: its terms (`leggi_domanda`, with `l` and `stop`, its
// prefixes expanded in the vocabulary `voc` gives, and to nothing without one), how many pages
// match and how many of them hold every positive term, the `quanti` pages of `classifica` (all
// when 0) that follow the first `da`, the excerpt of each, with its anchor, from the text that
// `rileggi` gives of it, and with `voc` the query spelt otherwise (`suggerisci`). The
// vocabulary is asked for only when the query has a prefix or a word that no page holds.
risposta_classificata rispondi(std::string_view q, const raccolta& r, filiera& l,
                               const parole_vuote& stop, std::size_t quanti,
                               const rilettura& rileggi, std::size_t da = 0,
                               const a_vocabolario& voc = {});

}  // namespace cerca

#endif  // CERCA_RISPOSTA_CLASSIFICATA_H_
