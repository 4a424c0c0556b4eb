// What the compiler and the system give beyond standard C++: the C library's choices, the
// physical memory and the random source, each with a form for a system that lacks it.

#include "piattaforma.h"

#include <pthread.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if __has_include(<sys/random.h>)
#include <sys/random.h>
#endif

namespace cerca {

void una_sola_arena() noexcept {
#if defined(__GLIBC__)
  ::mallopt(M_ARENA_MAX, 1);
#endif
}

void fissa_soglia_mappature(std::size_t byte) noexcept {
#if defined(__GLIBC__)
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(byte));
#else
  static_cast<void>(byte);
#endif
}

void fissa_soglia_restituzione(std::size_t byte) noexcept {
#if defined(__GLIBC__)
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(byte));
#else
  static_cast<void>(byte);
#endif
}

void pile_dei_nuovi_fili(std::size_t byte) noexcept {
#if defined(__GLIBC__)
  pthread_attr_t modello;
  if (::pthread_attr_init(&modello) == 0) {
    ::pthread_attr_setstacksize(&modello, byte);
    ::pthread_setattr_default_np(&modello);
    ::pthread_attr_destroy(&modello);
  }
#else
  static_cast<void>(byte);
#endif
}

void restituisci_memoria_libera() noexcept {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

std::uint64_t memoria_fisica() noexcept {
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
  const long pagine = ::sysconf(_SC_PHYS_PAGES);
  const long pagina = ::sysconf(_SC_PAGESIZE);
  if (pagine > 0 && pagina > 0) {
    return static_cast<std::uint64_t>(pagine) * static_cast<std::uint64_t>(pagina);
  }
#endif
  return 0;
}

bool seme_dal_sistema(std::uint64_t& seme) noexcept {
#if __has_include(<sys/random.h>)
  return ::getrandom(&seme, sizeof seme, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seme);
#else
  static_cast<void>(seme);
  return false;
#endif
}

}  // namespace cerca
