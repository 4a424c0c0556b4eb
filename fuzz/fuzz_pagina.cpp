// The whole per-page pipeline on two pages and a stop-word text taken from the input (split by
// FuzzedDataProvider at a backslash, a doubled one standing for itself), then both pages'
// words in one index: their numbers and buckets, the index built another way compared with
// `==`, and the answers the lookup prints.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "indice.h"
#include "pagina.h"
#include "parole.h"
#include "piega.h"
#include "riferimenti.h"

using namespace cerca;
using namespace cerca::fuzz;

namespace {

constexpr std::array<std::string_view, 2> nomi{"uno.htm", "due.htm"};

std::vector<std::string> nomi_pagine() {
  return {std::string(nomi[0]), std::string(nomi[1])};
}

// The bucket of a word: the sum of its bytes' low seven bits, modulo 53.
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

bool stessi_segni(const std::vector<indice::segno>& a, const std::vector<indice::segno>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.parola == y.parola && x.secchio == y.secchio;
  });
}

// The hash of each word of `parole` with `chiave`, in order.
std::vector<std::uint64_t> impronte_con(const lista_parole& parole, const chiave_impronta& chiave) {
  std::vector<std::uint64_t> impronte;
  for (const auto parola : parole) {
    impronte.push_back(impronta(parola, chiave));
  }
  return impronte;
}

// The words of page `p` (from 1) into `ind`, numbered with `visti`.
void metti(indice& ind, indice::numeri_visti& visti, std::uint32_t p, const lista_parole& parole) {
  ind.inserisci(p, ind.numera(parole, impronte_con(parole, ind.chiave()), visti));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  FuzzedDataProvider fdp(dati, n);
  const std::string testo_stop = fdp.ConsumeRandomLengthString();
  const std::array<std::string, 2> pagine{fdp.ConsumeRandomLengthString(),
                                          fdp.ConsumeRemainingBytesAsString()};
  // Any key gives the same words and answers: the input's size picks one.
  const chiave_impronta chiave(n);
  const dizionario stop(testo_stop, chiave);
  lettore lettura({});
  // The stop words as the pages' words are written: in UTF-8.
  const std::string stop_interne = interno_di(tolto_bom(testo_stop));

  // The words view the texts, which outlive the queries below; the index keeps its own copy.
  std::array<std::string, 2> testi;
  std::array<lista_parole, 2> parole_di;
  std::array<std::vector<std::uint64_t>, 2> impronte_di;
  for (std::size_t p = 0; p < 2; ++p) {
    parole_di[p] = parole_pagina(pagine[p], stop, lettura, testi[p], impronte_di[p]);
    const std::string& testo = testi[p];
    verifica(testo == decodificato(senza_tag(elementi(riga_di_parole(interno_di(pagine[p]))))),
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
    verifica(stesse_liste(parole_pagina(riga_di_parole(pagine[p]), stop, lettura, unito, impronte),
                          parole_di[p]),
             "parole_pagina: la pagina e il suo testo unito danno le stesse parole");
    // The same page written in UTF-8, when these bytes are its Windows-1252 form.
    if (!valido_utf8(pagine[p])) {
      std::string in_utf8;
      verifica(stesse_liste(
                   parole_pagina(windows1252_in_utf8(pagine[p]), stop, lettura, in_utf8, impronte),
                   parole_di[p]),
               "parole_pagina: la pagina in Windows-1252 e in UTF-8 da le stesse parole");
    }
  }

  // Ignoring case finds every word that exact matching finds: each word's folded form is among
  // the folded page's words, unless it folds to a stop word.
  {
    lettore lettura_i({.parole = {.maiuscole = true}});
    const dizionario stop_i(testo_stop, chiave, lettura_i.piega());
    piegatore piega_i({.maiuscole = true});
    std::string spazio;
    for (std::size_t p = 0; p < 2; ++p) {
      std::string testo;
      std::vector<std::uint64_t> impronte;
      const lista_parole piegate = parole_pagina(pagine[p], stop_i, lettura_i, testo, impronte);
      verifica(testo == testi[p], "parole_pagina -i: lo stesso testo della pagina");
      for (const std::string_view parola : parole_di[p]) {
        const std::string_view forma = piega_i.piega(parola, spazio);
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
        parole_pagina("<title>" + std::string(segnaposto) + "</title> " + pagine[0], stop, lettura,
                      testo, impronte);
    lista_parole attese{segnaposto};
    std::copy_if(parole_di[0].begin(), parole_di[0].end(), std::back_inserter(attese),
                 [&](std::string_view parola) { return parola != segnaposto; });
    verifica(stesse_liste(con_titolo, attese),
             "parole_pagina: un titolo in testa aggiunge la sua parola e non cambia le altre");
  }

  // Both pages into one index, numbered on one thread's view of the words.
  indice idx(nomi_pagine(), chiave);
  indice::numeri_visti visti;
  std::array<std::vector<indice::segno>, 2> segni_di;
  std::map<std::string_view, std::uint32_t> numero_di;
  std::map<std::uint32_t, std::string_view> parola_di;
  std::size_t inserite = 0;
  for (std::size_t p = 0; p < 2; ++p) {
    segni_di[p] = idx.numera(parole_di[p], impronte_di[p], visti);
    verifica(segni_di[p].size() == parole_di[p].size(), "numera: un segno per parola");
    for (std::size_t k = 0; k < segni_di[p].size(); ++k) {
      const std::string_view parola = parole_di[p][k];
      const indice::segno s = segni_di[p][k];
      verifica(s.secchio == secchio(parola) &&
                   numero_secchio(parola) == static_cast<std::int32_t>(s.secchio),
               "numera, numero_secchio: somma dei sette bit bassi modulo 53");
      const auto [a, nuova_parola] = numero_di.emplace(parola, s.parola);
      const auto [b, nuovo_numero] = parola_di.emplace(s.parola, parola);
      verifica(a->second == s.parola && b->second == parola && nuova_parola == nuovo_numero,
               "numera: la stessa parola lo stesso numero, parole diverse numeri diversi");
    }
    idx.inserisci(static_cast<std::uint32_t>(p + 1), segni_di[p]);
    inserite += segni_di[p].size();
  }
  verifica(idx.voci() == inserite, "indice: tante voci quante parole inserite");

  // Numbering known words again, from this thread's view or from a fresh one that must ask the
  // vocabulary, gives the same segni and adds no entry.
  indice::numeri_visti nuovi;
  verifica(stessi_segni(idx.numera(parole_di[0], impronte_di[0], visti), segni_di[0]) &&
               stessi_segni(idx.numera(parole_di[0], impronte_di[0], nuovi), segni_di[0]) &&
               idx.voci() == inserite,
           "numera: le parole gia numerate tengono il loro segno");

  // The same entries reached another way: the second page numbered first, each page on a
  // view of its own (as two threads would), so every word has another number, and the words
  // hashed with another key.
  {
    indice altro(nomi_pagine(), chiave_impronta(n + 1));
    std::array<indice::numeri_visti, 2> visti_di;
    const auto segni_due =
        altro.numera(parole_di[1], impronte_con(parole_di[1], altro.chiave()), visti_di[1]);
    const auto segni_uno =
        altro.numera(parole_di[0], impronte_con(parole_di[0], altro.chiave()), visti_di[0]);
    altro.inserisci(1, segni_uno);
    altro.inserisci(2, segni_due);
    verifica(altro == idx, "indice ==: le stesse voci, comunque numerate, danno lo stesso indice");
  }
  // The newest entry changed, the rest built as before: the last word of the second page
  // made a word that page lacks, in the same bucket ('5' is 53, so that only the words' text
  // tells the indexes apart) or in another one ("<>" is 16 modulo 53), or said of page 1.
  if (!parole_di[1].empty()) {
    const std::string_view ultima = parole_di[1].back();
    const lista_parole davanti(parole_di[1].begin(), parole_di[1].end() - 1);
    const auto con_ultima = [&](std::uint32_t pagina, std::string_view parola) {
      indice cambiato(nomi_pagine(), chiave);
      indice::numeri_visti v;
      metti(cambiato, v, 1, parole_di[0]);
      metti(cambiato, v, 2, davanti);
      metti(cambiato, v, pagina, {parola});
      verifica(cambiato.voci() == idx.voci(), "indice: una voce per parola inserita");
      return cambiato;
    };
    verifica(con_ultima(2, ultima) == idx, "indice ==: lo stesso indice fatto a pezzi");
    // `ultima` and `coda` as many times as it takes to make a word the page lacks, in the
    // bucket of `ultima` or not as `stesso` says.
    const auto mancante = [&](std::string_view coda, bool stesso) {
      std::string parola(ultima);
      do {
        parola += coda;
      } while (contiene(parole_di[1], parola) || (secchio(parola) == secchio(ultima)) != stesso);
      return parola;
    };
    verifica(!(con_ultima(2, mancante("5", true)) == idx),
             "indice ==: un'altra parola nello stesso secchio fa un altro indice");
    verifica(!(con_ultima(2, mancante("<>", false)) == idx),
             "indice ==: un'altra parola in un altro secchio fa un altro indice");
    verifica(!(con_ultima(1, ultima) == idx),
             "indice ==: la stessa parola su un'altra pagina fa un altro indice");
  }

  // The printed answers: a bounded sample of words, of words with two bytes more or one less
  // (which may cut a character: the query is then read as Windows-1252), and a word that may be
  // in neither page. The answer repeats the query as typed.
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
        attesa +=
            "Nella pagina " + std::string(nomi[p]) + " compare la parola \"" + domanda + "\"\n";
      }
    }
    if (attesa.empty()) {
      attesa = "La parola \"" + domanda + "\" non compare in nessuna pagina\n";
    }
    std::ostringstream uscita;
    idx.rispondi(domanda, uscita);
    verifica(uscita.str() == attesa,
             "indice::rispondi: le pagine che hanno la parola, la piu nuova prima");
  }
  return 0;
}
