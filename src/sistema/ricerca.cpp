// The search layer: the word lookup and the ranked answer, with the excerpt's page read again.

#include "ricerca.h"

#include <optional>
#include <string>
#include <utility>

#include "file.h"
#include "testo.h"

namespace cerca {

filiera filiera_di(const indice& ind) {
  opzioni o;
  o.parole = ind.confronto_parole();
  return filiera(o);
}

std::vector<std::uint32_t> pagine_della_parola(std::string_view q, const indice& ind, filiera& l,
                                               const parole_vuote& stop) {
  std::string convertita;
  const filiera::parola_piegata f = l.forma_di(testo_interno(q, convertita), stop);
  return ind.pagine_della_forma(f.testo, f.impronta);
}

ricerca::ricerca(indice ind, std::unique_ptr<const per_classifica> dati, bool tutto_testo)
    : ind_(std::move(ind)),
      dati_(std::move(dati)),
      tutto_testo_(tutto_testo),
      vocabolario_(std::make_unique<pigro>()) {}

const vocabolario& ricerca::vocabolario_delle_pagine(filiera& l) const {
  std::call_once(vocabolario_->fatto,
                 [&] { vocabolario_->v.emplace(vocabolario_di(dati_->posti, l, stop())); });
  return *vocabolario_->v;
}

std::vector<std::uint32_t> ricerca::pagine(std::string_view q, filiera& l) const {
  return pagine_della_parola(q, ind_, l, stop());
}

risposta_classificata ricerca::classificata(std::string_view q, filiera& l, std::size_t quanti,
                                            std::size_t da) const {
  const elenco_nomi& nomi = ind_.pagine();
  const rilettura rileggi = [&](std::uint32_t n) -> std::optional<testo_con_ancore> {
    // Not waiting, so that a page that is a pipe is not opened again.
    pagina_letta letta = leggi_pagina(nomi[n - 1], identita{}, false);
    if (letta.e != pagina_letta::stato::letta) {
      return std::nullopt;
    }
    // The ranked text, as the run indexed it: with -t, without navigation.
    return testo_e_ancore(pagina_interna(letta.byte), tutto_testo_, true);
  };
  return rispondi(q,
                  raccolta{.posti = dati_->posti, .pagine = dati_->pagine, .parole = dati_->parole},
                  l, stop(), quanti, rileggi, da,
                  [&]() -> const vocabolario& { return vocabolario_delle_pagine(l); });
}

}  // namespace cerca
