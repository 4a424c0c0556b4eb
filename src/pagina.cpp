// The page pipeline.

#include "pagina.h"

#include <cstddef>

#include "estrazione.h"
#include "testo.h"

namespace cerca {

namespace {

// True when `parte` lies inside `tutto`.
bool dentro(std::string_view parte, std::string_view tutto) noexcept {
  return parte.data() >= tutto.data() && parte.data() + parte.size() <= tutto.data() + tutto.size();
}

}  // namespace

lista_parole parole_pagina(std::string_view pagina, const dizionario& stop, lettore& l,
                           std::string& testo, std::vector<std::uint64_t>& impronte) {
  std::string convertita;
  const std::string_view interno = testo_interno(pagina, convertita);
  testo = decodifica_riferimenti(l.scelte_.tutto_testo ? testo_visibile(interno)
                                                       : togli_tag(titoli_e_paragrafi(interno)));
  lista_parole parole = dividi_parole(testo);
  // Repeats first: the stop words, the most repeated words of a page, are then looked up once,
  // and each distinct word is folded once. Each word is hashed once, for the filters and for
  // the index.
  impronte = togli_ripetute(parole);
  if (l.scelte_.parole.esatto()) {
    togli_stop(parole, impronte, stop);
    return parole;
  }

  // Each kept word is its folded form: a view of the page's text when folding left it as it
  // was, otherwise a stretch of `piegate_`, whose views are taken once it has stopped growing.
  struct piegata {
    bool copiata;            // in `piegate_` rather than in the page's text
    std::string_view testo;  // the word in the page's text, when not copied
    std::size_t da;          // where the copy starts in `piegate_`
    std::size_t lunghezza;   // the copy's length
  };
  std::vector<piegata> tenute;
  tenute.reserve(parole.size());
  l.piegate_.clear();
  std::string spazio;
  const bool radici = l.scelte_.parole.radici;
  for (const std::string_view parola : parole) {
    const std::string_view senza_radice = l.piega_.piega_senza_radice(parola, spazio);
    if (stop.contiene(senza_radice, impronta(senza_radice))) {
      continue;
    }
    const std::string_view chiave = radici ? l.piega_.piega(parola, spazio) : senza_radice;
    // A word of combining marks alone folds to nothing without its accents: no word is left.
    if (chiave.empty()) {
      continue;
    }
    if (dentro(chiave, parola)) {
      tenute.push_back({.copiata = false, .testo = chiave, .da = 0, .lunghezza = 0});
    } else {
      tenute.push_back(
          {.copiata = true, .testo = {}, .da = l.piegate_.size(), .lunghezza = chiave.size()});
      l.piegate_.append(chiave);
    }
  }
  parole.clear();
  for (const piegata& p : tenute) {
    parole.push_back(p.copiata ? std::string_view(l.piegate_).substr(p.da, p.lunghezza) : p.testo);
  }
  // Several words of a page may fold to one: it is recorded once.
  impronte = togli_ripetute(parole);
  return parole;
}

}  // namespace cerca
