// What a page keeps for the ranked answers: its forms into the lists, its length, its name.

#include "pagina_classificata.h"

#include <algorithm>
#include <utility>

#include "dividi.h"
#include "impronta.h"

namespace cerca {

namespace {

// The hash the lists keep a token of form hash `h` under, a stop word's apart.
constexpr std::uint64_t forma_in_elenco(std::uint64_t h, bool di_stop) noexcept {
  return di_stop ? forma_di_stop(h) : h;
}

// A page's tokens on their way to the lists of its forms, a piece at a time, the stop words'
// forms apart (`forma_di_stop`), and what the page keeps of them: how many there are, how many
// are not stop words, and whether the text starts with the title's words `titolo` (their hashes
// as the lists keep them).
class verso_posizioni {
 public:
  verso_posizioni(posizioni::scrittura& posti, std::span<const std::uint64_t> titolo,
                  pagina_classificata& p)
      : posti_(posti), titolo_(titolo), p_(p) {}

  // Takes a piece with its tokens, as `filiera::parole_del_testo` gives it: a word with an
  // empty text stays out of the index.
  void operator()(const pezzo& dato) {
    impronte_.resize(dato.parole.size());
    testi_.clear();
    for (std::size_t r = 0; r < impronte_.size(); ++r) {
      const parola_con_impronta& w = dato.parole[r];
      impronte_[r] = forma_in_elenco(w.impronta, w.testo.empty());
      if (dato.come_scritte) {
        // The part records the page's words as they are, but not the stop words.
        testi_.push_back(w.testo);
      }
    }
    posti_.aggiungi_testo(impronte_, dato.gettoni, testi_);
    p_.gettoni += static_cast<std::uint32_t>(dato.gettoni.size());
    for (const std::uint32_t r : dato.gettoni) {
      p_.lunghezza += dato.parole[r].testo.empty() ? 0 : 1;
    }
    // The text's first words against the title's, and the words after them against the
    // title's again, for a heading that repeats it.
    const std::size_t n = titolo_.size();
    for (std::size_t k = 0; k < dato.gettoni.size() && confrontate_ < 2 * n; ++k) {
      const bool uguale =
          chiave_forma(titolo_[confrontate_ % n]) == chiave_forma(impronte_[dato.gettoni[k]]);
      (confrontate_++ < n ? uguali_ : ripetuto_) &= uguale;
    }
  }

  // How many words the text starts with that are the title's words, as `salta` says.
  std::uint32_t salta() const noexcept {
    const std::size_t n = titolo_.size();
    if (!uguali_ || n == 0 || confrontate_ < n) {
      return 0;
    }
    return static_cast<std::uint32_t>(ripetuto_ && confrontate_ == 2 * n ? 2 * n : n);
  }

 private:
  posizioni::scrittura& posti_;
  std::span<const std::uint64_t> titolo_;
  pagina_classificata& p_;
  std::vector<std::uint64_t> impronte_;  // the piece's hashes as the lists keep them
  std::vector<std::string_view> testi_;  // its words' texts, when they are the page's own
  std::size_t confrontate_ = 0;          // the title's words compared with the text's first ones
  bool uguali_ = true;                   // and found the same
  bool ripetuto_ = true;                 // and the words after them the title's again
};

// True when `parola` is made only of the digits 0-9.
bool di_cifre(std::string_view parola) noexcept {
  return !parola.empty() &&
         std::all_of(parola.begin(), parola.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The keys that name a page, gathered from its title one word at a time, as
// `chiavi_del_titolo` says.
class nome_del_titolo {
 public:
  // The title's next word, `parola` as split, `f` its form.
  void aggiungi(std::string_view parola, const filiera::parola_piegata& f) {
    if (f.togliere || (in_testa_ && di_cifre(parola))) {
      return;
    }
    in_testa_ = false;
    chiavi_.push_back(f.impronta);
  }

  // The keys, ascending and distinct.
  std::vector<std::uint64_t>& chiavi() {
    std::sort(chiavi_.begin(), chiavi_.end());
    chiavi_.erase(std::unique(chiavi_.begin(), chiavi_.end()), chiavi_.end());
    return chiavi_;
  }

 private:
  std::vector<std::uint64_t> chiavi_;
  bool in_testa_ = true;  // no word kept yet: a number is still the section's
};

}  // namespace

std::vector<std::uint64_t> chiavi_del_titolo(std::string_view titolo, filiera& l,
                                             const parole_vuote& stop) {
  nome_del_titolo nome;
  for (const std::string_view parola : dividi_parole(titolo, l.scelte().parole.unicode)) {
    nome.aggiungi(parola, l.forma_di(parola, stop));
  }
  return std::move(nome.chiavi());
}

std::uint64_t impronta_del_nome(std::span<const std::uint64_t> chiavi) noexcept {
  std::uint64_t h = chiavi.size();
  for (const std::uint64_t k : chiavi) {
    h = (h ^ k) * 0x9E3779B97F4A7C15;
    h ^= h >> 32;
  }
  return h;
}

pagina_classificata classifica_pagina(std::optional<std::string> titolo, std::string_view testo,
                                      filiera& l, const parole_vuote& stop,
                                      posizioni::scrittura& posti, std::uint32_t numero,
                                      misura_pezzi misura) {
  // The words folded for the first time on this page are recorded in the part, for the texts
  // of the forms (`parole_registrate`); exact words are recorded by the part itself.
  l.registra_nuove();
  pagina_classificata p;
  p.parte = &posti.sua();
  p.numero = numero;
  p.titolo = std::move(titolo);
  p.impronta_testo = impronta(testo, stop.chiave());
  p.byte_testo = testo.size();
  std::vector<std::uint64_t> nel_titolo;
  if (p.titolo) {
    nome_del_titolo nome;
    for (const std::string_view parola : dividi_parole(*p.titolo, l.scelte().parole.unicode)) {
      const filiera::parola_piegata f = l.forma_di(parola, stop);
      nel_titolo.push_back(forma_in_elenco(f.impronta, f.togliere));
      nome.aggiungi(parola, f);
    }
    const std::vector<std::uint64_t>& chiavi = nome.chiavi();
    p.parole_nome = static_cast<std::uint32_t>(chiavi.size());
    p.nome = impronta_del_nome(chiavi);
  }
  posti.inizia(numero);
  verso_posizioni verso(posti, nel_titolo, p);
  l.parole_del_testo(testo, stop, verso, misura);
  p.salta = verso.salta();
  posti.finisci(nel_titolo);
  posti.ricorda(l.nuove());
  l.nuove().clear();
  return p;
}

std::uint64_t parole_di(std::span<const pagina_classificata> pagine) noexcept {
  std::uint64_t n = 0;
  for (const pagina_classificata& p : pagine) {
    n += p.lunghezza;
  }
  return n;
}

}  // namespace cerca
