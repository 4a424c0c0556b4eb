// The excerpt of the ranked answers: a query and a page taken from the input (split by
// FuzzedDataProvider at a backslash, a doubled one standing for itself: the query first), the
// page kept as `classifica_pagina` keeps it from its text (`testo_pagina`), the query cut into
// terms (`leggi_domanda`), and the excerpt `estrai` cuts from the same text, for the default
// text and `-t` under every set of comparison options, with a small fixed set of stop words.
// The excerpt is a run of at most 20 of the text's words, past the title's, its whitespace made
// single spaces, with "… " and " …" where words come before and after it; its marked ranges
// are ascending, apart, each exactly one of its words, and they are the words of the query's
// word terms (stop words never) and of its phrases; a text other than the one indexed gives no
// excerpt.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brano.h"
#include "dividi.h"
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

constexpr std::string_view puntini_prima = "\xE2\x80\xA6 ";  // "… "
constexpr std::string_view puntini_dopo = " \xE2\x80\xA6";   // " …"

// `testo`, valid UTF-8, with each run of whitespace (the White_Space characters the tokenizer
// splits at, the no-break space among them) made one space.
std::string spazi_singoli(std::string_view testo) {
  constexpr std::u32string_view spazi =
      U" \t\n\v\f\r\u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008"
      U"\u2009\u200A\u2028\u2029\u202F\u205F\u3000";
  std::string risultato;
  const std::vector<carattere> caratteri = caratteri_utf8(testo).value();
  for (const carattere& c : caratteri) {
    if (spazi.find(c.codice) == std::u32string_view::npos) {
      risultato += testo.substr(c.inizio, c.lunghezza);
    } else if (risultato.empty() || risultato.back() != ' ') {
      risultato += ' ';
    }
  }
  return risultato;
}

// The byte offset of `parola`, a view into `testo`.
std::size_t posto_in(std::string_view testo, std::string_view parola) {
  return static_cast<std::size_t>(parola.data() - testo.data());
}

// `testo`, valid UTF-8, with one byte changed so that it stays valid UTF-8: the first byte from
// `da` on (around to the start) that leads no character of two bytes or more, its lowest bit
// flipped. An ASCII byte stays ASCII, and a continuation byte stays one within the range its
// lead byte allows. Every character ends with such a byte.
std::string cambiato(std::string testo, std::size_t da) {
  for (std::size_t k = 0; k < testo.size(); ++k) {
    const std::size_t i = (da + k) % testo.size();
    const auto c = static_cast<unsigned char>(testo[i]);
    if (c < 0xC0) {
      testo[i] = static_cast<char>(c ^ 1);
      return testo;
    }
  }
  verifica(false, "testo_pagina: un testo UTF-8 non vuoto ha un byte che non apre un carattere");
  return testo;
}

void controlla(std::string_view pagina, std::string_view q, bool tutto_testo, confronto c,
               std::size_t da) {
  const chiave_impronta chiave(pagina.size() * 31 + q.size());
  filiera lettura({.tutto_testo = tutto_testo, .parole = c, .classifica = true});
  const parole_vuote stop = c.esatto() ? parole_vuote(testo_stop, chiave)
                                       : parole_vuote(testo_stop, chiave, lettura.piega());
  std::string indicizzato;
  parole_pagina(pagina, stop, lettura, indicizzato);
  const pagina_interna interna(pagina);
  verifica(indicizzato == testo_pagina(interna, tutto_testo),
           "parole_pagina: il testo di testo_pagina");
  // The ranked text: with -t, without navigation.
  const testo_con_ancore con_ancore = testo_e_ancore(interna, tutto_testo, true);
  const std::string& testo = con_ancore.testo;
  verifica(testo == testo_pagina(interna, tutto_testo, true),
           "testo_e_ancore: il testo di testo_pagina");
  posizioni posti;
  posizioni::scrittura liste(posti);
  const pagina_classificata p =
      classifica_pagina(titolo_pagina(interna), testo, lettura, stop, liste, 1);
  const std::vector<termine> termini = leggi_domanda(q, lettura, stop);
  const std::optional<estratto> e = estrai(termini, p, testo, chiave, c.unicode, con_ancore.ancore);
  const lista_parole parole = dividi_parole(testo, c.unicode);
  verifica(p.gettoni == parole.size(), "classifica_pagina: una parola per token del testo");
  verifica(p.salta <= parole.size(), "classifica_pagina: non salta piu parole di quante ne ha");

  if (!testo.empty()) {
    verifica(!estrai(termini, p, cambiato(testo, da), chiave, c.unicode),
             "estrai: nessun estratto da un testo con un byte cambiato");
    verifica(!estrai(termini, p, testo + " ", chiave, c.unicode),
             "estrai: nessun estratto da un testo con un byte in piu");
  }
  verifica(e.has_value() == (p.salta < parole.size()),
           "estrai: un estratto se e solo se il testo ha parole dopo quelle del titolo");
  if (!e) {
    return;
  }

  // The window: the excerpt without its dots, the text from a word to a word with whitespace
  // made single spaces.
  std::string_view corpo = e->testo;
  const bool prima = corpo.starts_with(puntini_prima);
  if (prima) {
    corpo.remove_prefix(puntini_prima.size());
  }
  const bool dopo = corpo.ends_with(puntini_dopo);
  if (dopo) {
    corpo.remove_suffix(puntini_dopo.size());
  }
  const std::size_t quante = dividi_parole(corpo, c.unicode).size();
  verifica(quante >= 1 && quante <= parole_estratto, "estrai: da 1 a 20 parole del testo");
  verifica(!dopo || quante == parole_estratto,
           "estrai: una finestra con parole dopo di se ne ha 20");
  bool trovata = false;
  for (std::size_t s = p.salta; !trovata && s + quante <= parole.size(); ++s) {
    const std::size_t da_byte = posto_in(testo, parole[s]);
    const std::size_t a_byte =
        posto_in(testo, parole[s + quante - 1]) + parole[s + quante - 1].size();
    trovata = (s > p.salta) == prima && (s + quante < parole.size()) == dopo &&
              spazi_singoli(std::string_view(testo).substr(da_byte, a_byte - da_byte)) == corpo;
  }
  verifica(trovata,
           "estrai: il testo da una parola a un'altra dopo il titolo, a spazi singoli, con \"… \" "
           "se ne ha prima e \" …\" se ne ha dopo");

  // The marked ranges: each one of the excerpt's words, in order and apart.
  const lista_parole sue = dividi_parole(e->testo, c.unicode);
  std::size_t fine_prima = 0;
  std::vector<bool> segnata(sue.size(), false);
  for (const auto& segno : e->segnate) {
    const std::size_t inizio = segno.first;
    const std::size_t fine = segno.second;
    verifica(inizio >= fine_prima && inizio < fine && fine <= e->testo.size(),
             "estrai: segni dentro l'estratto, crescenti, senza sovrapporsi");
    fine_prima = fine;
    const auto w = std::find_if(sue.begin(), sue.end(), [&](std::string_view x) {
      return posto_in(e->testo, x) == inizio && x.size() == fine - inizio;
    });
    verifica(w != sue.end(), "estrai: ogni segno copre esattamente una parola dell'estratto");
    segnata[static_cast<std::size_t>(w - sue.begin())] = true;
  }

  // The words a link quotes: from the first marked word to a marked one, none when none is.
  const std::size_t da_citata = e->citazione.first;
  const std::size_t a_citata = e->citazione.second;
  verifica(e->segnate.empty() ? (da_citata == a_citata && !e->ancora)
                              : (da_citata == e->segnate.front().first &&
                                 std::any_of(e->segnate.begin(), e->segnate.end(),
                                             [&](const auto& x) { return x.second == a_citata; })),
           "estrai: la citazione da una parola segnata a una segnata, nessuna ancora senza");

  // What is marked: the words of the positive terms, every word of a word term in the window;
  // a stop word holds no word term, though its form be one's (with stems), only phrases.
  const auto di_termine = [&](const filiera::parola_piegata& f, bool solo_parole) {
    return std::any_of(termini.begin(), termini.end(), [&](const termine& t) {
      return !t.escluso && (!solo_parole || !t.frase) && (t.frase || !f.togliere) &&
             std::find(t.impronte.begin(), t.impronte.end(), f.impronta) != t.impronte.end();
    });
  };
  for (std::size_t k = 0; k < sue.size(); ++k) {
    const filiera::parola_piegata f = lettura.forma_di(sue[k], stop);
    if (segnata[k]) {
      verifica(di_termine(f, false), "estrai: una parola segnata e di un termine positivo");
    } else {
      verifica(!di_termine(f, true), "estrai: ogni parola di un termine parola e segnata");
    }
  }
  // A word term anywhere past the title puts a window on it.
  bool in_testo = false;
  for (std::size_t m = p.salta; !in_testo && m < parole.size(); ++m) {
    in_testo = di_termine(lettura.forma_di(parole[m], stop), true);
  }
  verifica(!in_testo || !e->segnate.empty(),
           "estrai: con un termine parola nel testo, l'estratto ne segna almeno una");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  FuzzedDataProvider fdp(dati, n);
  const std::string q = fdp.ConsumeRandomLengthString();
  const std::string pagina = fdp.ConsumeRemainingBytesAsString();
  for (const bool tutto_testo : {false, true}) {
    for (unsigned scelta = 0; scelta < 16; ++scelta) {
      controlla(pagina, q, tutto_testo,
                {.maiuscole = (scelta & 1) != 0,
                 .accenti = (scelta & 2) != 0,
                 .radici = (scelta & 4) != 0,
                 .unicode = (scelta & 8) != 0},
                n / 2 + scelta);
    }
  }
  return 0;
}
