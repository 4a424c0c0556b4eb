// Micro-benchmarks of each stage of the indexing pipeline and of the index, on inputs from
// 1,000 to 1,000,000 bytes or words, with the growth fitted by Google Benchmark.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <set>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dividi.h"
#include "estrazione.h"
#include "filtri.h"
#include "impronta.h"
#include "indice.h"
#include "pagina.h"
#include "parole_vuote.h"
#include "ricerca.h"
#include "riferimenti.h"
#include "risposta_classificata.h"
#include "stampa.h"
#include "testo.h"
#include "vocabolario.h"

namespace {

using cerca::lista_parole;

// The key of the word hash: a run draws its own; any one costs the same.
constexpr cerca::chiave_impronta chiave(1);

constexpr std::int64_t minimo = 1000;
constexpr std::int64_t massimo = 1000000;

// Words of an Italian page, stop words among them, so that every filter has work to do.
constexpr std::string_view vocabolario[] = {
    "il",       "livello", "immagine", "di",  "colore",   "la",  "selezione", "e",
    "pennello", "in",      "filtro",   "per", "finestra", "con", "strumento", "un",
    "maschera", "che",     "canale",   "una", "percorso", "dei", "tracciato", "da",
    "GIMP",     "non",     "pixel",    "le",  "opzioni",  "si",  "menu",      "del"};

// Stop words separated by whitespace, as in the stop-word file.
constexpr std::string_view dizionario =
    "il Il la La le Le lo Lo gli Gli i I un Un una Una uno Uno di Di a A da Da in In con Con su "
    "Su per Per tra Tra fra Fra e E o O ma Ma che Che non Non si Si del Del della Della dei Dei "
    "degli Degli delle Delle al Al alla Alla ai Ai agli Agli alle Alle dal Dal dalla Dalla nel "
    "Nel nella Nella nei Nei sul Sul sulla Sulla \xE8 questo Questo questa Questa come Come più";

// A word of `vocabolario`, or now and then one made up, so that repeats and new words mix.
std::string parola_a_caso(std::mt19937& gen) {
  if (gen() % 4 == 0) {
    std::string nuova(1, 'p');
    nuova += std::to_string(gen() % 100000);
    return nuova;
  }
  return std::string(vocabolario[gen() % std::size(vocabolario)]);
}

// Raw page bytes of about `n` bytes: words separated by runs of mixed whitespace.
std::string pagina_grezza(std::size_t n, unsigned seme) {
  std::mt19937 gen(seme);
  constexpr std::string_view spazi[] = {" ", "  ", "\n", "\t ", "\r\n    "};
  std::string testo;
  while (testo.size() < n) {
    testo += parola_a_caso(gen);
    testo += spazi[gen() % std::size(spazi)];
  }
  testo.resize(n);
  return testo;
}

// Word-joined HTML of about `n` bytes: titles and paragraphs with attributes, among other
// elements, each with tags inside.
std::string html_unito(std::size_t n, unsigned seme) {
  std::mt19937 gen(seme);
  std::string testo = "<html> <head> <title>Manuale di GIMP</title> </head> <body> ";
  while (testo.size() < n) {
    switch (gen() % 3) {
      case 0:
        testo += "<p class=\"para\">";
        break;
      case 1:
        testo += "<div class=\"sect\"> <h2>Titolo</h2> </div> <p>";
        break;
      default:
        testo += "<P align=left>";
        break;
    }
    for (int k = 0; k < 12; ++k) {
      testo += parola_a_caso(gen);
      testo += (k % 5 == 4) ? ", <em>corsivo</em> " : " ";
    }
    testo += "</p> ";
  }
  testo.resize(n);
  return testo;
}

// The HTML of `html_unito` laid out as pages are written: a line break and an indent after
// every tag that a space followed, so that the scan meets runs of whitespace.
std::string html_grezzo(std::size_t n, unsigned seme) {
  const std::string unito = html_unito(n, seme);
  std::string testo;
  testo.reserve(n + n / 4);
  for (std::size_t i = 0; i < unito.size(); ++i) {
    testo += unito[i];
    if (unito[i] == '>' && i + 1 < unito.size() && unito[i + 1] == ' ') {
      testo += "\n   ";
    }
  }
  testo.resize(n);
  return testo;
}

// Word-joined text of about `n` bytes in which one byte in eight starts or ends a tag.
std::string testo_con_tag(std::size_t n, unsigned seme) {
  std::mt19937 gen(seme);
  std::string testo;
  while (testo.size() < n) {
    testo += parola_a_caso(gen);
    testo += (gen() % 3 == 0) ? " <b>" : ". ";
    testo += (gen() % 3 == 0) ? "</b> " : " ";
  }
  testo.resize(n);
  return testo;
}

// `n` words, the bytes their views point into, and the hash of each word, as the page
// pipeline hands them on from stage to stage.
struct lista {
  std::string testo;
  lista_parole argv;
  std::vector<std::uint64_t> impronte;
  cerca::parole_con_impronte con;  // the same words with their hashes, as the index takes them
};

void riempi_lista(lista& l, std::size_t n, unsigned seme) {
  std::mt19937 gen(seme);
  std::vector<std::size_t> inizi;
  for (std::size_t k = 0; k < n; ++k) {
    inizi.push_back(l.testo.size());
    l.testo += parola_a_caso(gen);
    l.testo += ' ';
  }
  const std::string_view testo = l.testo;
  l.argv.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t fine = (k + 1 < n ? inizi[k + 1] : testo.size()) - 1;
    l.argv.push_back(testo.substr(inizi[k], fine - inizi[k]));
    l.impronte.push_back(cerca::impronta(l.argv.back(), chiave));
    l.con.push_back({.testo = l.argv.back(), .impronta = l.impronte.back()});
  }
}

// Inputs of one size to take in turn, about `totale` units in all. An input met again only
// after all the others cannot be learnt by the branch predictor or kept in the caches, so
// that small sizes are measured as a page read once is, like the large ones.
constexpr std::size_t byte_in_serie = std::size_t{8} << 20;
constexpr std::size_t parole_in_serie = std::size_t{1} << 21;

std::size_t quanti(std::size_t n, std::size_t totale) {
  return std::max<std::size_t>(2, totale / n);
}

template <typename F>
std::vector<std::string> serie(std::size_t n, F genera) {
  std::vector<std::string> v;
  for (std::size_t k = 0; k < quanti(n, byte_in_serie); ++k) {
    v.push_back(genera(n, static_cast<unsigned>(k + 1)));
  }
  return v;
}

// The lists live in a vector sized once, so that their views stay valid.
std::vector<lista> serie_liste(std::size_t n) {
  std::vector<lista> v(quanti(n, parole_in_serie));
  for (std::size_t k = 0; k < v.size(); ++k) {
    riempi_lista(v[k], n, static_cast<unsigned>(k + 1));
  }
  return v;
}

// The next input of a series, round and round.
template <typename T>
const T& prossimo(const std::vector<T>& v, std::size_t& k) {
  const T& x = v[k];
  k = (k + 1 == v.size()) ? 0 : k + 1;
  return x;
}

void in_byte(benchmark::State& state) {
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void in_parole(benchmark::State& state) {
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

std::size_t dimensione(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

// Drops what is written to it: the answers of a lookup are not what is measured.
class flusso_nullo : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// A text stage run round a series of generated inputs of N bytes each.
template <typename Genera, typename Stadio>
void BM_stadio(benchmark::State& state, Genera genera, Stadio stadio) {
  const auto testi = serie(dimensione(state), genera);
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(stadio(prossimo(testi, k)));
  }
  in_byte(state);
}

void BM_dividi_parole(benchmark::State& state) {
  const auto testi = serie(dimensione(state), [](std::size_t n, unsigned seme) {
    std::string testo = cerca::togli_tag(html_unito(n * 2, seme));
    testo.resize(n);
    return testo;
  });
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cerca::dividi_parole(prossimo(testi, k)));
  }
  in_byte(state);
}

// The filters change the list in place: each round starts from a copy, timed with it, a pass
// over the list that is cheaper than the filter's own. The stop-word filter is given the
// words' hashes, as the repeat filter leaves them in the pipeline, and copies them too.
void BM_togli_stop(benchmark::State& state) {
  const auto liste = serie_liste(dimensione(state));
  const cerca::parole_vuote stop(dizionario, chiave);
  std::size_t k = 0;
  lista_parole argv;
  std::vector<std::uint64_t> impronte;
  for (auto _ : state) {
    const lista& l = prossimo(liste, k);
    argv = l.argv;
    impronte = l.impronte;
    cerca::togli_stop(argv, impronte, stop);
    benchmark::DoNotOptimize(argv.data());
    benchmark::DoNotOptimize(impronte.data());
  }
  in_parole(state);
}

// The repeat filter hashes each word once, and returns the hashes of the words it keeps.
void BM_togli_ripetute(benchmark::State& state) {
  const auto liste = serie_liste(dimensione(state));
  std::size_t k = 0;
  lista_parole argv;
  for (auto _ : state) {
    argv = prossimo(liste, k).argv;
    benchmark::DoNotOptimize(cerca::togli_ripetute(argv, chiave));
    benchmark::DoNotOptimize(argv.data());
  }
  in_parole(state);
}

// The whole page pipeline, from raw bytes to the words for the index.
void BM_parole_pagina(benchmark::State& state) {
  const auto pagine = serie(dimensione(state), html_grezzo);
  const cerca::parole_vuote stop(dizionario, chiave);
  cerca::filiera l({});
  std::size_t k = 0;
  std::string testo;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cerca::parole_pagina(prossimo(pagine, k), stop, l, testo));
  }
  in_byte(state);
}

// Adds the words of `l`, `per_pagina` to a page, through one thread's writer, as an indexing
// run on one thread does. A page's repeats (a run gives none) only set its entry again.
void riempi_indice(cerca::indice& idx, const lista& l, std::size_t per_pagina) {
  cerca::indice::scrittura scrittura(idx);
  const std::span<const cerca::parola_con_impronta> parole(l.con);
  for (std::size_t inizio = 0; inizio < parole.size(); inizio += per_pagina) {
    const std::size_t quante = std::min(per_pagina, parole.size() - inizio);
    scrittura.aggiungi(static_cast<std::uint32_t>(inizio / per_pagina + 1),
                       parole.subspan(inizio, quante));
  }
}

// N words into a fresh index, 100 to a page, their hashes made beforehand as the pipeline
// makes them: each word found in the thread's view or the shared buckets, its text kept when
// new, and its piece of the page's group.
void BM_aggiungi(benchmark::State& state) {
  const auto liste = serie_liste(dimensione(state));
  std::size_t k = 0;
  for (auto _ : state) {
    // No lookup follows: the pages need no names.
    cerca::indice idx({}, chiave);
    riempi_indice(idx, prossimo(liste, k), 100);
    benchmark::DoNotOptimize(idx.voci());
  }
  in_parole(state);
}

// Queries on an index of N entries: the 32 words of `vocabolario` on each of N / 32 pages, and
// "ollevil" on one page only. A common word prints a line for every page; the rare one shares
// the bucket of "livello", whose pages the lookup never visits.
void BM_rispondi(benchmark::State& state, std::string_view domanda) {
  const std::size_t pagine = std::max<std::size_t>(1, dimensione(state) / std::size(vocabolario));
  std::vector<std::string> nomi;
  for (std::size_t p = 1; p <= pagine; ++p) {
    nomi.push_back("pagina" + std::to_string(p) + ".htm");
  }
  cerca::indice idx(std::move(nomi), chiave);
  const cerca::parole_con_impronte parole = cerca::con_impronte(vocabolario, chiave);
  const cerca::parola_con_impronta rara[] = {{"ollevil", cerca::impronta("ollevil", chiave)}};
  {
    cerca::indice::scrittura scrittura(idx);
    for (std::uint32_t p = 1; p <= pagine; ++p) {
      scrittura.aggiungi(p, parole);
      if (p == pagine / 2 + 1) {
        scrittura.aggiungi(p, rara);
      }
    }
  }
  cerca::filiera lettura({});
  const cerca::parole_vuote nessuna(std::string_view{}, chiave);
  for (auto _ : state) {
    benchmark::DoNotOptimize(cerca::testo_parola(
        domanda, cerca::pagine_della_parola(domanda, idx, lettura, nessuna), idx.pagine()));
  }
  state.SetComplexityN(state.range(0));
  state.counters["pagine"] = static_cast<double>(pagine);
}

// A ranked query of N distinct words, cut into its terms: each term is kept once, found among
// those kept in one look-up, so the time grows with N.
void BM_leggi_domanda(benchmark::State& state) {
  std::string q;
  for (std::size_t k = 0; k < dimensione(state); ++k) {
    q += "p" + std::to_string(k) + " ";
  }
  cerca::filiera lettura({});
  const cerca::parole_vuote nessuna(std::string_view{}, chiave);
  for (auto _ : state) {
    benchmark::DoNotOptimize(cerca::leggi_domanda(q, lettura, nessuna));
  }
  in_parole(state);
}

// The nearest spelling in a vocabulary of N distinct forms (words of 4 to 12 letters drawn
// with a fixed seed, each on one page to 7): a word one letter short of one of them, looked for
// at most 2 edits away, as "Forse cercavi" does for a word of more than 4 characters.
void BM_vicina(benchmark::State& state) {
  const std::size_t n = dimensione(state);
  std::mt19937 caso(1);
  std::vector<cerca::parola_del_vocabolario> parole;
  std::set<std::string> viste;
  cerca::posizioni posti;
  {
    cerca::posizioni::scrittura liste(posti);
    std::vector<std::vector<std::uint64_t>> per_pagina(7);
    while (parole.size() < n) {
      std::string w(4 + caso() % 9, 'a');
      for (char& c : w) {
        c = static_cast<char>('a' + caso() % 26);
      }
      if (!viste.insert(w).second) {
        continue;
      }
      const std::uint64_t h = cerca::impronta(w, chiave);
      parole.push_back({.impronta = h, .forma = w, .senza_radice = w});
      for (std::size_t p = 0; p <= caso() % 7; ++p) {
        per_pagina[p].push_back(h);
      }
    }
    std::uint32_t pagina = 0;
    for (const std::vector<std::uint64_t>& forme : per_pagina) {
      std::vector<std::uint32_t> testo(forme.size());
      for (std::uint32_t k = 0; k < testo.size(); ++k) {
        testo[k] = k;
      }
      liste.aggiungi(++pagina, forme, testo, {});
    }
  }
  const cerca::vocabolario v(parole, posti);
  std::string cercata = parole[n / 2].forma;
  cercata.erase(cercata.size() / 2, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(v.vicina(cercata, 2));
  }
  state.SetComplexityN(state.range(0));
  state.counters["byte"] = static_cast<double>(v.byte());
}

// Pathological pages: '<' that no '>' ever closes, which a naive scan would search past once
// for every '<'.
void BM_minori_senza_chiusura_togli_tag(benchmark::State& state) {
  const std::string frase(static_cast<std::size_t>(state.range(0)), '<');
  for (auto _ : state) {
    benchmark::DoNotOptimize(cerca::togli_tag(frase));
  }
  in_byte(state);
}

void BM_minori_senza_chiusura_titoli_e_paragrafi(benchmark::State& state) {
  std::string frase;
  while (frase.size() < static_cast<std::size_t>(state.range(0))) {
    frase += "<p <title </p ";
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(cerca::titoli_e_paragrafi(frase));
  }
  in_byte(state);
}

// `apre` N times, a word, then `chiude` N times: tags nested N deep.
std::string annidati(const benchmark::State& state, std::string_view apre,
                     std::string_view chiude) {
  const auto n = dimensione(state);
  std::string frase;
  for (std::size_t k = 0; k < n; ++k) {
    frase += apre;
  }
  frase += "parola ";
  for (std::size_t k = 0; k < n; ++k) {
    frase += chiude;
  }
  return frase;
}

// N paragraphs opened one inside the other, then closed: the extraction's counters reach N.
void BM_tag_annidati_titoli_e_paragrafi(benchmark::State& state) {
  const std::string frase = annidati(state, "<p class=a><b>", "</b></p>");
  for (auto _ : state) {
    benchmark::DoNotOptimize(cerca::titoli_e_paragrafi(frase));
  }
  in_parole(state);
}

void BM_tag_annidati_togli_tag(benchmark::State& state) {
  const std::string frase = annidati(state, "<b <i <u ", "> > > ");
  for (auto _ : state) {
    benchmark::DoNotOptimize(cerca::togli_tag(frase));
  }
  in_parole(state);
}

void intervallo(benchmark::internal::Benchmark* b) {
  b->RangeMultiplier(10)->Range(minimo, massimo)->Complexity();
}

}  // namespace

BENCHMARK_CAPTURE(BM_stadio, parole_file, pagina_grezza, cerca::parole_file)->Apply(intervallo);
BENCHMARK_CAPTURE(BM_stadio, titoli_e_paragrafi, html_unito, cerca::titoli_e_paragrafi)
    ->Apply(intervallo);
BENCHMARK_CAPTURE(BM_stadio, titoli_e_paragrafi_grezzo, html_grezzo, cerca::titoli_e_paragrafi)
    ->Apply(intervallo);
BENCHMARK_CAPTURE(BM_stadio, togli_tag, testo_con_tag, cerca::togli_tag)->Apply(intervallo);
BENCHMARK(BM_dividi_parole)->Apply(intervallo);
BENCHMARK(BM_togli_stop)->Apply(intervallo);
BENCHMARK(BM_togli_ripetute)->Apply(intervallo);
BENCHMARK(BM_parole_pagina)->Apply(intervallo);
BENCHMARK(BM_aggiungi)->Apply(intervallo);
BENCHMARK_CAPTURE(BM_rispondi, rara, "ollevil")->Apply(intervallo);
BENCHMARK_CAPTURE(BM_rispondi, comune, "livello")->Apply(intervallo);
BENCHMARK(BM_leggi_domanda)->Apply(intervallo);
BENCHMARK(BM_vicina)->Apply(intervallo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_minori_senza_chiusura_togli_tag)->Apply(intervallo);
BENCHMARK(BM_minori_senza_chiusura_titoli_e_paragrafi)->Apply(intervallo);
BENCHMARK(BM_tag_annidati_titoli_e_paragrafi)->Apply(intervallo)->Arg(50000);
BENCHMARK(BM_tag_annidati_togli_tag)->Apply(intervallo)->Arg(50000);

// The text stages: pages of Italian words, one word in four written with accents, quotes or
// character references.
namespace {

constexpr std::string_view parole_utf8[] = {
    "perch\u00E9",       "citt\u00E0",     "\u00E8",          "\u00ABFiltri\u00BB",
    "dell\u2019esempio", "Figura\u00A016", "caff\u00E8\u2026"};
constexpr std::string_view parole_windows1252[] = {"perch\xE9",
                                                   "citt\xE0",
                                                   "\xE8",
                                                   "\xAB"
                                                   "Filtri\xBB",
                                                   "dell\x92"
                                                   "esempio",
                                                   "\x93x\x94"};
constexpr std::string_view parole_riferimenti[] = {
    "perch&eacute;",  "citt&#224;",      "&egrave;", "dell&rsquo;esempio",
    "Figura&nbsp;16", "Settings&#8230;", "a&amp;b",  "&bogus;"};

// About `n` bytes of words, whole words only, one in four of them from `speciali`.
template <std::size_t quante>
std::string testo_misto(std::size_t n, unsigned seme, const std::string_view (&speciali)[quante]) {
  std::mt19937 gen(seme);
  std::string testo;
  while (true) {
    const std::string parola =
        gen() % 4 == 0 ? std::string(speciali[gen() % quante]) : parola_a_caso(gen);
    if (testo.size() + parola.size() + 1 > n) {
      break;
    }
    testo += parola;
    testo += ' ';
  }
  testo.resize(n, ' ');
  return testo;
}

std::string testo_utf8(std::size_t n, unsigned seme) {
  return testo_misto(n, seme, parole_utf8);
}

std::string testo_windows1252(std::size_t n, unsigned seme) {
  return testo_misto(n, seme, parole_windows1252);
}

std::string testo_riferimenti(std::size_t n, unsigned seme) {
  return testo_misto(n, seme, parole_riferimenti);
}

}  // namespace

BENCHMARK_CAPTURE(BM_stadio, utf8_valido, testo_utf8, cerca::utf8_valido)->Apply(intervallo);
BENCHMARK_CAPTURE(BM_stadio, da_windows1252, testo_windows1252, cerca::da_windows1252)
    ->Apply(intervallo);
BENCHMARK_CAPTURE(BM_stadio, decodifica_riferimenti, testo_riferimenti,
                  cerca::decodifica_riferimenti)
    ->Apply(intervallo);

BENCHMARK_MAIN();
