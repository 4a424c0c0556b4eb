// The chains of bytes and the index's lists of pages made of them, against plain vectors and
// maps. The input is read as a program: numbers of any size appended to several chains of one
// store, byte by byte or as whole entries, each read back whole; then pages added to an index
// through several writers, in the order the input says (ascending, as a run adds them, or not), and
// each word's pages asked back.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catene.h"
#include "indice.h"
#include "riferimenti.h"

using namespace cerca;
using namespace cerca::fuzz;

namespace {

// The input's bytes one after another, zeros past its end.
class lettura {
 public:
  lettura(const std::uint8_t* dati, std::size_t n) : dati_(dati), n_(n) {}
  bool finita() const { return i_ >= n_; }
  std::uint8_t byte() { return i_ < n_ ? dati_[i_++] : 0; }
  // A number of 1 to 8 bytes, as the first byte's low three bits say.
  std::uint64_t numero() {
    const unsigned quanti = (byte() & 7u) + 1;
    std::uint64_t x = 0;
    for (unsigned k = 0; k < quanti; ++k) {
      x = (x << 8) | byte();
    }
    return x;
  }

 private:
  const std::uint8_t* dati_;
  std::size_t n_;
  std::size_t i_ = 0;
};

void prova_catene(lettura& in) {
  const std::size_t n = (in.byte() % 8) + 1;
  deposito d;
  std::vector<catena> catene(n);
  std::vector<std::vector<std::uint64_t>> attese(n);
  // The odd chains take each number as one entry of its bytes (`varint`, `aggiungi_byte`), the
  // even ones byte by byte.
  for (std::size_t passi = in.byte() * 16u; passi > 0 && !in.finita(); --passi) {
    const std::size_t k = in.byte() % n;
    std::uint64_t x = in.numero();
    if (k % 2 == 1) {
      x &= (std::uint64_t{1} << 56) - 1;
      unsigned lunghezza = 0;
      const std::uint64_t v = varint(x, lunghezza);
      verifica(lunghezza >= 1 && lunghezza <= 8, "varint: da 1 a 8 byte sotto 2^56");
      d.aggiungi_byte(catene[k], v, lunghezza);
    } else {
      d.aggiungi_numero(catene[k], x);
    }
    attese[k].push_back(x);
  }
  for (std::size_t k = 0; k < n; ++k) {
    lettura_catena l(catene[k]);
    std::vector<std::uint64_t> lette;
    while (!l.finita()) {
      lette.push_back(l.numero());
    }
    verifica(lette == attese[k], "catena: i numeri riletti sono quelli scritti, in ordine");
  }
}

void prova_indice(lettura& in) {
  const std::uint32_t pagine = (in.byte() % 200) + 1;
  const std::size_t scrittori = (in.byte() % 4) + 1;
  const bool in_ordine = in.byte() % 2 == 0;
  std::vector<std::string> nomi;
  for (std::uint32_t p = 1; p <= pagine; ++p) {
    nomi.push_back("p" + std::to_string(p));
  }
  const chiave_impronta chiave(in.byte());
  indice idx(nomi, chiave);
  std::map<std::string, std::vector<std::uint32_t>> attese;
  {
    std::vector<std::optional<indice::scrittura>> s(scrittori);
    for (auto& x : s) {
      x.emplace(idx);
    }
    // Each page once, with words drawn from a small vocabulary, each at most once a page.
    std::vector<std::uint32_t> ordine(pagine);
    for (std::uint32_t p = 0; p < pagine; ++p) {
      ordine[p] = p + 1;
    }
    if (!in_ordine) {
      for (std::uint32_t p = pagine; p > 1; --p) {
        std::swap(ordine[p - 1], ordine[in.byte() % p]);
      }
    }
    for (const std::uint32_t p : ordine) {
      // A thread takes whole batches of 32 pages, so its pages ascend.
      indice::scrittura& w = *s[((p - 1) / 32) % scrittori];
      std::vector<std::string> parole;
      for (std::uint8_t m = in.byte(); m != 0; m >>= 1) {
        if ((m & 1) != 0) {
          parole.push_back("w" + std::to_string(parole.size() * 8 + (in.byte() % 8)));
        }
      }
      std::sort(parole.begin(), parole.end());
      parole.erase(std::unique(parole.begin(), parole.end()), parole.end());
      parole_con_impronte viste;
      for (const std::string& w2 : parole) {
        viste.push_back({.testo = w2, .impronta = impronta(w2, chiave)});
        attese[w2].push_back(p);
      }
      w.aggiungi(p, viste);
    }
  }
  for (auto& [parola, lista] : attese) {
    std::sort(lista.begin(), lista.end());
    verifica(idx.pagine_della_forma(parola) == lista,
             "indice: le pagine di ogni parola, dalla prima all'ultima");
  }
  verifica(idx.pagine_della_forma("assente").empty(),
           "indice: nessuna pagina per una parola assente");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  lettura in(dati, n);
  prova_catene(in);
  prova_indice(in);
  return 0;
}
