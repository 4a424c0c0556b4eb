// The query parser of the ranked answers: the input's bytes as one query, cut into terms by
// `leggi_domanda` with a small fixed set of stop words, under every set of comparison options.
// Under each: the shape of every term (a word term is one word and no stop word, a phrase two
// words or more), the hashes and flags in step with the words, no repeated term, and the same
// terms from a reader that has met the words before and from a new one. Byte for byte, the
// terms are those of a plain reading of the rules, with the reference tokenizer.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "classifica.h"
#include "impronta.h"
#include "pagina.h"
#include "parole_vuote.h"
#include "piega.h"
#include "riferimenti.h"

using namespace cerca;
using namespace cerca::fuzz;

namespace {

// The stop words: short Italian ones, one with a capital accented letter, one accented, and
// the elided article that "dell'acqua" gives.
constexpr std::string_view testo_stop = "di il la e a \xC3\x88 perch\xC3\xA9 dell";

// A term as the rules give it, byte for byte.
struct termine_atteso {
  std::vector<std::string> forme;
  std::vector<bool> di_stop;
  bool frase;
  bool escluso;

  bool operator==(const termine_atteso&) const = default;
};

bool di_stop_esatta(std::string_view parola) {
  const std::vector<std::string_view> stop = pezzi(testo_stop, bianchi);
  return std::find(stop.begin(), stop.end(), parola) != stop.end();
}

// The terms of `q` with words compared byte for byte, read straight from the rules: pieces cut
// at whitespace; one that begins with '"' a phrase up to the next '"' or the end, any other up
// to the next whitespace or '"'; a '-' with something after it excludes the piece; the words of
// a piece are its tokens; a phrase or an excluded piece of two words or more is one term, any
// other piece a word term for each of its words that is no stop word; repeats counted once.
std::vector<termine_atteso> termini_attesi(std::string_view q) {
  const std::string t = interno_di(q);
  const auto bianco = [&](std::size_t k) { return tra(bianchi, t[k]); };
  std::vector<termine_atteso> termini;
  const auto aggiungi = [&](termine_atteso x) {
    if (std::find(termini.begin(), termini.end(), x) == termini.end()) {
      termini.push_back(std::move(x));
    }
  };
  std::size_t i = 0;
  while (i < t.size()) {
    if (bianco(i)) {
      ++i;
      continue;
    }
    const bool escluso = t[i] == '-' && i + 1 < t.size() && !bianco(i + 1);
    if (escluso) {
      ++i;
    }
    const bool virgolette = t[i] == '"';
    std::string_view pezzo;
    if (virgolette) {
      std::size_t fine = t.find('"', i + 1);
      if (fine == std::string::npos) {
        fine = t.size();
      }
      pezzo = std::string_view(t).substr(i + 1, fine - i - 1);
      i = fine + 1;
    } else {
      std::size_t fine = i;
      while (fine < t.size() && !bianco(fine) && t[fine] != '"') {
        ++fine;
      }
      pezzo = std::string_view(t).substr(i, fine - i);
      i = fine;
    }
    const std::vector<std::string_view> parole = token_utf8(pezzo);
    if (parole.size() >= 2 && (virgolette || escluso)) {
      termine_atteso x{.forme = {}, .di_stop = {}, .frase = true, .escluso = escluso};
      for (const std::string_view p : parole) {
        x.forme.emplace_back(p);
        x.di_stop.push_back(di_stop_esatta(p));
      }
      aggiungi(std::move(x));
      continue;
    }
    for (const std::string_view p : parole) {
      if (!di_stop_esatta(p)) {
        aggiungi(
            {.forme = {std::string(p)}, .di_stop = {false}, .frase = false, .escluso = escluso});
      }
    }
  }
  return termini;
}

// The same terms, flags, hashes and stop marks.
bool stessi_termini(const std::vector<termine>& a, const std::vector<termine>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const termine& x, const termine& y) {
    return x == y && x.impronte == y.impronte && x.di_stop == y.di_stop;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  const std::string_view q(reinterpret_cast<const char*>(dati), n);
  // Any key gives the same terms: the input's size picks one.
  const chiave_impronta chiave(n);
  for (unsigned scelta = 0; scelta < 16; ++scelta) {
    const confronto c{.maiuscole = (scelta & 1) != 0,
                      .accenti = (scelta & 2) != 0,
                      .radici = (scelta & 4) != 0,
                      .unicode = (scelta & 8) != 0};
    filiera lettura({.tutto_testo = false, .parole = c, .classifica = true});
    const parole_vuote stop = c.esatto() ? parole_vuote(testo_stop, chiave)
                                         : parole_vuote(testo_stop, chiave, lettura.piega());
    const std::vector<termine> termini = leggi_domanda(q, lettura, stop);

    for (std::size_t k = 0; k < termini.size(); ++k) {
      const termine& t = termini[k];
      verifica(!t.forme.empty(), "leggi_domanda: ogni termine ha almeno una parola");
      verifica(t.forme.size() == t.impronte.size() && t.forme.size() == t.di_stop.size(),
               "leggi_domanda: forme, impronte e di_stop al passo");
      verifica(t.frase ? t.forme.size() >= 2 : t.forme.size() == 1,
               "leggi_domanda: una frase ha due parole o piu, un termine parola una");
      for (std::size_t w = 0; w < t.forme.size(); ++w) {
        verifica(t.impronte[w] == impronta(t.forme[w], chiave),
                 "leggi_domanda: l'impronta di ogni forma, con la chiave del dizionario");
      }
      if (!t.frase) {
        verifica(!t.di_stop[0] && !t.forme[0].empty(),
                 "leggi_domanda: un termine parola non e parola del dizionario ne vuoto");
        // Stop words compare in the form without stem, which is the term's form unless
        // stemming.
        if (!c.radici) {
          verifica(!stop.contiene(t.forme[0], t.impronte[0]),
                   "leggi_domanda: un termine parola non e nel dizionario");
        }
      }
      for (std::size_t j = 0; j < k; ++j) {
        verifica(!(termini[j] == t), "leggi_domanda: nessun termine ripetuto");
      }
    }

    verifica(stessi_termini(leggi_domanda(q, lettura, stop), termini),
             "leggi_domanda: gli stessi termini dallo stesso lettore, una seconda volta");
    {
      filiera nuovo({.tutto_testo = false, .parole = c, .classifica = true});
      verifica(stessi_termini(leggi_domanda(q, nuovo, stop), termini),
               "leggi_domanda: gli stessi termini da un lettore nuovo");
    }

    if (c.esatto()) {
      std::vector<termine_atteso> letti;
      for (const termine& t : termini) {
        letti.push_back(
            {.forme = t.forme, .di_stop = t.di_stop, .frase = t.frase, .escluso = t.escluso});
      }
      verifica(letti == termini_attesi(q),
               "leggi_domanda: i termini delle regole, lette alla lettera, confronto esatto");
    }
  }
  return 0;
}
