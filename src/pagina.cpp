// The page pipeline.

#include "pagina.h"

#include <algorithm>
#include <cstddef>

#include "estrazione.h"
#include "testo.h"

namespace cerca {

const filiera::piegata& filiera::piegata_di(std::string_view parola, std::uint64_t h,
                                            const parole_vuote& stop) {
  const auto parola_di = [this](std::uint32_t n) {
    const piegata& p = piegate_[n];
    return p.cruda.size() <= p.corta.size() ? std::string_view(p.corta.data(), p.cruda.size())
                                            : p.cruda;
  };
  if (const auto n = tavola_.trova(parola, h, parola_di)) {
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
  tavola_.aggiungi(cruda, h, parola_di);
  if (registra_) {
    aggiungi_parola(nuove_, cruda);
  }
  return piegate_.back();
}

namespace {

// The tokens of an exact piece (`dividi_a_pezzi` with the stop words `stop`: a stop word's
// number, else the stop words' count plus the piece word's index) made the numbers of
// `parole_in_ordine`: the piece's distinct words `parole` first, then the stop words it met,
// numbered as met. `viste` and `pagina` mark the stop words met: `pagina` is made new for each
// piece, and `viste` is emptied when it comes round again.
void numera_stop(const parole_vuote& stop, std::span<const parola_con_impronta> parole,
                 std::vector<std::uint64_t>& viste, std::uint32_t& pagina,
                 parole_in_ordine& in_ordine) {
  const std::size_t per_stop = stop.size();
  in_ordine.impronte.clear();
  for (const parola_con_impronta& p : parole) {
    in_ordine.impronte.push_back(p.impronta);
  }
  in_ordine.togliere.assign(parole.size(), false);
  if (viste.size() != per_stop || ++pagina == 0) {
    viste.assign(per_stop, 0);
    pagina = 1;
  }
  for (std::uint32_t& n : in_ordine.numeri) {
    if (n >= per_stop) {
      n -= static_cast<std::uint32_t>(per_stop);
      continue;
    }
    std::uint64_t& vista = viste[n];
    if ((vista >> 32) == pagina) {
      n = static_cast<std::uint32_t>(vista);
      continue;
    }
    const auto numero = static_cast<std::uint32_t>(in_ordine.impronte.size());
    in_ordine.impronte.push_back(impronta(stop[n], stop.chiave()));
    in_ordine.togliere.push_back(true);
    vista = (std::uint64_t{pagina} << 32) | numero;
    n = numero;
  }
}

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
  tavola_ = {};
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

namespace {

// The internal form of a page: its bytes without the byte-order mark that may open them, in
// UTF-8 when the rest is, else read as Windows-1252 into `convertita`.
std::string_view pagina_interna(std::string_view pagina, std::string& convertita) {
  return testo_interno(senza_bom(pagina), convertita);
}

// The text of `pagina` into `testo`, as `testo_pagina` says.
void testo_in(std::string_view pagina, bool tutto_testo, std::string& testo,
              bool senza_navigazione = false) {
  {
    std::string convertita;
    const std::string_view interna = pagina_interna(pagina, convertita);
    if (tutto_testo) {
      testo = testo_visibile(interna, senza_navigazione);
    } else {
      titoli_e_paragrafi_senza_tag(interna, testo);
    }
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

std::optional<std::string> titolo_pagina(std::string_view pagina) {
  std::string convertita;
  const std::string_view t = pagina_interna(pagina, convertita);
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

std::string testo_pagina(std::string_view pagina, bool tutto_testo, bool senza_navigazione) {
  std::string testo;
  testo_in(pagina, tutto_testo, testo, senza_navigazione);
  return testo;
}

testo_con_ancore testo_e_ancore(std::string_view pagina, bool tutto_testo, bool senza_navigazione) {
  testo_con_ancore fatto;
  std::vector<ancora> ancore;
  std::vector<std::size_t> posti;
  {
    std::string convertita;
    const std::string_view interna = pagina_interna(pagina, convertita);
    std::string visibile = testo_visibile(interna, tutto_testo && senza_navigazione, ancore);
    for (const ancora& a : ancore) {
      posti.push_back(tutto_testo ? a.nel_testo : a.nella_pagina);
    }
    if (tutto_testo) {
      fatto.testo = std::move(visibile);
    } else {
      titoli_e_paragrafi_senza_tag(interna, fatto.testo, posti);
    }
  }
  decodifica_in_luogo(fatto.testo, tutto_testo, posti);
  fatto.ancore.reserve(ancore.size());
  for (std::size_t k = 0; k < ancore.size(); ++k) {
    fatto.ancore.emplace_back(posti[k], std::move(ancore[k].valore));
  }
  return fatto;
}

// The pieces of a page on their way to `d`: exact words as they are, or each piece folded, its
// stop words left out, and the words that fold to one kept once. Exact words meet the stop
// words in the same probe as their repeats; words that only -u reads keep their bytes unless
// they hold a format character, which few pages have: from the first piece that holds one, the
// pieces are folded. A word of an earlier piece holds none, so its form is its bytes.
class piega_pezzi final : public destinazione_parole {
 public:
  piega_pezzi(const parole_vuote& stop, filiera& l, destinazione_parole& d, bool esatto)
      : stop_(stop), l_(l), d_(d), esatto_(esatto) {}

  void ricevi(std::span<const parola_con_impronta> parole) override {
    esatto_ = esatto_ && !(l_.scelte_.parole.unicode && ha_formato(parole));
    if (esatto_) {
      d_.ricevi(parole);
      return;
    }
    // Each distinct word folded, and known to be a stop word or not, once for each thread.
    l_.dimentica_se_piene(parole.size());
    l_.pezzo_.assign(parole.begin(), parole.end());
    l_.piega_in_luogo(l_.pezzo_, stop_);
    // Several words of a piece may fold to one: it is given once.
    l_.forme_.tieni_distinte(l_.pezzo_);
    d_.ricevi(l_.pezzo_);
  }

 private:
  const parole_vuote& stop_;
  filiera& l_;
  destinazione_parole& d_;
  bool esatto_;
};

void parole_del_testo(std::string_view testo, const parole_vuote& stop, filiera& l,
                      destinazione_parole& d, std::size_t per_pezzo) {
  const bool esatto = l.scelte_.parole.senza_piega();
  piega_pezzi pezzi(stop, l, d, esatto);
  l.distinte_.dividi_a_pezzi(testo, stop.chiave(), esatto ? &stop : nullptr, pezzi,
                             l.scelte_.parole.unicode, per_pezzo);
}

// The pieces of a page with their tokens on their way to `d`, each made a `parole_in_ordine`:
// exact words as they are, the stop words the table found numbered after the piece's words, as
// met; or each word folded, with -i, -a or -s always, and with -u alone from the first piece
// that holds a format character, as `piega_pezzi` does. A stop word the table found has none,
// so that its form is its bytes.
class numera_pezzi final : public destinazione_gettoni {
 public:
  numera_pezzi(const parole_vuote& stop, filiera& l, destinazione_in_ordine& d, bool esatto)
      : stop_(stop), l_(l), d_(d), esatto_(esatto), con_stop_(esatto) {}

  void ricevi(std::span<const parola_con_impronta> parole,
              std::span<const std::uint32_t> posti) override {
    esatto_ = esatto_ && !(l_.scelte_.parole.unicode && ha_formato(parole));
    pezzo_.numeri.assign(posti.begin(), posti.end());
    pezzo_.testi.clear();
    if (esatto_) {
      for (const parola_con_impronta& p : parole) {
        pezzo_.testi.push_back(p.testo);
      }
    }
    if (con_stop_) {
      numera_stop(stop_, parole, l_.stop_viste_, l_.pagina_stop_, pezzo_);
      pezzo_.testi.resize(esatto_ ? pezzo_.impronte.size() : 0);
    } else {
      pezzo_.impronte.resize(parole.size());
      pezzo_.togliere.resize(parole.size());
    }
    if (!esatto_) {
      // Each distinct word folded, and known to be a stop word or not, once for each thread.
      l_.dimentica_se_piene(parole.size());
      for (std::size_t k = 0; k < parole.size(); ++k) {
        const filiera::piegata& p = l_.piegata_di(parole[k].testo, parole[k].impronta, stop_);
        pezzo_.impronte[k] = p.impronta_forma;
        pezzo_.togliere[k] = p.togliere;
      }
    }
    d_.ricevi(pezzo_);
  }

 private:
  const parole_vuote& stop_;
  filiera& l_;
  destinazione_in_ordine& d_;
  bool esatto_;
  const bool con_stop_;  // the table finds the stop words
  parole_in_ordine pezzo_;
};

void gettoni_del_testo(std::string_view testo, const parole_vuote& stop, filiera& l,
                       destinazione_in_ordine& d, std::size_t per_pezzo, std::size_t gettoni) {
  const bool esatto = l.scelte_.parole.senza_piega();
  numera_pezzi pezzi(stop, l, d, esatto);
  l.distinte_.dividi_a_pezzi(testo, stop.chiave(), esatto ? &stop : nullptr, pezzi,
                             l.scelte_.parole.unicode, per_pezzo, gettoni);
}

}  // namespace cerca
