// Chains of bytes: the slices of a store.

#include "catene.h"

#include <algorithm>

namespace cerca {

void deposito::nuova_fetta(catena& c) {
  const std::uint32_t livello = c.testa == nullptr ? 0 : std::min<std::uint32_t>(c.livello + 1, 8);
  const std::size_t dati = dati_fetta(livello);
  const std::size_t misura = dati + sizeof(std::uint8_t*);
  if (resto_ < misura) {
    // Blocks grow from 256 bytes, for a writer that keeps little, to 64 KB.
    constexpr std::size_t massimo = std::size_t{64} << 10;
    const std::size_t quanti =
        std::max(misura, std::min(massimo, std::max<std::size_t>(256, 2 * byte_)));
    blocchi_.reserve(blocchi_.size() + 1);
    blocchi_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(quanti));
    libero_ = blocchi_.back().get();
    resto_ = quanti;
    byte_ += quanti;
  }
  std::uint8_t* const fetta = libero_;
  libero_ += misura;
  resto_ -= misura;
  if (c.testa == nullptr) {
    c.testa = fetta;
  } else {
    // The full slice's last bytes lead to the new one.
    std::memcpy(c.scrivi, &fetta, sizeof fetta);
  }
  c.scrivi = fetta;
  c.resto = static_cast<std::uint32_t>(dati);
  c.livello = livello;
}

}  // namespace cerca
