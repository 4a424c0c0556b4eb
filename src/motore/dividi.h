// The tokenizer: a page's text split into its words, and the page list into its names.
//
// A word is a view into the text it was split from. Pure functions and plain containers: no
// file, thread or console is known here.

#ifndef CERCA_DIVIDI_H_
#define CERCA_DIVIDI_H_

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cerca {

// A page's words, in order: views into the text they were split from.
using lista_parole = std::vector<std::string_view>;

// Names in order, all in one block of memory: the page names of the page list, without a string
// of its own for each. A name is any run of bytes, NUL included.
class elenco_nomi {
 public:
  using value_type = std::string_view;
  using const_iterator = std::vector<std::string_view>::const_iterator;
  using iterator = const_iterator;

  // No name.
  elenco_nomi() = default;
  // The names `nomi`, copied: a list made in code (tests, benchmarks).
  elenco_nomi(std::initializer_list<std::string_view> nomi);
  elenco_nomi(const std::vector<std::string>& nomi);
  // A copy has a block of its own; a list moved keeps its block, and its views stay valid.
  elenco_nomi(const elenco_nomi& altro);
  elenco_nomi& operator=(const elenco_nomi& altro);
  elenco_nomi(elenco_nomi&&) noexcept = default;
  elenco_nomi& operator=(elenco_nomi&&) noexcept = default;

  // How many names the list holds.
  std::size_t size() const noexcept { return nomi_.size(); }
  bool empty() const noexcept { return nomi_.empty(); }
  // Name `k`, from 0: a view valid while the list lives.
  std::string_view operator[](std::size_t k) const noexcept { return nomi_[k]; }
  // The names in order, also as a span for the printers.
  const_iterator begin() const noexcept { return nomi_.begin(); }
  const_iterator end() const noexcept { return nomi_.end(); }
  operator std::span<const std::string_view>() const noexcept { return nomi_; }

  // Two lists are equal when they hold the same names in the same order.
  friend bool operator==(const elenco_nomi& a, const elenco_nomi& b) {
    return std::ranges::equal(a.nomi_, b.nomi_);
  }

 private:
  friend elenco_nomi parole_file(std::string_view byte);
  friend elenco_nomi nomi_terminati(std::string_view byte);

  // A list of no name yet whose memory holds a copy of `byte`, for the names to view.
  explicit elenco_nomi(std::string_view byte);
  // The names `nomi`, copied one after another into a block of their own.
  static elenco_nomi copiati(std::span<const std::string_view> nomi);

  // The bytes the names are views into: a block that stays where it is when the list moves.
  std::unique_ptr<char[]> byte_;
  std::vector<std::string_view> nomi_;
};

// The whitespace-separated words of `byte`, in order: the page names of the page list.
elenco_nomi parole_file(std::string_view byte);

// The names of `byte`, each followed by a NUL byte, in order: the page names that a folder's
// walk found. Bytes after the last NUL make no name.
elenco_nomi nomi_terminati(std::string_view byte);

// The tokens of the UTF-8 text `testo`: its maximal runs of characters at which the tokenizer
// does not split (see `lunghezza_separatore`), in order, as views into `testo`. No token is
// empty or holds a splitting character. With `unicode` (-u), the splitting characters are
// those that `ruolo_di` says split, and a run made of format characters alone is no token;
// the format characters of a token stay in it, for its form to drop (`piegatore`).
lista_parole dividi_parole(std::string_view testo, bool unicode = false);

// The tokens of `dividi_parole(testo, unicode)` from number `da` (from 0) to before number `a`,
// and how many tokens it has in all, into `quante`: a few words of a long text, with no list
// of all of them.
lista_parole parole_tra(std::string_view testo, bool unicode, std::size_t da, std::size_t a,
                        std::size_t& quante);

}  // namespace cerca

#endif  // CERCA_DIVIDI_H_
