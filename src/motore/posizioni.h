// Where each form stands in the pages: for every form of the pages' texts (stop words too), the
// pages whose text holds it, with its count there and in the title, and its places in both.
//
// The ranked answers read it: a word's pages and counts for BM25, a phrase's places for its
// occurrences, a page's places for its excerpt. Pages are added by several threads at once, each
// through a `scrittura` of its own, into a part of the store that is its own, as `indice` does.
// Nothing here reads files or knows threads beyond the lock that hands out the parts.

#ifndef CERCA_POSIZIONI_H_
#define CERCA_POSIZIONI_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catene.h"

namespace cerca {

// What identifies a form: the high 56 bits of its hash `h`. Two forms whose keyed hashes agree
// there count as one; with a key drawn at random for each run, no one can make two collide.
constexpr std::uint64_t chiave_forma(std::uint64_t h) noexcept {
  return h & ~std::uint64_t{0xFF};
}

// The store: for each writer that added pages, the forms it met, each with a list of the pages
// it added whose text holds the form, in one chain of varints; a form of one page, once in its
// text and not in its title, keeps that page and place alone, in its entry of 16 bytes. A page's
// entry in a form's list: its distance from the page before, doubled, plus one when the form stands
// once in the text and not in the title; else the form's count in the text, doubled, plus one when
// the title holds it too, and then the count in the title when it does; then the form's places in
// the text (the numbers of its tokens, from 0) and in the title (the same, in the title's words),
// each as its distance from the one before (the first from 0). A page whose text lacks a form,
// but whose title holds it, is not in the form's list.
class posizioni {
 public:
  posizioni();
  posizioni(posizioni&&) noexcept;
  posizioni& operator=(posizioni&&) noexcept;
  ~posizioni();

  // The forms one writer met, with their lists: told in the .cpp.
  struct parte;

  // The parts, one for each writer made so far. Not while pages are added.
  std::span<const std::unique_ptr<parte>> parti() const noexcept;

  // Forgets every part, for a run made again from its start. No writer may be left.
  void svuota() noexcept;

  // One thread's way of adding pages, into a part of its own. Several threads may each add
  // pages through their own at once.
  class scrittura {
   public:
    explicit scrittura(posizioni& p);
    scrittura(const scrittura&) = delete;
    scrittura& operator=(const scrittura&) = delete;
    ~scrittura();

    // Records page `pagina` (from 1, past every page added through this writer before): its
    // text's distinct words are the forms of hashes `parole` (words whose hashes agree in
    // `chiave_forma` are one form), its tokens in order `testo`, each the number of its word in
    // `parole`, and its title's words in order the forms of hashes `titolo`. As `inizia`, then
    // `aggiungi_testo(parole, testo)`, then `finisci(titolo)`.
    void aggiungi(std::uint32_t pagina, std::span<const std::uint64_t> parole,
                  std::span<const std::uint32_t> testo, std::span<const std::uint64_t> titolo);

    // A page given a piece at a time, so that a page of millions of words takes no table of
    // them all: `inizia`, then `aggiungi_testo` for each piece of its text in order, then
    // `finisci`. Until `finisci`, no page is to be read. When an allocation fails, each throws
    // std::bad_alloc: the store is then to be dropped (`svuota`), its lists being cut anywhere.

    // Starts page `pagina` (from 1). A page not past the one before throws
    // std::invalid_argument, and starts nothing.
    void inizia(std::uint32_t pagina);

    // The next tokens of the page's text, in order: `testo`, each the number of its word in
    // `parole`, the hashes of the piece's words. A form may come again in a later piece. When
    // `testi` is given, one for each word, the part records (`parole_registrate`) the text of
    // each form it meets for the first time, unless that text is empty.
    void aggiungi_testo(std::span<const std::uint64_t> parole, std::span<const std::uint32_t> testo,
                        std::span<const std::string_view> testi = {});

    // Records in the part the words of `parole`, written as `aggiungi_parola` writes them.
    void ricorda(std::string_view parole);

    // Ends the page, whose title's words in order are the forms of hashes `titolo`, and writes
    // its entry in the list of each form of its text.
    void finisci(std::span<const std::uint64_t> titolo);

    // The part this writer adds to, which holds the lists of every page added through it.
    const parte& sua() const noexcept { return parte_; }

   private:
    // True when the form of entry `n` was met in the text of the page being added.
    bool incontrata(std::uint32_t n) const noexcept;
    // The number among the forms with a list met on this page of the form of entry `n`, met on
    // it: given one now, and a list, when it has none.
    std::uint32_t con_elenco(std::uint32_t n);
    // The steps of `finisci`: the title's words whose forms the text holds into `titolo_`; the
    // places of the forms with a list grouped by form into `ordinati_`; each such form's entry
    // written at the end of its list; the memory of a very long page given back.
    void segna_titolo(std::span<const std::uint64_t> titolo);
    void raggruppa_posti();
    void scrivi_elenchi();
    void libera_se_lunga();

    // A token's code when its form is a `nuova`: its entry, and this bit.
    static constexpr std::uint32_t di_nuova = std::uint32_t{1} << 31;

    parte& parte_;
    std::uint32_t ultima_ = 0;  // the page added last, or being added
    // The page being added. Its forms with a list (met on a page before, or more than once on
    // this one), numbered as met: each one's entry and list, and its count in the text (then
    // where its places end in `ordinati_`).
    struct toccata {
      std::uint32_t voce;
      std::uint32_t elenco;
      std::uint32_t conto;
    };
    std::vector<toccata> con_elenco_;
    // For each of its tokens, its code: its form's number among those, or `di_nuova`.
    std::vector<std::uint32_t> gettoni_;
    std::vector<std::uint32_t> di_parola_;  // for each word of a piece, its count, then its code
    std::vector<std::uint32_t> ordinati_;   // the places of the forms with a list, by form
    // The title's words of forms with a list: each one's form, and its place in the title.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> titolo_;
  };

 private:
  struct dati;
  std::unique_ptr<dati> dati_;
};

// The words recorded in part `p` (`aggiungi_testo`, `ricorda`), as `aggiungi_parola` writes
// them, for the texts of the forms, which the lists know by their hashes alone. The part must
// not grow meanwhile.
std::string_view parole_registrate(const posizioni::parte& p) noexcept;

// Reads one form's list in one part, from its first page to its last. The part must not grow
// meanwhile.
class lettura_forma {
 public:
  // The list of the form of hash `h` in `p`, at its first page; finished at once when `p` lacks
  // the form.
  lettura_forma(const posizioni::parte& p, std::uint64_t h) noexcept;

  // How many pages the list holds.
  std::uint32_t quante() const noexcept { return quante_; }

  // True when past the last page.
  bool finita() const noexcept { return finita_; }

  // The current page (from 1), its count in the text and in the title; not when `finita()`.
  std::uint32_t pagina() const noexcept { return pagina_; }
  std::uint32_t nel_testo() const noexcept { return nel_testo_; }
  std::uint32_t nel_titolo() const noexcept { return nel_titolo_; }

  // To the next page, past the places of this one unless `posti` read them; not when
  // `finita()`.
  void prossima() noexcept;

  // To the first page from `p` on, if not there yet; false when the list has none (then
  // `finita()`) or it is past `p`.
  bool fino_a(std::uint32_t p) noexcept;

  // The places of the current page, ascending, in the text into `testo` and in the title into
  // `titolo` (each replaced); at most once per page, not when `finita()`.
  void posti(std::vector<std::uint32_t>& testo, std::vector<std::uint32_t>& titolo);

 private:
  // Reads the head of the next page's entry; finished when there is none.
  void leggi_testa() noexcept;

  lettura_catena l_;
  // The place of a form's one page whose entry is not in a list, until it is read.
  std::optional<std::uint32_t> posto_solo_;
  std::uint32_t quante_ = 0;
  bool finita_ = true;
  std::uint32_t pagina_ = 0;
  std::uint32_t nel_testo_ = 0;
  std::uint32_t nel_titolo_ = 0;
  // Places of the current page not read yet, which the next page's head comes after.
  std::uint32_t da_saltare_ = 0;
};

// Read on every page a query walks: kept here, so that the walk's loop holds them.
inline void lettura_forma::leggi_testa() noexcept {
  l_.salta_numeri(da_saltare_);
  da_saltare_ = 0;
  if (l_.finita()) {
    finita_ = true;
    return;
  }
  finita_ = false;
  const std::uint64_t distanza = l_.numero();
  pagina_ += static_cast<std::uint32_t>(distanza >> 1);
  if ((distanza & 1) != 0) {
    nel_testo_ = 1;
    nel_titolo_ = 0;
  } else {
    const std::uint64_t conti = l_.finita() ? 0 : l_.numero();
    nel_testo_ = static_cast<std::uint32_t>(conti >> 1);
    nel_titolo_ = (conti & 1) != 0 && !l_.finita() ? static_cast<std::uint32_t>(l_.numero()) : 0;
  }
  da_saltare_ = nel_testo_ + nel_titolo_;
}

inline void lettura_forma::prossima() noexcept {
  leggi_testa();
}

inline bool lettura_forma::fino_a(std::uint32_t p) noexcept {
  while (!finita_ && pagina_ < p) {
    leggi_testa();
  }
  return !finita_ && pagina_ == p;
}

}  // namespace cerca

#endif  // CERCA_POSIZIONI_H_
