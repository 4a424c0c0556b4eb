// The options as the documents name them: both manual pages list, and the bash completion
// offers, exactly the options of the program's own table, each with the value it takes.

#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "aiuto.h"

namespace cerca::prova {
namespace {

const fs::path sorgenti = CERCA_SORGENTI;

bool lettera(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// `testo` with every `da` replaced by `a`.
std::string sostituisci(std::string testo, std::string_view da, std::string_view a) {
  for (std::size_t i = testo.find(da); i != std::string::npos; i = testo.find(da, i + a.size())) {
    testo.replace(i, da.size(), a);
  }
  return testo;
}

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
    f += ' ';
    for (std::size_t i = 0; i < forma.size(); ++i) {
      if (!lettera(forma[i])) {
        f += forma[i];
      } else if (i == 0 || !lettera(forma[i - 1])) {
        f += 'X';
      }
    }
  }
  return f;
}

// The table's options, as `firma` writes them.
std::set<std::string> dalla_tabella() {
  std::set<std::string> firme;
  for (const opzione_riga& o : opzioni_riga()) {
    const std::string breve = o.breve != 0 ? std::string{'-', o.breve} : "";
    const std::string v(o.nome_valore);
    const std::string forma = o.prende == modo_valore::richiesto     ? "=" + v
                              : o.prende == modo_valore::facoltativo ? "[=" + v + "]"
                                                                     : "";
    firme.insert(firma(breve, "--" + std::string(o.lunga), forma));
  }
  return firme;
}

// The text of a tag line of a manual page, ".B x" or ".BR a b ...", its fonts and quotes gone.
std::string testo_etichetta(const std::string& riga) {
  std::string t;
  bool virgolette = false;
  for (const char c : riga.substr(riga.find(' ') + 1)) {
    if (c == '"') {
      virgolette = !virgolette;
    } else if (c != ' ' || virgolette) {
      t += c;
    }
  }
  for (const std::string_view font : {"\\fB", "\\fI", "\\fR", "\\fP"}) {
    t = sostituisci(t, font, "");
  }
  return sostituisci(t, "\\-", "-");
}

// One form of an option as a manual page writes it: "-n N", "--max=N", "--color[=when]".
struct forma_scritta {
  std::string nome;    // "-n", "--max"
  std::string come;    // how the value follows: "", " ", "=" or "[="
  std::string valore;  // its name
};

std::optional<forma_scritta> leggi_forma(std::string_view pezzo) {
  forma_scritta f;
  std::size_t fine = 0;
  if (pezzo.starts_with("--")) {
    fine = 2;
    while (fine < pezzo.size() &&
           ((pezzo[fine] >= 'a' && pezzo[fine] <= 'z') || pezzo[fine] == '-')) {
      ++fine;
    }
  } else if (pezzo.size() >= 2 && pezzo[0] == '-' && lettera(pezzo[1])) {
    fine = 2;
  } else {
    return std::nullopt;
  }
  f.nome = std::string(pezzo.substr(0, fine));
  const std::string_view resto = pezzo.substr(fine);
  if (resto.empty()) {
    return f;
  }
  for (const std::string_view come : {"[=", "=", " "}) {
    if (resto.starts_with(come) && resto.size() > come.size()) {
      f.come = std::string(come);
      f.valore = std::string(resto.substr(come.size()));
      if (come == "[=") {
        if (!f.valore.ends_with(']')) {
          return std::nullopt;
        }
        f.valore.pop_back();
      }
      return f.valore.find(' ') == std::string::npos ? std::optional(f) : std::nullopt;
    }
  }
  return std::nullopt;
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
      std::set<std::string> modi;
      std::string nome_valore;
      const std::string t = testo_etichetta(riga);
      std::size_t inizio = 0;
      while (inizio <= t.size()) {
        const std::size_t fine = std::min(t.find(", ", inizio), t.size());
        const std::optional<forma_scritta> f = leggi_forma(t.substr(inizio, fine - inizio));
        inizio = fine + 2;
        if (!f) {
          ADD_FAILURE() << pagina << ": " << riga;
          continue;
        }
        (f->nome.starts_with("--") ? lunga : breve) = f->nome;
        modi.insert(f->come);
        EXPECT_TRUE(nome_valore.empty() || nome_valore == f->valore) << pagina << ": " << riga;
        nome_valore = f->valore;
      }
      std::string scritta;
      if (modi == std::set<std::string>{"[="}) {
        scritta = "[=" + nome_valore + "]";
      } else if (modi.contains("=") && !modi.contains("[=") && !modi.contains("")) {
        scritta = "=" + nome_valore;
      } else if (modi != std::set<std::string>{""}) {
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

// The runs of `testo` that follow each `prima` and are made of the bytes of `fatti_di`.
std::set<std::string> dopo(const std::string& testo, std::string_view prima,
                           std::string_view fatti_di) {
  std::set<std::string> trovati;
  for (std::size_t i = testo.find(prima); i != std::string::npos; i = testo.find(prima, i + 1)) {
    const std::size_t inizio = i + prima.size();
    const std::size_t fine = std::min(testo.find_first_not_of(fatti_di, inizio), testo.size());
    if (fine > inizio) {
      trovati.insert(testo.substr(inizio, fine - inizio));
    }
  }
  return trovati;
}

// The words of the strings of `testi`, split at whitespace and at `separatore`.
std::set<std::string> parole_di(const std::set<std::string>& testi, char separatore = ' ') {
  std::set<std::string> tutte;
  for (const std::string& t : testi) {
    std::istringstream s(sostituisci(t, std::string(1, separatore), " "));
    for (std::string p; s >> p;) {
      tutte.insert(p);
    }
  }
  return tutte;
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
      (o.prende == modo_valore::nessuno ? lettere_sole : lettere_con_valore)
          .insert(std::string{o.breve});
    }
    if (o.prende != modo_valore::nessuno) {
      lunghe_con_valore.insert(lunga);
      con_valore.insert(lunga);
      if (o.breve != 0) {
        con_valore.insert(std::string{'-', o.breve});
      }
    }
    if (o.prende == modo_valore::richiesto) {
      lunghe_dopo.insert(lunga);
    } else if (o.prende == modo_valore::facoltativo) {
      lunghe_dopo_uguale.insert(lunga);
    }
  }
  const std::string lettere_ascii = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string nome_lungo = "-abcdefghijklmnopqrstuvwxyz";
  // The words offered for "-...".
  EXPECT_EQ(parole_di(dopo(*testo, "compgen -W '", nome_lungo + lettere_ascii + " \n")), nomi);
  // The letters of a bundle before -n or -C, and those that take the next argument.
  EXPECT_EQ(lettere(dopo(*testo, "=~ ^-[", lettere_ascii)), lettere_sole);
  EXPECT_EQ(lettere(dopo(*testo, "]*([", lettere_ascii)), lettere_con_valore);
  // The long options whose value follows '=' in the same word, those whose value may be the
  // next word, and those completed with no space, so that '=' can follow.
  std::set<std::string> uguale;
  for (const std::string& n : dopo(*testo, "$corrente == ", nome_lungo + "=*")) {
    if (n.starts_with("--") && n.ends_with("=*")) {
      uguale.insert(n.substr(0, n.size() - 2));
    }
  }
  EXPECT_EQ(uguale, lunghe_con_valore);
  std::set<std::string> seguente = dopo(*testo, "$precedente == ", nome_lungo);
  seguente.erase("--");  // "--*", any long option, where "=" came as a word of its own
  EXPECT_EQ(seguente, lunghe_dopo);
  EXPECT_EQ(dopo(*testo, "COMPREPLY[0]} == ", nome_lungo), lunghe_dopo_uguale);
  // The names in the branches of the case that complete a value.
  std::set<std::string> rami;
  std::istringstream righe(*testo);
  for (std::string riga; std::getline(righe, riga);) {
    const std::size_t inizio = riga.find_first_not_of(' ');
    if (inizio != std::string::npos && riga[inizio] == '-' && riga.ends_with(")") &&
        riga.find_first_not_of(nome_lungo + lettere_ascii + " |", inizio) == riga.size() - 1) {
      rami.insert(riga.substr(inizio, riga.size() - 1 - inizio));
    }
  }
  EXPECT_EQ(parole_di(rami, '|'), con_valore);
}

}  // namespace
}  // namespace cerca::prova
