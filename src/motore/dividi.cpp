// The tokenizer: the page list split into its names, and text into its words.

#include "dividi.h"

#include <algorithm>
#include <memory>

#include "dividi_interno.h"

namespace cerca {

using namespace dettaglio;

/*** Page names ***/

elenco_nomi::elenco_nomi(std::string_view byte)
    : byte_(std::make_unique_for_overwrite<char[]>(byte.size())) {
  std::copy(byte.begin(), byte.end(), byte_.get());
}

// The sizes are summed first so that the block is allocated once and never moves under the views
// already made: `ab` and `c` take 3 bytes, viewed at offsets 0 and 2.
elenco_nomi elenco_nomi::copiati(std::span<const std::string_view> nomi) {
  std::size_t n = 0;
  for (const std::string_view nome : nomi) {
    n += nome.size();
  }
  elenco_nomi l;
  l.byte_ = std::make_unique_for_overwrite<char[]>(n);
  l.nomi_.reserve(nomi.size());
  char* dove = l.byte_.get();
  for (const std::string_view nome : nomi) {
    l.nomi_.emplace_back(dove, nome.size());
    dove = std::copy(nome.begin(), nome.end(), dove);
  }
  return l;
}

elenco_nomi::elenco_nomi(std::initializer_list<std::string_view> nomi)
    : elenco_nomi(copiati({nomi.begin(), nomi.size()})) {}

// The temporary vector of views lives until `copiati` has returned, when the bytes are already in
// the new block.
elenco_nomi::elenco_nomi(const std::vector<std::string>& nomi)
    : elenco_nomi(copiati(std::vector<std::string_view>(nomi.begin(), nomi.end()))) {}

elenco_nomi::elenco_nomi(const elenco_nomi& altro) : elenco_nomi(copiati(altro.nomi_)) {}

elenco_nomi& elenco_nomi::operator=(const elenco_nomi& altro) {
  // The copy is complete before the move assignment replaces the old block, so a failed allocation
  // leaves this list as it was.
  if (this != &altro) {
    *this = copiati(altro.nomi_);
  }
  return *this;
}

elenco_nomi parole_file(std::string_view byte) {
  elenco_nomi l(byte);
  // Counted first, so that the views are written once, into memory of their size.
  std::size_t quante = 0;
  per_ogni_parola(byte, [&](std::string_view) { ++quante; });
  l.nomi_.reserve(quante);
  // This pass reads the list's own copy, so that the views do not depend on the caller's `byte`.
  per_ogni_parola({l.byte_.get(), byte.size()},
                  [&](std::string_view parola) { l.nomi_.push_back(parola); });
  return l;
}

elenco_nomi nomi_terminati(std::string_view byte) {
  elenco_nomi l(byte);
  const std::string_view copia(l.byte_.get(), byte.size());
  l.nomi_.reserve(static_cast<std::size_t>(std::count(copia.begin(), copia.end(), '\0')));
  // Two NULs in a row make an empty name: `a`, NUL, NUL, `b` gives `a` and an empty name, while
  // `b` has no NUL after it and is left out.
  for (std::size_t inizio = 0, fine = 0;
       (fine = copia.find('\0', inizio)) != std::string_view::npos; inizio = fine + 1) {
    l.nomi_.push_back(copia.substr(inizio, fine - inizio));
  }
  return l;
}

lista_parole dividi_parole(std::string_view testo, bool unicode) {
  lista_parole vet;
  // Tokens of page text average six bytes or more: one reservation nearly always suffices.
  vet.reserve(testo.size() / 5 + 1);
  const auto metti = [&](std::string_view parola) { vet.push_back(parola); };
  if (unicode) {
    per_ogni_token<regola_unicode>(testo, metti);
  } else {
    per_ogni_token<regola_separatori>(testo, metti);
  }
  return vet;
}

lista_parole parole_tra(std::string_view testo, bool unicode, std::size_t da, std::size_t a,
                        std::size_t& quante) {
  lista_parole vet;
  quante = 0;
  const auto metti = [&](std::string_view parola) {
    if (quante >= da && quante < a) {
      vet.push_back(parola);
    }
    // Tokens outside the range count too, so the scan runs to the end of the text: with `da` 1 and
    // `a` 3 on five tokens, numbers 1 and 2 are kept and `quante` ends at 5.
    ++quante;
  };
  if (unicode) {
    per_ogni_token<regola_unicode>(testo, metti);
  } else {
    per_ogni_token<regola_separatori>(testo, metti);
  }
  return vet;
}

}  // namespace cerca
