// The index served, with its pages' paths and links.

#include "servito.h"

#include <optional>
#include <unordered_map>
#include <utility>

#include "piattaforma.h"
#include "stampa.h"

namespace cerca {

// The k-th entries of `percorsi_` and `collegamenti_` belong to the k-th page of the index, so
// each turn of the loop adds one to both, empty or not.
servito::servito(std::shared_ptr<const ricerca> r, const descrittore& cartella, const identita& chi,
                 const servito* prima)
    : r_(std::move(r)) {
  std::unordered_map<std::string_view, std::size_t> gia;
  if (prima != nullptr) {
    const elenco_nomi& nomi = prima->r_->ind().pagine();
    for (std::size_t k = 0; k < nomi.size(); ++k) {
      // Pages not served before are left out of the map, so their paths are tried again. The keys
      // are views into the names of `prima`, which must outlive this constructor.
      if (!prima->percorsi_[k].empty()) {
        gia.emplace(nomi[k], k);
      }
    }
  }
  const elenco_nomi& nomi = r_->ind().pagine();
  percorsi_.reserve(nomi.size());
  collegamenti_.reserve(nomi.size());
  for (const std::string_view nome : nomi) {
    if (const auto g = gia.find(nome); g != gia.end()) {
      percorsi_.push_back(prima->percorsi_[g->second]);
      collegamenti_.push_back(prima->collegamenti_[g->second]);
      continue;
    }
    std::optional<aperto_sotto> a;
    if (cartella.valido()) {
      if (esito<aperto_sotto> trovato = apri_sotto(cartella.fd(), chi, nome)) {
        a = std::move(trovato).valore();
      }
    }
    // The link is built first, because the next line moves the path away.
    collegamenti_.push_back(a ? "/" + per_url(a->percorso) : std::string());
    percorsi_.push_back(a ? std::move(a->percorso) : std::string());
  }
  // The set holds views into these strings, so it's filled once the vector is complete, and
  // `percorsi_` must not change afterwards.
  for (const std::string& p : percorsi_) {
    if (!p.empty()) {
      elencate_.insert(p);
    }
  }
}

servito::~servito() {
  // Members are destroyed only after this body, so without the explicit reset the memory would be
  // handed back before the index was freed.
  r_.reset();
  restituisci_memoria_libera();
}

risposta_classificata servito::chiedi(std::string_view q, std::size_t quanti,
                                      std::size_t da) const {
  std::unique_ptr<filiera> l;
  {
    // The lock covers only the taking and the giving back: queries run side by side, each with its
    // own pipeline, and the pool grows to as many as were in use at once.
    const std::lock_guard blocco(m_filiere_);
    if (!filiere_.empty()) {
      l = std::move(filiere_.back());
      filiere_.pop_back();
    }
  }
  if (!l) {
    l = std::make_unique<filiera>(filiera_di(r_->ind()));
  }
  risposta_classificata a = r_->classificata(q, *l, quanti, da);
  const std::lock_guard blocco(m_filiere_);
  filiere_.push_back(std::move(l));
  return a;
}

}  // namespace cerca
