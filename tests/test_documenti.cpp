// The options as the documents name them: both manual pages list, and the bash completion
// offers, exactly the options of the program's own table, each with the value it takes.

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "aiuto.h"

namespace cerca::prova {
namespace {

const fs::path sorgenti = CERCA_SORGENTI;

// An option's names and value as one line: "-n --max =X", "--color [=X]", "-R --recursive".
// In a value, each run of letters stands as X, so that "N", "when" and "[HOST:]PORTA" compare
// by their shape whatever the language.
std::string firma(std::string_view breve, std::string_view lunga, std::string_view forma) {
  std::string f;
  if (!breve.empty()) {
    f += std::string(breve) + ' ';
  }
  f += std::string(lunga);
  if (!forma.empty()) {
    f += ' ' + std::regex_replace(std::string(forma), std::regex("[A-Za-z]+"), "X");
  }
  return f;
}

// The table's options, as `firma` writes them.
std::set<std::string> dalla_tabella() {
  std::set<std::string> firme;
  for (const opzione_riga& o : opzioni_riga()) {
    const std::string breve = o.breve != 0 ? std::string{'-', o.breve} : "";
    const std::string forma = o.prende == valore::richiesto ? "=" + std::string(o.nome_valore)
                              : o.prende == valore::facoltativo
                                  ? "[=" + std::string(o.nome_valore) + "]"
                                  : "";
    firme.insert(firma(breve, "--" + std::string(o.lunga), forma));
  }
  return firme;
}

// The text of a tag line of a manual page, ".B x" or ".BR a b ...", its fonts and quotes gone.
std::string testo_etichetta(const std::string& riga) {
  std::string resto = riga.substr(riga.find(' ') + 1);
  std::string t;
  bool virgolette = false;
  for (const char c : resto) {
    if (c == '"') {
      virgolette = !virgolette;
    } else if (c != ' ' || virgolette) {
      t += c;
    }
  }
  t = std::regex_replace(t, std::regex(R"(\\f[BIRP])"), "");
  return std::regex_replace(t, std::regex(R"(\\-)"), "-");
}

// The options of the manual page `pagina`, listed under the heading `titolo` as ".TP" entries,
// as `firma` writes them. A value must be written the same way in every form of one entry; an
// option that takes one must show it after '=' on its long name, and may show it as the next
// argument too ("-n N, --max N, --max=N").
std::set<std::string> dal_manuale(const fs::path& pagina, const std::string& titolo) {
  const std::optional<std::string> testo = leggi(pagina);
  EXPECT_TRUE(testo) << pagina;
  std::istringstream righe(testo.value_or(""));
  std::set<std::string> firme;
  std::string riga;
  bool dentro = false;
  bool etichetta = false;
  while (std::getline(righe, riga)) {
    if (riga.starts_with(".SH")) {
      dentro = riga == ".SH " + titolo;
    } else if (dentro && riga == ".TP") {
      etichetta = true;
    } else if (etichetta) {
      etichetta = false;
      std::string breve;
      std::string lunga;
      std::set<std::string> forme;
      std::string nome_valore;
      std::smatch m;
      const std::string t = testo_etichetta(riga);
      const std::regex forma(R"(^(--[a-z-]*|-[A-Za-z])( (\S+)|=(\S+)|\[=(\S+)\])?$)");
      std::size_t inizio = 0;
      while (inizio <= t.size()) {
        const std::size_t fine = std::min(t.find(", ", inizio), t.size());
        const std::string pezzo = t.substr(inizio, fine - inizio);
        inizio = fine + 2;
        if (!std::regex_match(pezzo, m, forma)) {
          ADD_FAILURE() << pagina << ": " << riga;
          continue;
        }
        (m[1].str().starts_with("--") ? lunga : breve) = m[1];
        forme.insert(m[2].matched ? m[2].str().substr(0, 1) : "");
        const std::string v = m[3].str() + m[4].str() + m[5].str();
        EXPECT_TRUE(nome_valore.empty() || nome_valore == v) << pagina << ": " << riga;
        nome_valore = v;
      }
      std::string scritta;
      if (forme == std::set<std::string>{"["}) {
        scritta = "[=" + nome_valore + "]";
      } else if (forme.contains("=") && !forme.contains("[") && !forme.contains("")) {
        scritta = "=" + nome_valore;
      } else if (forme != std::set<std::string>{""}) {
        scritta = "?" + nome_valore;
      }
      firme.insert(firma(breve, lunga, scritta));
    }
  }
  return firme;
}

TEST(Documenti, IManualiElencanoLeOpzioniDellaTabella) {
  const std::set<std::string> tabella = dalla_tabella();
  ASSERT_TRUE(tabella.contains("-n --max =X"));
  ASSERT_TRUE(tabella.contains("--serve [=[X:]X]"));
  EXPECT_EQ(dal_manuale(sorgenti / "man/cerca.1", "OPTIONS"), tabella);
  EXPECT_EQ(dal_manuale(sorgenti / "man/it/cerca.1", "OPZIONI"), tabella);
}

// Every match of `espressione`'s first group in `testo`, each split at `separatore`.
std::set<std::string> trovati(const std::string& testo, const std::string& espressione,
                              const std::string& separatore = "\n") {
  std::set<std::string> tutti;
  const std::regex e(espressione);
  for (auto m = std::sregex_iterator(testo.begin(), testo.end(), e); m != std::sregex_iterator();
       ++m) {
    const std::string gruppo = (*m)[1];
    const std::regex parti(separatore);
    for (auto p = std::sregex_token_iterator(gruppo.begin(), gruppo.end(), parti, -1);
         p != std::sregex_token_iterator(); ++p) {
      if (p->length() > 0) {
        tutti.insert(*p);
      }
    }
  }
  return tutti;
}

// The letters of the strings of `testi`, each as a string of its own.
std::set<std::string> lettere(const std::set<std::string>& testi) {
  std::set<std::string> tutte;
  for (const std::string& t : testi) {
    for (const char c : t) {
      tutte.insert(std::string{c});
    }
  }
  return tutte;
}

TEST(Documenti, IlCompletamentoOffreLeOpzioniDellaTabella) {
  const std::optional<std::string> testo = leggi(sorgenti / "completamento/cerca");
  ASSERT_TRUE(testo);
  // What the table says of each kind of option.
  std::set<std::string> nomi;
  std::set<std::string> lettere_sole;
  std::set<std::string> lettere_con_valore;
  std::set<std::string> lunghe_con_valore;
  std::set<std::string> lunghe_dopo;
  std::set<std::string> lunghe_dopo_uguale;
  std::set<std::string> con_valore;
  for (const opzione_riga& o : opzioni_riga()) {
    const std::string lunga = "--" + std::string(o.lunga);
    nomi.insert(lunga);
    if (o.breve != 0) {
      nomi.insert(std::string{'-', o.breve});
      (o.prende == valore::nessuno ? lettere_sole : lettere_con_valore)
          .insert(std::string{o.breve});
    }
    if (o.prende != valore::nessuno) {
      lunghe_con_valore.insert(lunga);
      con_valore.insert(lunga);
      if (o.breve != 0) {
        con_valore.insert(std::string{'-', o.breve});
      }
    }
    if (o.prende == valore::richiesto) {
      lunghe_dopo.insert(lunga);
    } else if (o.prende == valore::facoltativo) {
      lunghe_dopo_uguale.insert(lunga);
    }
  }
  // The words offered for "-...".
  EXPECT_EQ(trovati(*testo, R"(compgen -W '(-[^']*)')", R"(\s+)"), nomi);
  // The letters of a bundle before -n or -C, and those letters themselves.
  EXPECT_EQ(lettere(trovati(*testo, R"(\^-\[([A-Za-z]*)\]\*)")), lettere_sole);
  EXPECT_EQ(lettere(trovati(*testo, R"(\]\*\(\[([A-Za-z]*)\]\)\$)")), lettere_con_valore);
  // The long options whose value follows '=' in the same word, those whose value may be the
  // next word, and those completed with no space, so that '=' can follow.
  EXPECT_EQ(trovati(*testo, R"(\$corrente == (--[a-z-]+)=\*)"), lunghe_con_valore);
  EXPECT_EQ(trovati(*testo, R"(\$precedente == (--[a-z-]+)\b)"), lunghe_dopo);
  EXPECT_EQ(trovati(*testo, R"(COMPREPLY\[0\]\} == (--[a-z-]+))"), lunghe_dopo_uguale);
  // The names in the branches that complete a value.
  EXPECT_EQ(trovati(*testo, R"(\n\s*(-[-a-zA-Z| ]*)\)\n)", R"( \| )"), con_valore);
}

}  // namespace
}  // namespace cerca::prova
