// The merge of an indexing run, and the page pipeline run on each page.

#include "fusione.h"

#include <memory>
#include <new>
#include <string>
#include <unordered_set>

#include "file.h"
#include "pagina.h"
#include "squadra.h"

namespace cerca {

namespace {

// The memory of a page's bytes kept from one page to the next.
constexpr std::size_t memoria_da_tenere = std::size_t{1} << 20;

// Keeps the memory of the bytes of a page read, `letti`, in `appoggio`, for the next page to be
// read into, so that pages read one after another take no new allocation. The memory of a
// large page goes back, so that one page does not hold it all run.
void tieni_per_la_prossima(std::string& letti, std::string& appoggio) noexcept {
  if (letti.capacity() <= memoria_da_tenere) {
    appoggio = std::move(letti);
  }
}

// What the pipeline made of one page, ready to be merged.
struct pagina_fatta {
  pagina_letta::stato e = pagina_letta::stato::mancante;
  int errore = 0;                    // for a page that cannot be read, why
  std::string testo;                 // the tag-free text, for the scratch file
  pagina_classificata classificata;  // with -r, what the ranked answers keep of it
  std::string esportata;             // for an export, what it made of the page
};

// What one thread needs to make pages: its pipeline of pages, with the run's options, its
// writer into the index, and with -r its writer into the lists of the pages' forms `posti`.
struct mezzi_del_filo {
  mezzi_del_filo(const opzioni& scelte, indice& ind, posizioni* posti)
      : lettura(scelte), scrittura(ind) {
    if (posti != nullptr) {
      liste.emplace(*posti);
    }
  }
  filiera lettura;
  indice::scrittura scrittura;
  std::optional<posizioni::scrittura> liste;
  // For an export, the distinct words of the page being made, as the index keys them, in the
  // order they first occur: their bytes one after another, and where each ends; kept from page
  // to page for their memory.
  std::string parole;
  std::vector<std::size_t> fini;
  std::vector<std::string_view> viste;
};

// The words of page `pagina` given to the index, a piece at a time, through `a`'s writer, and
// kept in `a` for the export as well, each once: a word that comes again in a later piece of the
// page (which only a page of thousands of distinct words has) is found in the set of the words
// kept before it.
class verso_indice_ed_esportazione {
 public:
  verso_indice_ed_esportazione(mezzi_del_filo& a, std::uint32_t pagina) : a_(a), pagina_(pagina) {
    a_.parole.clear();
    a_.fini.clear();
  }
  void operator()(const pezzo& dato) {
    const std::span<const parola_con_impronta> parole = dato.parole;
    a_.scrittura.aggiungi(pagina_, parole);
    if (pezzi_++ == 1) {
      std::size_t inizio = 0;
      for (const std::size_t fine : a_.fini) {
        viste_.emplace(a_.parole.substr(inizio, fine - inizio));
        inizio = fine;
      }
    }
    for (const parola_con_impronta& p : parole) {
      if (pezzi_ > 1 && !viste_.emplace(p.testo).second) {
        continue;
      }
      a_.parole += p.testo;
      a_.fini.push_back(a_.parole.size());
    }
  }

  // The words kept, as views of `a`.
  std::span<const std::string_view> parole() {
    a_.viste.clear();
    std::size_t inizio = 0;
    for (const std::size_t fine : a_.fini) {
      a_.viste.push_back(std::string_view(a_.parole).substr(inizio, fine - inizio));
      inizio = fine;
    }
    return a_.viste;
  }

 private:
  mezzi_del_filo& a_;
  const std::uint32_t pagina_;
  std::size_t pezzi_ = 0;
  std::unordered_set<std::string> viste_;  // from the second piece on, the words kept
};

// The pipeline run on page `k` (from 0), which was read, into `fatta`, its words added with `a`
// to the index, or with -r to the lists of the pages' forms, which stand in for the index's;
// with the export `esporta`, what it makes of the page, named `nome`, kept in `fatta` too. The
// bytes of a large page are let go once its text (and with -r or an export its title) is made,
// before its words are: a page then takes memory for its text and the index, not for its bytes
// as well.
void elabora(std::size_t k, std::string_view nome, pagina_letta& letta, const parole_vuote& stop,
             mezzi_del_filo& a, const destinazione_pagine* esporta, pagina_fatta& fatta) {
  fatta.e = letta.e;
  fatta.errore = letta.errore;
  fatta.testo.clear();
  fatta.classificata = {};
  fatta.esportata.clear();
  if (letta.e != pagina_letta::stato::letta) {
    return;
  }
  const auto pagina = static_cast<std::uint32_t>(k + 1);
  std::optional<std::string> titolo;
  {
    // The page's internal form, made once for its text and its title.
    const pagina_interna interna(letta.byte);
    // The ranked answers' text: with -t, without its navigation.
    fatta.testo =
        testo_pagina(interna, a.lettura.scelte().tutto_testo, a.lettura.scelte().classifica);
    if (a.liste || esporta != nullptr) {
      titolo = titolo_pagina(interna);
    }
  }
  if (letta.byte.capacity() > memoria_da_tenere) {
    std::string().swap(letta.byte);
  }
  if (esporta != nullptr) {
    verso_indice_ed_esportazione verso(a, pagina);
    a.lettura.parole_del_testo(fatta.testo, stop, verso);
    esporta->prepara({.numero = pagina,
                      .nome = nome,
                      .testo = fatta.testo,
                      .titolo = titolo,
                      .parole = verso.parole()},
                     fatta.esportata);
    return;
  }
  if (!a.liste) {
    a.lettura.parole_del_testo(
        fatta.testo, stop, [&](const pezzo& dato) { a.scrittura.aggiungi(pagina, dato.parole); });
    return;
  }
  fatta.classificata =
      classifica_pagina(std::move(titolo), fatta.testo, a.lettura, stop, *a.liste, pagina);
}

// Reads the stop words of "dizionario.txt" into `stop`, hashed with `chiave`, folded by `l`
// unless `scelte` asks for exact words; when the file cannot be read, fails with
// `dizionario_mancante`, except that with -R a file that does not exist gives no stop word.
esito<void> leggi_dizionario(std::optional<parole_vuote>& stop, const opzioni& scelte,
                             const chiave_impronta& chiave, filiera& l) {
  const esito<std::string> byte = leggi_file(std::string(nome_dizionario));
  const int errore = byte ? 0 : byte.errore().errore;
  if (!byte && scelte.ricorsiva && non_esiste(errore)) {
    stop.emplace(std::string_view{}, chiave);
    return {};
  }
  if (!byte) {
    return fallimento(causa::dizionario_mancante, std::string(nome_dizionario),
                      non_esiste(errore) ? 0 : errore);
  }
  if (scelte.parole.esatto()) {
    stop.emplace(*byte, chiave);
  } else {
    stop.emplace(*byte, chiave, l.piega());
  }
  return {};
}

}  // namespace

// One attempt at indexing the pages of `ind` with the threads of `piano`: the pages taken in
// list order from the workers (or made here), the stops where a page cannot be read, and the
// texts handed to the scratch file.
class corsa_in_ordine {
 public:
  corsa_in_ordine(indice& ind, const per_fondere& con)
      : ind_(ind),
        nomi_(ind.pagine()),
        lavoro_(con.lavoro),
        scelte_(con.scelte),
        chiave_(con.chiave),
        stop_(con.stop),
        piano_(con.piano),
        classificate_(con.classificate),
        posti_(con.classificate != nullptr ? &con.classificate->posti : nullptr),
        saltate_(con.scelte.ricorsiva ? con.saltate : nullptr),
        esporta_(con.esporta),
        fermo_(con.fermo),
        // A thread of its own for the scratch file pays only where a core is left for it: on
        // one or two, it would take a turn from the workers, and a wake-up, at every batch.
        scrivi_(con.lavoro, con.piano.fili > 2 && con.lavoro.presente()),
        miei_(con.scelte, ind, posti_) {}

  // Every page in list order, then the scratch file's last text. Fails with the run's stops, and
  // throws std::bad_alloc when memory runs out, after the texts of the pages before are written
  // when they can be.
  esito<void> corri() {
    if (classificate_ != nullptr) {
      classificate_->pagine.reserve(nomi_.size());
    }
    try {
      for (std::size_t k = 0; k < nomi_.size(); ++k) {
        if (fermo_.stop_requested()) {
          return fallimento(causa::interrotto);
        }
        pagina_fatta* fatta = &propria_;
        if (aiuto_) {
          fatta = aiuto_->prendi(k);
          if (fatta == nullptr) {
            // A worker ran out of memory.
            throw std::bad_alloc();
          }
        }
        // Read here, in its turn: the first page, before the stop words are; every page when
        // there is no worker; a pipe, which waits for its writer only now; and a page that
        // found no descriptor free.
        if (!aiuto_ || fatta->e == pagina_letta::stato::tubo ||
            fatta->e == pagina_letta::stato::senza_descrittori) {
          esito<pagina_fatta*> qui = fai_qui(k, fatta);
          if (!qui) {
            return qui.errore();
          }
          fatta = *qui;
        }
        if (fatta->e == pagina_letta::stato::mancante) {
          if (esito<void> s = salta_o_manca(k, *fatta); !s) {
            return s;
          }
        }
        consegna(k, *fatta);
      }
      if (esito<void> p = in_pari(); !p) {
        return p;
      }
    } catch (const std::bad_alloc&) {
      // The memory stop, too, comes after the writes of the pages before, unless one fails.
      std::optional<guasto> scrittura;
      try {
        if (esito<void> p = in_pari(); !p) {
          scrittura = p.errore();
        }
      } catch (const std::bad_alloc&) {
        // Not even that: the run stops with what the file holds.
      }
      aiuto_.reset();
      if (scrittura) {
        return *scrittura;
      }
      throw;
    }
    // The workers, done, hold the page names: they go before the index leaves.
    aiuto_.reset();
    return {};
  }

  // True when the run cannot be made anew: a pipe was read, whose text cannot be read again, or
  // a page was handed to the export.
  bool irripetibile() const noexcept { return tubo_letto_ || esportate_; }

 private:
  // Page `k` read and made on this thread, into `fatta`, or into this thread's own page when
  // the workers had to go; the stop words read after the first page, and the workers started.
  esito<pagina_fatta*> fai_qui(std::size_t k, pagina_fatta* fatta) {
    pagina_letta letta = leggi_pagina(nomi_[k], lavoro_.chi(), true, std::move(spazio_));
    if (letta.e == pagina_letta::stato::senza_descrittori && aiuto_) {
      // The workers hold the descriptors: the run goes on without them.
      if (esito<void> c = congeda(); !c) {
        return c.errore();
      }
      fatta = &propria_;
      letta = leggi_pagina(nomi_[k], lavoro_.chi(), true);
    }
    if (letta.e == pagina_letta::stato::senza_descrittori) {
      return illeggibile(causa::senza_descrittori, k, 0);
    }
    if (letta.e == pagina_letta::stato::mancante && saltate_ == nullptr) {
      return manca(k, letta.errore);
    }
    tubo_letto_ = tubo_letto_ || letta.da_tubo;
    if (!stop_) {
      if (esito<void> d = leggi_dizionario(stop_, scelte_, chiave_, miei_.lettura); !d) {
        return d.errore();
      }
    }
    if (k == 0 && piano_.fili > 1 && nomi_.size() > 1) {
      aiuto_ = std::make_unique<squadra<pagina_fatta>>(1, nomi_.size(), piano_.fili,
                                                       piano_.lotti_avanti, fabbrica());
      if (!aiuto_->al_lavoro()) {
        aiuto_.reset();
      }
    }
    elabora(k, nomi_[k], letta, *stop_, miei_, esporta_, *fatta);
    tieni_per_la_prossima(letta.byte, spazio_);
    return fatta;
  }

  // Hands page `k` to the export, takes what it gives the ranked answers, and hands its text to
  // the scratch file at the end of its batch; else it waits, for the end of the batch or a stop.
  // What the export throws goes on as `dalla_destinazione`.
  void consegna(std::size_t k, pagina_fatta& fatta) {
    // A page skipped as unreadable (-R) has nothing to export.
    if (esporta_ != nullptr && fatta.e == pagina_letta::stato::letta) {
      esportate_ = true;
      try {
        esporta_->ricevi(fatta.esportata);
      } catch (...) {
        throw dalla_destinazione{std::current_exception()};
      }
    }
    if (classificate_ != nullptr) {
      classificate_->pagine.push_back(std::move(fatta.classificata));
    }
    in_sospeso_ = &fatta;
    if (aiuto_ ? aiuto_->ultima_del_lotto(k) : (k + 1) % squadra<pagina_fatta>::per_lotto == 0) {
      scrivi_.accoda(fatta.testo);
      in_sospeso_ = nullptr;
    }
  }

  // A stop at page k comes after the writes of the pages before it, which may fail first.
  esito<void> in_pari() {
    if (in_sospeso_ != nullptr) {
      scrivi_.accoda(in_sospeso_->testo);
      in_sospeso_ = nullptr;
    }
    esito<void> scritti = scrivi_.in_pari();
    if (!scritti) {
      aiuto_.reset();
    }
    return scritti;
  }

  // The workers go, once the text of the page indexed last is safe.
  esito<void> congeda() {
    if (aiuto_) {
      if (esito<void> p = in_pari(); !p) {
        return p;
      }
      aiuto_.reset();
    }
    return {};
  }

  // What each worker makes pages with: its own tools and the memory of the page it read last.
  squadra<pagina_fatta>::fabbrica fabbrica() {
    return [this]() -> squadra<pagina_fatta>::artefice {
      auto miei = std::make_shared<mezzi_del_filo>(scelte_, ind_, posti_);
      auto byte = std::make_shared<std::string>();
      return [this, miei, byte](std::size_t k, pagina_fatta& fatta) {
        pagina_letta letta = leggi_pagina(nomi_[k], lavoro_.chi(), false, std::move(*byte));
        elabora(k, nomi_[k], letta, *stop_, *miei, esporta_, fatta);
        tieni_per_la_prossima(letta.byte, *byte);
      };
    };
  }

  // A page that cannot be read stops the run after the pages before it, the scratch file
  // emptied.
  guasto illeggibile(causa perche, std::size_t k, int errore) {
    if (esito<void> c = congeda(); !c) {
      return c.errore();
    }
    if (esito<void> p = in_pari(); !p) {
      return p.errore();
    }
    // Emptied as far as it can be: the stop is the page's, whatever the write gives.
    static_cast<void>(lavoro_.sostituisci({}));
    return fallimento(perche, std::string(nomi_[k]), errore);
  }
  guasto manca(std::size_t k, int errore) {
    return illeggibile(causa::pagina_mancante, k, non_esiste(errore) ? 0 : errore);
  }
  // With -R a page that cannot be read is told and left with no word; else it stops the run.
  esito<void> salta_o_manca(std::size_t k, pagina_fatta& fatta) {
    if (saltate_ == nullptr) {
      return manca(k, fatta.errore);
    }
    saltate_->push_back(
        {.nome = std::string(nomi_[k]), .errore = fatta.errore != 0 ? fatta.errore : ENOENT});
    fatta.classificata.numero = static_cast<std::uint32_t>(k + 1);
    return {};
  }

  indice& ind_;
  const elenco_nomi& nomi_;
  file_lavoro& lavoro_;
  const opzioni& scelte_;
  const chiave_impronta& chiave_;
  std::optional<parole_vuote>& stop_;
  const piano_fili& piano_;
  per_classifica* const classificate_;
  posizioni* const posti_;
  std::vector<pagina_saltata>* const saltate_;  // with -R, the pages that could not be read
  destinazione_pagine* const esporta_;
  bool esportate_ = false;  // a page was handed to the export
  const std::stop_token fermo_;
  copista scrivi_;
  mezzi_del_filo miei_;   // for the pages made on this thread
  pagina_fatta propria_;  // the page made on this thread when there is no worker
  std::string spazio_;    // the memory of the page read last on this thread, for the next
  bool tubo_letto_ = false;
  // The latest page indexed whose text is not yet handed to the scratch file. The file is
  // seen only once the run ends or stops, so a text is handed in at the end of each batch of
  // pages, and before a stop.
  pagina_fatta* in_sospeso_ = nullptr;
  // Last, so that the workers are stopped and joined before the rest goes.
  std::unique_ptr<squadra<pagina_fatta>> aiuto_;
};

fusione::fusione(indice& ind, const per_fondere& con)
    : corsa_(std::make_unique<corsa_in_ordine>(ind, con)) {}

fusione::~fusione() = default;

esito<void> fusione::corri() {
  return corsa_->corri();
}

bool fusione::irripetibile() const noexcept {
  return corsa_->irripetibile();
}

}  // namespace cerca
