// Where each form stands in the pages: the writers' parts, their tables of forms, the lists.

#include "posizioni.h"

#include <algorithm>
#include <stdexcept>

#include "parti.h"
#include "tabella.h"

namespace cerca {

/*** The store ***/

// The forms one writer met. A form of one page, once in its text and not in its title, is an
// entry of 16 bytes and a slot of 4, in a table at most half full: a page of millions of
// distinct words takes little more than its words' count. A form of more pages or places has
// its list, as a chain, in an `elenco`.
struct posizioni::parte {
  // What a form's entry holds besides its key, told by the key's low byte.
  enum tipo : std::uint8_t {
    sola = 0,       // `a`: its page; `b`: its place in that page's text
    in_elenco = 1,  // `a`: the number of its `elenco`; `b`: its number among the forms with a
                    // list met on the page being added, when met there
    nuova = 2,      // met once, on the page being added only: `a`, that page
  };
  struct voce {
    std::uint64_t chiave;  // `chiave_forma` of the form's hash, its `tipo` in the low byte
    std::uint32_t a;
    std::uint32_t b;
  };
  struct elenco {
    catena pagine;
    std::uint32_t ultima = 0;  // the last page of the list
    std::uint32_t quante = 0;  // how many pages
  };

  static tipo tipo_di(const voce& v) noexcept { return static_cast<tipo>(v.chiave & 0xFF); }
  static void fai(voce& v, tipo t) noexcept { v.chiave = (v.chiave & ~std::uint64_t{0xFF}) | t; }

  // At most so many forms, so that a form's number leaves a bit free.
  static constexpr std::uint32_t massimo_voci = (std::uint32_t{1} << 31) - 1;

  // The table's slots: empty (0), or a form's number plus one. A form's first slot comes from
  // the bits of its key above the low byte, which its entry keeps; a key looked up has its low
  // byte zero.
  struct politica {
    using posto = std::uint32_t;
    static constexpr std::size_t minimo = 64;
    static constexpr std::size_t massimo = massimo_posti_32;

    const parte& q;

    std::size_t primo(std::uint32_t n) const noexcept { return primo(q.voci[n - 1].chiave); }
    static std::size_t primo(std::uint64_t chiave) noexcept {
      return static_cast<std::size_t>(chiave >> 8);
    }
    bool uguale(std::uint32_t n, std::uint64_t chiave) const noexcept {
      return (q.voci[n - 1].chiave & ~std::uint64_t{0xFF}) == chiave;
    }
  };

  // The number of the form of key `chiave`, or voci.size() when there is none.
  std::uint32_t trova(std::uint64_t chiave) const noexcept {
    const std::uint32_t n = tabella.trova(chiave, politica{*this});
    return n != 0 ? n - 1 : voci.size();
  }

  // The number of the form of key `chiave`, and whether it is new: then a `nuova` of page
  // `pagina`.
  std::pair<std::uint32_t, bool> trova_o_aggiungi(std::uint64_t chiave, std::uint32_t pagina) {
    tabella.riserva_una(voci.size(), politica{*this});
    const std::size_t i = tabella.posto_di(chiave, politica{*this});
    if (tabella[i] != 0) {
      return {tabella[i] - 1, false};
    }
    voci.riserva_una(massimo_voci);
    voci.aggiungi({.chiave = chiave | tipo::nuova, .a = pagina, .b = 0});
    tabella[i] = voci.size();
    return {voci.size() - 1, true};
  }

  // A new list, for the form `v`, which becomes `in_elenco`.
  elenco& nuovo_elenco(voce& v) {
    elenchi.riserva_una(massimo_voci);
    v.a = elenchi.size();
    fai(v, tipo::in_elenco);
    return elenchi.aggiungi({});
  }

  in_blocchi<voce> voci;
  in_blocchi<elenco> elenchi;
  tabella_aperta<politica> tabella;
  deposito catene;
  // Words of the pages, for the texts of the forms: see `parole_registrate`.
  std::string registrate;
};

struct posizioni::dati {
  // Each writer has a part of its own: a form's list holds ascending pages.
  elenco_parti<parte> parti;
};

posizioni::posizioni() : dati_(std::make_unique<dati>()) {}
posizioni::posizioni(posizioni&&) noexcept = default;
posizioni& posizioni::operator=(posizioni&&) noexcept = default;
posizioni::~posizioni() = default;

std::span<const std::unique_ptr<posizioni::parte>> posizioni::parti() const noexcept {
  return dati_->parti.tutte();
}

void posizioni::svuota() noexcept {
  dati_->parti.svuota();
}

/*** Adding pages ***/

posizioni::scrittura::scrittura(posizioni& p) : parte_(p.dati_->parti.prendi(/*riprendi=*/false)) {}

posizioni::scrittura::~scrittura() = default;

void posizioni::scrittura::aggiungi(std::uint32_t pagina, std::span<const std::uint64_t> parole,
                                    std::span<const std::uint32_t> testo,
                                    std::span<const std::uint64_t> titolo) {
  inizia(pagina);
  aggiungi_testo(parole, testo);
  finisci(titolo);
}

void posizioni::scrittura::inizia(std::uint32_t pagina) {
  if (pagina <= ultima_) {
    throw std::invalid_argument("posizioni: pagine non crescenti");
  }
  ultima_ = pagina;
  gettoni_.clear();
  con_elenco_.clear();
}

bool posizioni::scrittura::incontrata(std::uint32_t n) const noexcept {
  const parte::voce& v = parte_.voci[n];
  switch (parte::tipo_di(v)) {
    case parte::nuova:
      return true;
    case parte::in_elenco:
      return v.b < con_elenco_.size() && con_elenco_[v.b].voce == n;
    case parte::sola:
      return false;
  }
  return false;
}

CERCA_IN_LINEA inline std::uint32_t posizioni::scrittura::con_elenco(std::uint32_t n) {
  parte& q = parte_;
  parte::voce& v = q.voci[n];
  const parte::tipo tipo = parte::tipo_di(v);
  switch (tipo) {
    case parte::in_elenco:
      if (incontrata(n)) {
        return v.b;
      }
      // Its list is written when the page ends: asked for now, it is there by then.
      __builtin_prefetch(&q.elenchi[v.a]);
      break;
    case parte::sola: {
      // Met on a second page: its first one goes into a list of its own.
      const parte::voce prima = v;
      parte::elenco& e = q.nuovo_elenco(v);
      q.catene.aggiungi_numero(e.pagine, (std::uint64_t{prima.a} << 1) | 1);
      q.catene.aggiungi_numero(e.pagine, prima.b);
      e.ultima = prima.a;
      e.quante = 1;
      break;
    }
    case parte::nuova:
      q.nuovo_elenco(v);
      break;
  }
  v.b = static_cast<std::uint32_t>(con_elenco_.size());
  // A `nuova` was met once.
  con_elenco_.push_back({.voce = n, .elenco = v.a, .conto = tipo == parte::nuova ? 1u : 0u});
  return v.b;
}

void posizioni::scrittura::ricorda(std::string_view parole) {
  parte_.registrate.append(parole);
}

std::string_view parole_registrate(const posizioni::parte& p) noexcept {
  return p.registrate;
}

void posizioni::scrittura::aggiungi_testo(std::span<const std::uint64_t> parole,
                                          std::span<const std::uint32_t> testo,
                                          std::span<const std::string_view> testi) {
  if (testo.size() > UINT32_MAX - gettoni_.size()) {
    // A place is 32 bits.
    throw std::bad_alloc();
  }
  parte& q = parte_;
  // Each word's count in the piece, then its token's code: a form met once on this page alone
  // is a `nuova`, which knows its count, and its tokens' code is its entry, marked; any other
  // has a list, its count is in `con_elenco_`, and its tokens' code is its number among those.
  di_parola_.assign(parole.size(), 0);
  for (const std::uint32_t w : testo) {
    ++di_parola_[w];
  }
  for (std::size_t w = 0; w < parole.size(); ++w) {
    const std::uint32_t conto = di_parola_[w];
    if (conto == 0) {
      continue;
    }
    const auto [n, nuova] = q.trova_o_aggiungi(chiave_forma(parole[w]), ultima_);
    if (nuova && !testi.empty() && !testi[w].empty()) {
      aggiungi_parola(q.registrate, testi[w]);
    }
    // A form made now is a `nuova` met once; it needs a list when it comes again.
    if (nuova && conto == 1) {
      di_parola_[w] = n | di_nuova;
      continue;
    }
    const std::uint32_t u = con_elenco(n);
    con_elenco_[u].conto += nuova ? conto - 1 : conto;
    di_parola_[w] = u;
  }
  const std::size_t prima = gettoni_.size();
  gettoni_.resize(prima + testo.size());
  std::uint32_t* const codici = gettoni_.data() + prima;
  for (std::size_t k = 0; k < testo.size(); ++k) {
    codici[k] = di_parola_[testo[k]];
  }
}

void posizioni::scrittura::finisci(std::span<const std::uint64_t> titolo) {
  segna_titolo(titolo);
  raggruppa_posti();
  scrivi_elenchi();
  libera_se_lunga();
}

void posizioni::scrittura::segna_titolo(std::span<const std::uint64_t> titolo) {
  parte& q = parte_;
  // The title's words whose forms the text holds, each as its form's number (such a form has a
  // list) and its place in the title, in the order of the forms, then of the places.
  titolo_.clear();
  for (std::size_t i = 0; i < titolo.size(); ++i) {
    const std::uint32_t n = q.trova(chiave_forma(titolo[i]));
    if (n == q.voci.size()) {
      continue;
    }
    if (incontrata(n)) {
      riserva_una(titolo_);
      titolo_.emplace_back(con_elenco(n), static_cast<std::uint32_t>(i));
    }
  }
  std::sort(titolo_.begin(), titolo_.end());
}

void posizioni::scrittura::raggruppa_posti() {
  parte& q = parte_;
  // The places of the forms with a list grouped by form, each group ascending: the count of
  // each form becomes where its places end in `ordinati_`. A form met once, on this page alone,
  // keeps its place in its entry; a token coded as a `nuova` may be of one that needed a list
  // later in the page.
  std::uint32_t fine = 0;
  for (toccata& t : con_elenco_) {
    fine += t.conto;
    t.conto = fine - t.conto;
  }
  ordinati_.resize(fine);
  for (std::uint32_t k = 0; k < gettoni_.size(); ++k) {
    std::uint32_t u = gettoni_[k];
    if ((u & di_nuova) != 0) {
      parte::voce& v = q.voci[u & ~di_nuova];
      if (parte::tipo_di(v) == parte::nuova) {
        parte::fai(v, parte::sola);
        v.b = k;
        continue;
      }
      u = v.b;
    }
    ordinati_[con_elenco_[u].conto++] = k;
  }
}

void posizioni::scrittura::scrivi_elenchi() {
  parte& q = parte_;
  const std::uint32_t pagina = ultima_;
  // Each form's entry: the head with the counts, then its places in the text and in the title
  // (in the title's words), each as its distance from the one before (the first from 0).
  std::uint32_t inizio = 0;
  std::size_t nel_titolo = 0;  // where the title's places of the form are in `titolo_`
  for (std::size_t u = 0; u < con_elenco_.size(); ++u) {
    parte::elenco& e = q.elenchi[con_elenco_[u].elenco];
    const std::uint32_t nel_testo = con_elenco_[u].conto - inizio;
    const std::size_t da_titolo = nel_titolo;
    while (nel_titolo < titolo_.size() && titolo_[nel_titolo].first == u) {
      ++nel_titolo;
    }
    const auto in_titolo = static_cast<std::uint32_t>(nel_titolo - da_titolo);
    // Most forms stand once in a page's text and not in its title: a bit of the distance says
    // so, and the counts are left out.
    const bool una = nel_testo == 1 && in_titolo == 0;
    q.catene.aggiungi_numero(e.pagine, (std::uint64_t{pagina - e.ultima} << 1) | una);
    if (!una) {
      q.catene.aggiungi_numero(e.pagine, (std::uint64_t{nel_testo} << 1) | (in_titolo > 0));
      if (in_titolo > 0) {
        q.catene.aggiungi_numero(e.pagine, in_titolo);
      }
    }
    std::uint32_t prima = 0;
    for (; inizio < con_elenco_[u].conto; ++inizio) {
      q.catene.aggiungi_numero(e.pagine, ordinati_[inizio] - prima);
      prima = ordinati_[inizio];
    }
    prima = 0;
    for (std::size_t j = da_titolo; j < nel_titolo; ++j) {
      q.catene.aggiungi_numero(e.pagine, titolo_[j].second - prima);
      prima = titolo_[j].second;
    }
    e.ultima = pagina;
    ++e.quante;
  }
}

void posizioni::scrittura::libera_se_lunga() {
  // The memory of a very long page goes back, so that one page does not hold it all run.
  constexpr std::size_t molti = std::size_t{1} << 18;
  if (gettoni_.capacity() > molti || con_elenco_.capacity() > molti) {
    std::vector<std::uint32_t>().swap(gettoni_);
    std::vector<toccata>().swap(con_elenco_);
    std::vector<std::uint32_t>().swap(ordinati_);
  }
  if (titolo_.capacity() > molti) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(titolo_);
  }
}

/*** Reading a list ***/

namespace {

const catena nessuna{};

}  // namespace

lettura_forma::lettura_forma(const posizioni::parte& p, std::uint64_t h) noexcept : l_(nessuna) {
  const std::uint32_t n = p.trova(chiave_forma(h));
  if (n < p.voci.size()) {
    const posizioni::parte::voce& v = p.voci[n];
    if (posizioni::parte::tipo_di(v) == posizioni::parte::sola) {
      quante_ = 1;
      finita_ = false;
      pagina_ = v.a;
      nel_testo_ = 1;
      posto_solo_ = v.b;
      return;
    }
    const posizioni::parte::elenco& e = p.elenchi[v.a];
    l_ = lettura_catena(e.pagine);
    quante_ = e.quante;
  }
  leggi_testa();
}

void lettura_forma::posti(std::vector<std::uint32_t>& testo, std::vector<std::uint32_t>& titolo) {
  testo.clear();
  titolo.clear();
  if (posto_solo_) {
    testo.push_back(*posto_solo_);
    posto_solo_.reset();
    return;
  }
  std::uint32_t posto = 0;
  for (std::uint32_t k = 0; k < nel_testo_ && !l_.finita(); ++k) {
    posto += static_cast<std::uint32_t>(l_.numero());
    testo.push_back(posto);
  }
  posto = 0;
  for (std::uint32_t k = 0; k < nel_titolo_ && !l_.finita(); ++k) {
    posto += static_cast<std::uint32_t>(l_.numero());
    titolo.push_back(posto);
  }
  da_saltare_ = 0;
}

}  // namespace cerca
