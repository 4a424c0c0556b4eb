// The words of any bytes as the page list and the word tables see them: `parole_file` against
// a naive whitespace split; `stesse_parole` against `==`, on words each copied into a block of
// exactly its size, so that the sanitizer catches a load outside a word; the block forms,
// `impronta_in_testo` and `stesse_parole_in_testo`, against the plain ones, on words copied
// into blocks with 16 bytes of other bytes after them; and a word set, which must number the
// words 0, 1, 2 … in order of first appearance and find each one again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dividi.h"
#include "impronta.h"
#include "riferimenti.h"
#include "tabella.h"

using namespace cerca;
using namespace cerca::fuzz;

namespace {

// The words compared pair by pair: enough for every length a word of the input has.
constexpr std::size_t parole_confrontate = 48;

// A copy of `parola` in a block of its own, exactly as long.
struct copia {
  explicit copia(std::string_view parola) : byte(new char[parola.size()]), n(parola.size()) {
    std::memcpy(byte.get(), parola.data(), n);
  }
  std::string_view vista() const { return {byte.get(), n}; }
  std::unique_ptr<char[]> byte;
  std::size_t n;
};

// A copy of `parola` followed by 16 bytes of `coda`, in a block that ends there.
struct copia_in_testo {
  copia_in_testo(std::string_view parola, char coda)
      : byte(new char[parola.size() + 16]), n(parola.size()) {
    std::memcpy(byte.get(), parola.data(), n);
    std::memset(byte.get() + n, coda, 16);
  }
  std::string_view vista() const { return {byte.get(), n}; }
  std::unique_ptr<char[]> byte;
  std::size_t n;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  const std::string_view byte(reinterpret_cast<const char*>(dati), n);
  const std::vector<std::string_view> attese = pezzi(byte, bianchi);
  const elenco_nomi lette = parole_file(byte);
  verifica(std::equal(lette.begin(), lette.end(), attese.begin(), attese.end()),
           "parole_file: le parole di una divisione ingenua");

  std::vector<copia> copie;
  for (std::size_t k = 0; k < std::min(attese.size(), parole_confrontate); ++k) {
    copie.emplace_back(attese[k]);
  }
  for (std::size_t i = 0; i < copie.size(); ++i) {
    const std::string_view a = copie[i].vista();
    verifica(stesse_parole(a, attese[i]), "stesse_parole: una parola e la sua copia");
    for (const copia& altra : copie) {
      const std::string_view b = altra.vista();
      verifica(stesse_parole(a, b) == (a == b), "stesse_parole: come == fra due parole");
    }
    // Each byte changed in turn, and each shorter start of the word.
    copia cambiata(a);
    for (std::size_t k = 0; k < a.size(); ++k) {
      cambiata.byte[k] = static_cast<char>(cambiata.byte[k] ^ 1);
      verifica(!stesse_parole(a, cambiata.vista()) && !stesse_parole(cambiata.vista(), a),
               "stesse_parole: un byte diverso, in qualunque posto, fa due parole diverse");
      cambiata.byte[k] = a[k];
      const copia inizio(a.substr(0, k));
      verifica(!stesse_parole(inizio.vista(), a) && !stesse_parole(a, inizio.vista()) &&
                   stesse_parole(inizio.vista(), a.substr(0, k)),
               "stesse_parole: conta la lunghezza");
    }
  }

  // Any key gives the same numbers: the input's size picks one.
  const chiave_impronta chiave(n);
  std::vector<copia_in_testo> in_testo;
  for (std::size_t k = 0; k < copie.size(); ++k) {
    // Tails of a byte that is no word's, and of the word's own last byte.
    const char coda = k % 2 == 0 ? '\xA5' : (attese[k].empty() ? 'x' : attese[k].back());
    in_testo.emplace_back(attese[k], coda);
    verifica(impronta_in_testo(in_testo.back().vista(), chiave) == impronta(attese[k], chiave),
             "impronta_in_testo: come impronta, qualunque byte venga dopo la parola");
  }
  for (const copia_in_testo& a : in_testo) {
    for (const copia_in_testo& b : in_testo) {
      verifica(stesse_parole_in_testo(a.vista(), b.vista()) == (a.vista() == b.vista()),
               "stesse_parole_in_testo: come == fra due parole");
    }
  }

  // A word set over all the words, against numbers handed out by a map.
  insieme_parole insieme;
  std::map<std::string_view, std::uint32_t> numeri;
  for (const std::string_view parola : attese) {
    const auto prossimo = static_cast<std::uint32_t>(numeri.size());
    const auto [atteso, prima_volta] = numeri.emplace(parola, prossimo);
    const auto [numero, nuova] = insieme.aggiungi(parola, impronta(parola, chiave));
    verifica(numero == atteso->second && nuova == prima_volta,
             "insieme_parole::aggiungi: numeri 0, 1, 2 ... in ordine di prima comparsa");
  }
  verifica(insieme.size() == numeri.size(), "insieme_parole: una volta ogni parola diversa");
  for (const auto& [parola, numero] : numeri) {
    verifica(insieme.trova(parola, impronta(parola, chiave)) == numero && insieme[numero] == parola,
             "insieme_parole::trova: ogni parola aggiunta, col suo numero");
    // No word holds whitespace: this one was never added.
    const std::string assente = std::string(parola) + ' ';
    verifica(!insieme.trova(assente, impronta(assente, chiave)).has_value(),
             "insieme_parole::trova: una parola mai aggiunta non c'e");
  }
  return 0;
}
