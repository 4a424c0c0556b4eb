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
#include "tabella.h"

namespace cerca {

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

  // The words of a page's indexed text `testo` (as `testo_pagina` makes it with this
  // pipeline's options), compared with the stop words `stop`, given to `d` a piece at a time:
  // each piece comes from at most `misura.parole` distinct tokens (and `misura.gettoni` tokens,
  // when they go with it), so that a page of millions of distinct words takes memory for its
  // text and for the index, not for tables of all its words. The tokens are those of
  // `dividi_parole(testo, unicode)`, each folded as the options say, its format characters
  // dropped with `unicode` (`piegatore::piega`), and each with the hash of its form (`impronta`
  // with the key of `stop`). A token stays out of the index when its form without stem
  // (`piega_senza_radice`) is a stop word, or when it folds to nothing.
  //
  // Without tokens, a piece's words are the forms the index keeps from its tokens, each once in
  // the piece, in the order they first occur: the words the index keeps of the page. With
  // tokens, for the ranked answers, a piece's words are the forms of its distinct tokens, in
  // the order they first occur (but with neither -i, -a nor -s the stop words come after the
  // others, in the order they first occur), a form coming once for each distinct token that has
  // it; those that stay out of the index come with an empty text, the others with their forms;
  // and the tokens' codes are the numbers of their words (`primo` is 0).
  //
  // A piece's words are `come_scritte` while none is folded: with neither -i, -a nor -s, until
  // the first piece with a format character for -u to drop, from which on each is folded. The
  // views given to `d` view `testo` or the pipeline, and are valid during the call only.
  void parole_del_testo(std::string_view testo, const parole_vuote& stop, destinazione_pezzi d,
                        misura_pezzi misura = {});

 private:
  // Forgets every folded word when `nuove` more would take it past `piegate_tenute`: every
  // view it gave is then invalid.
  void dimentica_se_piene(std::size_t nuove);
  // Forgets every folded word.
  void dimentica();

  // The raw piece `crudo`, without tokens, made a piece of the forms the index keeps, as
  // `parole_del_testo` says, in `pezzo_`.
  pezzo piegato(const pezzo& crudo, const parole_vuote& stop);

  // The raw piece `crudo`, with tokens, made a piece of the forms of its tokens, as
  // `parole_del_testo` says, in `pezzo_` and `numeri_`: folded unless `come_scritte`, and the stop
  // words that `crudo`'s codes name numbered after its words, in the order met.
  pezzo numerato(const pezzo& crudo, const parole_vuote& stop, bool come_scritte);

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
  tabella_distinte distinte_;          // for the repeats of each page
  tabella_distinte forme_;             // for the words of a piece that fold to one
  parole_con_impronte pezzo_;          // the words of a piece as they are folded
  std::vector<std::uint32_t> numeri_;  // its tokens' codes, for the ranked answers
  // For the ranked answers, the stop words met in the piece being made: for stop word n, the
  // piece's mark (high 32 bits) and the number it got there (low 32 bits).
  std::vector<std::uint64_t> stop_viste_;
  std::uint32_t pezzo_stop_ = 0;
  deposito testi_;                // the bytes of every form kept; never moved
  std::vector<piegata> piegate_;  // the words met, by number in `tabella_`
  tabella_parole tabella_;
  bool registra_ = false;  // the words folded anew are told in `nuove_`
  std::string nuove_;
};

// A page's internal form, made once for each page, from which its text and its title are
// made: its bytes without the UTF-8 byte-order mark that may open them (as `senza_bom` drops
// it), as they are when the rest is valid UTF-8, else all of the rest read as Windows-1252 and
// written in UTF-8 (as `testo_interno` reads them). It views the page's bytes, which must stay
// as they are while it is used, unless it converted them.
class pagina_interna {
 public:
  explicit pagina_interna(std::string_view pagina);

  // The internal form: UTF-8.
  std::string_view byte() const noexcept { return convertita_ ? *convertita_ : byte_; }

 private:
  std::string_view byte_;                  // the page's bytes, the mark left out
  std::optional<std::string> convertita_;  // those bytes from Windows-1252, when not UTF-8
};

// The title of a page, in UTF-8, of its internal form `pagina`: the text of its first <title>
// element (a tag whose name is "title" in any case), from that tag's '>' to the next "</title"
// in any case, with its tags dropped (a separating tag making a space, as `togli_tag` says),
// its references decoded (`decodifica_riferimenti`), its runs of whitespace (the no-break space
// among them, as `lunghezza_spazio` finds it) made one space, and trimmed. Nullopt when there
// is no such element, no "</title" after it, or the title is empty.
std::optional<std::string> titolo_pagina(const pagina_interna& pagina);

// The text of a page that its words are taken from, in UTF-8, of its internal form `pagina`:
// its title and paragraph bodies freed of their tags, with references decoded by
// `decodifica_riferimenti`, or with `tutto_testo` its visible text, with references decoded by
// `decodifica_riferimenti_come_browser`. With `tutto_testo` and `senza_navigazione`, the visible
// text without its navigation (`testo_visibile`), as the ranked answers index it.
std::string testo_pagina(const pagina_interna& pagina, bool tutto_testo,
                         bool senza_navigazione = false);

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
testo_con_ancore testo_e_ancore(const pagina_interna& pagina, bool tutto_testo,
                                bool senza_navigazione = false);

}  // namespace cerca

#endif  // CERCA_PAGINA_H_
