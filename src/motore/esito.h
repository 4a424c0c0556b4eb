// Outcomes: a value, or the failure that kept it from being made. One type for every routine
// that can fail for a reason its caller tells the user, in place of a bool, an optional with an
// error number beside it, or a variant of its own. A small stand-in for C++23's
// std::expected. Running out of memory is not a failure of this kind: it still throws
// std::bad_alloc, which the memory stop catches.

#ifndef CERCA_ESITO_H_
#define CERCA_ESITO_H_

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace cerca {

// Why something failed. The printers turn each cause into the user's words; nothing below
// them knows those words.
enum class causa {
  non_aperto,           // a file or folder could not be opened (`errore` says why, 0: no such)
  non_letto,            // it was opened but a read failed
  non_scritto,          // a write, a flush or a close failed
  non_tolto,            // a name could not be removed
  non_file,             // the name is no regular file nor pipe, or holds a NUL byte
  fuori_cartella,       // a path leads out of the folder it must stay beneath, or to a hidden name
  senza_descrittori,    // the process, or the system, has no descriptor free
  non_valido,           // the text given (an address, an option's value) is not well formed
  non_disponibile,      // a facility of the system is missing (a library, inotify)
  senza_funzione,       // a library was loaded but lacks a function (`nome`: "LIBRARY: FUNCTION")
  interrotto,           // the caller asked the work to give up
  lavoro_non_aperto,    // the scratch file could not be made
  lavoro_non_chiuso,    // a write or the close of the scratch file failed
  pagina_mancante,      // a page of the run cannot be opened or read (`nome`)
  dizionario_mancante,  // the stop-word file cannot be read
};

// A failure: its cause, the name it concerns (a file, an address; may be empty), and the
// system's error number, 0 when there is none.
struct guasto {
  causa perche = causa::non_aperto;
  std::string nome;
  int errore = 0;
  friend bool operator==(const guasto&, const guasto&) = default;
};

// A value of type T, or a `guasto`. Test it with `bool` before taking `valore()`; taking the
// value of a failure, or the failure of a value, is a fault of the caller (an assertion).
template <class T>
class [[nodiscard]] esito {
 public:
  esito(T valore) : stato_(std::in_place_index<0>, std::move(valore)) {}
  esito(guasto g) : stato_(std::in_place_index<1>, std::move(g)) {}

  explicit operator bool() const noexcept { return stato_.index() == 0; }
  bool riuscito() const noexcept { return stato_.index() == 0; }

  T& valore() & {
    assert(riuscito());
    return *std::get_if<0>(&stato_);
  }
  const T& valore() const& {
    assert(riuscito());
    return *std::get_if<0>(&stato_);
  }
  T&& valore() && {
    assert(riuscito());
    return std::move(*std::get_if<0>(&stato_));
  }
  T* operator->() { return &valore(); }
  const T* operator->() const { return &valore(); }
  T& operator*() & { return valore(); }
  const T& operator*() const& { return valore(); }

  const guasto& errore() const {
    assert(!riuscito());
    return *std::get_if<1>(&stato_);
  }

 private:
  std::variant<T, guasto> stato_;
};

// An outcome with no value: success, or a `guasto`.
template <>
class [[nodiscard]] esito<void> {
 public:
  esito() = default;
  esito(guasto g) : guasto_(std::move(g)), fallito_(true) {}

  explicit operator bool() const noexcept { return !fallito_; }
  bool riuscito() const noexcept { return !fallito_; }
  const guasto& errore() const {
    assert(fallito_);
    return guasto_;
  }

 private:
  guasto guasto_;
  bool fallito_ = false;
};

// The failure `perche` concerning `nome`, with the error number `errore`.
inline guasto fallimento(causa perche, std::string nome = {}, int errore = 0) {
  return guasto{perche, std::move(nome), errore};
}

}  // namespace cerca

#endif  // CERCA_ESITO_H_
