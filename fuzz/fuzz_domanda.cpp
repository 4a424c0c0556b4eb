// The query parser of the ranked answers: the input's bytes as one query, cut into terms by
// `leggi_domanda` with a small fixed set of stop words, under every set of comparison options.
// Under each: the shape of every term (a word term is one word and no stop word, a phrase two
// words or more, a prefix one folded text with no hash until it is expanded), the hashes and
// flags in step with the words, groups of two positive terms or more, no repeated term, each
// word term's places in the query holding its word, and the same terms from a reader that has
// met the words before and from a new one. Byte for byte, the terms are those of a plain
// reading of the rules (prefixes `word*` and `OR` groups too), with the reference tokenizer.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domanda.h"
#include "impronta.h"
#include "pagina.h"
#include "parole_vuote.h"
#include "piega.h"
#include "riferimenti.h"
#include "testo.h"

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
  bool prefisso = false;
  std::uint32_t gruppo = 0;

  bool operator==(const termine_atteso&) const = default;
};

bool di_stop_esatta(std::string_view parola) {
  const std::vector<std::string_view> stop = pezzi(testo_stop, bianchi);
  return std::find(stop.begin(), stop.end(), parola) != stop.end();
}

// How many characters the UTF-8 text `t` has: its bytes that continue none.
std::size_t caratteri(std::string_view t) {
  return static_cast<std::size_t>(std::count_if(
      t.begin(), t.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The terms of `q` with words compared byte for byte, read straight from the rules: pieces cut
// at whitespace; one that begins with '"' a phrase up to the next '"' or the end, any other up
// to the next whitespace or '"'; a '-' with something after it excludes the piece; the words of
// a piece are its tokens; a piece neither quoted nor excluded that ends in '*', before which
// stands one token of two characters or more and nothing else, is a prefix; a phrase or an
// excluded piece of two words or more is one term, any other piece a word term for each of its
// words that is no stop word. Then the piece OR, neither quoted nor excluded, with a positive
// term right before it and right after it (not another such piece), joins them into a group;
// any other is a word. Repeats counted once; a group left with one term is that term alone.
std::vector<termine_atteso> termini_attesi(std::string_view q) {
  const std::string t = interno_di(q);
  const auto bianco = [&](std::size_t k) { return tra(bianchi, t[k]); };
  // The terms in order, and where a piece OR stood: its place, and its word terms.
  std::vector<termine_atteso> letti;
  std::vector<std::pair<std::size_t, std::vector<termine_atteso>>> or_;
  const auto aggiungi = [&](termine_atteso x) { letti.push_back(std::move(x)); };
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
    if (!virgolette && !escluso && pezzo == "OR") {
      or_.emplace_back(
          letti.size(),
          std::vector<termine_atteso>{
              {.forme = {"OR"}, .di_stop = {false}, .frase = false, .escluso = false}});
      continue;
    }
    if (!virgolette && !escluso && pezzo.ends_with('*')) {
      const std::string_view prima = pezzo.substr(0, pezzo.size() - 1);
      const std::vector<std::string_view> davanti = token_utf8(prima);
      if (davanti.size() == 1 &&
          davanti[0].data() + davanti[0].size() == prima.data() + prima.size() &&
          caratteri(davanti[0]) >= 2) {
        aggiungi({.forme = {std::string(davanti[0])},
                  .di_stop = {false},
                  .frase = false,
                  .escluso = false,
                  .prefisso = true});
        continue;
      }
    }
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
  // The pieces OR, in the places they stood between the terms: each joins the term before it
  // and the one after it when both are positive and neither is another OR.
  std::vector<termine_atteso> con_or;
  std::uint32_t gruppi = 0;
  std::size_t o = 0;
  for (std::size_t k = 0; k <= letti.size(); ++k) {
    // The pieces OR right before term k.
    std::size_t quanti = 0;
    while (o + quanti < or_.size() && or_[o + quanti].first == k) {
      ++quanti;
    }
    const bool unisce =
        quanti == 1 && k > 0 && k < letti.size() && !letti[k - 1].escluso && !letti[k].escluso;
    if (unisce) {
      if (con_or.back().gruppo == 0) {
        con_or.back().gruppo = ++gruppi;
      }
      letti[k].gruppo = con_or.back().gruppo;
    } else {
      for (std::size_t j = 0; j < quanti; ++j) {
        con_or.insert(con_or.end(), or_[o + j].second.begin(), or_[o + j].second.end());
      }
    }
    o += quanti;
    if (k < letti.size()) {
      con_or.push_back(letti[k]);
    }
  }
  const auto una_volta = [](const std::vector<termine_atteso>& tutti) {
    std::vector<termine_atteso> v;
    for (const termine_atteso& x : tutti) {
      if (std::find(v.begin(), v.end(), x) == v.end()) {
        v.push_back(x);
      }
    }
    return v;
  };
  std::vector<termine_atteso> termini = una_volta(con_or);
  for (termine_atteso& x : termini) {
    const auto n = std::count_if(termini.begin(), termini.end(),
                                 [&](const termine_atteso& y) { return y.gruppo == x.gruppo; });
    if (x.gruppo != 0 && n == 1) {
      x.gruppo = 0;
    }
  }
  return una_volta(termini);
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

    std::string convertita;
    const std::string_view interna = testo_interno(q, convertita);
    for (std::size_t k = 0; k < termini.size(); ++k) {
      const termine& t = termini[k];
      verifica(!t.forme.empty(), "leggi_domanda: ogni termine ha almeno una parola");
      if (t.gruppo != 0) {
        verifica(!t.escluso &&
                     std::count_if(termini.begin(), termini.end(),
                                   [&](const termine& x) { return x.gruppo == t.gruppo; }) >= 2,
                 "leggi_domanda: un gruppo ha due termini positivi o piu");
      }
      if (t.prefisso) {
        verifica(!t.frase && !t.escluso && t.forme.size() == 1 && !t.forme[0].empty() &&
                     t.impronte.empty() && t.di_stop.size() == 1 && t.dove.empty(),
                 "leggi_domanda: un prefisso e un testo piegato, senza impronte");
        for (std::size_t j = 0; j < k; ++j) {
          verifica(!(termini[j] == t), "leggi_domanda: nessun termine ripetuto");
        }
        continue;
      }
      verifica(t.forme.size() == t.impronte.size() && t.forme.size() == t.di_stop.size(),
               "leggi_domanda: forme, impronte e di_stop al passo");
      if (!t.frase && !t.escluso) {
        verifica(!t.dove.empty(), "leggi_domanda: un termine parola sa dove sta nella domanda");
        for (const auto& [da, a] : t.dove) {
          verifica(da < a && a <= interna.size() &&
                       impronta(lettura.forma_di(interna.substr(da, a - da), stop).testo, chiave) ==
                           t.impronte[0],
                   "leggi_domanda: dove sta un termine parola, la sua parola");
        }
      }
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
        letti.push_back({.forme = t.forme,
                         .di_stop = t.di_stop,
                         .frase = t.frase,
                         .escluso = t.escluso,
                         .prefisso = t.prefisso,
                         .gruppo = t.gruppo});
      }
      verifica(letti == termini_attesi(q),
               "leggi_domanda: i termini delle regole, lette alla lettera, confronto esatto");
    }
  }
  return 0;
}
