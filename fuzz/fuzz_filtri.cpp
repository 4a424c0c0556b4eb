// The stop-word and repeat filters on a word list and a stop-word text both taken from the
// input: the stop words first (up to a backslash that FuzzedDataProvider reads as the end, a
// doubled one standing for itself), the words of the list after them. Each filter must keep
// the hash of every word it keeps, in step with the words.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dividi.h"
#include "filtri.h"
#include "impronta.h"
#include "parole_vuote.h"
#include "riferimenti.h"

using namespace cerca;
using namespace cerca::fuzz;

namespace {

// True when `impronte` holds the hash of each word of `parole`, in order.
bool impronte_di(const lista_parole& parole, const std::vector<std::uint64_t>& impronte,
                 const chiave_impronta& chiave) {
  if (parole.size() != impronte.size()) {
    return false;
  }
  for (std::size_t k = 0; k < parole.size(); ++k) {
    if (impronte[k] != impronta(parole[k], chiave)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  FuzzedDataProvider fdp(dati, n);
  const std::string testo_stop = fdp.ConsumeRandomLengthString();
  const std::string testo = fdp.ConsumeRemainingBytesAsString();
  // Any key gives the same words: the input's size picks one.
  const chiave_impronta chiave(n);
  const parole_vuote stop(testo_stop, chiave);

  const std::vector<std::string_view> tutte = pezzi(testo, bianchi);
  // The stop words are compared as the pages' words are written: in UTF-8.
  const std::string interne = interno_di(tolto_bom(testo_stop));
  const auto attese_stop = senza_stop(tutte, interne);

  // The stop words out of the whole list, repeats and all.
  lista_parole solo_stop(tutte.begin(), tutte.end());
  std::vector<std::uint64_t> impronte_stop;
  for (const auto parola : solo_stop) {
    impronte_stop.push_back(impronta(parola, chiave));
  }
  togli_stop(solo_stop, impronte_stop, stop);
  verifica(stesse_viste(solo_stop, attese_stop),
           "togli_stop: via ogni parola del dizionario, le altre in ordine");
  verifica(impronte_di(solo_stop, impronte_stop, chiave),
           "togli_stop: via le impronte delle parole tolte, le altre al loro posto");

  // The page pipeline's order: repeats first, then the stop words with the hashes it gave.
  lista_parole argv(tutte.begin(), tutte.end());
  std::vector<std::uint64_t> impronte = togli_ripetute(argv, chiave);
  verifica(stesse_viste(argv, senza_ripetizioni(tutte)),
           "togli_ripetute: ogni parola una volta, alla prima occorrenza");
  verifica(impronte_di(argv, impronte, chiave), "togli_ripetute: l'impronta di ogni parola tenuta");
  togli_stop(argv, impronte, stop);
  verifica(stesse_viste(argv, senza_ripetizioni(attese_stop)),
           "togli_stop dopo togli_ripetute: ogni parola non del dizionario, una volta");
  verifica(impronte_di(argv, impronte, chiave),
           "togli_stop dopo togli_ripetute: le impronte al passo");
  return 0;
}
