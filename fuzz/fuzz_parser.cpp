// The tokenizer on the internal form of any bytes: its tokens are the maximal runs of
// characters at which it does not split, in order, as views into the text itself, and the
// distinct ones are those tokens without repeats; under -u, once their format characters are
// dropped, the words of a reference that asks each character's category in turn. On bytes that
// are not UTF-8 it must still stay inside the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dividi.h"
#include "filtri.h"
#include "impronta.h"
#include "piega.h"
#include "riferimenti.h"

using namespace cerca;
using namespace cerca::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  const std::string_view byte(reinterpret_cast<const char*>(dati), n);
  const std::string testo = interno_di(byte);
  const lista_parole vet = dividi_parole(testo);
  for (const auto token : vet) {
    verifica(!token.empty(), "dividi_parole: nessun token vuoto");
  }
  verifica(stesse_viste(vet, token_utf8(testo)),
           "dividi_parole: i tratti massimi senza separatori, in ordine, dentro il testo");

  // Any key gives the same words: the input's size picks one.
  const chiave_impronta chiave(n);
  std::vector<std::uint64_t> impronte;
  const lista_parole distinte = parole_distinte(testo, chiave, impronte);
  verifica(stesse_viste(distinte, senza_ripetizioni(vet)),
           "parole_distinte: i token, ognuno alla sua prima comparsa");
  bool al_passo = impronte.size() == distinte.size();
  for (std::size_t k = 0; al_passo && k < distinte.size(); ++k) {
    al_passo = impronte[k] == impronta(distinte[k], chiave);
  }
  verifica(al_passo, "parole_distinte: l'impronta di ogni parola, in ordine");

  // -u: the tokens, each a run of the text, are the reference's words once their format
  // characters go, as a word's form drops them.
  const lista_parole unicode = dividi_parole(testo, true);
  piegatore senza_formato({.unicode = true});
  std::vector<std::string> forme;
  std::string appoggio;
  bool dentro = true;
  for (const std::string_view token : unicode) {
    dentro = dentro && !token.empty() && token.data() >= testo.data() &&
             token.data() + token.size() <= testo.data() + testo.size();
    forme.emplace_back(senza_formato.piega(token, appoggio));
  }
  verifica(dentro, "dividi_parole -u: token non vuoti, dentro il testo");
  verifica(forme == parole_unicode(testo),
           "dividi_parole -u: senza i caratteri di formato, le parole delle categorie Unicode");
  const lista_parole distinte_unicode = parole_distinte(testo, chiave, impronte, true);
  verifica(stesse_viste(distinte_unicode, senza_ripetizioni(unicode)),
           "parole_distinte -u: i token -u, ognuno alla sua prima comparsa");

  for (const bool u : {false, true}) {
    for (const auto token : dividi_parole(byte, u)) {
      verifica(!token.empty() && token.data() >= byte.data() &&
                   token.data() + token.size() <= byte.data() + byte.size(),
               "dividi_parole su byte qualunque: token non vuoti, dentro il testo");
    }
  }
  return 0;
}
