// The lists of the pages' forms against a plain map from each form to its pages, counts and
// places. The input is read as a program: pages of tokens drawn from a small vocabulary (runs of
// one token for large counts, gaps for far places; each word spelt four ways that make one
// form), with titles, added through several writers in batches of ascending pages as a run adds
// them; then every form's list read back in each part, each page's places read or skipped, and
// pages sought ahead, as the input says.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "posizioni.h"
#include "riferimenti.h"

using namespace cerca;
using namespace cerca::fuzz;

namespace {

struct voce_attesa {
  std::vector<std::uint32_t> testo;
  std::vector<std::uint32_t> titolo;
};

// The hash of word `w` of the vocabulary; the low byte, which `chiave_forma` drops, varies.
std::uint64_t forma(std::uint8_t w, std::uint8_t rumore) {
  return ((std::uint64_t{w} + 1) * 0x9E3779B97F4A7C15ull & ~std::uint64_t{0xFF}) | rumore;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
  FuzzedDataProvider fdp(dati, n);
  // The input's bytes one after another, zeros past its end.
  const auto byte = [&] { return fdp.ConsumeIntegral<std::uint8_t>(); };
  const std::uint32_t pagine = (byte() % 100) + 1;
  const std::size_t scrittori = (byte() % 4) + 1;
  const std::uint32_t per_lotto = (byte() % 8) + 1;
  constexpr std::uint8_t parole = 16;
  // Every page's words: each word of the vocabulary (and of three more that fill gaps) in four
  // spellings, whose hashes differ only where `chiave_forma` does not look; most of them are no
  // token of a given page.
  std::vector<std::uint64_t> scritte;
  for (std::uint8_t w = 0; w < parole + 3; ++w) {
    for (std::uint8_t r = 0; r < 4; ++r) {
      scritte.push_back(forma(w, static_cast<std::uint8_t>(r * 0x40 + 7)));
    }
  }
  posizioni p;
  // The reference: for each word, the pages whose text holds it, with its places.
  std::map<std::uint8_t, std::map<std::uint32_t, voce_attesa>> attese;
  {
    std::vector<std::optional<posizioni::scrittura>> s(scrittori);
    for (auto& x : s) {
      x.emplace(p);
    }
    for (std::uint32_t pagina = 1; pagina <= pagine; ++pagina) {
      std::vector<std::uint32_t> testo;
      std::vector<std::uint8_t> di_testo;
      for (std::size_t pezzi = byte() % 32; pezzi > 0 && fdp.remaining_bytes() > 0; --pezzi) {
        const std::uint8_t b = byte();
        const std::uint8_t w = b % parole;
        // A piece is one token, or a run of up to 320 of the same, or a gap of other words.
        const std::size_t volte = (b & 0x10) != 0 ? (byte() % 64) * 5 + 1 : 1;
        const bool lacuna = (b & 0x20) != 0;
        for (std::size_t k = 0; k < volte; ++k) {
          const std::uint8_t v = lacuna ? static_cast<std::uint8_t>(parole + k % 3) : w;
          testo.push_back(static_cast<std::uint32_t>(v * 4 + byte() % 4));
          di_testo.push_back(v);
        }
      }
      std::vector<std::uint64_t> titolo;
      std::vector<std::uint8_t> di_titolo;
      for (std::size_t k = byte() % 6; k > 0; --k) {
        const std::uint8_t w = byte() % (parole + 4);
        titolo.push_back(forma(w, 0));
        di_titolo.push_back(w);
      }
      for (std::size_t i = 0; i < di_testo.size(); ++i) {
        attese[di_testo[i]][pagina].testo.push_back(static_cast<std::uint32_t>(i));
      }
      for (std::size_t i = 0; i < di_titolo.size(); ++i) {
        const auto su = attese.find(di_titolo[i]);
        if (su != attese.end() && su->second.contains(pagina)) {
          su->second[pagina].titolo.push_back(static_cast<std::uint32_t>(i));
        }
      }
      // The page whole, or in pieces of a few tokens, in which a word may come again.
      posizioni::scrittura& scrittura = *s[((pagina - 1) / per_lotto) % scrittori];
      const std::size_t per_pezzo = byte() % 8;
      if (per_pezzo == 0) {
        scrittura.aggiungi(pagina, scritte, testo, titolo);
        continue;
      }
      scrittura.inizia(pagina);
      for (std::size_t da = 0; da < testo.size(); da += per_pezzo) {
        scrittura.aggiungi_testo(
            scritte, std::span(testo).subspan(da, std::min(per_pezzo, testo.size() - da)));
      }
      scrittura.finisci(titolo);
    }
  }
  verifica(p.parti().size() == scrittori, "posizioni: una parte per scrittore");

  std::vector<std::uint32_t> testo;
  std::vector<std::uint32_t> titolo;
  for (std::uint8_t w = 0; w < parole + 4; ++w) {
    const std::map<std::uint32_t, voce_attesa>& su = attese[w];
    std::size_t viste = 0;
    std::size_t visitate = 0;
    bool saltato = false;
    for (const std::unique_ptr<posizioni::parte>& parte : p.parti()) {
      lettura_forma f(*parte, forma(w, byte()));
      std::uint32_t prima = 0;
      while (!f.finita()) {
        const std::uint8_t scelta = byte();
        if ((scelta & 3) == 0) {
          // Sought ahead: the pages before the one sought are passed.
          const std::uint32_t cercata = f.pagina() + scelta / 4;
          saltato = saltato || scelta / 4 > 0;
          const bool trovata = f.fino_a(cercata);
          verifica(trovata == (!f.finita() && f.pagina() == cercata),
                   "lettura_forma: fino_a vero solo sulla pagina cercata");
          if (f.finita()) {
            break;
          }
        }
        const std::uint32_t pagina = f.pagina();
        verifica(pagina > prima, "lettura_forma: pagine crescenti");
        prima = pagina;
        const auto a = su.find(pagina);
        verifica(a != su.end(), "lettura_forma: solo pagine il cui testo ha la parola");
        verifica(
            f.nel_testo() == a->second.testo.size() && f.nel_titolo() == a->second.titolo.size(),
            "lettura_forma: i conti nel testo e nel titolo");
        if ((scelta & 4) != 0) {
          f.posti(testo, titolo);
          verifica(testo == a->second.testo && titolo == a->second.titolo,
                   "lettura_forma: i posti nel testo e nel titolo");
        }
        ++visitate;
        f.prossima();
      }
      viste += f.quante();
    }
    verifica(viste == su.size(), "lettura_forma: quante pagine in tutte le parti");
    verifica(saltato || visitate == su.size(),
             "lettura_forma: ogni pagina il cui testo ha la parola, in una parte");
  }
  return 0;
}
