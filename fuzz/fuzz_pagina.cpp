// The whole per-page pipeline on two pages and a stop-word text taken from the input (split by
// FuzzedDataProvider at a backslash, a doubled one standing for itself), then both pages'
// words in one index, found again by walking its buckets and by the lookup that prints the
// answers.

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

#include "libre.h"
#include "riferimenti.h"

using namespace cerca;
using namespace cerca::fuzz;

namespace {

constexpr std::array<std::string_view, 2> nomi{"uno.htm", "due.htm"};

std::int32_t secchio(std::string_view parola) {
  std::int64_t somma = 0;
  for (const char c : parola) {
    somma += static_cast<unsigned char>(c) & 0x7F;
  }
  return static_cast<std::int32_t>(somma % numero_secchi);
}

bool stesse_parole(const lista_parole& a, const lista_parole& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  FuzzedDataProvider fdp(dati, n);
  const std::string testo_stop = fdp.ConsumeRandomLengthString();
  const std::array<std::string, 2> pagine{fdp.ConsumeRandomLengthString(),
                                          fdp.ConsumeRemainingBytesAsString()};
  const dizionario stop(testo_stop);

  // The words view the texts, which outlive the queries below; the index keeps its own copy.
  std::array<std::string, 2> testi;
  std::array<parole, 2> parole_di;
  indice idx({std::string(nomi[0]), std::string(nomi[1])});
  std::size_t inserite = 0;
  // The stop words as the pages' words are written: in UTF-8.
  std::string stop_convertite;
  const std::string_view stop_interne = testo_interno(senza_bom(testo_stop), stop_convertite);
  for (std::size_t p = 0; p < 2; ++p) {
    parole_di[p] = parole_pagina(pagine[p], stop, testi[p]);
    const std::string& testo = testi[p];
    std::string convertita;
    const std::string_view interna = testo_interno(pagine[p], convertita);
    verifica(testo == decodifica_riferimenti(senza_tag(elementi(testostringa(interna)))),
             "parole_pagina: il testo e quello dei riferimenti, senza tag, decodificato");
    verifica(
        stesse_viste(parole_di[p], senza_ripetizioni(senza_stop(token_utf8(testo), stop_interne))),
        "parole_pagina: i token del testo, senza parole del dizionario ne ripetizioni");
    std::string unito;
    verifica(stesse_parole(parole_pagina(testostringa(pagine[p]), stop, unito), parole_di[p]),
             "parole_pagina: la pagina e il suo testo unito danno le stesse parole");
    // The same page written in UTF-8, when these bytes are its Windows-1252 form.
    if (!utf8_valido(pagine[p])) {
      std::string in_utf8;
      verifica(stesse_parole(parole_pagina(da_windows1252(pagine[p]), stop, in_utf8), parole_di[p]),
               "parole_pagina: la pagina in Windows-1252 e in UTF-8 da le stesse parole");
    }
    for (const auto parola : parole_di[p]) {
      verifica(numero_secchio(parola) == secchio(parola),
               "numero_secchio: somma dei sette bit bassi modulo 53");
      idx.inserisci(static_cast<std::uint32_t>(p + 1), parola);
      ++inserite;
    }
  }

  // A title put in front of the first page adds its word and changes nothing else.
  constexpr std::string_view segno = "segnaposto";
  if (!contiene(pezzi(testo_stop, bianchi), segno)) {
    std::string testo;
    const parole con_titolo =
        parole_pagina("<title>" + std::string(segno) + "</title> " + pagine[0], stop, testo);
    parole attese{segno};
    std::copy_if(parole_di[0].begin(), parole_di[0].end(), std::back_inserter(attese),
                 [&](std::string_view parola) { return parola != segno; });
    verifica(stesse_parole(con_titolo, attese),
             "parole_pagina: un titolo in testa aggiunge la sua parola e non cambia le altre");
  }

  verifica(idx.voci() == inserite, "indice: tante voci quante parole inserite");
  std::size_t camminate = 0;
  for (std::int32_t b = 0; b < numero_secchi; ++b) {
    for (std::uint32_t e = idx.secchio(b); e != indice::nessuno; e = idx.voce(e).pun) {
      verifica(numero_secchio(idx.parola(idx.voce(e).parola)) == b,
               "indice: ogni voce nel secchio della sua parola");
      ++camminate;
    }
  }
  verifica(camminate == inserite, "indice: ogni voce in un secchio");
  for (std::size_t p = 0; p < 2; ++p) {
    for (const auto parola : parole_di[p]) {
      std::size_t trovate = 0;
      for (std::uint32_t e = idx.secchio(numero_secchio(parola)); e != indice::nessuno;
           e = idx.voce(e).pun) {
        trovate += idx.voce(e).inf == p + 1 && idx.parola(idx.voce(e).parola) == parola;
      }
      verifica(trovate == 1,
               "indice: ogni parola di ogni pagina trovata una volta nel suo secchio");
    }
  }

  // The printed answers: a bounded sample of words, of words with two bytes more or one less
  // (which may cut a character: the query is then read as Windows-1252), and a word that may be
  // in neither page. The answer repeats the query as typed.
  std::vector<std::string> domande{std::string(segno)};
  for (const auto& lista_parole : parole_di) {
    for (std::size_t k = 0; k < std::min<std::size_t>(lista_parole.size(), 16); ++k) {
      const std::string parola(lista_parole[k]);
      domande.push_back(parola);
      domande.push_back(parola + "<>");
      domande.push_back(parola.substr(0, parola.size() - 1));
    }
  }
  for (const auto& domanda : domande) {
    std::string attesa;
    std::string convertita;
    const std::string_view interna = testo_interno(domanda, convertita);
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
             "indice::cerca: le pagine che hanno la parola, la piu nuova prima");
  }
  return 0;
}
