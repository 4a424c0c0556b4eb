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
  const auto e = static_cast<std::uint32_t>(voci_++);
  blocchi_.back()[e & maschera] = elemento{a, arg, p};
  return e;
}

void indice::inserisci(std::uint32_t pagina, std::string_view parola) {
  const std::uint64_t h = impronta(parola);
  inserisci(pagina, std::span(&parola, 1), std::span(&h, 1));
}

void indice::inserisci(std::uint32_t pagina, std::span<const std::string_view> parole,
                       std::span<const std::uint64_t> impronte) {
  // The word set is large and its slots are read in no order: each lookup would wait for
  // memory, so the slot of a word a few places ahead is fetched while this one is looked up.
  constexpr std::size_t avanti = 8;
  for (std::size_t k = 0; k < std::min(avanti, parole.size()); ++k) {
    parole_.anticipa(impronte[k]);
  }
  for (std::size_t k = 0; k < parole.size(); ++k) {
    if (k + avanti < parole.size()) {
      parole_.anticipa(impronte[k + avanti]);
    }
    const std::string_view parola = parole[k];
    auto numero = parole_.trova(parola, impronte[k]);
    if (!numero) {
      numero = parole_.aggiungi(testi_.emplace_back(parola), impronte[k]).first;
    }
    const auto b = static_cast<std::size_t>(sum_of_ascii(parola));
    lista_[b] = aggiungiContatto(lista_[b], pagina, *numero);
  }
}

void indice::ricercaContatto(std::uint32_t p, std::string_view q, std::string_view come_scritta,
                             std::ostream& out) const {
  // The answer is built whole and written once: a word on every page of a long list makes
  // one line per page.
  std::string risposta;
  // A word that was never indexed is in no entry: its chain need not be walked.
  if (const auto numero = parole_.trova(q)) {
    for (; p != nessuno; p = voce(p).pun) {
      const elemento& e = voce(p);
      if (e.parola == *numero) {
        risposta.append("Nella pagina ")
            .append(pagine_[e.inf - 1])
            .append(" compare la parola \"")
            .append(come_scritta)
            .append("\"\n");
      }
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
