// The stop-word and repeat filters on a word list and a stop-word text both taken from the
// input: the stop words first (up to a backslash that FuzzedDataProvider reads as the end, a
// doubled one standing for itself), the words of the list after them, and the last byte
// choosing how many of the final words lie past the count handed to the filters.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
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
  const std::string dizionario = fdp.ConsumeRandomLengthString();
  const std::size_t esclusi = fdp.ConsumeIntegral<std::uint8_t>() % 4;
  const std::string testo = fdp.ConsumeRemainingBytesAsString();

  const std::vector<std::string_view> tutte = pezzi(testo, bianchi);
  const std::size_t num = tutte.size() - std::min(tutte.size(), esclusi);
  const std::vector<std::string_view> contate(tutte.begin(),
                                              tutte.begin() + static_cast<std::ptrdiff_t>(num));

  parole argv(tutte.begin(), tutte.end());
  const std::int32_t dopo_stop = togli_stop(argv, static_cast<std::int32_t>(num), dizionario);
  const auto attese_stop = senza_stop(contate, dizionario);
  verifica(dopo_stop >= 0 && stesse_viste(argv, static_cast<std::size_t>(dopo_stop), attese_stop),
           "togli_stop: via ogni parola del dizionario, le altre in ordine");

  const std::int32_t dopo_doppie = confronta(argv, dopo_stop);
  verifica(dopo_doppie >= 0 && stesse_viste(argv, static_cast<std::size_t>(dopo_doppie),
                                            senza_ripetizioni(attese_stop)),
           "confronta dopo togli_stop: ogni parola una volta, alla prima occorrenza");

  // Repeats of stop words too, on the list as it came.
  parole solo_doppie(tutte.begin(), tutte.end());
  const std::int32_t uniche = confronta(solo_doppie, static_cast<std::int32_t>(num));
  verifica(uniche >= 0 && stesse_viste(solo_doppie, static_cast<std::size_t>(uniche),
                                       senza_ripetizioni(contate)),
           "confronta: ogni parola una volta, alla prima occorrenza");
  return 0;
}
