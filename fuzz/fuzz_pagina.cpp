// The whole per-page pipeline on two pages and a stop-word text taken from the input (split by
// FuzzedDataProvider at a backslash, a doubled one standing for itself), then both pages'
// words in one index: the index built another way compared with `==`, and the answers the
// lookup prints.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dividi.h"
#include "impronta.h"
#include "indice.h"
#include "pagina.h"
#include "parole_vuote.h"
#include "piega.h"
#include "ricerca.h"
#include "riferimenti.h"
#include "stampa.h"

using namespace cerca;
using namespace cerca::fuzz;

namespace {

constexpr std::array<std::string_view, 2> nomi{"uno.htm", "due.htm"};

std::vector<std::string> nomi_pagine() {
  return {std::string(nomi[0]), std::string(nomi[1])};
}

// The sum of a word's bytes' low seven bits, modulo 53: words of one sum are the ones a
// byte-sum hash would confuse, which the index must keep apart.
std::uint32_t secchio(std::string_view parola) {
  std::uint64_t somma = 0;
  for (const char c : parola) {
    somma += static_cast<unsigned char>(c) & 0x7F;
  }
  return static_cast<std::uint32_t>(somma % 53);
}

bool stesse_liste(const lista_parole& a, const lista_parole& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// The words of `pagina` as `parole_pagina` gives them, and into `impronte` their hashes.
lista_parole parole_e_impronte(std::string_view pagina, const parole_vuote& stop, filiera& l,
                               std::string& testo, std::vector<std::uint64_t>& impronte) {
  const parole_con_impronte parole = parole_pagina(pagina, stop, l, testo);
  impronte = solo_impronte(parole);
  return solo_parole(parole);
}

// The words `parole` of page `p` (from 1) into `ind`, through a writer of their own.
void metti(indice& ind, std::uint32_t p, const lista_parole& parole) {
  indice::scrittura(ind).aggiungi(p, con_impronte(parole, ind.chiave()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  FuzzedDataProvider fdp(dati, n);
  const std::string testo_stop = fdp.ConsumeRandomLengthString();
  const std::array<std::string, 2> pagine{fdp.ConsumeRandomLengthString(),
                                          fdp.ConsumeRemainingBytesAsString()};
  // Any key gives the same words and answers: the input's size picks one.
  const chiave_impronta chiave(n);
  const parole_vuote stop(testo_stop, chiave);
  filiera lettura({});
  // The stop words as the pages' words are written: in UTF-8.
  const std::string stop_interne = interno_di(tolto_bom(testo_stop));

  // The words view the texts, which outlive the queries below; the index keeps its own copy.
  std::array<std::string, 2> testi;
  std::array<lista_parole, 2> parole_di;
  std::array<std::vector<std::uint64_t>, 2> impronte_di;
  for (std::size_t p = 0; p < 2; ++p) {
    parole_di[p] = parole_e_impronte(pagine[p], stop, lettura, testi[p], impronte_di[p]);
    const std::string& testo = testi[p];
    verifica(testo == decodificato(
                          senza_tag(elementi(riga_di_parole(interno_di(tolto_bom(pagine[p])))))),
             "parole_pagina: il testo e quello dei riferimenti, senza tag, decodificato");
    verifica(
        stesse_viste(parole_di[p], senza_ripetizioni(senza_stop(token_utf8(testo), stop_interne))),
        "parole_pagina: i token del testo, senza parole del dizionario ne ripetizioni");
    verifica(impronte_di[p].size() == parole_di[p].size() &&
                 std::equal(parole_di[p].begin(), parole_di[p].end(), impronte_di[p].begin(),
                            [&](std::string_view parola, std::uint64_t h) {
                              return impronta(parola, chiave) == h;
                            }),
             "parole_pagina: l'impronta di ogni parola, in ordine");
    std::string unito;
    std::vector<std::uint64_t> impronte;
    verifica(
        stesse_liste(parole_e_impronte(riga_di_parole(pagine[p]), stop, lettura, unito, impronte),
                     parole_di[p]),
        "parole_pagina: la pagina e il suo testo unito danno le stesse parole");
    // The same page written in UTF-8, when these bytes are its Windows-1252 form.
    if (!valido_utf8(pagine[p])) {
      std::string in_utf8;
      verifica(stesse_liste(parole_e_impronte(windows1252_in_utf8(pagine[p]), stop, lettura,
                                              in_utf8, impronte),
                            parole_di[p]),
               "parole_pagina: la pagina in Windows-1252 e in UTF-8 da le stesse parole");
    }
  }

  // Ignoring case finds every word that exact matching finds: each word's folded form is among
  // the folded page's words, unless it folds to a stop word.
  {
    filiera lettura_i({.parole = {.maiuscole = true}});
    const parole_vuote stop_i(testo_stop, chiave, lettura_i.piega());
    piegatore piega_i({.maiuscole = true});
    std::string appoggio;
    for (std::size_t p = 0; p < 2; ++p) {
      std::string testo;
      std::vector<std::uint64_t> impronte;
      const lista_parole piegate = parole_e_impronte(pagine[p], stop_i, lettura_i, testo, impronte);
      verifica(testo == testi[p], "parole_pagina -i: lo stesso testo della pagina");
      for (const std::string_view parola : parole_di[p]) {
        const std::string_view forma = piega_i.piega(parola, appoggio);
        verifica(contiene(piegate, forma) || stop_i.contiene(forma, impronta(forma, chiave)),
                 "parole_pagina -i: ogni parola del confronto esatto, piegata, c'e");
      }
    }
  }

  // A title put in front of the first page adds its word and changes nothing else.
  constexpr std::string_view segnaposto = "segnaposto";
  if (!contiene(pezzi(stop_interne, bianchi), segnaposto)) {
    std::string testo;
    std::vector<std::uint64_t> impronte;
    const lista_parole con_titolo =
        parole_e_impronte("<title>" + std::string(segnaposto) + "</title> " + pagine[0], stop,
                          lettura, testo, impronte);
    lista_parole attese{segnaposto};
    std::copy_if(parole_di[0].begin(), parole_di[0].end(), std::back_inserter(attese),
                 [&](std::string_view parola) { return parola != segnaposto; });
    verifica(stesse_liste(con_titolo, attese),
             "parole_pagina: un titolo in testa aggiunge la sua parola e non cambia le altre");
  }

  // Both pages into one index, through one thread's writer.
  indice idx(nomi_pagine(), chiave);
  std::size_t inserite = 0;
  {
    indice::scrittura scrittura(idx);
    for (std::size_t p = 0; p < 2; ++p) {
      scrittura.aggiungi(static_cast<std::uint32_t>(p + 1), con_impronte(parole_di[p], chiave));
      inserite += parole_di[p].size();
    }
  }
  verifica(idx.voci() == inserite, "indice: tante voci quante parole inserite");

  // The same entries added another way: the second page first, each page through a writer of
  // its own (as two threads would), and the words hashed with another key.
  {
    indice altro(nomi_pagine(), chiave_impronta(n + 1));
    {
      indice::scrittura due(altro);
      indice::scrittura uno(altro);
      due.aggiungi(2, con_impronte(parole_di[1], altro.chiave()));
      uno.aggiungi(1, con_impronte(parole_di[0], altro.chiave()));
    }
    verifica(altro == idx, "indice ==: le stesse voci, comunque aggiunte, danno lo stesso indice");
  }
  // The newest entry changed, the rest built as before: the last word of the second page
  // made a word that page lacks, of the same byte sum ('5' is 53, so that only the words' text
  // tells the indexes apart) or of another one ("<>" is 16 modulo 53), or said of page 1.
  if (!parole_di[1].empty()) {
    const std::string_view ultima = parole_di[1].back();
    const lista_parole davanti(parole_di[1].begin(), parole_di[1].end() - 1);
    const auto con_ultima = [&](std::uint32_t pagina, std::string_view parola) {
      indice cambiato(nomi_pagine(), chiave);
      metti(cambiato, 1, parole_di[0]);
      metti(cambiato, 2, davanti);
      metti(cambiato, pagina, {parola});
      verifica(cambiato.voci() == idx.voci(), "indice: una voce per parola inserita");
      return cambiato;
    };
    verifica(con_ultima(2, ultima) == idx, "indice ==: lo stesso indice fatto a pezzi");
    // `ultima` and `coda` as many times as it takes to make a word the page lacks, of the byte
    // sum of `ultima` or not as `stesso` says.
    const auto mancante = [&](std::string_view coda, bool stesso) {
      std::string parola(ultima);
      do {
        parola += coda;
      } while (contiene(parole_di[1], parola) || (secchio(parola) == secchio(ultima)) != stesso);
      return parola;
    };
    verifica(!(con_ultima(2, mancante("5", true)) == idx),
             "indice ==: un'altra parola della stessa somma fa un altro indice");
    verifica(!(con_ultima(2, mancante("<>", false)) == idx),
             "indice ==: un'altra parola di un'altra somma fa un altro indice");
    if (!contiene(parole_di[0], ultima)) {
      verifica(!(con_ultima(1, ultima) == idx),
               "indice ==: la stessa parola su un'altra pagina fa un altro indice");
    }
  }

  // The printed answers: a bounded sample of words, of words with two bytes more or one less
  // (which may cut a character: the query is then read as Windows-1252), and a word that may be
  // in neither page. The answer repeats the query as typed, shown as the printers show text
  // (`leggibile`, whose own rule the tests check).
  std::vector<std::string> domande{std::string(segnaposto)};
  for (const auto& lista : parole_di) {
    for (std::size_t k = 0; k < std::min<std::size_t>(lista.size(), 16); ++k) {
      const std::string parola(lista[k]);
      domande.push_back(parola);
      domande.push_back(parola + "<>");
      domande.push_back(parola.substr(0, parola.size() - 1));
    }
  }
  for (const auto& domanda : domande) {
    std::string attesa;
    const std::string interna = interno_di(domanda);
    for (std::size_t p = 2; p-- > 0;) {
      if (contiene(parole_di[p], interna)) {
        attesa += "Nella pagina " + leggibile(nomi[p]) + " compare la parola \"" +
                  leggibile(domanda) + "\"\n";
      }
    }
    if (attesa.empty()) {
      attesa = "La parola \"" + leggibile(domanda) + "\" non compare in nessuna pagina\n";
    }
    const std::string uscita =
        testo_parola(domanda, pagine_della_parola(domanda, idx, lettura, stop), idx.pagine());
    verifica(uscita == attesa, "testo_parola: le pagine che hanno la parola, la piu nuova prima");
  }
  return 0;
}
