// The stages of the page pipeline, each timed alone on real pages held in memory: the pages
// named in a list (one a line, as in elenco.txt), with the stop words of a file. The corpus
// script runs it on the Italian GIMP manual; the stages' own times tell what a change to one
// of them bought, which whole runs on a shared machine are too noisy to show.
//
//   cerca_stadi [--benchmark_...] ELENCO DIZIONARIO
//
// Each benchmark goes once over every page per iteration; bytes/s counts the pages' bytes.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "dividi.h"
#include "estrazione.h"
#include "file.h"
#include "filtri.h"
#include "impronta.h"
#include "indice.h"
#include "pagina.h"
#include "parole_vuote.h"
#include "riferimenti.h"
#include "testo.h"
#include "visibile.h"

namespace {

// The pages, each with the text its words come from, made once.
struct pagina_pronta {
  std::string byte;   // the file's bytes
  std::string testo;  // its titles and paragraphs, tags dropped and references decoded
};

struct corpus {
  std::vector<pagina_pronta> pagine;
  std::int64_t byte = 0;    // the bytes of all the pages
  std::string parole_stop;  // the stop-word file
};

// Goes over every page of `c` once per iteration, calling `f` with each.
template <typename F>
void su_ogni_pagina(benchmark::State& state, const corpus& c, F&& f) {
  for (auto _ : state) {
    for (const pagina_pronta& p : c.pagine) {
      f(p);
    }
  }
  state.SetBytesProcessed(state.iterations() * c.byte);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 3) {
    std::cerr << "uso: cerca_stadi [opzioni di Google Benchmark] ELENCO DIZIONARIO\n";
    return EXIT_FAILURE;
  }
  const auto elenco = cerca::leggi_file(argv[1]);
  const auto parole_stop = cerca::leggi_file(argv[2]);
  if (!elenco || !parole_stop) {
    std::cerr << "Non trovo " << (elenco ? argv[2] : argv[1]) << '\n';
    return EXIT_FAILURE;
  }
  static const cerca::chiave_impronta chiave(1);
  static const cerca::parole_vuote stop(*parole_stop, chiave);
  static corpus c;
  c.parole_stop = *parole_stop;
  std::vector<std::string> nomi;
  for (const std::string_view vista : cerca::parole_file(*elenco)) {
    const std::string nome(vista);
    auto byte = cerca::leggi_file(nome);
    if (!byte) {
      std::cerr << "Non trovo il file " << nome << '\n';
      return EXIT_FAILURE;
    }
    pagina_pronta p{.byte = std::move(*byte), .testo = {}};
    cerca::titoli_e_paragrafi_senza_tag(p.byte, p.testo);
    cerca::decodifica_in_luogo(p.testo);
    c.byte += static_cast<std::int64_t>(p.byte.size());
    c.pagine.push_back(std::move(p));
    nomi.push_back(nome);
  }

  benchmark::RegisterBenchmark("utf8_valido", [](benchmark::State& state) {
    su_ogni_pagina(state, c, [](const pagina_pronta& p) {
      benchmark::DoNotOptimize(cerca::utf8_valido(p.byte));
    });
  });
  benchmark::RegisterBenchmark("titoli_e_paragrafi_senza_tag", [](benchmark::State& state) {
    std::string testo;
    su_ogni_pagina(state, c, [&](const pagina_pronta& p) {
      cerca::titoli_e_paragrafi_senza_tag(p.byte, testo);
      benchmark::DoNotOptimize(testo.data());
    });
  });
  benchmark::RegisterBenchmark("testo_visibile", [](benchmark::State& state) {
    su_ogni_pagina(state, c, [](const pagina_pronta& p) {
      benchmark::DoNotOptimize(cerca::testo_visibile(p.byte).size());
    });
  });
  benchmark::RegisterBenchmark("dividi_parole", [](benchmark::State& state) {
    su_ogni_pagina(state, c, [](const pagina_pronta& p) {
      benchmark::DoNotOptimize(cerca::dividi_parole(p.testo).size());
    });
  });
  benchmark::RegisterBenchmark("tabella_distinte", [](benchmark::State& state) {
    cerca::tabella_distinte tabella;
    cerca::parole_con_impronte parole;
    su_ogni_pagina(state, c, [&](const pagina_pronta& p) {
      cerca::dividi_distinte(tabella, p.testo, chiave, &stop, parole);
      benchmark::DoNotOptimize(parole.data());
    });
  });
  // The index, on the words of each page made once. Each iteration adds every page to a new
  // index; or, "di_nuovo", adds them again to an index that has them, as the lists of many
  // copies add them: the words are then all known to the thread, as for all but the first copy.
  for (const bool di_nuovo : {false, true}) {
    const char* const nome = di_nuovo ? "indice/di_nuovo" : "indice";
    benchmark::RegisterBenchmark(nome, [&nomi, di_nuovo](benchmark::State& state) {
      std::vector<cerca::parole_con_impronte> parole(c.pagine.size());
      cerca::tabella_distinte tabella;
      for (std::size_t k = 0; k < c.pagine.size(); ++k) {
        cerca::dividi_distinte(tabella, c.pagine[k].testo, chiave, &stop, parole[k]);
      }
      std::uint32_t pagina = 0;
      const auto tutte = [&](cerca::indice::scrittura& scrittura) {
        for (std::size_t k = 0; k < c.pagine.size(); ++k) {
          scrittura.aggiungi(++pagina, parole[k]);
        }
      };
      cerca::indice noto(nomi, chiave);
      cerca::indice::scrittura di_noto(noto);
      tutte(di_noto);
      for (auto _ : state) {
        if (di_nuovo) {
          tutte(di_noto);
          continue;
        }
        cerca::indice ind(nomi, chiave);
        {
          cerca::indice::scrittura scrittura(ind);
          pagina = 0;
          tutte(scrittura);
        }
        benchmark::DoNotOptimize(ind.voci());
      }
      state.SetBytesProcessed(state.iterations() * c.byte);
    });
  }
  // The whole page pipeline, with no option and with -t -ias; the stop words folded as the
  // run folds them.
  static const cerca::opzioni esatte{};
  static const cerca::opzioni tias{.tutto_testo = true,
                                   .parole = {.maiuscole = true, .accenti = true, .radici = true}};
  for (const cerca::opzioni* scelte : std::array{&esatte, &tias}) {
    benchmark::RegisterBenchmark(
        scelte == &tias ? "parole_pagina/-t-ias" : "parole_pagina",
        [scelte](benchmark::State& state) {
          cerca::filiera l(*scelte);
          const cerca::parole_vuote piegate(c.parole_stop, chiave, l.piega());
          const cerca::parole_vuote& stop_qui = scelte->parole.esatto() ? stop : piegate;
          std::string testo;
          su_ogni_pagina(state, c, [&](const pagina_pronta& p) {
            benchmark::DoNotOptimize(cerca::parole_pagina(p.byte, stop_qui, l, testo).size());
          });
        });
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
