// The vocabulary of the pages: the text of each form their lists hold, how many pages hold it,
// and the words it comes from, for the queries that need forms by their text rather than by
// their hash: a prefix (`ritagl*`) and the spelling nearest to a word that no page holds.
//
// The lists know a form by its hash alone; the texts come from the words their writers recorded
// (`parole_registrate`). Pure: the words are given already folded, and the vocabulary is read
// only once made.

#ifndef CERCA_VOCABOLARIO_H_
#define CERCA_VOCABOLARIO_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "posizioni.h"

namespace cerca {

// One word of the pages: its form's hash as the lists know it, the form's text (the key of
// the index: a stem with -s) and the word folded but never stemmed.
struct parola_del_vocabolario {
  std::uint64_t impronta;
  std::string forma;
  std::string senza_radice;
};

// How many forms a prefix expands to at most.
inline constexpr std::size_t massime_espansioni = 10'000;

// The edit distance between `a` and `b` (optimal string alignment: insertions, deletions,
// substitutions and swaps of two neighbours, each counting 1, no character edited twice), or
// `massima + 1` when it is more than `massima`.
unsigned distanza_osa(std::u32string_view a, std::u32string_view b, unsigned massima);

class vocabolario {
 public:
  // An empty vocabulary: no prefix expands, no spelling is near.
  vocabolario() = default;

  // The vocabulary of `parole` (in any order, repeats too), each form on as many pages as its
  // lists in `posti` hold; a form on no page is left out. Throws std::bad_alloc.
  vocabolario(std::vector<parola_del_vocabolario> parole, const posizioni& posti);

  // The hashes of the forms of the words that begin with the bytes `prefisso`, each once: all
  // of them when there are at most `massimo`, else the `massimo` on most pages (the smaller
  // form in byte order first among those on as many).
  std::vector<std::uint64_t> espandi(std::string_view prefisso,
                                     std::size_t massimo = massime_espansioni) const;

  // The form nearest to `chiave` by `distanza_osa` over characters in NFC, at most `massima`
  // away: the nearest, then the one on more pages, then the smaller in byte order; nullopt when
  // none is so near. The view lasts as long as the vocabulary.
  std::optional<std::string_view> vicina(std::string_view chiave, unsigned massima) const;

  // How many forms, and how many distinct words.
  std::size_t forme() const noexcept { return forme_.size(); }
  std::size_t parole() const noexcept { return parole_.size(); }

  // The bytes it takes in memory, about.
  std::size_t byte() const noexcept;

 private:
  // A form: its hash, how many pages hold it, its text in `testi_`, and, for the nearest
  // spelling, its text in NFC (the same bytes when already so), its count of characters and
  // the set of its characters as bits (a character's code modulo 64).
  struct forma {
    std::uint64_t impronta;
    std::uint64_t segni;
    std::uint32_t pagine;
    std::uint32_t inizio;
    std::uint32_t lunghezza;
    std::uint32_t inizio_nfc;
    std::uint32_t lunghezza_nfc;
    std::uint32_t caratteri;
  };
  // A word never stemmed, in `testi_`, and the number of its form: in byte order.
  struct parola {
    std::uint32_t inizio;
    std::uint32_t lunghezza;
    std::uint32_t forma;
  };

  std::string_view testo(std::uint32_t inizio, std::uint32_t lunghezza) const noexcept {
    return std::string_view(testi_).substr(inizio, lunghezza);
  }
  // Where the text `t` is kept in `testi_`, added there.
  std::pair<std::uint32_t, std::uint32_t> tieni(std::string_view t);
  // The steps of the constructor: the forms of `tutte` on some page into `forme_`, by count of
  // characters, then text, with `per_caratteri_`, returning each form's new place by its old;
  // then the words never stemmed `senza_radice` (each with its form's old place) into
  // `parole_`, in byte order, each once with each of its forms.
  std::vector<std::uint32_t> ordina_forme(const std::vector<forma>& tutte);
  void tieni_parole(std::vector<std::pair<std::string_view, std::uint32_t>> senza_radice,
                    const std::vector<std::uint32_t>& nuovo_posto);

  std::string testi_;
  std::vector<forma> forme_;  // by count of characters in NFC, then by text
  // Where the forms of each count of characters begin in `forme_` (one more at the end).
  std::vector<std::uint32_t> per_caratteri_;
  std::vector<parola> parole_;
};

}  // namespace cerca

#endif  // CERCA_VOCABOLARIO_H_
