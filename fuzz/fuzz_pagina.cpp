// The whole per-page pipeline on two pages and a stop-word text taken from the input (split by
// FuzzedDataProvider at a backslash, a doubled one standing for itself), then both pages'
// words in one index, found again by walking their buckets and by the lookup that prints the
// answers, in a temporary folder holding the page list.

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "libre.h"
#include "riferimenti.h"

using namespace cerca;
using namespace cerca::fuzz;

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 2> nomi{"uno.htm", "due.htm"};

// A fresh folder holding the page list, the current directory for the object's life.
class cartella {
 public:
  cartella() {
    std::string modello = (fs::temp_directory_path() / "cerca-fuzz-XXXXXX").string();
    verifica(::mkdtemp(modello.data()) != nullptr, "cartella temporanea creata");
    radice_ = modello;
    prima_ = fs::current_path();
    fs::current_path(radice_);
    std::ofstream elenco{std::string(nome_elenco)};
    elenco << nomi[0] << '\n' << nomi[1] << '\n';
    verifica(elenco.good(), "elenco scritto");
  }
  cartella(const cartella&) = delete;
  cartella& operator=(const cartella&) = delete;
  ~cartella() {
    fs::current_path(prima_);
    std::error_code ignorato;
    fs::remove_all(radice_, ignorato);
  }

 private:
  fs::path radice_;
  fs::path prima_;
};

std::int32_t secchio(std::string_view parola) {
  std::int64_t somma = 0;
  for (const char c : parola) {
    somma += static_cast<unsigned char>(c) & 0x7F;
  }
  return static_cast<std::int32_t>(somma % numero_secchi);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  FuzzedDataProvider fdp(dati, n);
  const std::string dizionario = fdp.ConsumeRandomLengthString();
  const std::array<std::string, 2> pagine{fdp.ConsumeRandomLengthString(),
                                          fdp.ConsumeRemainingBytesAsString()};

  // Declared before the index: its entries point into the token texts.
  std::array<std::string, 2> testi;
  std::array<parole, 2> parole_di;
  tabella lista{};
  deposito dep;
  std::size_t voci = 0;
  for (std::size_t p = 0; p < 2; ++p) {
    parole_di[p] = parole_pagina(pagine[p], dizionario, testi[p]);
    const std::string& testo = testi[p];
    verifica(testo_unito(testo) == testo, "parole_pagina: il testo dei token e testo unito");
    verifica(!ha_tag(testo), "parole_pagina: nessun tag resta nel testo dei token");
    verifica(stesse_viste(parole_di[p], parole_di[p].size(),
                          senza_ripetizioni(senza_stop(pezzi(testo, separatori), dizionario))),
             "parole_pagina: i token del testo, senza parole del dizionario ne ripetizioni");
    for (const auto parola : parole_di[p]) {
      const std::int32_t b = sum_of_ascii(parola);
      verifica(b == secchio(parola), "sum_of_ascii: somma dei sette bit bassi modulo 53");
      lista[b] = aggiungiContatto(lista[b], static_cast<std::int32_t>(p + 1), parola, dep);
      ++voci;
    }
  }

  // A title put in front of the first page adds its word and changes nothing else.
  constexpr std::string_view segno = "segnaposto";
  if (!contiene(pezzi(dizionario, bianchi), segno)) {
    std::string testo;
    const parole con_titolo =
        parole_pagina("<title>" + std::string(segno) + "</title> " + pagine[0], dizionario, testo);
    std::vector<std::string_view> attese{segno};
    std::copy_if(parole_di[0].begin(), parole_di[0].end(), std::back_inserter(attese),
                 [&](std::string_view parola) { return parola != segno; });
    verifica(std::equal(con_titolo.begin(), con_titolo.end(), attese.begin(), attese.end()),
             "parole_pagina: un titolo in testa aggiunge la sua parola e non cambia le altre");
  }

  std::size_t camminate = 0;
  for (std::size_t b = 0; b < lista.size(); ++b) {
    for (const elemento* e = lista[b]; e != nullptr; e = e->pun) {
      verifica(static_cast<std::size_t>(sum_of_ascii(e->parola)) == b,
               "indice: ogni voce nel secchio della sua parola");
      ++camminate;
    }
  }
  verifica(camminate == voci, "indice: tante voci quante parole inserite");
  for (std::size_t p = 0; p < 2; ++p) {
    for (const auto parola : parole_di[p]) {
      std::size_t trovate = 0;
      for (const elemento* e = lista[sum_of_ascii(parola)]; e != nullptr; e = e->pun) {
        trovate += e->inf == static_cast<std::int32_t>(p + 1) && e->parola == parola;
      }
      verifica(trovate == 1,
               "indice: ogni parola di ogni pagina trovata una volta nel suo secchio");
    }
  }

  // The printed answers: a bounded sample of words, of words with a byte more (never indexed:
  // a '<' before a '>' does not survive) or one less, and a word that may be in neither page.
  std::vector<std::string> domande{std::string(segno)};
  for (const auto& lista_parole : parole_di) {
    for (std::size_t k = 0; k < std::min<std::size_t>(lista_parole.size(), 16); ++k) {
      const std::string parola(lista_parole[k]);
      domande.push_back(parola);
      domande.push_back(parola + "<>");
      domande.push_back(parola.substr(0, parola.size() - 1));
    }
  }
  const cartella qui;
  for (const auto& domanda : domande) {
    std::string attesa;
    for (std::size_t p = 2; p-- > 0;) {
      if (contiene(parole_di[p], domanda)) {
        attesa +=
            "Nella pagina " + std::string(nomi[p]) + " compare la parola \"" + domanda + "\"\n";
      }
    }
    if (attesa.empty()) {
      attesa = "La parola \"" + domanda + "\" non compare in nessuna pagina\n";
    }
    std::ostringstream uscita;
    ricercaContatto(lista[sum_of_ascii(domanda)], domanda, uscita);
    verifica(uscita.str() == attesa,
             "ricercaContatto: le pagine che hanno la parola, la piu nuova prima");
  }
  return 0;
}
