// Words: the tokenizer, word hashing, the word sets and the two filters.

#include "parole.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

#include "blocchi.h"
#include "porta.h"
#include "testo.h"

namespace cerca {

namespace {

// The positions of whitespace (`spazio`).
struct posti_spazio {
  static constexpr std::size_t oltre = 0;
  static std::uint32_t maschera(const char* p) noexcept { return blocco16(p).sono_spazi().bit(); }
  static bool posto(std::string_view testo, std::size_t i) noexcept {
    return spazio(static_cast<unsigned char>(testo[i]));
  }
};

// The positions of the other bytes.
struct posti_non_spazio {
  static constexpr std::size_t oltre = 0;
  static std::uint32_t maschera(const char* p) noexcept {
    return ~blocco16(p).sono_spazi().bit() & 0xFFFFu;
  }
  static bool posto(std::string_view testo, std::size_t i) noexcept {
    return !posti_spazio::posto(testo, i);
  }
};

// Calls `f` with each whitespace-separated word of `byte`, in order: the ends of the words are
// found 16 bytes at a time.
template <typename F>
void per_ogni_parola(std::string_view byte, F&& f) {
  cerca_posti<posti_non_spazio> inizi(byte);
  cerca_posti<posti_spazio> fini(byte);
  for (std::size_t i = inizi.da(0); i != std::string_view::npos;) {
    const std::size_t fine = std::min(fini.da(i), byte.size());
    f(byte.substr(i, fine - i));
    i = inizi.da(fine);
  }
}

}  // namespace

/*** Page names ***/

elenco_nomi::elenco_nomi(std::string_view byte)
    : byte_(std::make_unique_for_overwrite<char[]>(byte.size())) {
  std::copy(byte.begin(), byte.end(), byte_.get());
}

elenco_nomi elenco_nomi::copiati(std::span<const std::string_view> nomi) {
  std::size_t n = 0;
  for (const std::string_view nome : nomi) {
    n += nome.size();
  }
  elenco_nomi l;
  l.byte_ = std::make_unique_for_overwrite<char[]>(n);
  l.nomi_.reserve(nomi.size());
  char* dove = l.byte_.get();
  for (const std::string_view nome : nomi) {
    l.nomi_.emplace_back(dove, nome.size());
    dove = std::copy(nome.begin(), nome.end(), dove);
  }
  return l;
}

elenco_nomi::elenco_nomi(std::initializer_list<std::string_view> nomi)
    : elenco_nomi(copiati({nomi.begin(), nomi.size()})) {}

elenco_nomi::elenco_nomi(const std::vector<std::string>& nomi)
    : elenco_nomi(copiati(std::vector<std::string_view>(nomi.begin(), nomi.end()))) {}

elenco_nomi::elenco_nomi(const elenco_nomi& altro) : elenco_nomi(copiati(altro.nomi_)) {}

elenco_nomi& elenco_nomi::operator=(const elenco_nomi& altro) {
  if (this != &altro) {
    *this = copiati(altro.nomi_);
  }
  return *this;
}

elenco_nomi parole_file(std::string_view byte) {
  elenco_nomi l(byte);
  // Counted first, so that the views are written once, into memory of their size.
  std::size_t quante = 0;
  per_ogni_parola(byte, [&](std::string_view) { ++quante; });
  l.nomi_.reserve(quante);
  per_ogni_parola({l.byte_.get(), byte.size()},
                  [&](std::string_view parola) { l.nomi_.push_back(parola); });
  return l;
}

/*** Tokenizer ***/

namespace {

// All ones when `si`, else zero.
constexpr std::uint64_t tutti_se(bool si) noexcept {
  return -static_cast<std::uint64_t>(si);
}

// `a` when `maschera` is all ones, `b` when it is zero, with no branch.
inline std::string_view scegli(std::uint64_t maschera, std::string_view a,
                               std::string_view b) noexcept {
  const auto m = static_cast<std::uintptr_t>(maschera);
  const auto da = reinterpret_cast<std::uintptr_t>(a.data());
  const auto db = reinterpret_cast<std::uintptr_t>(b.data());
  return {reinterpret_cast<const char*>((da & m) | (db & ~m)),
          static_cast<std::size_t>((a.size() & m) | (b.size() & ~m))};
}

// What a byte says to the tokenizer: never a splitting character, one by itself (the ASCII ones),
// or the lead byte of some splitting characters, which only `lunghezza_separatore` can tell.
enum class classe_byte : unsigned char { parola, separa, forse };

constexpr std::array<classe_byte, 256> classi_byte = [] {
  std::array<classe_byte, 256> t{};
  for (unsigned c = 0; c < 128; ++c) {
    t[c] = separatore_ascii[c] ? classe_byte::separa : classe_byte::parola;
  }
  for (const unsigned c : {0xC2u, 0xE1u, 0xE2u, 0xE3u}) {
    t[c] = classe_byte::forse;
  }
  return t;
}();

// The bytes of a block of 16 that may split words: bit k for byte k when it is one of the
// ASCII splitting characters (`separatore_ascii`), or one of the lead bytes of the others
// (C2, E1, E2, E3), which only `lunghezza_separatore` can tell.
inline CERCA_IN_LINEA std::uint32_t forse_separatori(const blocco16& b) noexcept {
  constexpr std::array<std::pair<unsigned char, unsigned char>, 10> intervalli = {{{0x09, 0x0D},
                                                                                   {0x20, 0x22},
                                                                                   {0x27, 0x29},
                                                                                   {0x2B, 0x2E},
                                                                                   {0x3A, 0x3B},
                                                                                   {0x3D, 0x3D},
                                                                                   {0x3F, 0x3F},
                                                                                   {0x5E, 0x5F},
                                                                                   {0xC2, 0xC2},
                                                                                   {0xE1, 0xE3}}};
  return b.in_intervalli(intervalli);
}

// The splitting characters of the default rule: those of `lunghezza_separatore`. Every run
// of other characters is a token.
struct regola_separatori {
  static constexpr const std::array<classe_byte, 256>& classi = classi_byte;
  static std::uint32_t forse(const blocco16& b) noexcept { return forse_separatori(b); }
  static std::size_t lunghezza(std::string_view testo, std::size_t i) noexcept {
    return lunghezza_separatore(testo, i);
  }
  static bool tiene(std::string_view) noexcept { return true; }
};

// The splitting characters of -u: every character that `ruolo_di` says splits; in ASCII,
// every one but the letters and digits. A run of other characters is a token when it holds
// some character that is not a format character, which a word's form then drops.
struct regola_unicode {
  static constexpr std::array<classe_byte, 256> classi = [] {
    std::array<classe_byte, 256> t{};
    for (unsigned c = 0; c < 128; ++c) {
      const bool alfanumerico =
          (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      t[c] = alfanumerico ? classe_byte::parola : classe_byte::separa;
    }
    for (unsigned c = 0xC0; c < 256; ++c) {
      t[c] = classe_byte::forse;
    }
    return t;
  }();
  // The ASCII bytes but letters and digits, and the lead bytes of every other character.
  static std::uint32_t forse(const blocco16& b) noexcept {
    constexpr std::array<std::pair<unsigned char, unsigned char>, 5> intervalli = {
        {{0x00, 0x2F}, {0x3A, 0x40}, {0x5B, 0x60}, {0x7B, 0x7F}, {0xC0, 0xFF}}};
    return b.in_intervalli(intervalli);
  }
  static std::size_t lunghezza(std::string_view testo, std::size_t i) noexcept {
    const carattere_letto c = leggi_carattere(testo, i);
    return c.lunghezza != 0 && ruolo_di(c.codice) == ruolo_unicode::separa ? c.lunghezza : 0;
  }
  static bool tiene(std::string_view token) noexcept {
    // ASCII holds no format character.
    if (static_cast<unsigned char>(token[0]) < 0x80) {
      return true;
    }
    for (std::size_t i = 0; i < token.size();) {
      const carattere_letto c = leggi_carattere(token, i);
      if (c.lunghezza == 0 || ruolo_di(c.codice) != ruolo_unicode::formato) {
        return true;
      }
      i += c.lunghezza;
    }
    return false;
  }
};

// Calls `f` with each token of `testo` under the rule `R`, in order.
template <typename R, typename F>
inline CERCA_IN_LINEA void per_ogni_token(std::string_view testo, F&& f_tutti) {
  const auto f = [&](std::string_view token) CERCA_IN_LINEA {
    if (R::tiene(token)) {
      f_tutti(token);
    }
  };
  // In valid UTF-8 a splitting character starts only at a lead byte, and a continuation byte
  // never looks like one. Blocks of 16 bytes give the bytes that may split at once; a word's
  // bytes are passed over with no look, and only the few lead bytes of `forse` need the full
  // test. The rest of the text, under 16 bytes, is looked at byte by byte.
  const std::size_t n = testo.size();
  std::size_t inizio = 0;
  std::size_t i = 0;
  // A splitting byte that `inizio` has not passed ends the token before it, if any, and the
  // next starts after the character it begins.
  const auto separa = [&](std::size_t q) CERCA_IN_LINEA {
    // A character that splits, of several bytes, may reach into the next block; nothing
    // inside it splits.
    if (q < inizio) {
      return;
    }
    const std::size_t lungo = testo[q] & 0x80 ? R::lunghezza(testo, q) : 1;
    if (lungo == 0) {
      return;
    }
    if (inizio < q) {
      f(testo.substr(inizio, q - inizio));
    }
    inizio = q + lungo;
  };
  // Four blocks at a time. Where only ASCII splits, and no character that splits runs on into
  // them, a token ends at each splitting byte after a word byte and starts at each word byte
  // after a splitting one (the byte before them is one when no token runs into them): each
  // token is found from its end, with no branch on what lies between tokens, and one loop for
  // 64 bytes.
  for (; i + 64 <= n; i += 64) {
    const char* const p = testo.data() + i;
    const blocco16 b[4] = {blocco16(p), blocco16(p + 16), blocco16(p + 32), blocco16(p + 48)};
    std::uint64_t m = 0;
    std::uint64_t alti = 0;
    for (unsigned k = 0; k < 4; ++k) {
      m |= std::uint64_t{R::forse(b[k])} << (16 * k);
      alti |= std::uint64_t{b[k].alti()} << (16 * k);
    }
    if ((m & alti) == 0 && inizio <= i) {
      const std::uint64_t dopo_separa = (m << 1) | static_cast<std::uint64_t>(inizio == i);
      const std::uint64_t inizi = ~m & dopo_separa;
      for (std::uint64_t fini = m & ~dopo_separa; fini != 0; fini &= fini - 1) {
        const auto e = static_cast<std::size_t>(std::countr_zero(fini));
        const std::uint64_t prima = inizi & ((std::uint64_t{1} << e) - 1);
        const std::size_t da =
            prima != 0 ? i + 63 - static_cast<std::size_t>(std::countl_zero(prima)) : inizio;
        f(testo.substr(da, i + e - da));
      }
      if ((m >> 63) != 0) {
        inizio = i + 64;
      } else if (inizi != 0) {
        inizio = i + 63 - static_cast<std::size_t>(std::countl_zero(inizi));
      }
      continue;
    }
    for (; m != 0; m &= m - 1) {
      separa(i + static_cast<std::size_t>(std::countr_zero(m)));
    }
  }
  for (; i + 16 <= n; i += 16) {
    for (std::uint32_t m = R::forse(blocco16(testo.data() + i)); m != 0; m &= m - 1) {
      separa(i + static_cast<std::size_t>(std::countr_zero(m)));
    }
  }
  i = std::max(i, inizio);
  while (i < n) {
    const classe_byte c = R::classi[static_cast<unsigned char>(testo[i])];
    if (c == classe_byte::parola) {
      ++i;
      continue;
    }
    const std::size_t lungo = c == classe_byte::separa ? 1 : R::lunghezza(testo, i);
    if (lungo == 0) {
      ++i;
      continue;
    }
    if (inizio < i) {
      f(testo.substr(inizio, i - inizio));
    }
    i += lungo;
    inizio = i;
  }
  if (inizio < n) {
    f(testo.substr(inizio));
  }
}

}  // namespace

lista_parole dividi_parole(std::string_view testo, bool unicode) {
  lista_parole vet;
  // Tokens of page text average six bytes or more: one reservation nearly always suffices.
  vet.reserve(testo.size() / 5 + 1);
  const auto metti = [&](std::string_view parola) { vet.push_back(parola); };
  if (unicode) {
    per_ogni_token<regola_unicode>(testo, metti);
  } else {
    per_ogni_token<regola_separatori>(testo, metti);
  }
  return vet;
}

/*** Word sets ***/

std::pair<std::uint32_t, bool> insieme_parole::aggiungi(std::string_view parola, std::uint64_t h) {
  // Room first, so that an allocation that fails leaves the table and the words in step: a
  // thread that runs out of memory leaves the set usable by the others.
  riserva_una(parole_);
  const auto esito = tavola_.aggiungi(parola, h, parola_di{&parole_});
  if (esito.second) {
    parole_.push_back(parola);
  }
  return esito;
}

lista_parole parole_distinte(std::string_view testo, const chiave_impronta& chiave,
                             std::vector<std::uint64_t>& impronte, bool unicode) {
  lista_parole parole;
  tavola_distinte().dividi(testo, chiave, nullptr, parole, impronte, nullptr, unicode);
  return parole;
}

// A probe that meets another word's slot walks on, which costs a wrong guess of the branch
// that ends the walk: small tables are kept at most an eighth full, so that the first slot
// nearly always tells, and past `molti_posti` slots (512 KiB) they fill up to half, so that a
// page of millions of distinct words takes no more memory than its words need.
namespace {

constexpr std::size_t rado = 8;
constexpr std::size_t molti_posti = std::size_t{1} << 16;

// The slots that `parole` words want.
constexpr std::size_t posti_per(std::size_t parole) noexcept {
  return rado * parole <= molti_posti ? rado * parole : std::max(molti_posti, 2 * parole);
}

}  // namespace

void tavola_distinte::rifai(std::size_t posti, std::span<const std::uint64_t> di_pagina,
                            std::size_t primo) {
  posti_.assign(posti, 0);
  const std::size_t maschera = posti - 1;
  const auto metti = [&](std::uint64_t h, std::uint64_t segno) {
    std::size_t i = static_cast<std::size_t>(h >> 32) & maschera;
    while (posti_[i] != 0) {
      i = (i + 1) & maschera;
    }
    posti_[i] = segno;
  };
  const std::uint64_t sempre = std::uint64_t{sempre_} << 32;
  for (std::size_t n = 0; n < per_stop_; ++n) {
    metti(impronte_[n], sempre | n);
  }
  const std::uint64_t gen = std::uint64_t{generazione_} << 32;
  for (std::size_t n = 0; n < di_pagina.size(); ++n) {
    metti(di_pagina[n], gen | (primo + n));
  }
}

void tavola_distinte::dividi(std::string_view testo, const chiave_impronta& chiave,
                             const dizionario* stop, lista_parole& parole,
                             std::vector<std::uint64_t>& impronte,
                             std::vector<std::uint32_t>* posti, bool unicode) {
  // The places of the tokens cost a write for each: only the runs that ask for them pay it.
  if (posti != nullptr) {
    // A token for every two bytes at most: no growth while the page is split.
    posti->clear();
    posti->reserve(testo.size() / 2 + 1);
  }
  if (posti != nullptr && unicode) {
    dividi_in<true, regola_unicode>(testo, chiave, stop, parole, impronte, posti);
  } else if (posti != nullptr) {
    dividi_in<true, regola_separatori>(testo, chiave, stop, parole, impronte, posti);
  } else if (unicode) {
    dividi_in<false, regola_unicode>(testo, chiave, stop, parole, impronte, nullptr);
  } else {
    dividi_in<false, regola_separatori>(testo, chiave, stop, parole, impronte, nullptr);
  }
}

template <bool con_posti, typename R>
void tavola_distinte::dividi_in(std::string_view testo, const chiave_impronta& chiave,
                                const dizionario* stop, lista_parole& parole,
                                std::vector<std::uint64_t>& impronte,
                                std::vector<std::uint32_t>* posti_token) {
  // A page's text holds a distinct word for every eight bytes or more, and at most one token
  // for every two. Slots and places left many by a page of many words are given back when a
  // page much smaller comes: the slots, so that the probes stay in the nearest cache.
  const std::size_t per_stop = stop == nullptr ? 0 : stop->size();
  const std::size_t posti_attesi = posti_per(per_stop + testo.size() / 8 + 16);
  const bool troppi_posti = posti_.size() > 4 * posti_attesi && posti_.size() > 1024;
  const bool troppe_viste =
      viste_.size() > 4 * (per_stop + testo.size() / 2 + 16) && viste_.size() > 4096;
  // The stop words stand in every generation; other ones, for this thread's stop words, and a
  // new generation, which empties every other slot, all make the table again.
  if (++generazione_ == sempre_) {
    generazione_ = 1;
    posti_.clear();
  }
  if (stop != stop_ || troppe_viste) {
    // The stop words one after another, and 16 bytes after the last, so that each is
    // compared by blocks as the page's words are.
    stop_ = stop;
    per_stop_ = per_stop;
    testo_stop_.clear();
    for (std::size_t n = 0; n < per_stop; ++n) {
      testo_stop_.append((*stop)[static_cast<std::uint32_t>(n)]);
    }
    testo_stop_.append(16, ' ');
    viste_.clear();
    impronte_.clear();
    viste_.shrink_to_fit();
    impronte_.shrink_to_fit();
    for (std::size_t n = 0, da = 0; n < per_stop; ++n) {
      const std::string_view parola = (*stop)[static_cast<std::uint32_t>(n)];
      viste_.push_back(std::string_view(testo_stop_).substr(da, parola.size()));
      impronte_.push_back(impronta(parola, stop->chiave()));
      da += parola.size();
    }
    posti_.clear();
  }
  if (posti_.empty() || troppi_posti) {
    std::size_t posti = 64;
    // No more than a small table at first: a page of a few words repeated, however long,
    // then takes no more slots than its words need. But every table holds the stop words, and
    // a probe ends only at a free slot: the table starts with room for them all at the load
    // it keeps, however many there are, as it grows to keep it after each new word.
    while (posti < std::max(std::min(posti_attesi, molti_posti), posti_per(per_stop))) {
      posti *= 2;
    }
    rifai(posti, {}, per_stop);
  }

  // The words found so far are `viste_[per_stop…quante)`, after the stop words, their hashes
  // in `impronte_`. Each token is written in the place after them before it is looked up, and
  // that place is taken only when the token is new, so that the two ways after a probe differ
  // in no branch: repeats, stop words and new words come in no order a branch could guess.
  std::size_t quante = per_stop;
  const std::uint32_t gen = generazione_;
  const auto prendi = [&]<bool in_testo>(std::string_view parola) CERCA_IN_LINEA {
    if (quante == viste_.size()) {
      // A slot holds a place in 32 bits.
      if (quante >= UINT32_MAX) {
        throw std::bad_alloc();
      }
      viste_.resize(std::max<std::size_t>(64, 2 * quante));
      impronte_.resize(viste_.size());
    }
    const std::uint64_t h = in_testo ? impronta_in_testo(parola, chiave) : impronta(parola, chiave);
    const std::size_t maschera = posti_.size() - 1;
    std::size_t i = static_cast<std::size_t>(h >> 32) & maschera;
    // Masks, not branches: a branch here would be guessed wrong for a token in three or so.
    std::uint64_t s;
    std::uint64_t trovata;  // all ones when the token is the word of slot `i`
    for (;; i = (i + 1) & maschera) {
      s = posti_[i];
      const auto di = static_cast<std::uint32_t>(s >> 32);
      const std::uint64_t viva = tutti_se((di == gen) | (di == sempre_));
      // A slot of an older generation may name a place that is no longer a word's.
      const std::size_t n = static_cast<std::uint32_t>(s) & viva;
      const std::uint64_t stessa_impronta = viva & tutti_se(impronte_[n] == h);
      const std::string_view altra = scegli(stessa_impronta, viste_[n], parola);
      trovata = stessa_impronta & tutti_se(in_testo ? stesse_parole_in_testo(altra, parola)
                                                    : stesse_parole(altra, parola));
      if ((trovata | ~viva) != 0) {
        break;
      }
    }
    viste_[quante] = parola;
    impronte_[quante] = h;
    if constexpr (con_posti) {
      posti_token->push_back(static_cast<std::uint32_t>((static_cast<std::uint32_t>(s) & trovata) |
                                                        (quante & ~trovata)));
    }
    posti_[i] = (s & trovata) | (((std::uint64_t{gen} << 32) | quante) & ~trovata);
    quante += 1 + trovata;
    if (posti_per(quante) > posti_.size()) {
      rifai(2 * posti_.size(),
            std::span<const std::uint64_t>(impronte_).subspan(per_stop, quante - per_stop),
            per_stop);
    }
  };
  const char* const fine = testo.data() + testo.size();
  per_ogni_token<R>(testo, [&](std::string_view parola) CERCA_IN_LINEA {
    if (fine - parola.data() >= 16) [[likely]] {
      prendi.template operator()<true>(parola);
    } else {
      prendi.template operator()<false>(parola);
    }
  });
  parole.assign(viste_.begin() + static_cast<std::ptrdiff_t>(per_stop),
                viste_.begin() + static_cast<std::ptrdiff_t>(quante));
  impronte.assign(impronte_.begin() + static_cast<std::ptrdiff_t>(per_stop),
                  impronte_.begin() + static_cast<std::ptrdiff_t>(quante));
}

void tavola_distinte::tieni_distinte(lista_parole& parole, std::vector<std::uint64_t>& impronte) {
  if (++generazione_ == sempre_) {
    generazione_ = 1;
    posti_.clear();
  }
  std::size_t posti = std::max<std::size_t>(64, posti_.size());
  while (posti < 2 * (parole.size() + per_stop_)) {
    posti *= 2;
  }
  if (posti != posti_.size()) {
    rifai(posti, {}, 0);
  }
  // The words kept move only towards the front, to their places, which the table names.
  const std::uint64_t gen = std::uint64_t{generazione_} << 32;
  const std::size_t maschera = posti_.size() - 1;
  std::size_t tenute = 0;
  for (std::size_t k = 0; k < parole.size(); ++k) {
    const std::uint64_t h = impronte[k];
    std::size_t i = static_cast<std::size_t>(h >> 32) & maschera;
    bool ripetuta = false;
    for (;; i = (i + 1) & maschera) {
      const std::uint64_t s = posti_[i];
      if ((s & ~0xFFFFFFFFull) != gen) {
        if (s == 0 || (s >> 32) != sempre_) {
          break;
        }
        continue;
      }
      const auto n = static_cast<std::uint32_t>(s);
      if (impronte[n] == h && stesse_parole(parole[n], parole[k])) {
        ripetuta = true;
        break;
      }
    }
    if (!ripetuta) {
      posti_[i] = gen | tenute;
      impronte[tenute] = h;
      parole[tenute++] = parole[k];
    }
  }
  parole.resize(tenute);
  impronte.resize(tenute);
}

/*** Word list filters ***/

dizionario::dizionario(std::string_view byte, const chiave_impronta& chiave) : chiave_(chiave) {
  std::string convertito;
  testo_ = testo_interno(senza_bom(byte), convertito);
  per_ogni_parola(testo_, [&](std::string_view parola) {
    parole_.aggiungi(parola, impronta(parola, chiave_));
  });
}

dizionario::dizionario(std::string_view byte, const chiave_impronta& chiave, piegatore& piega)
    : chiave_(chiave) {
  std::string convertito;
  testo_ = testo_interno(senza_bom(byte), convertito);
  std::string spazio;
  const auto aggiungi = [&](std::string_view parola) {
    std::string_view piegata = piega.piega_senza_radice(parola, spazio);
    if (piegata.data() != parola.data()) {
      piegata = piegate_.emplace_back(piegata);
    }
    parole_.aggiungi(piegata, impronta(piegata, chiave_));
  };
  if (piega.opzioni().unicode) {
    per_ogni_token<regola_unicode>(testo_, aggiungi);
  } else {
    per_ogni_parola(testo_, aggiungi);
  }
}

void togli_stop(lista_parole& parole, std::vector<std::uint64_t>& impronte,
                const dizionario& stop) {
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
  tavola_parole tenute;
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

}  // namespace cerca
