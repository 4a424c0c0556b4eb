// The query spelt otherwise: the nearest forms of the words that no page holds.

#include "suggerimento.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "testo.h"

namespace cerca {

bool da_correggere(const termine& t, std::size_t pagine) noexcept {
  return !t.escluso && !t.frase && !t.prefisso && pagine == 0;
}

std::optional<std::string> suggerisci(std::string_view q, std::span<const termine> termini,
                                      std::span<const std::size_t> per_termine,
                                      const vocabolario& v, const raccolta& r, filiera& l,
                                      const parole_vuote& stop) {
  std::string convertita;
  const std::string_view interna = testo_interno(q, convertita);
  // Where each word goes in the query, and the form that replaces it.
  std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string_view>> cambi;
  std::size_t cercate = 0;
  std::u32string caratteri;
  for (std::size_t k = 0; k < termini.size(); ++k) {
    const termine& t = termini[k];
    if (!da_correggere(t, per_termine[k])) {
      continue;
    }
    // A word past those looked for stays on no page: the query so spelt has no answer.
    if (++cercate > massime_correzioni) {
      return std::nullopt;
    }
    caratteri_nfc(t.forme.front(), caratteri);
    const std::optional<std::string_view> trovata =
        v.vicina(t.forme.front(), caratteri.size() <= 4 ? 1 : 2);
    if (!trovata) {
      return std::nullopt;
    }
    for (const std::pair<std::size_t, std::size_t>& dove : t.dove) {
      cambi.emplace_back(dove, *trovata);
    }
  }
  if (cambi.empty()) {
    return std::nullopt;
  }
  std::sort(cambi.begin(), cambi.end());
  std::string s;
  std::size_t da = 0;
  for (const auto& [dove, forma] : cambi) {
    s.append(interna.substr(da, dove.first - da)).append(forma);
    da = dove.second;
  }
  s.append(interna.substr(da));
  std::vector<termine> altri = leggi_domanda(s, l, stop);
  espandi_prefissi(altri, v);
  if (classifica(altri, r, l, stop, 1).complete == 0) {
    return std::nullopt;
  }
  return s;
}

}  // namespace cerca
