// Word folding: the internal form under which words compare, by the options -i (case),
// -a (accents) and -s (Italian stems).
//
// Unicode work is done by utf8proc and stemming by libstemmer's Italian Snowball stemmer;
// neither header is seen here.

#ifndef CERCA_PIEGA_H_
#define CERCA_PIEGA_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sb_stemmer;

namespace cerca {

// How words compare: made once from the command line and passed by value to each stage.
struct confronto {
  bool maiuscole = false;  // -i, --ignore-case: Unicode full case folding
  bool accenti = false;    // -a, --ignore-accents: combining marks removed
  bool radici = false;     // -s, --stem: Italian stems of case-folded words (implies maiuscole)

  // True when no option is set: words then compare byte for byte.
  bool esatto() const noexcept { return !maiuscole && !accenti && !radici; }
};

// Turns words into their internal form under one `confronto`. It owns the stemmer (made only
// when `radici` is set) and a scratch buffer reused from word to word, so it is not
// thread-safe: make one per thread. Movable, not copyable; a moved-from piegatore may only be
// destroyed or assigned to.
class piegatore {
 public:
  // A piegatore for `opzioni`. Throws std::bad_alloc when the stemmer cannot be made.
  explicit piegatore(confronto opzioni);

  piegatore(piegatore&&) noexcept = default;
  piegatore& operator=(piegatore&&) noexcept = default;
  piegatore(const piegatore&) = delete;
  piegatore& operator=(const piegatore&) = delete;
  ~piegatore() = default;

  // The options this piegatore applies.
  const confronto& opzioni() const noexcept { return opzioni_; }

  // The internal form of the UTF-8 word `parola`. With no option set, `parola` itself. Else
  // its NFC form, then: with `maiuscole` or `radici`, Unicode full case folding (C and F of
  // CaseFolding.txt); with `radici`, the Italian Snowball stem of that; with `accenti`, every
  // combining mark (category M) of the canonical decomposition removed, from the stem when
  // stemming, and recomposed; in time linear in the word's length, however many marks follow
  // one another. Invalid UTF-8 comes back unchanged. The result views `parola`
  // when it comes back unchanged with no work done (no option; invalid UTF-8; a pure-ASCII word
  // not stemmed, with no A-Z or with case kept), else `spazio`, whose content it replaces; it
  // stays valid while the string it views is unchanged. `parola` must not view `spazio`.
  // A word too long for the stemmer (2^31 bytes or more) is its own stem. Throws
  // std::bad_alloc when memory runs out.
  std::string_view piega(std::string_view parola, std::string& spazio);

  // As `piega` but never stemmed, the form under which stop words compare: `radici` still
  // folds case.
  std::string_view piega_senza_radice(std::string_view parola, std::string& spazio);

 private:
  // Frees a stemmer through libstemmer.
  struct chiudi_stemmer {
    void operator()(sb_stemmer* s) const noexcept;
  };

  // Either entry point; `con_radice` says whether `radici` stems.
  std::string_view piega_parola(std::string_view parola, std::string& spazio, bool con_radice);

  confronto opzioni_;
  std::unique_ptr<sb_stemmer, chiudi_stemmer> stemmer_;
  // Code points for utf8proc, reused by each word and re-encoded in place as UTF-8.
  std::vector<std::int32_t> punti_;
};

}  // namespace cerca

#endif  // CERCA_PIEGA_H_
