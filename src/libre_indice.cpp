// The word index: 53 buckets of compact entries, the distinct words, the page names.

#include <algorithm>
#include <new>
#include <ostream>

#include "libre.h"

namespace cerca {

std::int32_t sum_of_ascii(std::string_view buff) {
  // Summed wide and reduced at the end: a word of any length gives the bucket of its true sum.
  std::uint64_t somma = 0;
  for (const char c : buff) {
    somma += static_cast<unsigned char>(c) & 0x7Fu;
  }
  return static_cast<std::int32_t>(somma % numero_secchi);
}

vocabolario::vocabolario() {
  parti_.reserve(numero_parti);
  for (std::uint32_t k = 0; k < numero_parti; ++k) {
    parti_.push_back(std::make_unique<parte>());
  }
}

std::pair<std::uint32_t, std::string_view> vocabolario::numero(std::string_view parola,
                                                               std::uint64_t h) {
  // The part comes from the hash's top bits; a part's own slots use its low ones.
  const auto k = static_cast<std::uint32_t>(h >> (64 - bit_parti));
  parte& p = *parti_[k];
  const std::lock_guard blocco(p.m);
  if (const auto n = p.parole.trova(parola, h)) {
    return {(*n << bit_parti) | k, p.parole[*n]};
  }
  // Numbers are 32 bits: the part's own number takes all but the part's bits.
  if (p.parole.size() >= (std::size_t{1} << (32 - bit_parti)) - 1) {
    throw std::bad_alloc();
  }
  const std::string_view conservata = p.testi.emplace_back(parola);
  const std::uint32_t n = p.parole.aggiungi(conservata, h).first;
  return {(n << bit_parti) | k, conservata};
}

std::optional<std::uint32_t> vocabolario::trova(std::string_view parola) const {
  const std::uint64_t h = impronta(parola);
  const auto k = static_cast<std::uint32_t>(h >> (64 - bit_parti));
  if (const auto n = parti_[k]->parole.trova(parola, h)) {
    return (*n << bit_parti) | k;
  }
  return std::nullopt;
}

indice::indice(std::vector<std::string> pagine) : pagine_(std::move(pagine)) {
  lista_.fill(nessuno);
}

std::uint32_t indice::aggiungiContatto(std::uint32_t p, std::uint32_t a, std::uint32_t arg) {
  // Entries are numbered in 32 bits, and the last number means "none".
  if (voci_ >= nessuno) {
    throw std::bad_alloc();
  }
  if ((voci_ & maschera) == 0) {
    blocchi_.push_back(std::make_unique_for_overwrite<elemento[]>(std::size_t{maschera} + 1));
  }
  if (arg >= ultime_.size()) {
    ultime_.resize(std::max<std::size_t>(2 * ultime_.size(), std::size_t{arg} + 1), nessuno);
  }
  const auto e = static_cast<std::uint32_t>(voci_++);
  blocchi_.back()[e & maschera] = elemento{a, arg, p, ultime_[arg]};
  ultime_[arg] = e;
  return e;
}

std::size_t indice::numeri_visti::dove(std::string_view parola, std::uint64_t h) const {
  const auto alti = static_cast<std::uint32_t>(h >> 32);
  return sonda(posti_.size(), h, [&](std::size_t i) {
    const posto& p = posti_[i];
    return p.byte == nullptr ||
           (p.alti == alti && stesse_parole(std::string_view(p.byte, p.lunghezza), parola));
  });
}

std::optional<indice::segno> indice::numeri_visti::trova(std::string_view parola,
                                                         std::uint64_t h) const {
  if (posti_.empty()) {
    return std::nullopt;
  }
  const posto& p = posti_[dove(parola, h)];
  if (p.byte == nullptr) {
    return std::nullopt;
  }
  return p.s;
}

void indice::numeri_visti::aggiungi(std::string_view conservata, std::uint64_t h, segno s) {
  // A word too long for a slot's length is not kept: it is asked of the shared table each time.
  if (conservata.size() > UINT32_MAX) {
    return;
  }
  if (2 * (quanti_ + 1) > posti_.size()) {
    std::vector<posto> vecchi(std::max<std::size_t>(16, 2 * posti_.size()));
    vecchi.swap(posti_);
    for (const posto& p : vecchi) {
      if (p.byte != nullptr) {
        const std::uint64_t hp = impronta(std::string_view(p.byte, p.lunghezza));
        posti_[sonda(posti_.size(), hp, [&](std::size_t i) { return posti_[i].byte == nullptr; })] =
            p;
      }
    }
  }
  posto& p = posti_[dove(conservata, h)];
  if (p.byte == nullptr) {
    p = posto{conservata.data(), static_cast<std::uint32_t>(conservata.size()),
              static_cast<std::uint32_t>(h >> 32), s};
    ++quanti_;
  }
}

std::vector<indice::segno> indice::numera(std::span<const std::string_view> parole,
                                          numeri_visti& visti) {
  std::vector<std::uint64_t> impronte;
  impronte.reserve(parole.size());
  for (const std::string_view parola : parole) {
    impronte.push_back(impronta(parola));
  }
  return numera(parole, impronte, visti);
}

std::vector<indice::segno> indice::numera(std::span<const std::string_view> parole,
                                          std::span<const std::uint64_t> impronte,
                                          numeri_visti& visti) {
  std::vector<segno> segni;
  segni.reserve(parole.size());
  for (std::size_t k = 0; k < parole.size(); ++k) {
    const std::string_view parola = parole[k];
    const std::uint64_t h = impronte[k];
    std::optional<segno> s = visti.trova(parola, h);
    if (!s) {
      const auto [numero, conservata] = parole_.numero(parola, h);
      s = segno{numero, static_cast<std::uint32_t>(sum_of_ascii(parola))};
      visti.aggiungi(conservata, h, *s);
    }
    segni.push_back(*s);
  }
  return segni;
}

void indice::inserisci(std::uint32_t pagina, std::span<const segno> segni) {
  for (const segno s : segni) {
    lista_[s.secchio] = aggiungiContatto(lista_[s.secchio], pagina, s.parola);
  }
}

void indice::inserisci(std::uint32_t pagina, std::string_view parola) {
  numeri_visti visti;
  inserisci(pagina, numera(std::span(&parola, 1), visti));
}

void indice::ricercaContatto(std::uint32_t p, std::string_view q, std::string_view come_scritta,
                             std::ostream& out) const {
  // The answer is built whole and written once: a word on every page of a long list makes
  // one line per page.
  std::string risposta;
  // A word that was never indexed is in no entry. The entries of one that was are all in its
  // bucket, the newest one known, each linked to the next.
  const auto numero = parole_.trova(q);
  if (p != nessuno && numero && *numero < ultime_.size()) {
    for (std::uint32_t e = ultime_[*numero]; e != nessuno; e = voce(e).stessa) {
      risposta.append("Nella pagina ")
          .append(pagine_[voce(e).inf - 1])
          .append(" compare la parola \"")
          .append(come_scritta)
          .append("\"\n");
    }
  }
  if (risposta.empty()) {
    risposta.append("La parola \"")
        .append(come_scritta)
        .append("\" non compare in nessuna pagina\n");
  }
  out.write(risposta.data(), static_cast<std::streamsize>(risposta.size()));
}

void indice::cerca(std::string_view q, std::ostream& out) const {
  std::string convertita;
  const std::string_view interna = testo_interno(q, convertita);
  ricercaContatto(secchio(sum_of_ascii(interna)), interna, q, out);
}

void indice::visualizzaContatto(std::uint32_t p, std::ostream& out) const {
  for (; p != nessuno; p = voce(p).pun) {
    out << "Nella pagina " << voce(p).inf << " abbiamo " << parola(voce(p).parola) << '\n';
  }
}

bool operator==(const indice& a, const indice& b) {
  if (a.pagine_ != b.pagine_ || a.voci_ != b.voci_) {
    return false;
  }
  for (std::int32_t s = 0; s < numero_secchi; ++s) {
    std::uint32_t p = a.secchio(s);
    std::uint32_t q = b.secchio(s);
    for (; p != indice::nessuno && q != indice::nessuno; p = a.voce(p).pun, q = b.voce(q).pun) {
      if (a.voce(p).inf != b.voce(q).inf ||
          a.parola(a.voce(p).parola) != b.parola(b.voce(q).parola)) {
        return false;
      }
    }
    if (p != q) {
      return false;
    }
  }
  return true;
}

}  // namespace cerca
