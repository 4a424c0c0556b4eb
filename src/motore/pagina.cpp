// The page pipeline.

#include "pagina.h"

#include <algorithm>
#include <cstddef>

#include "estrazione.h"
#include "testo.h"
#include "visibile.h"

namespace cerca {

const filiera::piegata& filiera::piegata_di(std::string_view parola, std::uint64_t h,
                                            const parole_vuote& stop) {
  const auto parola_di = [this](std::uint32_t n) {
    const piegata& p = piegate_[n];
    return p.cruda.size() <= p.corta.size() ? std::string_view(p.corta.data(), p.cruda.size())
                                            : p.cruda;
  };
  if (const auto n = tabella_.trova(parola, h, parola_di)) {
    return piegate_[*n];
  }
  // A form that folding left as it was views the word's own copy.
  const auto conserva_bytes = [this](std::string_view t) {
    char* const copia = reinterpret_cast<char*>(testi_.prendi(t.size()));
    std::copy(t.begin(), t.end(), copia);
    return std::string_view(copia, t.size());
  };
  const std::string_view cruda = conserva_bytes(parola);
  std::string appoggio;
  const auto conserva = [&](std::string_view forma) -> std::string_view {
    return forma == cruda ? cruda : conserva_bytes(forma);
  };
  const std::string_view senza_radice = conserva(piega_.piega_senza_radice(cruda, appoggio));
  const std::string_view forma =
      scelte_.parole.radici ? conserva(piega_.piega(cruda, appoggio)) : senza_radice;
  const chiave_impronta& chiave = stop.chiave();
  std::array<char, 16> corta{};
  std::copy_n(cruda.data(), std::min(cruda.size(), corta.size()), corta.data());
  piegate_.push_back(
      {.corta = corta,
       .cruda = cruda,
       .forma = forma,
       .impronta_forma = impronta(forma, chiave),
       .togliere = forma.empty() || stop.contiene(senza_radice, impronta(senza_radice, chiave))});
  tabella_.aggiungi(cruda, h, parola_di);
  if (registra_) {
    aggiungi_parola(nuove_, cruda);
  }
  return piegate_.back();
}

namespace {

// True when `parola` holds a format character, which -u drops from a word.
bool ha_formato(std::string_view parola) noexcept {
  for (std::size_t i = 0; i < parola.size();) {
    const carattere_letto c = leggi_carattere(parola, i);
    if (c.lunghezza > 1 && ruolo_di(c.codice) == ruolo_unicode::formato) {
      return true;
    }
    i += std::max<std::size_t>(c.lunghezza, 1);
  }
  return false;
}

// True when a word of `parole` holds a format character.
bool ha_formato(std::span<const parola_con_impronta> parole) noexcept {
  return std::any_of(parole.begin(), parole.end(),
                     [](const parola_con_impronta& p) { return ha_formato(p.testo); });
}

}  // namespace

void filiera::dimentica_se_piene(std::size_t nuove) {
  if (piegate_.size() + nuove > piegate_tenute && !piegate_.empty()) {
    dimentica();
  }
}

void filiera::dimentica() {
  piegate_.clear();
  testi_ = {};
  tabella_ = {};
}

void filiera::piega_in_luogo(parole_con_impronte& parole, const parole_vuote& stop) {
  std::size_t tenute = 0;
  for (std::size_t k = 0; k < parole.size(); ++k) {
    const piegata& p = piegata_di(parole[k].testo, parole[k].impronta, stop);
    if (!p.togliere) {
      parole[tenute++] = {.testo = p.forma, .impronta = p.impronta_forma};
    }
  }
  parole.resize(tenute);
}

filiera::parola_piegata filiera::forma_di(std::string_view parola, const parole_vuote& stop) {
  if (scelte_.parole.esatto()) {
    const std::uint64_t h = impronta(parola, stop.chiave());
    return {.testo = parola, .impronta = h, .togliere = stop.contiene(parola, h)};
  }
  dimentica_se_piene(1);
  const piegata& p = piegata_di(parola, impronta(parola, stop.chiave()), stop);
  return {.testo = p.forma, .impronta = p.impronta_forma, .togliere = p.togliere};
}

pagina_interna::pagina_interna(std::string_view pagina) : byte_(senza_bom(pagina)) {
  if (!utf8_valido(byte_)) {
    convertita_ = da_windows1252(byte_);
  }
}

namespace {

// The text of `pagina` into `testo`, as `testo_pagina` says.
void testo_in(const pagina_interna& pagina, bool tutto_testo, std::string& testo,
              bool senza_navigazione = false) {
  if (tutto_testo) {
    testo = testo_visibile(pagina.byte(), senza_navigazione);
  } else {
    titoli_e_paragrafi_senza_tag(pagina.byte(), testo);
  }
  decodifica_in_luogo(testo, tutto_testo);
}

}  // namespace

namespace {

// True when the ASCII letters of `parola` follow in `testo` from byte `i`, in either case.
bool segue_senza_maiuscole(std::string_view testo, std::size_t i, std::string_view parola) {
  if (testo.size() - i < parola.size()) {
    return false;
  }
  for (std::size_t k = 0; k < parola.size(); ++k) {
    const auto c = static_cast<unsigned char>(testo[i + k]);
    if ((c | 0x20) != static_cast<unsigned char>(parola[k])) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> titolo_pagina(const pagina_interna& pagina) {
  const std::string_view t = pagina.byte();
  std::size_t corpo = std::string_view::npos;
  for (std::size_t i = t.find('<'); i != std::string_view::npos; i = t.find('<', i + 1)) {
    if (!segue_senza_maiuscole(t, i + 1, "title")) {
      continue;
    }
    const std::size_t dopo = i + 6;
    if (dopo < t.size() && !spazio_bianco(static_cast<unsigned char>(t[dopo])) && t[dopo] != '>' &&
        t[dopo] != '/') {
      continue;
    }
    const std::size_t chiude = t.find('>', dopo);
    if (chiude == std::string_view::npos) {
      return std::nullopt;
    }
    corpo = chiude + 1;
    break;
  }
  if (corpo == std::string_view::npos) {
    return std::nullopt;
  }
  std::size_t fine = corpo;
  while ((fine = t.find('<', fine)) != std::string_view::npos &&
         !segue_senza_maiuscole(t, fine + 1, "/title")) {
    ++fine;
  }
  if (fine == std::string_view::npos) {
    return std::nullopt;
  }
  std::string titolo =
      spazi_uniti(decodifica_riferimenti(togli_tag(t.substr(corpo, fine - corpo))));
  if (titolo.empty()) {
    return std::nullopt;
  }
  return titolo;
}

std::string testo_pagina(const pagina_interna& pagina, bool tutto_testo, bool senza_navigazione) {
  std::string testo;
  testo_in(pagina, tutto_testo, testo, senza_navigazione);
  return testo;
}

testo_con_ancore testo_e_ancore(const pagina_interna& pagina, bool tutto_testo,
                                bool senza_navigazione) {
  testo_con_ancore fatto;
  std::vector<ancora> ancore;
  std::vector<std::size_t> posti;
  std::string visibile = testo_visibile(pagina.byte(), tutto_testo && senza_navigazione, ancore);
  for (const ancora& a : ancore) {
    posti.push_back(tutto_testo ? a.nel_testo : a.nella_pagina);
  }
  if (tutto_testo) {
    fatto.testo = std::move(visibile);
  } else {
    titoli_e_paragrafi_senza_tag(pagina.byte(), fatto.testo, posti);
  }
  decodifica_in_luogo(fatto.testo, tutto_testo, posti);
  fatto.ancore.reserve(ancore.size());
  for (std::size_t k = 0; k < ancore.size(); ++k) {
    fatto.ancore.emplace_back(posti[k], std::move(ancore[k].valore));
  }
  return fatto;
}

void filiera::parole_del_testo(std::string_view testo, const parole_vuote& stop,
                               destinazione_pezzi d, misura_pezzi misura) {
  // Exact words meet the stop words in the same probe as their repeats. Words that only -u
  // reads keep their bytes unless they hold a format character, which few pages have: from the
  // first piece that holds one, the pieces are folded. A word of an earlier piece holds none,
  // so its form is its bytes.
  const bool senza_piega = scelte_.parole.senza_piega();
  const bool unicode = scelte_.parole.unicode;
  bool come_scritte = senza_piega;
  const auto a_ogni_pezzo = [&](const pezzo& crudo) {
    come_scritte = come_scritte && !(unicode && ha_formato(crudo.parole));
    if (misura.gettoni != 0) {
      d(numerato(crudo, stop, come_scritte));
    } else {
      d(come_scritte ? crudo : piegato(crudo, stop));
    }
  };
  distinte_.dividi_a_pezzi(testo, stop.chiave(), senza_piega ? &stop : nullptr, unicode, misura,
                           a_ogni_pezzo);
}

pezzo filiera::piegato(const pezzo& crudo, const parole_vuote& stop) {
  // Each distinct word folded, and known to be a stop word or not, once for each thread.
  dimentica_se_piene(crudo.parole.size());
  pezzo_.assign(crudo.parole.begin(), crudo.parole.end());
  piega_in_luogo(pezzo_, stop);
  // Several words of a piece may fold to one: it is given once.
  forme_.tieni_distinte(pezzo_);
  return {.parole = pezzo_, .come_scritte = false};
}

pezzo filiera::numerato(const pezzo& crudo, const parole_vuote& stop, bool come_scritte) {
  if (come_scritte) {
    pezzo_.assign(crudo.parole.begin(), crudo.parole.end());
  } else {
    // Each distinct word folded, and known to be a stop word or not, once for each thread.
    dimentica_se_piene(crudo.parole.size());
    pezzo_.clear();
    for (const parola_con_impronta& w : crudo.parole) {
      const piegata& p = piegata_di(w.testo, w.impronta, stop);
      pezzo_.push_back(
          {.testo = p.togliere ? std::string_view() : p.forma, .impronta = p.impronta_forma});
    }
  }
  numeri_.assign(crudo.gettoni.begin(), crudo.gettoni.end());
  if (crudo.primo == 0) {
    return {.parole = pezzo_, .gettoni = numeri_, .come_scritte = come_scritte};
  }
  // The stop words the table found, each given the number after the words met before it, the
  // first time the piece meets it; `stop_viste_` is emptied when the marks come round again.
  const std::size_t per_stop = crudo.primo;
  if (stop_viste_.size() != per_stop || ++pezzo_stop_ == 0) {
    stop_viste_.assign(per_stop, 0);
    pezzo_stop_ = 1;
  }
  for (std::uint32_t& n : numeri_) {
    if (n >= per_stop) {
      n -= static_cast<std::uint32_t>(per_stop);
      continue;
    }
    std::uint64_t& vista = stop_viste_[n];
    if ((vista >> 32) == pezzo_stop_) {
      n = static_cast<std::uint32_t>(vista);
      continue;
    }
    const auto numero = static_cast<std::uint32_t>(pezzo_.size());
    pezzo_.push_back({.testo = {}, .impronta = impronta(stop[n], stop.chiave())});
    vista = (std::uint64_t{pezzo_stop_} << 32) | numero;
    n = numero;
  }
  return {.parole = pezzo_, .gettoni = numeri_, .come_scritte = come_scritte};
}

}  // namespace cerca
