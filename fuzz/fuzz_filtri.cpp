// The stop-word and repeat filters on a word list and a stop-word text both taken from the
// input: the stop words first (up to a backslash that FuzzedDataProvider reads as the end, a
// doubled one standing for itself), the words of the list after them.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "libre.h"
#include "riferimenti.h"

using namespace cerca;
using namespace cerca::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  FuzzedDataProvider fdp(dati, n);
  const std::string testo_stop = fdp.ConsumeRandomLengthString();
  const std::string testo = fdp.ConsumeRemainingBytesAsString();
  const dizionario stop(testo_stop);

  const std::vector<std::string_view> tutte = pezzi(testo, bianchi);
  // The stop words are compared as the pages' words are written: in UTF-8.
  std::string convertite;
  const auto attese_stop = senza_stop(tutte, testo_interno(senza_bom(testo_stop), convertite));

  lista_parole argv(tutte.begin(), tutte.end());
  togli_stop(argv, stop);
  verifica(stesse_viste(argv, attese_stop),
           "togli_stop: via ogni parola del dizionario, le altre in ordine");

  togli_ripetute(argv);
  verifica(stesse_viste(argv, senza_ripetizioni(attese_stop)),
           "togli_ripetute dopo togli_stop: ogni parola una volta, alla prima occorrenza");

  // Repeats of stop words too, on the list as it came.
  parole solo_doppie(tutte.begin(), tutte.end());
  togli_ripetute(solo_doppie);
  verifica(stesse_viste(solo_doppie, senza_ripetizioni(tutte)),
           "togli_ripetute: ogni parola una volta, alla prima occorrenza");
  return 0;
}
