// The stop words, read from the stop-word file.

#include "parole_vuote.h"

#include <string>

#include "dividi_interno.h"
#include "piega.h"
#include "testo.h"

namespace cerca {

using namespace dettaglio;

// Both constructors copy the decoded text into `testo_` before splitting it, so the views handed
// to `parole_` outlive `byte` and the local `convertito`.
parole_vuote::parole_vuote(std::string_view byte, const chiave_impronta& chiave) : chiave_(chiave) {
  std::string convertito;
  testo_ = testo_interno(senza_bom(byte), convertito);
  per_ogni_parola(testo_, [&](std::string_view parola) {
    parole_.aggiungi(parola, impronta(parola, chiave_));
  });
}

parole_vuote::parole_vuote(std::string_view byte, const chiave_impronta& chiave, piegatore& piega)
    : chiave_(chiave) {
  std::string convertito;
  testo_ = testo_interno(senza_bom(byte), convertito);
  std::string appoggio;
  const auto aggiungi = [&](std::string_view parola) {
    std::string_view piegata = piega.piega_senza_radice(parola, appoggio);
    // A different address means the folded form lies in `appoggio`, which the next word
    // overwrites, so it is copied. A deque never moves its elements as it grows at the end, so
    // views of earlier copies, even short strings held inline, stay valid.
    if (piegata.data() != parola.data()) {
      piegata = piegate_.emplace_back(piegata);
    }
    parole_.aggiungi(piegata, impronta(piegata, chiave_));
  };
  if (piega.opzioni().unicode) {
    per_ogni_token<regola_unicode>(testo_, aggiungi);
  } else {
    per_ogni_parola(testo_, aggiungi);
  }
}

}  // namespace cerca
