// Chains of bytes: the slices of a store.

#include "catene.h"

#include <algorithm>

namespace cerca {

std::uint8_t* deposito::prendi(std::size_t n) {
  if (resto_ < n) {
    // Blocks grow from 256 bytes, for a writer that keeps little, to 64 KB; more asked at once
    // takes a block of its own.
    constexpr std::size_t massimo = std::size_t{64} << 10;
    const std::size_t quanti =
        std::max(n, std::min(massimo, std::max<std::size_t>(256, 2 * byte_)));
    blocchi_.reserve(blocchi_.size() + 1);
    blocchi_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(quanti));
    libero_ = blocchi_.back().get();
    resto_ = quanti;
    byte_ += quanti;
  }
  std::uint8_t* const dati = libero_;
  libero_ += n;
  resto_ -= n;
  return dati;
}

std::pair<std::uint8_t*, std::uint32_t> deposito::fetta_dopo(const catena& c) {
  const std::uint32_t livello = c.testa == nullptr ? 0 : std::min<std::uint32_t>(c.livello + 1, 8);
  return {prendi(dati_fetta(livello) + sizeof(std::uint8_t*)), livello};
}

void deposito::collega(catena& c, std::uint8_t* fetta, std::uint32_t livello) noexcept {
  if (c.testa == nullptr) {
    c.testa = fetta;
  } else {
    // The full slice's last bytes lead to the new one.
    std::memcpy(c.scrivi, &fetta, sizeof fetta);
  }
  c.scrivi = fetta;
  c.resto = static_cast<std::uint32_t>(dati_fetta(livello));
  c.livello = livello;
}

void deposito::nuova_fetta(catena& c) {
  const auto [fetta, livello] = fetta_dopo(c);
  collega(c, fetta, livello);
}

void deposito::aggiungi_byte_in_nuova(catena& c, std::uint64_t byte, unsigned n) {
  // The next slice is taken before a byte is written, so that a failure leaves `c` whole.
  const auto [fetta, livello] = fetta_dopo(c);
  for (; c.resto > 0; --n, byte >>= 8) {
    *c.scrivi++ = static_cast<std::uint8_t>(byte);
    --c.resto;
  }
  collega(c, fetta, livello);
  for (; n > 0; --n, byte >>= 8) {
    *c.scrivi++ = static_cast<std::uint8_t>(byte);
    --c.resto;
  }
}

}  // namespace cerca
