// A ranked query cut into terms: its pieces, prefixes, OR groups and repeats.

#include "domanda.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "dividi.h"
#include "testo.h"

namespace cerca {

namespace {

// The pieces of a query, as `leggi_domanda` cuts them: their text, whether each is a phrase and
// whether it is excluded.
struct pezzo_domanda {
  std::string_view testo;
  bool frase;
  bool escluso;
};

std::vector<pezzo_domanda> pezzi_domanda(std::string_view q) {
  std::vector<pezzo_domanda> pezzi;
  std::size_t i = 0;
  const auto bianco = [&](std::size_t k) {
    return spazio_bianco(static_cast<unsigned char>(q[k]));
  };
  while (i < q.size()) {
    if (bianco(i)) {
      ++i;
      continue;
    }
    bool escluso = false;
    if (q[i] == '-' && i + 1 < q.size() && !bianco(i + 1)) {
      escluso = true;
      ++i;
    }
    if (q[i] == '"') {
      const std::size_t inizio = i + 1;
      const std::size_t fine = std::min(q.find('"', inizio), q.size());
      pezzi.push_back({q.substr(inizio, fine - inizio), true, escluso});
      i = fine + 1;
      continue;
    }
    const std::size_t inizio = i;
    while (i < q.size() && !bianco(i) && q[i] != '"') {
      ++i;
    }
    pezzi.push_back({q.substr(inizio, i - inizio), false, escluso});
  }
  return pezzi;
}

// How many characters the UTF-8 text `t` has, a byte that starts none counting as one.
std::size_t caratteri_di(std::string_view t) noexcept {
  std::size_t n = 0;
  for (std::size_t i = 0; i < t.size(); ++n) {
    i += std::max<std::size_t>(leggi_carattere(t, i).lunghezza, 1);
  }
  return n;
}

// The text of the prefix that `pezzo` is, folded as `leggi_domanda` says, or nullopt when it
// is none.
std::optional<std::string> prefisso_di(const pezzo_domanda& pezzo, filiera& l) {
  const std::string_view t = pezzo.testo;
  if (pezzo.frase || pezzo.escluso || !t.ends_with('*')) {
    return std::nullopt;
  }
  const std::string_view prima = t.substr(0, t.size() - 1);
  const lista_parole parole = dividi_parole(prima, l.scelte().parole.unicode);
  if (parole.size() != 1 || parole[0].data() + parole[0].size() != prima.data() + prima.size() ||
      caratteri_di(parole[0]) < 2) {
    return std::nullopt;
  }
  std::string appoggio;
  std::string piegato(l.piega().piega_senza_radice(parole[0], appoggio));
  if (piegato.empty()) {
    return std::nullopt;
  }
  return piegato;
}

// True when `pezzo` is the piece `OR` that may join two terms.
bool e_or(const pezzo_domanda& pezzo) noexcept {
  return !pezzo.frase && !pezzo.escluso && pezzo.testo == "OR";
}

// A query's terms as its pieces give them, in order, stop words left out; an `OR` piece stands
// in its place, until it is known whether it joins two terms.
struct voce {
  termine t;
  std::optional<pezzo_domanda> o;  // the piece `OR`
};

// The terms of the piece `pezzo` that is neither `OR` nor a prefix, appended to `su`: one for a
// phrase or an excluded piece of two words or more, else one for each word that is not a stop
// word. `interna` is the query whose part the piece is, in its internal form.
void parole_del_pezzo(const pezzo_domanda& pezzo, std::string_view interna, filiera& l,
                      const parole_vuote& stop, std::vector<voce>& su) {
  termine insieme;
  insieme.frase = true;
  insieme.escluso = pezzo.escluso;
  std::vector<std::pair<std::size_t, std::size_t>> dove;
  for (const std::string_view parola : dividi_parole(pezzo.testo, l.scelte().parole.unicode)) {
    const filiera::parola_piegata f = l.forma_di(parola, stop);
    insieme.forme.emplace_back(f.testo);
    insieme.impronte.push_back(f.impronta);
    insieme.di_stop.push_back(f.togliere);
    const auto inizio = static_cast<std::size_t>(parola.data() - interna.data());
    dove.emplace_back(inizio, inizio + parola.size());
  }
  if (insieme.forme.size() >= 2 && (pezzo.frase || pezzo.escluso)) {
    su.push_back({std::move(insieme), std::nullopt});
    return;
  }
  for (std::size_t k = 0; k < insieme.forme.size(); ++k) {
    if (!insieme.di_stop[k]) {
      su.push_back({{.forme = {insieme.forme[k]},
                     .impronte = {insieme.impronte[k]},
                     .di_stop = {false},
                     .escluso = pezzo.escluso,
                     .dove = {dove[k]}},
                    std::nullopt});
    }
  }
}

// The terms of `voci` with each `OR` between two positive terms joining them into a group
// (numbered from 1 into `gruppi`, which counts them), and any other `OR` read as the word.
std::vector<termine> unisci_gruppi(std::vector<voce> voci, std::string_view interna, filiera& l,
                                   const parole_vuote& stop, std::uint32_t& gruppi) {
  const auto positivo = [&](std::size_t k) {
    return k < voci.size() && !voci[k].o && !voci[k].t.escluso;
  };
  std::vector<bool> unisce(voci.size(), false);
  for (std::size_t k = 0; k < voci.size(); ++k) {
    unisce[k] = voci[k].o && k > 0 && positivo(k - 1) && positivo(k + 1);
  }
  std::vector<voce> lette;
  for (std::size_t k = 0; k < voci.size(); ++k) {
    if (unisce[k]) {
      continue;
    }
    if (voci[k].o) {
      parole_del_pezzo(*voci[k].o, interna, l, stop, lette);
      continue;
    }
    const bool dopo = k > 0 && unisce[k - 1];
    const bool prima = k + 1 < voci.size() && unisce[k + 1];
    gruppi += prima && !dopo ? 1 : 0;
    voci[k].t.gruppo = prima || dopo ? gruppi : 0;
    lette.push_back(std::move(voci[k]));
  }
  std::vector<termine> tutti;
  for (voce& v : lette) {
    tutti.push_back(std::move(v.t));
  }
  return tutti;
}

// The terms of `tutti`, each once, at its first place: a repeat adds its places in the query
// to the first's.
std::vector<termine> tieni_una_volta(std::vector<termine> tutti) {
  std::vector<termine> termini;
  const auto impronta_di = [&](std::size_t n) {
    const termine& t = termini[n];
    std::uint64_t h = (t.frase ? 2 : 0) + (t.escluso ? 1 : 0) + (t.prefisso ? 4 : 0) +
                      (std::uint64_t{t.gruppo} << 3);
    for (const std::string& w : t.forme) {
      for (const char c : w) {
        h = (h ^ static_cast<unsigned char>(c)) * 0x9E3779B97F4A7C15;
      }
      h = (h ^ 0x100) * 0x9E3779B97F4A7C15;
    }
    return static_cast<std::size_t>(h ^ (h >> 32));
  };
  const auto uguali = [&](std::size_t a, std::size_t b) { return termini[a] == termini[b]; };
  std::unordered_set<std::size_t, decltype(impronta_di), decltype(uguali)> tenuti(0, impronta_di,
                                                                                  uguali);
  for (termine& t : tutti) {
    termini.push_back(std::move(t));
    const auto [primo, nuovo] = tenuti.insert(termini.size() - 1);
    if (!nuovo) {
      std::vector<std::pair<std::size_t, std::size_t>>& dove = termini[*primo].dove;
      dove.insert(dove.end(), termini.back().dove.begin(), termini.back().dove.end());
      termini.pop_back();
    }
  }
  return termini;
}

}  // namespace

std::vector<termine> leggi_domanda(std::string_view q, filiera& l, const parole_vuote& stop) {
  std::string convertita;
  const std::string_view interna = testo_interno(q, convertita);
  std::vector<voce> voci;
  for (const pezzo_domanda& pezzo : pezzi_domanda(interna)) {
    if (e_or(pezzo)) {
      voci.push_back({{}, pezzo});
    } else if (std::optional<std::string> prefisso = prefisso_di(pezzo, l)) {
      voci.push_back({{.forme = {std::move(*prefisso)},
                       .impronte = {},
                       .di_stop = {false},
                       .prefisso = true,
                       .dove = {}},
                      std::nullopt});
    } else {
      parole_del_pezzo(pezzo, interna, l, stop, voci);
    }
  }
  std::uint32_t gruppi = 0;
  std::vector<termine> termini =
      tieni_una_volta(unisci_gruppi(std::move(voci), interna, l, stop, gruppi));
  // A group left with one term is that term alone, which may repeat one outside any group.
  std::vector<std::size_t> per_gruppo(std::size_t{gruppi} + 1, 0);
  for (const termine& t : termini) {
    ++per_gruppo[t.gruppo];
  }
  if (std::any_of(termini.begin(), termini.end(),
                  [&](const termine& t) { return t.gruppo != 0 && per_gruppo[t.gruppo] == 1; })) {
    for (termine& t : termini) {
      t.gruppo = t.gruppo != 0 && per_gruppo[t.gruppo] == 1 ? 0 : t.gruppo;
    }
    termini = tieni_una_volta(std::move(termini));
  }
  return termini;
}

void espandi_prefissi(std::span<termine> termini, const vocabolario& v) {
  for (termine& t : termini) {
    if (t.prefisso) {
      t.impronte = v.espandi(t.forme.front());
    }
  }
}

}  // namespace cerca
