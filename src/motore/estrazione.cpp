// Page text extraction: the title and paragraph scan and tag stripping.

#include "estrazione.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "blocchi.h"
#include "estrazione_interno.h"
#include "nomi_tag.h"
#include "testo.h"

namespace cerca {

using namespace dettaglio;

namespace {

// Writes pieces of text as `togli_tag` would write them from their word-joined form: each run
// of whitespace of a piece made one space (as the word-joined text has it), then the tags dropped,
// a separating one made one space. A tag may begin in one piece and end in a later one. Every
// byte is written as text at first; the '>' that ends a tag takes the output back to its '<',
// so that a '<' no '>' ever follows stays, with all after it, as `togli_tag` keeps it.
class scrittore_senza_tag {
 public:
  // A writer into `testo`, of pieces that add up to at most `massimo` bytes.
  scrittore_senza_tag(std::string& testo, std::size_t massimo) : testo_(testo), massimo_(massimo) {
    testo_.clear();
  }

  // Appends `pezzo`, its runs of whitespace made single spaces.
  void unito(std::string_view pezzo) {
    spazio_per(pezzo.size());
    const char* p = pezzo.data();
    const char* const fine = p + pezzo.size();
    // Most bytes are copied as they are, 16 at a time: all but whitespace other than a single
    // space, and '<' and '>'. Those stop the copy, which goes on past them.
    while (p < fine) {
      if (fine - p > 16) {
        const blocco16 b(p);
        const byte_scelti singoli = b.sono(' ').tranne(blocco16(p + 1).sono_spazi());
        const std::uint32_t fermi =
            (b.sono_spazi().tranne(singoli) | b.sono('<') | b.sono('>')).bit();
        b.scrivi(testo_.data() + scritti_);
        if (fermi == 0) {
          scritti_ += 16;
          p += 16;
          continue;
        }
        const auto k = static_cast<std::size_t>(std::countr_zero(fermi));
        scritti_ += k;
        p += k;
      }
      const char c = *p;
      if (spazio_bianco(static_cast<unsigned char>(c))) {
        testo_[scritti_++] = ' ';
        while (++p < fine && spazio_bianco(static_cast<unsigned char>(*p))) {
        }
        continue;
      }
      if (c == '<' && !in_tag_) {
        in_tag_ = true;
        minore_ = scritti_;
      } else if (c == '>' && in_tag_) {
        chiudi_tag();
        ++p;
        continue;
      }
      testo_[scritti_++] = c;
      ++p;
    }
  }

  // Appends `c`, not '<' or '>', as it is.
  void byte(char c) {
    spazio_per(1);
    testo_[scritti_++] = c;
  }

  // The text written, once all the pieces are in.
  void fine() { testo_.resize(scritti_); }

  // Where the text goes on from here: inside a tag, at its '<', which its '>' takes it back to.
  std::size_t posto() const noexcept { return in_tag_ ? minore_ : scritti_; }

 private:
  // Room for `n` bytes more, and for a block's worth written past them. The stanza doubles, but
  // not past what all the pieces need while they need no more (a resize writes every byte of
  // it, so that stanza never used would still take memory), and doubles again past that.
  void spazio_per(std::size_t n) {
    const std::size_t serve = scritti_ + n + 16;
    if (testo_.size() < serve) {
      std::size_t stanza = std::max(2 * testo_.size(), 2 * serve);
      if (serve <= massimo_ + 16) {
        stanza = std::min(stanza, massimo_ + 16);
      }
      testo_.resize(stanza);
    }
  }

  // The '>' of the tag whose '<' was written at `minore_`.
  void chiudi_tag() {
    const bool separatore = separa(std::string_view(testo_.data(), scritti_), minore_);
    scritti_ = minore_;
    if (separatore) {
      testo_[scritti_++] = ' ';
    }
    in_tag_ = false;
  }

  std::string& testo_;
  const std::size_t massimo_;
  std::size_t scritti_ = 0;  // the bytes of `testo_` written; the rest is room
  bool in_tag_ = false;      // a '<' was written with no '>' after it yet
  std::size_t minore_ = 0;   // where, when `in_tag_`
};

}  // namespace

void titoli_e_paragrafi_senza_tag(std::string_view pagina, std::string& testo) {
  // The bodies are pieces of the page, each ended by a tag, for which its space after it
  // stands: the text is not longer than the page, and a space.
  scrittore_senza_tag scrittore(testo, pagina.size() + 1);
  per_ogni_corpo(pagina, [&](std::string_view corpo) {
    scrittore.unito(corpo);
    scrittore.byte(' ');
  });
  scrittore.fine();
}

void titoli_e_paragrafi_senza_tag(std::string_view pagina, std::string& testo,
                                  std::span<std::size_t> posti) {
  scrittore_senza_tag scrittore(testo, pagina.size() + 1);
  std::size_t k = 0;
  per_ogni_corpo(pagina, [&](std::string_view corpo) {
    if (!corpo.empty()) {
      // A body is written in pieces, cut at the places that fall inside it.
      const auto inizio = static_cast<std::size_t>(corpo.data() - pagina.data());
      for (; k < posti.size() && posti[k] <= inizio; ++k) {
        posti[k] = scrittore.posto();
      }
      std::size_t da = 0;
      for (; k < posti.size() && posti[k] < inizio + corpo.size(); ++k) {
        scrittore.unito(corpo.substr(da, posti[k] - inizio - da));
        da = posti[k] - inizio;
        posti[k] = scrittore.posto();
      }
      scrittore.unito(corpo.substr(da));
    }
    scrittore.byte(' ');
  });
  for (; k < posti.size(); ++k) {
    posti[k] = scrittore.posto();
  }
  scrittore.fine();
}

std::string togli_tag(std::string_view frase) {
  std::string testo;
  testo.reserve(frase.size());
  std::size_t i = 0;
  while (i < frase.size()) {
    const std::size_t apre = frase.find('<', i);
    const std::size_t chiude = apre == std::string_view::npos ? apre : frase.find('>', apre + 1);
    if (chiude == std::string_view::npos) {
      testo.append(frase.substr(i));
      break;
    }
    testo.append(frase.substr(i, apre - i));
    if (separa(frase, apre)) {
      testo.push_back(' ');
    }
    i = chiude + 1;
  }
  return testo;
}

}  // namespace cerca
