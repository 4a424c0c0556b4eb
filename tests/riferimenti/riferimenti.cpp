// The stages that the library's fused passes stand for, made of the library's own parts, and
// the whole-page forms of its calls that go a piece at a time.

#include "riferimenti.h"

#include <cstddef>
#include <cstdint>

#include "estrazione.h"
#include "estrazione_interno.h"
#include "filtri.h"
#include "stampa.h"
#include "tabella.h"
#include "testo.h"
#include "visibile.h"

namespace cerca {

namespace {

// Appends `byte` to `testo` with each run of whitespace made one space, as it stands in the
// word-joined text.
void aggiungi_unito(std::string& testo, std::string_view byte) {
  // Written in place into room made once, as a plain word-joining pass would.
  const std::size_t prima = testo.size();
  testo.resize(prima + byte.size());
  char* fine = testo.data() + prima;
  bool dopo_spazio = false;
  for (const char c : byte) {
    const bool vuoto = spazio_bianco(static_cast<unsigned char>(c));
    *fine = vuoto ? ' ' : c;
    fine += static_cast<std::ptrdiff_t>(!vuoto || !dopo_spazio);
    dopo_spazio = vuoto;
  }
  testo.resize(static_cast<std::size_t>(fine - testo.data()));
}

}  // namespace

std::string titoli_e_paragrafi(std::string_view pagina) {
  std::string corpi;
  dettaglio::per_ogni_corpo(pagina, [&](std::string_view corpo) {
    aggiungi_unito(corpi, corpo);
    corpi.push_back(' ');
  });
  return corpi;
}

parole_con_impronte con_impronte(std::span<const std::string_view> parole,
                                 const chiave_impronta& chiave) {
  parole_con_impronte con;
  for (const std::string_view p : parole) {
    con.push_back({.testo = p, .impronta = impronta(p, chiave)});
  }
  return con;
}

lista_parole solo_parole(std::span<const parola_con_impronta> parole) {
  lista_parole solo;
  for (const parola_con_impronta& p : parole) {
    solo.push_back(p.testo);
  }
  return solo;
}

std::vector<std::uint64_t> solo_impronte(std::span<const parola_con_impronta> parole) {
  std::vector<std::uint64_t> solo;
  for (const parola_con_impronta& p : parole) {
    solo.push_back(p.impronta);
  }
  return solo;
}

lista_parole parole_distinte(std::string_view testo, const chiave_impronta& chiave,
                             std::vector<std::uint64_t>& impronte, bool unicode) {
  parole_con_impronte con;
  tabella_distinte tabella;
  dividi_distinte(tabella, testo, chiave, nullptr, con, unicode);
  impronte = solo_impronte(con);
  return solo_parole(con);
}

void togli_stop(lista_parole& parole, std::vector<std::uint64_t>& impronte,
                const parole_vuote& stop) {
  std::size_t tenute = 0;
  for (std::size_t k = 0; k < parole.size(); ++k) {
    if (!stop.contiene(parole[k], impronte[k])) {
      impronte[tenute] = impronte[k];
      parole[tenute++] = parole[k];
    }
  }
  parole.resize(tenute);
  impronte.resize(tenute);
}

std::vector<std::uint64_t> togli_ripetute(lista_parole& parole, const chiave_impronta& chiave) {
  // The words met are known by their place in `parole` itself: a kept word is moved only
  // towards the front, straight to its final place, so a place once taken keeps its word.
  // The table is sized once for every token to be new.
  tabella_parole tenute;
  const auto parola_di = [&](std::uint32_t n) { return parole[n]; };
  tenute.riserva(parole.size());
  std::vector<std::uint64_t> impronte;
  impronte.reserve(parole.size());
  for (const std::string_view parola : parole) {
    const std::uint64_t h = impronta(parola, chiave);
    const auto [numero, nuova] = tenute.aggiungi(parola, h, parola_di);
    if (nuova) {
      parole[numero] = parola;
      impronte.push_back(h);
    }
  }
  parole.resize(tenute.size());
  return impronte;
}

void dividi_distinte(tabella_distinte& tabella, std::string_view testo,
                     const chiave_impronta& chiave, const parole_vuote* stop,
                     parole_con_impronte& parole, bool unicode) {
  // The whole page as one piece, copied out.
  tabella.dividi_a_pezzi(testo, chiave, stop, unicode, {.parole = SIZE_MAX},
                         [&](const pezzo& p) { parole.assign(p.parole.begin(), p.parole.end()); });
}

void parole_grezze(const pagina_interna& pagina, bool tutto_testo, bool unicode,
                   const chiave_impronta& chiave, const parole_vuote* stop,
                   tabella_distinte& tabella, std::string& testo, parole_con_impronte& parole) {
  testo = testo_pagina(pagina, tutto_testo);
  dividi_distinte(tabella, testo, chiave, stop, parole, unicode);
}

parole_con_impronte parole_pagina(std::string_view pagina, const parole_vuote& stop, filiera& l,
                                  std::string& testo) {
  // The whole page as one piece, copied out.
  parole_con_impronte parole;
  testo = testo_pagina(pagina_interna(pagina), l.scelte().tutto_testo);
  l.parole_del_testo(testo, stop,
                     [&](const pezzo& p) { parole.assign(p.parole.begin(), p.parole.end()); },
                     {.parole = SIZE_MAX});
  return parole;
}

std::string testo_parola(std::string_view q, std::span<const std::uint32_t> pagine,
                         std::span<const std::string_view> nomi) {
  std::string s;
  testo_parola(s, q, pagine, nomi);
  return s;
}

lista_parole parole_grezze_a_stadi(std::string_view pagina, bool tutto_testo, bool unicode,
                                   const chiave_impronta& chiave, const parole_vuote* stop,
                                   std::string& testo, std::vector<std::uint64_t>& impronte,
                                   bool senza_navigazione) {
  // One stage at a time, so that no more than one stage's input and output are held at once.
  std::string convertita;
  const std::string_view interna = testo_interno(senza_bom(pagina), convertita);
  std::string corpi = tutto_testo ? testo_visibile(interna, senza_navigazione)
                                  : togli_tag(titoli_e_paragrafi(interna));
  convertita = {};
  testo = tutto_testo ? decodifica_riferimenti_come_browser(corpi) : decodifica_riferimenti(corpi);
  corpi = {};
  lista_parole parole = parole_distinte(testo, chiave, impronte, unicode);
  if (stop != nullptr) {
    togli_stop(parole, impronte, *stop);
  }
  return parole;
}

}  // namespace cerca
