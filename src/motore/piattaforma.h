// What the compiler and the system give beyond standard C++, in one place, each with a form
// for a compiler or a target that lacks it: a 128-bit product, a hint to read memory early, a
// function always put inline, the choices of the C library that a run makes when memory is
// short or threads are many, and the machine's physical memory.
//
// Nothing here keeps state; the C library's choices change the process's, as their contracts
// say.

#ifndef CERCA_PIATTAFORMA_H_
#define CERCA_PIATTAFORMA_H_

#include <cstddef>
#include <cstdint>

// A function or a lambda put inline wherever it is called, where the compiler can be told so:
// the hot loops are written as small steps that must not cost a call each.
#if defined(__GNUC__)
#define CERCA_IN_LINEA __attribute__((always_inline))
#else
#define CERCA_IN_LINEA
#endif

namespace cerca {

// The 128-bit product of `a` and `b`, as its low and high 64 bits.
struct prodotto_128 {
  std::uint64_t basso;
  std::uint64_t alto;

  friend constexpr bool operator==(const prodotto_128&, const prodotto_128&) = default;
};

// The same from four products of 32-bit halves, as a target without 128-bit numbers makes it.
constexpr prodotto_128 moltiplica_a_meta(std::uint64_t a, std::uint64_t b) noexcept {
  const std::uint64_t a0 = a & 0xFFFFFFFFu;
  const std::uint64_t a1 = a >> 32;
  const std::uint64_t b0 = b & 0xFFFFFFFFu;
  const std::uint64_t b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0;
  const std::uint64_t p01 = a0 * b1;
  const std::uint64_t p10 = a1 * b0;
  const std::uint64_t mezzo = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  return {(mezzo << 32) | (p00 & 0xFFFFFFFFu), a1 * b1 + (p01 >> 32) + (p10 >> 32) + (mezzo >> 32)};
}

constexpr prodotto_128 moltiplica(std::uint64_t a, std::uint64_t b) noexcept {
#if defined(__SIZEOF_INT128__)
  __extension__ using u128 = unsigned __int128;
  const u128 r = static_cast<u128>(a) * b;
  return {static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(r >> 64)};
#else
  return moltiplica_a_meta(a, b);
#endif
}

static_assert(moltiplica_a_meta(~std::uint64_t{0}, ~std::uint64_t{0}) ==
              prodotto_128{1, ~std::uint64_t{1}});

// Asks for the memory at `p` to be brought near, for a read soon; does nothing where the
// compiler cannot ask. `p` need not point at anything valid.
inline void anticipa_lettura(const void* p) noexcept {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  static_cast<void>(p);
#endif
}

// The C library's choices for a process short of memory or busy with threads. All threads
// allocate from one arena (`una_sola_arena`); blocks of `byte` bytes or more go to mappings of
// their own, a fixed threshold rather than one that grows as large blocks are freed
// (`fissa_soglia_mappature`); the free top of a heap goes back to the system only once it is
// `byte` bytes or more (`fissa_soglia_restituzione`); threads made from now on get stacks of
// `byte` bytes (`pile_dei_nuovi_fili`). Each does nothing where the C library has no such
// choice.
void una_sola_arena() noexcept;
void fissa_soglia_mappature(std::size_t byte) noexcept;
void fissa_soglia_restituzione(std::size_t byte) noexcept;
void pile_dei_nuovi_fili(std::size_t byte) noexcept;

// Gives the memory that malloc holds free back to the system, where the C library can: with
// glibc, the free pages within every heap, but the free top of the first heap only (those of
// the threads' heaps go back as blocks are freed, past `fissa_soglia_restituzione`).
void restituisci_memoria_libera() noexcept;

// The bytes of physical memory the system counts (swap not included), or 0 where the C
// library cannot tell.
std::uint64_t memoria_fisica() noexcept;

// Fills `seme` from the system's random source without a descriptor; false when there is none
// or it has nothing at once.
bool seme_dal_sistema(std::uint64_t& seme) noexcept;

}  // namespace cerca

#endif  // CERCA_PIATTAFORMA_H_
