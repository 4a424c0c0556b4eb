// The whole ranked answer: the pages in order, their excerpts, the query spelt otherwise.

#include "risposta_classificata.h"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <utility>

#include "catene.h"
#include "suggerimento.h"

namespace cerca {

// Turns a query into its ranked answer, and builds the word list that prefixes and respellings
// draw on. The query's terms are read, their prefixes expanded, the pages ranked, and the same
// terms then serve the excerpts and the respelling, so expansion has to come before ranking.
vocabolario vocabolario_di(const posizioni& posti, filiera& l, const parole_vuote& stop) {
  std::vector<parola_del_vocabolario> parole;
  std::unordered_set<std::string_view> viste;
  std::string appoggio;
  const bool radici = l.scelte().parole.radici;
  for (const std::unique_ptr<posizioni::parte>& p : posti.parti()) {
    per_ogni_parola(parole_registrate(*p), [&](std::string_view cruda) {
      // Each writer records its words apart, so several parts may hold the same one; only
      // identical raw spellings are dropped here, and two that fold to one form both go on.
      if (!viste.insert(cruda).second) {
        return;
      }
      const filiera::parola_piegata f = l.forma_di(cruda, stop);
      if (f.togliere) {
        return;
      }
      parola_del_vocabolario w{
          .impronta = f.impronta, .forma = std::string(f.testo), .senza_radice = {}};
      w.senza_radice =
          radici ? std::string(l.piega().piega_senza_radice(cruda, appoggio)) : w.forma;
      parole.push_back(std::move(w));
    });
  }
  return vocabolario(std::move(parole), posti);
}

risposta_classificata rispondi(std::string_view q, const raccolta& r, filiera& l,
                               const parole_vuote& stop, std::size_t quanti,
                               const rilettura& rileggi, std::size_t da, const a_vocabolario& voc) {
  std::vector<termine> termini = leggi_domanda(q, l, stop);
  // The vocabulary, asked for once, when first needed.
  const vocabolario vuoto;
  const vocabolario* chiesto = nullptr;
  const auto il_vocabolario = [&]() -> const vocabolario& {
    // The pointer keeps the first answer, so `voc` runs at most once per query, however many steps
    // need it.
    if (chiesto == nullptr) {
      chiesto = voc ? &voc() : &vuoto;
    }
    return *chiesto;
  };
  if (std::any_of(termini.begin(), termini.end(), [](const termine& t) { return t.prefisso; })) {
    espandi_prefissi(termini, il_vocabolario());
  }
  // Ranking must also cover the pages skipped: `da` 20 and `quanti` 10 give 30. A sum that would
  // overflow becomes 0, which means all.
  const std::size_t fino = quanti == 0 || da > SIZE_MAX - quanti ? 0 : da + quanti;
  const classificati c = classifica(termini, r, l, stop, fino);
  risposta_classificata risposta{
      .totale = c.totale, .complete = c.complete, .voci = {}, .suggerimento = std::nullopt};
  // A `da` past the last result leaves `voci` empty, while the totals still stand.
  for (std::size_t k = std::min(da, c.risultati.size()); k < c.risultati.size(); ++k) {
    const risultato& x = c.risultati[k];
    voce_classificata v{.pagina = x.pagina, .punteggio = x.punteggio, .brano = std::nullopt};
    // A page that can't be read again keeps its place and score, without an excerpt.
    if (const std::optional<testo_con_ancore> letto = rileggi(x.pagina)) {
      v.brano = estrai(termini, r.pagine[x.pagina - 1], letto->testo, stop.chiave(),
                       l.scelte().parole.unicode, letto->ancore);
    }
    risposta.voci.push_back(std::move(v));
  }
  for (std::size_t k = 0; k < termini.size() && voc; ++k) {
    // One such term is enough: `suggerisci` goes through all the terms itself.
    if (da_correggere(termini[k], c.per_termine[k])) {
      risposta.suggerimento = suggerisci(q, termini, c.per_termine, il_vocabolario(), r, l, stop);
      break;
    }
  }
  return risposta;
}

}  // namespace cerca
