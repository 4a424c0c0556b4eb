// The word index: 53 buckets of compact entries, the distinct words, the page names.

#include "indice.h"

#include <algorithm>
#include <new>
#include <ostream>
#include <span>

#include "testo.h"

namespace cerca {

std::int32_t numero_secchio(std::string_view parola) noexcept {
  // Summed wide and reduced at the end: a word of any length gives the bucket of its true sum.
  std::uint64_t somma = 0;
  for (const char c : parola) {
    somma += static_cast<unsigned char>(c) & 0x7Fu;
  }
  return static_cast<std::int32_t>(somma % numero_secchi);
}

vocabolario::vocabolario(const chiave_impronta& chiave) : chiave_(chiave) {
  parti_.reserve(numero_parti);
  for (std::uint32_t k = 0; k < numero_parti; ++k) {
    parti_.push_back(std::make_unique<parte>());
  }
}

std::pair<std::uint32_t, std::string_view> vocabolario::numero(std::string_view parola,
                                                               std::uint64_t h) {
  // The part comes from the hash's low bits; a part's own slots use its high ones.
  const auto k = static_cast<std::uint32_t>(h & (numero_parti - 1));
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
  const std::uint64_t h = impronta(parola, chiave_);
  const auto k = static_cast<std::uint32_t>(h & (numero_parti - 1));
  if (const auto n = parti_[k]->parole.trova(parola, h)) {
    return (*n << bit_parti) | k;
  }
  return std::nullopt;
}

indice::indice(std::vector<std::string> pagine, const chiave_impronta& chiave, confronto come)
    : pagine_(std::move(pagine)), come_(come), parole_(chiave) {
  secchi_.fill(nessuna);
}

std::uint32_t indice::aggiungi_voce(std::uint32_t testa, std::uint32_t pagina,
                                    std::uint32_t parola) noexcept {
  const auto e = static_cast<std::uint32_t>(voci_++);
  blocchi_[e >> bit_blocco][e & maschera] = voce{pagina, parola, testa, ultime_[parola]};
  ultime_[parola] = e;
  return e;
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
      s = segno{numero, static_cast<std::uint32_t>(numero_secchio(parola))};
      visti.aggiungi(conservata, h, *s);
    }
    segni.push_back(*s);
  }
  return segni;
}

void indice::inserisci(std::uint32_t pagina, std::span<const segno> segni) {
  // Room for every entry first, so that an allocation that fails adds none of them.
  // Entries are numbered in 32 bits, and the last number means "none".
  if (segni.size() >= nessuna - voci_) {
    throw std::bad_alloc();
  }
  while (blocchi_.size() << bit_blocco < voci_ + segni.size()) {
    blocchi_.push_back(std::make_unique_for_overwrite<voce[]>(std::size_t{maschera} + 1));
  }
  std::size_t parole = ultime_.size();
  for (const segno s : segni) {
    parole = std::max<std::size_t>(parole, std::size_t{s.parola} + 1);
  }
  if (parole > ultime_.size()) {
    ultime_.resize(std::max(2 * ultime_.size(), parole), nessuna);
  }
  for (const segno s : segni) {
    secchi_[s.secchio] = aggiungi_voce(secchi_[s.secchio], pagina, s.parola);
  }
}

bool indice::rispondi(std::string_view q, std::ostream& out) const {
  std::string convertita;
  std::string spazio;
  std::string_view interna = testo_interno(q, convertita);
  if (!come_.esatto()) {
    piegatore piega(come_);
    interna = piega.piega(interna, spazio);
  }
  // The answer is built whole and written once: a word on every page of a long list makes
  // one line per page.
  std::string risposta;
  // A word that was never indexed is in no entry. The entries of one that was are all in its
  // bucket, the newest one known, each linked to the next.
  const auto numero = parole_.trova(interna);
  if (numero && *numero < ultime_.size()) {
    for (std::uint32_t e = ultime_[*numero]; e != nessuna; e = voce_numero(e).stessa) {
      risposta.append("Nella pagina ")
          .append(pagine_[voce_numero(e).pagina - 1])
          .append(" compare la parola \"")
          .append(q)
          .append("\"\n");
    }
  }
  const bool nominata = !risposta.empty();
  if (!nominata) {
    risposta.append("La parola \"").append(q).append("\" non compare in nessuna pagina\n");
  }
  out.write(risposta.data(), static_cast<std::streamsize>(risposta.size()));
  return nominata;
}

bool operator==(const indice& a, const indice& b) {
  if (a.pagine_ != b.pagine_ || a.voci_ != b.voci_) {
    return false;
  }
  for (std::size_t s = 0; s < a.secchi_.size(); ++s) {
    std::uint32_t p = a.secchi_[s];
    std::uint32_t q = b.secchi_[s];
    for (; p != indice::nessuna && q != indice::nessuna;
         p = a.voce_numero(p).dopo, q = b.voce_numero(q).dopo) {
      const indice::voce& x = a.voce_numero(p);
      const indice::voce& y = b.voce_numero(q);
      if (x.pagina != y.pagina || a.parole_[x.parola] != b.parole_[y.parola]) {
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
