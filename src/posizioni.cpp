// Where each form stands in the pages: the writers' parts, their tables of forms, the lists.

#include "posizioni.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "tavola.h"

namespace cerca {

/*** The store ***/

// The forms one writer met, each with the list of the pages it added that hold the form.
struct posizioni::parte {
  struct voce {
    std::uint64_t chiave;  // `chiave_forma` of the form's hash
    catena elenco;
    std::uint32_t ultima = 0;  // the last page of the list
    std::uint32_t quante = 0;  // how many pages
  };

  // Where the slot of the key `chiave` is looked for first, in a table of `n` slots.
  static std::size_t posto(std::uint64_t chiave, std::size_t n) noexcept {
    // The low byte of a key is zero; the bits above are random.
    return static_cast<std::size_t>(chiave >> 8) & (n - 1);
  }

  // The slot of the form of key `chiave`, or the empty slot where it would go.
  std::size_t posto_di(std::uint64_t chiave) const noexcept {
    return sonda(tavola, posto(chiave, tavola.size()),
                 [&](std::uint32_t n) { return n == 0 || voci[n - 1].chiave == chiave; });
  }

  // The number of the form of key `chiave`, or voci.size() when there is none.
  std::uint32_t trova(std::uint64_t chiave) const noexcept {
    const std::uint32_t n = tavola.empty() ? 0 : tavola[posto_di(chiave)];
    return n != 0 ? n - 1 : static_cast<std::uint32_t>(voci.size());
  }

  // The number of the form of key `chiave`, added when it is new.
  std::uint32_t trova_o_aggiungi(std::uint64_t chiave) {
    if (2 * (voci.size() + 1) > tavola.size()) {
      std::vector<std::uint32_t> nuova(std::max<std::size_t>(64, 2 * tavola.size()), 0);
      for (std::size_t n = 0; n < voci.size(); ++n) {
        nuova[primo_vuoto(nuova, posto(voci[n].chiave, nuova.size()))] =
            static_cast<std::uint32_t>(n + 1);
      }
      tavola.swap(nuova);
    }
    const std::size_t i = posto_di(chiave);
    if (tavola[i] != 0) {
      return tavola[i] - 1;
    }
    voci.push_back({.chiave = chiave, .elenco = {}});
    tavola[i] = static_cast<std::uint32_t>(voci.size());
    return tavola[i] - 1;
  }

  std::vector<voce> voci;
  std::vector<std::uint32_t>
      tavola;  // open addressing: 0 for an empty slot, else a form's number + 1
  deposito catene;
};

struct posizioni::dati {
  std::mutex m;  // for `parti`
  std::vector<std::unique_ptr<parte>> parti;
};

posizioni::posizioni() : dati_(std::make_unique<dati>()) {}
posizioni::posizioni(posizioni&&) noexcept = default;
posizioni& posizioni::operator=(posizioni&&) noexcept = default;
posizioni::~posizioni() = default;

std::span<const std::unique_ptr<posizioni::parte>> posizioni::parti() const noexcept {
  return dati_->parti;
}

void posizioni::svuota() noexcept {
  dati_->parti.clear();
}

/*** Adding pages ***/

namespace {

posizioni::parte& nuova_parte(std::mutex& m,
                              std::vector<std::unique_ptr<posizioni::parte>>& parti) {
  auto p = std::make_unique<posizioni::parte>();
  const std::lock_guard blocco(m);
  parti.push_back(std::move(p));
  return *parti.back();
}

}  // namespace

posizioni::scrittura::scrittura(posizioni& p) : parte_(nuova_parte(p.dati_->m, p.dati_->parti)) {}

posizioni::scrittura::~scrittura() = default;

void posizioni::scrittura::aggiungi(std::uint32_t pagina, std::span<const std::uint64_t> parole,
                                    std::span<const std::uint32_t> testo,
                                    std::span<const std::uint64_t> titolo) {
  if (pagina <= ultima_) {
    throw std::invalid_argument("posizioni: pagine non crescenti");
  }
  ultima_ = pagina;
  parte& q = parte_;
  toccate_.clear();
  // The form of each word, once a word: the page's forms, each with its counts.
  const auto tocca = [&](std::uint64_t h) {
    const std::uint32_t n = q.trova_o_aggiungi(chiave_forma(h));
    if (segno_.size() < q.voci.size()) {
      segno_.resize(q.voci.size());
    }
    parte::voce& v = q.voci[n];
    if (v.ultima != pagina) {
      segno_[n] = static_cast<std::uint32_t>(toccate_.size());
      toccate_.push_back(
          {.voce = n, .precedente = v.ultima, .nel_testo = 0, .nel_titolo = 0, .inizio = 0});
      v.ultima = pagina;
    }
    return segno_[n];
  };
  di_parola_.resize(parole.size() + titolo.size());
  for (std::size_t w = 0; w < parole.size(); ++w) {
    di_parola_[w] = tocca(parole[w]);
  }
  for (std::size_t i = 0; i < titolo.size(); ++i) {
    di_parola_[parole.size() + i] = tocca(titolo[i]);
    ++toccate_[di_parola_[parole.size() + i]].nel_titolo;
  }
  for (const std::uint32_t w : testo) {
    ++toccate_[di_parola_[w]].nel_testo;
  }
  // The places grouped by form, the text's before the title's, each group ascending.
  std::uint32_t inizio = 0;
  for (toccata& t : toccate_) {
    t.inizio = inizio;
    inizio += t.nel_testo + t.nel_titolo;
  }
  ordinati_.resize(inizio);
  for (std::size_t i = 0; i < testo.size(); ++i) {
    ordinati_[toccate_[di_parola_[testo[i]]].inizio++] = static_cast<std::uint32_t>(i);
  }
  for (std::size_t i = 0; i < titolo.size(); ++i) {
    ordinati_[toccate_[di_parola_[parole.size() + i]].inizio++] = static_cast<std::uint32_t>(i);
  }
  for (toccata& t : toccate_) {
    parte::voce& v = q.voci[t.voce];
    if (t.nel_testo == 0) {
      // Only in the title: the page stays out of the form's list.
      v.ultima = t.precedente;
      continue;
    }
    const std::uint32_t quanti = t.nel_testo + t.nel_titolo;
    const std::uint32_t* posti = ordinati_.data() + (t.inizio - quanti);
    // Most forms stand once in a page's text and not in its title: a bit of the distance says
    // so, and the counts are left out.
    const bool una = t.nel_testo == 1 && t.nel_titolo == 0;
    q.catene.aggiungi_numero(v.elenco, (std::uint64_t{pagina - t.precedente} << 1) | una);
    if (!una) {
      q.catene.aggiungi_numero(v.elenco, (std::uint64_t{t.nel_testo} << 1) | (t.nel_titolo > 0));
      if (t.nel_titolo > 0) {
        q.catene.aggiungi_numero(v.elenco, t.nel_titolo);
      }
    }
    std::uint32_t prima = 0;
    for (std::uint32_t k = 0; k < quanti; ++k) {
      if (k == t.nel_testo) {
        prima = 0;
      }
      q.catene.aggiungi_numero(v.elenco, posti[k] - prima);
      prima = posti[k];
    }
    ++v.quante;
  }
  // The memory of a very long page goes back, so that one page does not hold it all run.
  if (ordinati_.capacity() > (std::size_t{1} << 18)) {
    ordinati_ = {};
  }
}

/*** Reading a list ***/

namespace {

const catena nessuna{};

}  // namespace

lettura_forma::lettura_forma(const posizioni::parte& p, std::uint64_t h) noexcept : l_(nessuna) {
  const std::uint32_t n = p.trova(chiave_forma(h));
  if (n < p.voci.size()) {
    l_ = lettura_catena(p.voci[n].elenco);
    quante_ = p.voci[n].quante;
  }
  leggi_testa();
}

void lettura_forma::posti(std::vector<std::uint32_t>& testo, std::vector<std::uint32_t>& titolo) {
  testo.clear();
  titolo.clear();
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
