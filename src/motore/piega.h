// Word folding: the internal form under which words compare, by the options -i (case),
// -a (accents) and -s (Italian stems), and the format characters that -u drops; and what each
// character is to the words of -u.
//
// Unicode work is done by utf8proc and stemming by libstemmer's Italian Snowball stemmer;
// neither header is seen here.

#ifndef CERCA_PIEGA_H_
#define CERCA_PIEGA_H_

#include <cstddef>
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
  // -u, --unicode-words: words split at every character but letters, marks and numbers, and
  // their format characters dropped (see `ruolo_unicode`).
  bool unicode = false;

  // True when no option is set: words then compare byte for byte.
  bool esatto() const noexcept { return !maiuscole && !accenti && !radici && !unicode; }

  // True when neither case, accents nor stems fold: words keep their bytes but for the format
  // characters that `unicode` drops.
  bool senza_piega() const noexcept { return !maiuscole && !accenti && !radici; }
};

// What a character is to the words of -u.
enum class ruolo_unicode : unsigned char {
  parola,   // a letter, a mark or a number (general category L*, M* or N*): part of a word
  formato,  // a format character (Cf): dropped from a word, splitting nothing
  separa,   // any other character, unassigned ones too: it splits words
};

// The role of the character of code `c` (at most U+10FFFF), from its general category as
// utf8proc gives it; an ASCII character's is known with no call.
ruolo_unicode ruolo_di(char32_t c) noexcept;

// The code of the UTF-8 character that starts at byte `i` of `testo` (< testo.size()) and its
// length in bytes, or a length of 0 when no well-formed character starts there.
struct carattere_letto {
  char32_t codice;
  std::size_t lunghezza;
};
carattere_letto leggi_carattere(std::string_view testo, std::size_t i) noexcept;

// The characters of the UTF-8 text `testo` in NFC, as code points, into `punti` (replaced):
// what an edit distance over characters counts. Where `testo` is not valid UTF-8, each byte
// that starts no well-formed character counts as one character. Throws std::bad_alloc when
// memory runs out.
void caratteri_nfc(std::string_view testo, std::u32string& punti);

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
  // not stemmed, with no A-Z or with case kept), else `appoggio`, whose content it replaces; it
  // stays valid while the string it views is unchanged. `parola` must not view `appoggio`. With
  // `unicode`, the format characters (`ruolo_unicode::formato`) of a word are dropped first,
  // and a word that had some comes back in `appoggio`; no other work is done for `unicode` alone.
  // A word too long for the stemmer (2^31 bytes or more) is its own stem. Throws
  // std::bad_alloc when memory runs out.
  std::string_view piega(std::string_view parola, std::string& appoggio);

  // As `piega` but never stemmed, the form under which stop words compare: `radici` still
  // folds case.
  std::string_view piega_senza_radice(std::string_view parola, std::string& appoggio);

 private:
  // Frees a stemmer through libstemmer.
  struct chiudi_stemmer {
    void operator()(sb_stemmer* s) const noexcept;
  };

  // Either entry point; `con_radice` says whether `radici` stems.
  std::string_view piega_parola(std::string_view parola, std::string& appoggio, bool con_radice);

  // `piega_parola` for a word without format characters to drop.
  std::string_view piega_forma(std::string_view parola, std::string& appoggio, bool con_radice);

  confronto opzioni_;
  std::unique_ptr<sb_stemmer, chiudi_stemmer> stemmer_;
  // Code points for utf8proc, reused by each word and re-encoded in place as UTF-8.
  std::vector<std::int32_t> punti_;
  // A word without its format characters, for `unicode`.
  std::string senza_formato_;
};

}  // namespace cerca

#endif  // CERCA_PIEGA_H_
