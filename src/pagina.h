// The page pipeline: the one chain of pure stages that turns a page's bytes into the words it
// gives to the index. The program, the tests, the fuzzers and the benchmarks all run it.

#ifndef CERCA_PAGINA_H_
#define CERCA_PAGINA_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catene.h"
#include "dividi.h"
#include "filtri.h"
#include "impronta.h"
#include "opzioni.h"
#include "parole_vuote.h"
#include "piega.h"
#include "tavola.h"

namespace cerca {

// A piece of a page's tokens, for the ranked answers: each token of the piece, in order, as the
// number of its word among the piece's distinct raw words (stop words included), and for each
// of those words the hash of its form (as the index keeps it, with the key of the stop words)
// and whether it stays out of the index (a stop word, or a word that folds to nothing).
// With exact words (no case, accent or stem folding), `testi` holds each word's bytes (empty
// for a stop word), which are its form; with folded ones it is empty.
struct parole_in_ordine {
  std::vector<std::uint32_t> numeri;
  std::vector<std::uint64_t> impronte;
  std::vector<bool> togliere;
  std::vector<std::string_view> testi;
};

// Where a page's tokens go, a piece at a time, in page order. The piece is valid during the
// call only.
class destinazione_in_ordine {
 public:
  virtual void ricevi(const parole_in_ordine& pezzo) = 0;

 protected:
  ~destinazione_in_ordine() = default;
};

// One thread's pipeline of pages and queries (its "filiera"): the options, the word folder, the
// tables of a page's words, and the folded forms of the words it has met, so that each
// distinct word is folded once per thread, not once per page. It reads no file: it is given
// bytes. Not thread-safe: one per thread, with one set of stop words, which stays as it is
// while the pipeline is used.
class filiera {
 public:
  // A pipeline for `scelte`. Throws std::bad_alloc when the stemmer cannot be made.
  explicit filiera(const opzioni& scelte) : scelte_(scelte), piega_(scelte.parole) {}

  const opzioni& scelte() const noexcept { return scelte_; }

  // The folder of this pipeline's words, for the stop words read with the same options.
  piegatore& piega() noexcept { return piega_; }

  // A token under this pipeline's options: the form the index keeps, its hash with the key of
  // the stop words, and whether it stays out of the index (its form without stem is a stop
  // word, or it folds to nothing).
  struct parola_piegata {
    std::string_view testo;  // views the token, or the pipeline (see `forma_di`)
    std::uint64_t impronta;
    bool togliere;
  };

  // The form of the token `parola`, compared with the stop words `stop`, always the same set
  // for one pipeline. Exact words are their own form; folded ones are folded once per
  // pipeline, while it has met no more than `piegate_tenute` words, and again once it has
  // forgotten them. A view into the pipeline is valid until its next call.
  parola_piegata forma_di(std::string_view parola, const parole_vuote& stop);

  // From the first call on, each word the pipeline folds for the first time since it last
  // forgot its words is appended to `nuove()` as the page has it (`aggiungi_parola`): so every
  // distinct word it folds is told at least once. The first call forgets the words folded
  // before, so that they are folded, and told, again.
  void registra_nuove() {
    if (!registra_) {
      registra_ = true;
      dimentica();
    }
  }

  // The words told (`registra_nuove`) since the caller last emptied it.
  std::string& nuove() noexcept { return nuove_; }

  // How many folded words a pipeline keeps at most before it forgets them all: more than the
  // words of a site's language, fewer than a page of millions of distinct words would leave.
  static constexpr std::size_t piegate_tenute = std::size_t{1} << 15;

 private:
  friend void parole_del_testo(std::string_view testo, const parole_vuote& stop, filiera& l,
                               destinazione_parole& d, std::size_t per_pezzo);
  friend void gettoni_del_testo(std::string_view testo, const parole_vuote& stop, filiera& l,
                                destinazione_in_ordine& d, std::size_t per_pezzo,
                                std::size_t gettoni);
  friend class piega_pezzi;   // the folding of a piece on its way
  friend class numera_pezzi;  // the same, for a piece with its tokens

  // Forgets every folded word when `nuove` more would take it past `piegate_tenute`: every
  // view it gave is then invalid.
  void dimentica_se_piene(std::size_t nuove);
  // Forgets every folded word.
  void dimentica();

  // Folds each word of `parole` in place, each given with its hash with the key of `stop`, and
  // leaves out those whose form without stem is a stop word or that fold to nothing, each form
  // kept with its own hash.
  void piega_in_luogo(parole_con_impronte& parole, const parole_vuote& stop);

  // The folded forms of one word met, as views into `testi_`. A word of up to 16 bytes is
  // copied here too, so that finding it again reads this line only.
  struct alignas(64) piegata {
    std::array<char, 16> corta{};  // the word, when no longer, else its first 16 bytes
    std::string_view cruda;        // the word as the page's text has it
    std::string_view forma;        // the form the index keeps: stemmed with `radici`
    std::uint64_t impronta_forma;
    // Its form without stem (the form stop words compare in) is a stop word, or it folds to
    // nothing: a word of combining marks alone, without its accents.
    bool togliere;
  };

  // The folded forms of `parola`, whose hash with the key of `stop` is `h`, folded now when it
  // is new. One pipeline serves the pages of one set of stop words.
  const piegata& piegata_di(std::string_view parola, std::uint64_t h, const parole_vuote& stop);

  opzioni scelte_;
  piegatore piega_;
  tavola_distinte distinte_;   // for the repeats of each page
  tavola_distinte forme_;      // for the words of a piece that fold to one
  parole_con_impronte pezzo_;  // the words of a piece as they are folded
  // For the ranked answers, the stop words met on the page being read: for stop word n, the
  // page's mark (high 32 bits) and the number it got there (low 32 bits).
  std::vector<std::uint64_t> stop_viste_;
  std::uint32_t pagina_stop_ = 0;
  deposito testi_;                // the bytes of every form kept; never moved
  std::vector<piegata> piegate_;  // the words met, by number in `tavola_`
  tavola_parole tavola_;
  bool registra_ = false;  // the words folded anew are told in `nuove_`
  std::string nuove_;
};

// The title of a page, in UTF-8, of its internal form as `testo_pagina` reads it: the text of
// its first <title> element (a tag whose name is "title" in any case), from that tag's '>' to
// the next "</title" in any case, with its tags dropped (a separating tag making a space, as
// `togli_tag` says), its references decoded (`decodifica_riferimenti`), its runs of whitespace
// (the no-break space among them, as `lunghezza_spazio` finds it) made one space, and trimmed.
// Nullopt when there is no such element, no "</title" after it, or the title is empty.
std::optional<std::string> titolo_pagina(std::string_view pagina);

// The text of a page that its words are taken from, in UTF-8: of the page's internal form (its
// bytes without the UTF-8 byte-order mark that may open them, as `senza_bom` drops it, then as
// `testo_interno` reads them), its title and paragraph bodies freed of their tags, with
// references decoded by `decodifica_riferimenti`, or with `tutto_testo` its visible text, with
// references decoded by `decodifica_riferimenti_come_browser`. With `tutto_testo` and
// `senza_navigazione`, the visible text without its navigation (`testo_visibile`), as the
// ranked answers index it.
std::string testo_pagina(std::string_view pagina, bool tutto_testo, bool senza_navigazione = false);

// A page's text and the places in it that a link may land on: each start tag of the page that
// has an anchor (`ancora`, in page order), as the place in the text where the words after the
// tag begin and its value.
struct testo_con_ancore {
  std::string testo;
  std::vector<std::pair<std::size_t, std::string>> ancore;
};

// The text of `pagina` as `testo_pagina(pagina, tutto_testo, senza_navigazione)` makes it, and
// the anchors of the page's start tags as `testo_visibile` finds them (inside navigation too),
// each placed in the text so that no word from the page's bytes before its tag ends past it,
// and none from after starts before it. Slower than `testo_pagina`: for a page read again.
testo_con_ancore testo_e_ancore(std::string_view pagina, bool tutto_testo,
                                bool senza_navigazione = false);

// The words a page gives to the index, from its indexed text `testo` (as `testo_pagina` makes
// it with `l`'s options), given to `d` a piece at a time: each piece comes from at most
// `per_pezzo` distinct tokens, so that a page of millions of distinct words takes memory for
// its text and for the index, not for tables of all its words. A word may come again in a
// later piece. The tokens are those of `tavola_distinte::dividi_a_pezzi` (with `unicode` as
// `l`'s options say), then folded as `l`'s options say, their format characters dropped with
// `unicode` (`piegatore::piega`); a token whose form without stem (`piega_senza_radice`) is a
// stop word goes, and so does a repeat of a folded word in its piece. Each word comes with its
// hash (`impronta` with the key of `stop`). The views given to `d` view `testo` or `l`, and
// are valid during the call only.
void parole_del_testo(std::string_view testo, const parole_vuote& stop, filiera& l,
                      destinazione_parole& d, std::size_t per_pezzo = parole_per_pezzo);

// Every token of a page's indexed text `testo` (as `testo_pagina` makes it with `l`'s options),
// for the ranked answers, given to `d` in order, a piece at a time, as `parole_in_ordine` says:
// each piece comes from at most `per_pezzo` distinct tokens and `gettoni` tokens, so that a
// page takes memory for its text and what the ranked answers keep of it, not for tables of all
// its words or tokens. Each token's form and whether it stays out of the index are those that
// `parole_del_testo` finds.
void gettoni_del_testo(std::string_view testo, const parole_vuote& stop, filiera& l,
                       destinazione_in_ordine& d, std::size_t per_pezzo = parole_per_pezzo,
                       std::size_t gettoni = gettoni_per_pezzo);

}  // namespace cerca

#endif  // CERCA_PAGINA_H_
