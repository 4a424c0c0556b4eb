// Ranked answers: a page's forms and words, the query's terms, BM25 and the excerpt.

#include "classifica.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <unordered_set>

#include "porta.h"
#include "testo.h"

namespace cerca {

/*** What a page keeps ***/

namespace {

// The hash under which the lists keep the form of hash `h` where a stop word stands (or a word
// that folds to nothing): apart from the form's own list, which holds the other words of that
// form. With stems the two meet (`dalla`, a stop word, and `dall` both stem to `dall`): a word
// term reads the form's own list alone, a phrase both. The flip touches bits that
// `chiave_forma` keeps, so that, the key being secret, it makes a collision no likelier.
constexpr std::uint64_t forma_di_stop(std::uint64_t h) noexcept {
  return h ^ 0x9E3779B97F4A7C00;
}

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

/*** The query ***/

namespace {

// The pieces of a query, as `leggi_domanda` cuts them: their text, whether each is a phrase and
// whether it is excluded.
struct pezzo_domanda {
  std::string_view testo;
  bool frase;
  bool escluso;
};

std::vector<pezzo_domanda> pezzi_domanda(std::string_view q) {
  std::vector<pezzo_domanda> pezzi;
  std::size_t i = 0;
  const auto bianco = [&](std::size_t k) {
    return spazio_bianco(static_cast<unsigned char>(q[k]));
  };
  while (i < q.size()) {
    if (bianco(i)) {
      ++i;
      continue;
    }
    bool escluso = false;
    if (q[i] == '-' && i + 1 < q.size() && !bianco(i + 1)) {
      escluso = true;
      ++i;
    }
    if (q[i] == '"') {
      const std::size_t inizio = i + 1;
      const std::size_t fine = std::min(q.find('"', inizio), q.size());
      pezzi.push_back({q.substr(inizio, fine - inizio), true, escluso});
      i = fine + 1;
      continue;
    }
    const std::size_t inizio = i;
    while (i < q.size() && !bianco(i) && q[i] != '"') {
      ++i;
    }
    pezzi.push_back({q.substr(inizio, i - inizio), false, escluso});
  }
  return pezzi;
}

// How many characters the UTF-8 text `t` has, a byte that starts none counting as one.
std::size_t caratteri_di(std::string_view t) noexcept {
  std::size_t n = 0;
  for (std::size_t i = 0; i < t.size(); ++n) {
    i += std::max<std::size_t>(leggi_carattere(t, i).lunghezza, 1);
  }
  return n;
}

// The text of the prefix that `pezzo` is, folded as `leggi_domanda` says, or nullopt when it
// is none.
std::optional<std::string> prefisso_di(const pezzo_domanda& pezzo, filiera& l) {
  const std::string_view t = pezzo.testo;
  if (pezzo.frase || pezzo.escluso || !t.ends_with('*')) {
    return std::nullopt;
  }
  const std::string_view prima = t.substr(0, t.size() - 1);
  const lista_parole parole = dividi_parole(prima, l.scelte().parole.unicode);
  if (parole.size() != 1 || parole[0].data() + parole[0].size() != prima.data() + prima.size() ||
      caratteri_di(parole[0]) < 2) {
    return std::nullopt;
  }
  std::string appoggio;
  std::string piegato(l.piega().piega_senza_radice(parole[0], appoggio));
  if (piegato.empty()) {
    return std::nullopt;
  }
  return piegato;
}

// True when `pezzo` is the piece `OR` that may join two terms.
bool e_or(const pezzo_domanda& pezzo) noexcept {
  return !pezzo.frase && !pezzo.escluso && pezzo.testo == "OR";
}

}  // namespace

std::vector<termine> leggi_domanda(std::string_view q, filiera& l, const parole_vuote& stop) {
  std::string convertita;
  const std::string_view interna = testo_interno(q, convertita);
  // The terms of each piece in order, stop words left out; an `OR` piece stands in its place,
  // until it is known whether it joins two terms.
  struct voce {
    termine t;
    std::optional<pezzo_domanda> o;  // the piece `OR`
  };
  const auto parole_del_pezzo = [&](const pezzo_domanda& pezzo, std::vector<voce>& su) {
    termine insieme;
    insieme.frase = true;
    insieme.escluso = pezzo.escluso;
    std::vector<std::pair<std::size_t, std::size_t>> dove;
    for (const std::string_view parola : dividi_parole(pezzo.testo, l.scelte().parole.unicode)) {
      const filiera::parola_piegata f = l.forma_di(parola, stop);
      insieme.forme.emplace_back(f.testo);
      insieme.impronte.push_back(f.impronta);
      insieme.di_stop.push_back(f.togliere);
      const auto inizio = static_cast<std::size_t>(parola.data() - interna.data());
      dove.emplace_back(inizio, inizio + parola.size());
    }
    if (insieme.forme.size() >= 2 && (pezzo.frase || pezzo.escluso)) {
      su.push_back({std::move(insieme), std::nullopt});
      return;
    }
    for (std::size_t k = 0; k < insieme.forme.size(); ++k) {
      if (!insieme.di_stop[k]) {
        su.push_back({{.forme = {insieme.forme[k]},
                       .impronte = {insieme.impronte[k]},
                       .di_stop = {false},
                       .escluso = pezzo.escluso,
                       .dove = {dove[k]}},
                      std::nullopt});
      }
    }
  };
  std::vector<voce> voci;
  for (const pezzo_domanda& pezzo : pezzi_domanda(interna)) {
    if (e_or(pezzo)) {
      voci.push_back({{}, pezzo});
    } else if (std::optional<std::string> prefisso = prefisso_di(pezzo, l)) {
      voci.push_back({{.forme = {std::move(*prefisso)},
                       .impronte = {},
                       .di_stop = {false},
                       .prefisso = true,
                       .dove = {}},
                      std::nullopt});
    } else {
      parole_del_pezzo(pezzo, voci);
    }
  }
  // Each `OR` between two positive terms joins them; any other is the word.
  const auto positivo = [&](std::size_t k) {
    return k < voci.size() && !voci[k].o && !voci[k].t.escluso;
  };
  std::vector<bool> unisce(voci.size(), false);
  for (std::size_t k = 0; k < voci.size(); ++k) {
    unisce[k] = voci[k].o && k > 0 && positivo(k - 1) && positivo(k + 1);
  }
  std::vector<voce> lette;
  std::uint32_t gruppi = 0;
  for (std::size_t k = 0; k < voci.size(); ++k) {
    if (unisce[k]) {
      continue;
    }
    if (voci[k].o) {
      parole_del_pezzo(*voci[k].o, lette);
      continue;
    }
    const bool dopo = k > 0 && unisce[k - 1];
    const bool prima = k + 1 < voci.size() && unisce[k + 1];
    gruppi += prima && !dopo ? 1 : 0;
    voci[k].t.gruppo = prima || dopo ? gruppi : 0;
    lette.push_back(std::move(voci[k]));
  }

  // Each term once, at its first place: a repeat adds its places in the query to the first's.
  std::vector<termine> termini;
  const auto impronta_di = [&](std::size_t n) {
    const termine& t = termini[n];
    std::uint64_t h = (t.frase ? 2 : 0) + (t.escluso ? 1 : 0) + (t.prefisso ? 4 : 0) +
                      (std::uint64_t{t.gruppo} << 3);
    for (const std::string& w : t.forme) {
      for (const char c : w) {
        h = (h ^ static_cast<unsigned char>(c)) * 0x9E3779B97F4A7C15;
      }
      h = (h ^ 0x100) * 0x9E3779B97F4A7C15;
    }
    return static_cast<std::size_t>(h ^ (h >> 32));
  };
  const auto uguali = [&](std::size_t a, std::size_t b) { return termini[a] == termini[b]; };
  const auto tieni_una_volta = [&](std::vector<termine> tutti) {
    termini.clear();
    std::unordered_set<std::size_t, decltype(impronta_di), decltype(uguali)> tenuti(0, impronta_di,
                                                                                    uguali);
    for (termine& t : tutti) {
      termini.push_back(std::move(t));
      const auto [primo, nuovo] = tenuti.insert(termini.size() - 1);
      if (!nuovo) {
        std::vector<std::pair<std::size_t, std::size_t>>& dove = termini[*primo].dove;
        dove.insert(dove.end(), termini.back().dove.begin(), termini.back().dove.end());
        termini.pop_back();
      }
    }
  };
  std::vector<termine> tutti;
  for (voce& v : lette) {
    tutti.push_back(std::move(v.t));
  }
  tieni_una_volta(std::move(tutti));
  // A group left with one term is that term alone, which may repeat one outside any group.
  std::vector<std::size_t> per_gruppo(std::size_t{gruppi} + 1, 0);
  for (const termine& t : termini) {
    ++per_gruppo[t.gruppo];
  }
  if (std::any_of(termini.begin(), termini.end(),
                  [&](const termine& t) { return t.gruppo != 0 && per_gruppo[t.gruppo] == 1; })) {
    for (termine& t : termini) {
      t.gruppo = t.gruppo != 0 && per_gruppo[t.gruppo] == 1 ? 0 : t.gruppo;
    }
    tieni_una_volta(std::move(termini));
  }
  return termini;
}

void espandi_prefissi(std::span<termine> termini, const vocabolario& v) {
  for (termine& t : termini) {
    if (t.prefisso) {
      t.impronte = v.espandi(t.forme.front());
    }
  }
}

/*** Ranking ***/

namespace {

// A page that holds a term, and the term's count there (in the text, plus twice in the title).
struct presenza {
  std::uint32_t pagina;
  std::uint32_t conto;
};

// How many times the places `primi` (ascending) start a run of the phrase's places: place
// `i + k` in `altri[k - 1]`, for every later word k. Each place that does is added to `inizi`
// when it is not null.
std::uint32_t occorrenze(std::span<const std::uint32_t> primi,
                         std::span<const std::vector<std::uint32_t>> altri,
                         std::vector<std::size_t>* inizi = nullptr) {
  std::uint32_t n = 0;
  std::vector<std::size_t> cursori(altri.size(), 0);
  for (const std::uint32_t i : primi) {
    bool tiene = true;
    for (std::size_t k = 0; k < altri.size() && tiene; ++k) {
      const std::vector<std::uint32_t>& a = altri[k];
      std::size_t& c = cursori[k];
      const std::uint32_t cercato = i + static_cast<std::uint32_t>(k + 1);
      while (c < a.size() && a[c] < cercato) {
        ++c;
      }
      tiene = c < a.size() && a[c] == cercato;
    }
    if (tiene) {
      ++n;
      if (inizi != nullptr) {
        inizi->push_back(i);
      }
    }
  }
  return n;
}

// One word of a term read in one part: the pages, ascending, where its form stands as a word
// that is not a stop word, and for a word of a phrase also those where it stands as a stop word
// (`forma_di_stop`), the two lists read as one.
class lettura_parola {
 public:
  lettura_parola(const posizioni::parte& p, std::uint64_t h, bool con_stop) : sua_(p, h) {
    if (con_stop) {
      stop_.emplace(p, forma_di_stop(h));
      if (stop_->finita()) {
        stop_.reset();
      }
    }
    scegli();
  }

  // How many pages the lists hold, a page in both counted twice.
  std::uint32_t quante() const noexcept { return sua_.quante() + (stop_ ? stop_->quante() : 0); }

  // True when past the last page; else the current page (from 1).
  bool finita() const noexcept { return finita_; }
  std::uint32_t pagina() const noexcept { return pagina_; }

  // To the next page; not when `finita()`.
  void prossima() noexcept {
    if (qui(sua_)) {
      sua_.prossima();
    }
    if (stop_ && qui(*stop_)) {
      stop_->prossima();
    }
    scegli();
  }

  // To the first page from `p` on, if not there yet; false when the lists have none (then
  // `finita()`) or it is past `p`.
  bool fino_a(std::uint32_t p) noexcept {
    sua_.fino_a(p);
    if (stop_) {
      stop_->fino_a(p);
    }
    scegli();
    return !finita_ && pagina_ == p;
  }

  // The places of the current page, ascending, in the text into `testo` and in the title into
  // `titolo` (each replaced); at most once per page, not when `finita()`.
  void posti(std::vector<std::uint32_t>& testo, std::vector<std::uint32_t>& titolo) {
    const bool di_stop = stop_ && qui(*stop_);
    if (!qui(sua_)) {
      stop_->posti(testo, titolo);
      return;
    }
    sua_.posti(testo, titolo);
    if (di_stop) {
      stop_->posti(altri_testo_, altri_titolo_);
      unisci(testo, altri_testo_);
      unisci(titolo, altri_titolo_);
    }
  }

 private:
  // True when `f` stands on the current page.
  bool qui(const lettura_forma& f) const noexcept { return !f.finita() && f.pagina() == pagina_; }

  // The current page: the lower of the two lists' own.
  void scegli() noexcept {
    finita_ = sua_.finita() && (!stop_ || stop_->finita());
    if (finita_) {
      return;
    }
    pagina_ = UINT32_MAX;
    pagina_ = sua_.finita() ? pagina_ : std::min(pagina_, sua_.pagina());
    pagina_ = !stop_ || stop_->finita() ? pagina_ : std::min(pagina_, stop_->pagina());
  }

  // `v` and `altri`, each ascending and apart, into `v`, ascending.
  static void unisci(std::vector<std::uint32_t>& v, const std::vector<std::uint32_t>& altri) {
    const auto meta = static_cast<std::ptrdiff_t>(v.size());
    v.insert(v.end(), altri.begin(), altri.end());
    std::inplace_merge(v.begin(), v.begin() + meta, v.end());
  }

  lettura_forma sua_;
  std::optional<lettura_forma> stop_;  // only with stop words of the form on some page
  bool finita_ = true;
  std::uint32_t pagina_ = 0;
  std::vector<std::uint32_t> altri_testo_;
  std::vector<std::uint32_t> altri_titolo_;
};

// The readers of a term's words in one part, and the places they read.
struct lettura_frase {
  std::vector<lettura_parola> parole;
  std::vector<std::vector<std::uint32_t>> testo;
  std::vector<std::vector<std::uint32_t>> titolo;

  lettura_frase(const termine& t, const posizioni::parte& p) {
    for (const std::uint64_t h : t.impronte) {
      parole.emplace_back(p, h, t.frase);
    }
    testo.resize(parole.size());
    titolo.resize(parole.size());
  }

  // The phrase's count on page `pagina`, which every reader has reached: in the text, and in the
  // title.
  std::pair<std::uint32_t, std::uint32_t> conti() {
    for (std::size_t k = 0; k < parole.size(); ++k) {
      parole[k].posti(testo[k], titolo[k]);
    }
    const std::uint32_t nel_testo = occorrenze(testo[0], std::span(testo).subspan(1));
    const bool nel_titolo =
        std::all_of(titolo.begin(), titolo.end(), [](const auto& v) { return !v.empty(); });
    return {nel_testo, nel_titolo ? occorrenze(titolo[0], std::span(titolo).subspan(1)) : 0};
  }
};

// The pages of the forms of hashes `forme` in part `p`, ascending, each once with the sum of
// their counts, appended to `su`: their lists merged, a heap of them by the page each has
// next, the lowest on top.
void presenze_di_forme(std::span<const std::uint64_t> forme, const posizioni::parte& p,
                       std::vector<presenza>& su) {
  std::vector<lettura_forma> letture;
  std::size_t quante = 0;
  for (const std::uint64_t h : forme) {
    lettura_forma f(p, h);
    if (!f.finita()) {
      quante += f.quante();
      letture.push_back(f);
    }
  }
  const std::size_t prima = su.size();
  su.reserve(prima + quante);
  const auto dopo = [&](std::uint32_t x, std::uint32_t y) {
    return letture[x].pagina() > letture[y].pagina();
  };
  std::vector<std::uint32_t> mucchio(letture.size());
  for (std::uint32_t k = 0; k < mucchio.size(); ++k) {
    mucchio[k] = k;
  }
  std::make_heap(mucchio.begin(), mucchio.end(), dopo);
  while (!mucchio.empty()) {
    std::pop_heap(mucchio.begin(), mucchio.end(), dopo);
    lettura_forma& f = letture[mucchio.back()];
    const std::uint32_t conto = f.nel_testo() + 2 * f.nel_titolo();
    if (su.size() > prima && su.back().pagina == f.pagina()) {
      su.back().conto += conto;
    } else {
      su.push_back({f.pagina(), conto});
    }
    f.prossima();
    if (f.finita()) {
      mucchio.pop_back();
    } else {
      std::push_heap(mucchio.begin(), mucchio.end(), dopo);
    }
  }
}

// The pages of part `p` whose text holds `t`, ascending, with its count, appended to `su`.
void presenze_in(const termine& t, const posizioni::parte& p, std::vector<presenza>& su) {
  if (t.prefisso) {
    presenze_di_forme(t.impronte, p, su);
    return;
  }
  if (!t.frase) {
    lettura_forma f(p, t.impronte.front());
    su.reserve(su.size() + f.quante());
    for (; !f.finita(); f.prossima()) {
      su.push_back({f.pagina(), f.nel_testo() + 2 * f.nel_titolo()});
    }
    return;
  }
  // The pages of the phrase's rarest word, each looked for in the lists of the others.
  lettura_frase frase(t, p);
  std::vector<lettura_parola>& parole = frase.parole;
  const std::size_t rara = static_cast<std::size_t>(
      std::min_element(parole.begin(), parole.end(),
                       [](const auto& x, const auto& y) { return x.quante() < y.quante(); }) -
      parole.begin());
  for (lettura_parola& guida = parole[rara]; !guida.finita(); guida.prossima()) {
    const std::uint32_t pagina = guida.pagina();
    bool tutte = true;
    for (std::size_t k = 0; k < parole.size() && tutte; ++k) {
      tutte = k == rara || parole[k].fino_a(pagina);
    }
    if (!tutte) {
      if (std::any_of(parole.begin(), parole.end(), [](const auto& f) { return f.finita(); })) {
        return;
      }
      continue;
    }
    const auto [nel_testo, nel_titolo] = frase.conti();
    if (nel_testo > 0) {
      su.push_back({pagina, nel_testo + 2 * nel_titolo});
    }
  }
}

// Where a term stands, part by part of the store: in each, the pages whose text holds it,
// ascending, with its count; and how many pages in all. Each page is in one part only.
struct presenze {
  std::vector<std::vector<presenza>> per_parte;
  std::size_t quante = 0;

  presenze(const termine& t, const raccolta& r) {
    for (const std::unique_ptr<posizioni::parte>& p : r.posti.parti()) {
      presenze_in(t, *p, per_parte.emplace_back());
      quante += per_parte.back().size();
    }
  }
};

// True when the pages `su`, ascending, hold `pagina`.
bool tra(const std::vector<presenza>& su, std::uint32_t pagina) {
  const auto i = std::lower_bound(su.begin(), su.end(), pagina,
                                  [](const presenza& x, std::uint32_t p) { return x.pagina < p; });
  return i != su.end() && i->pagina == pagina;
}

// What a query names: the keys of its positive terms, ascending and distinct, when every one is
// a word term (else none), and the hash of their set, as a page keeps the keys of its title.
struct nome_della_domanda {
  std::vector<std::uint64_t> chiavi;
  std::uint64_t impronta = 0;

  explicit nome_della_domanda(std::span<const termine> termini) {
    for (const termine& t : termini) {
      if (t.escluso) {
        continue;
      }
      if (t.frase || t.prefisso || t.gruppo != 0) {
        chiavi.clear();
        return;
      }
      chiavi.push_back(t.impronte.front());
    }
    std::sort(chiavi.begin(), chiavi.end());
    chiavi.erase(std::unique(chiavi.begin(), chiavi.end()), chiavi.end());
    impronta = impronta_del_nome(chiavi);
  }

  // True when the query names page `p`: the keys of its title, told by their count and hash,
  // then checked one by one.
  bool nomina(const pagina_classificata& p, filiera& l, const parole_vuote& stop) const {
    return !chiavi.empty() && p.parole_nome == chiavi.size() && p.nome == impronta && p.titolo &&
           chiavi_del_titolo(*p.titolo, l, stop) == chiavi;
  }
};

}  // namespace

classificati classifica(std::span<const termine> termini, const raccolta& r, filiera& l,
                        const parole_vuote& stop, std::size_t quanti) {
  constexpr double k1 = 1.2;
  constexpr double b = 0.75;
  // Each positive term outside a group, and each group, is one of those a page is counted by:
  // its `unita`.
  std::vector<presenze> positivi;
  std::vector<std::uint32_t> unita;
  std::vector<presenze> esclusi;
  classificati c;
  std::uint32_t unita_in_tutto = 0;
  std::vector<std::uint32_t> di_gruppo;  // the unit of each group met, by its number
  for (const termine& t : termini) {
    presenze& su = (t.escluso ? esclusi : positivi).emplace_back(t, r);
    c.per_termine.push_back(su.quante);
    if (t.escluso) {
      continue;
    }
    if (t.gruppo == 0) {
      unita.push_back(unita_in_tutto++);
      continue;
    }
    if (di_gruppo.size() <= t.gruppo) {
      di_gruppo.resize(std::size_t{t.gruppo} + 1, UINT32_MAX);
    }
    if (di_gruppo[t.gruppo] == UINT32_MAX) {
      di_gruppo[t.gruppo] = unita_in_tutto++;
    }
    unita.push_back(di_gruppo[t.gruppo]);
  }
  if (positivi.empty()) {
    return c;
  }
  const double n_pagine = static_cast<double>(r.pagine.size());
  const double media = n_pagine > 0 ? static_cast<double>(r.parole) / n_pagine : 0;
  std::vector<double> idf;
  std::size_t presenti = 0;
  for (const presenze& su : positivi) {
    const double n = static_cast<double>(su.quante);
    idf.push_back(std::log(1 + (n_pagine - n + 0.5) / (n + 0.5)));
    presenti += su.quante;
  }
  const nome_della_domanda nome(termini);
  double premio = 0;
  for (const double x : idf) {
    premio += x;
  }

  // In each part, the pages of every positive term in ascending order, as a merge of their
  // lists: a heap of the terms by the page each has next, the lowest on top.
  struct prossima {
    std::uint32_t pagina;
    std::uint32_t termine;
  };
  const auto dopo = [](const prossima& x, const prossima& y) {
    return x.pagina != y.pagina ? x.pagina > y.pagina : x.termine > y.termine;
  };
  std::vector<prossima> mucchio;
  std::vector<std::size_t> cursori(positivi.size());
  std::vector<std::uint32_t> ultima_pagina(unita_in_tutto, 0);  // of each unit, the last page
  c.risultati.reserve(presenti);
  // The BM25 of term `k` on a page of length ratio `rapporto`, where it counts `conto`.
  const auto bm25 = [&](std::size_t k, std::uint32_t conto, double rapporto) {
    const double fd = conto;
    return idf[k] * fd * (k1 + 1) / (fd + k1 * (1 - b + b * rapporto));
  };
  const auto rapporto_di = [&](const pagina_classificata& p) {
    return media > 0 ? p.lunghezza / media : 1;
  };
  // The records of the pages a few steps ahead are asked for early, so that the waits for
  // their memory overlap.
  const auto anticipa = [&](const std::vector<presenza>& su, std::size_t cursore) {
    constexpr std::size_t avanti = 16;
    if (cursore + avanti < su.size()) {
      anticipa_lettura(&r.pagine[su[cursore + avanti].pagina - 1].lunghezza);
    }
  };
  // Page `p` of part `j`, scored `punteggio` by the `tenuti` terms it holds, into the answer
  // unless it holds an excluded term.
  const auto chiudi = [&](std::size_t j, const pagina_classificata& p, double punteggio,
                          std::uint32_t tenuti) {
    for (const presenze& su : esclusi) {
      if (tra(su.per_parte[j], p.numero)) {
        return;
      }
    }
    const bool tutti = tenuti == unita_in_tutto;
    if (tutti && nome.nomina(p, l, stop)) {
      punteggio += premio;
    }
    c.risultati.push_back({.pagina = p.numero, .termini = tenuti, .punteggio = punteggio});
    c.complete += tutti ? 1 : 0;
  };
  for (std::size_t j = 0; j < r.posti.parti().size(); ++j) {
    mucchio.clear();
    for (std::size_t k = 0; k < positivi.size(); ++k) {
      cursori[k] = 0;
      const std::vector<presenza>& su = positivi[k].per_parte[j];
      if (!su.empty()) {
        mucchio.push_back({su.front().pagina, static_cast<std::uint32_t>(k)});
      }
    }
    std::make_heap(mucchio.begin(), mucchio.end(), dopo);
    while (mucchio.size() > 1) {
      const std::uint32_t pagina = mucchio.front().pagina;
      const pagina_classificata& p = r.pagine[pagina - 1];
      const double rapporto = rapporto_di(p);
      double punteggio = 0;
      std::uint32_t tenuti = 0;
      while (!mucchio.empty() && mucchio.front().pagina == pagina) {
        std::pop_heap(mucchio.begin(), mucchio.end(), dopo);
        prossima& cima = mucchio.back();
        const std::vector<presenza>& su = positivi[cima.termine].per_parte[j];
        std::size_t& cursore = cursori[cima.termine];
        punteggio += bm25(cima.termine, su[cursore].conto, rapporto);
        // A group's terms on one page count once.
        std::uint32_t& vista = ultima_pagina[unita[cima.termine]];
        tenuti += vista != pagina ? 1 : 0;
        vista = pagina;
        anticipa(su, cursore);
        if (++cursore < su.size()) {
          cima.pagina = su[cursore].pagina;
          std::push_heap(mucchio.begin(), mucchio.end(), dopo);
        } else {
          mucchio.pop_back();
        }
      }
      chiudi(j, p, punteggio, tenuti);
    }
    // The pages that one term alone has left, as a query of one term has them all.
    if (!mucchio.empty()) {
      const std::size_t k = mucchio.front().termine;
      const std::vector<presenza>& su = positivi[k].per_parte[j];
      for (std::size_t cursore = cursori[k]; cursore < su.size(); ++cursore) {
        anticipa(su, cursore);
        const pagina_classificata& p = r.pagine[su[cursore].pagina - 1];
        chiudi(j, p, bm25(k, su[cursore].conto, rapporto_di(p)), 1);
      }
    }
  }
  c.totale = c.risultati.size();
  const auto prima = [](const risultato& x, const risultato& y) {
    if (x.termini != y.termini) {
      return x.termini > y.termini;
    }
    return x.punteggio != y.punteggio ? x.punteggio > y.punteggio : x.pagina < y.pagina;
  };
  const std::size_t mostrati = quanti == 0 ? c.totale : std::min(quanti, c.totale);
  std::partial_sort(c.risultati.begin(),
                    c.risultati.begin() + static_cast<std::ptrdiff_t>(mostrati), c.risultati.end(),
                    prima);
  c.risultati.resize(mostrati);
  return c;
}

/*** Excerpts ***/

namespace {

// The places in the text of page `p` of the words that the prefix `t` holds, ascending.
void posti_del_prefisso(const termine& t, const pagina_classificata& p,
                        std::vector<std::size_t>& dove) {
  std::vector<std::uint32_t> testo;
  std::vector<std::uint32_t> titolo;
  for (const std::uint64_t h : t.impronte) {
    lettura_forma f(*p.parte, h);
    if (f.fino_a(p.numero)) {
      f.posti(testo, titolo);
      dove.insert(dove.end(), testo.begin(), testo.end());
    }
  }
  std::sort(dove.begin(), dove.end());
}

// Where the terms stand in the text of page `p`: for each term, the places of its word (of the
// words a prefix holds), or the first places of its phrase's occurrences, ascending.
std::vector<std::vector<std::size_t>> posizioni_termini(std::span<const termine> termini,
                                                        const pagina_classificata& p) {
  std::vector<std::vector<std::size_t>> dove(termini.size());
  std::vector<std::uint32_t> titolo;
  for (std::size_t k = 0; k < termini.size(); ++k) {
    if (termini[k].escluso) {
      continue;
    }
    if (termini[k].prefisso) {
      posti_del_prefisso(termini[k], p, dove[k]);
      continue;
    }
    lettura_frase frase(termini[k], *p.parte);
    bool tutte = true;
    for (lettura_parola& f : frase.parole) {
      tutte = tutte && f.fino_a(p.numero);
    }
    if (!tutte) {
      continue;
    }
    for (std::size_t j = 0; j < frase.parole.size(); ++j) {
      frase.parole[j].posti(frase.testo[j], titolo);
    }
    occorrenze(frase.testo[0], std::span(frase.testo).subspan(1), &dove[k]);
  }
  return dove;
}

}  // namespace

std::optional<estratto> estrai(std::span<const termine> termini, const pagina_classificata& p,
                               std::string_view testo, const chiave_impronta& chiave, bool unicode,
                               std::span<const std::pair<std::size_t, std::string>> ancore) {
  if (testo.size() != p.byte_testo || impronta(testo, chiave) != p.impronta_testo ||
      p.parte == nullptr) {
    return std::nullopt;
  }
  // The window is placed by the page's token count; the text's words are then split once, and
  // only those of the window kept.
  const std::size_t gettoni = p.gettoni;
  const std::size_t primo = p.salta;
  if (primo >= gettoni) {
    return std::nullopt;
  }
  const std::vector<std::vector<std::size_t>> dove = posizioni_termini(termini, p);
  const auto lunghezza_di = [&](std::size_t k) { return termini[k].forme.size(); };

  // How many distinct terms lie wholly in the window from `inizio`.
  const auto fine_di = [&](std::size_t inizio) {
    return std::min(gettoni, inizio + parole_estratto);
  };
  const auto termini_in = [&](std::size_t inizio) {
    const std::size_t fine = fine_di(inizio);
    std::size_t n = 0;
    for (std::size_t k = 0; k < dove.size(); ++k) {
      const auto i = std::lower_bound(dove[k].begin(), dove[k].end(), inizio);
      n += (i != dove[k].end() && *i + lunghezza_di(k) <= fine) ? 1 : 0;
    }
    return n;
  };
  std::size_t inizio = primo;
  std::size_t migliori = 0;
  for (std::size_t k = 0; k < dove.size(); ++k) {
    for (const std::size_t m0 : dove[k]) {
      // Each word of an occurrence may be the marked word a window is placed by.
      for (std::size_t m = m0; m < m0 + lunghezza_di(k); ++m) {
        if (m < primo) {
          continue;
        }
        const std::size_t s = std::max(primo, m >= 4 ? m - 4 : 0);
        const std::size_t n = termini_in(s);
        if (n > migliori || (n == migliori && n > 0 && s < inizio)) {
          migliori = n;
          inizio = s;
        }
      }
    }
  }
  const std::size_t fine = fine_di(inizio);
  std::size_t quante = 0;
  const lista_parole parole = parole_tra(testo, unicode, inizio, fine, quante);
  if (quante != gettoni) {
    return std::nullopt;
  }

  // The marked words of the window, `parole[k]` being word `inizio + k`.
  std::vector<bool> segnata(fine - inizio, false);
  for (std::size_t k = 0; k < dove.size(); ++k) {
    for (const std::size_t m : dove[k]) {
      if (m >= inizio && m + lunghezza_di(k) <= fine) {
        std::fill_n(segnata.begin() + static_cast<std::ptrdiff_t>(m - inizio), lunghezza_di(k),
                    true);
      }
    }
  }

  estratto e;
  if (inizio > primo) {
    e.testo = "… ";
  }
  const char* const base = testo.data();
  const std::size_t da = static_cast<std::size_t>(parole.front().data() - base);
  const std::size_t a =
      static_cast<std::size_t>(parole.back().data() - base) + parole.back().size();
  std::size_t prossima = 0;  // the next word of the window whose start is still to come
  // The first marked word of the window, and the last of the 8 after it, for the quote.
  const std::size_t prima =
      static_cast<std::size_t>(std::find(segnata.begin(), segnata.end(), true) - segnata.begin());
  for (std::size_t i = da; i < a;) {
    if (prossima < parole.size() && i == static_cast<std::size_t>(parole[prossima].data() - base)) {
      if (segnata[prossima]) {
        e.segnate.emplace_back(e.testo.size(), e.testo.size() + parole[prossima].size());
        if (prossima <= prima + 8) {
          e.citazione = {e.segnate.front().first, e.segnate.back().second};
        }
      }
      ++prossima;
    }
    // Whitespace of the default rules, the no-break space among it, whatever the options.
    if (const std::size_t n = lunghezza_spazio(testo, i)) {
      if (e.testo.back() != ' ') {
        e.testo.push_back(' ');
      }
      i += n;
    } else {
      e.testo.push_back(testo[i++]);
    }
  }
  if (fine < gettoni) {
    e.testo += " …";
  }
  if (prima < parole.size()) {
    const auto posto = static_cast<std::size_t>(parole[prima].data() - base);
    const auto dopo = std::upper_bound(ancore.begin(), ancore.end(), posto,
                                       [](std::size_t x, const auto& v) { return x < v.first; });
    if (dopo != ancore.begin()) {
      e.ancora = std::prev(dopo)->second;
    }
  }
  return e;
}

/*** The whole answer ***/

vocabolario vocabolario_di(const posizioni& posti, filiera& l, const parole_vuote& stop) {
  std::vector<parola_del_vocabolario> parole;
  std::unordered_set<std::string_view> viste;
  std::string appoggio;
  const bool radici = l.scelte().parole.radici;
  for (const std::unique_ptr<posizioni::parte>& p : posti.parti()) {
    per_ogni_parola(parole_registrate(*p), [&](std::string_view cruda) {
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

namespace {

// True when `t` is a positive word term outside a phrase that no page holds, `pagine` being
// how many do.
bool da_correggere(const termine& t, std::size_t pagine) noexcept {
  return !t.escluso && !t.frase && !t.prefisso && pagine == 0;
}

}  // namespace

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

risposta_classificata rispondi(std::string_view q, const raccolta& r, filiera& l,
                               const parole_vuote& stop, std::size_t quanti,
                               const rilettura& rileggi, std::size_t da, const a_vocabolario& voc) {
  std::vector<termine> termini = leggi_domanda(q, l, stop);
  // The vocabulary, asked for once, when first needed.
  const vocabolario vuoto;
  const vocabolario* chiesto = nullptr;
  const auto il_vocabolario = [&]() -> const vocabolario& {
    if (chiesto == nullptr) {
      chiesto = voc ? &voc() : &vuoto;
    }
    return *chiesto;
  };
  if (std::any_of(termini.begin(), termini.end(), [](const termine& t) { return t.prefisso; })) {
    espandi_prefissi(termini, il_vocabolario());
  }
  const std::size_t fino = quanti == 0 || da > SIZE_MAX - quanti ? 0 : da + quanti;
  const classificati c = classifica(termini, r, l, stop, fino);
  risposta_classificata risposta{
      .totale = c.totale, .complete = c.complete, .voci = {}, .suggerimento = std::nullopt};
  for (std::size_t k = std::min(da, c.risultati.size()); k < c.risultati.size(); ++k) {
    const risultato& x = c.risultati[k];
    voce_classificata v{.pagina = x.pagina, .punteggio = x.punteggio, .brano = std::nullopt};
    if (const std::optional<testo_con_ancore> letto = rileggi(x.pagina)) {
      v.brano = estrai(termini, r.pagine[x.pagina - 1], letto->testo, stop.chiave(),
                       l.scelte().parole.unicode, letto->ancore);
    }
    risposta.voci.push_back(std::move(v));
  }
  for (std::size_t k = 0; k < termini.size() && voc; ++k) {
    if (da_correggere(termini[k], c.per_termine[k])) {
      risposta.suggerimento = suggerisci(q, termini, c.per_termine, il_vocabolario(), r, l, stop);
      break;
    }
  }
  return risposta;
}

}  // namespace cerca
