#include "aiuto.h"

// Bad input end to end: the real program indexes sites holding hostile pages, lists and
// stop-word files, and must still answer every query exactly, or stop with its message and
// status 1 when a file it needs cannot be read.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cerca::prova {
namespace {

using namespace std::string_literals;

// A query and the pages its answer must name, in the order printed; none means not found.
// The answer shows the query as `mostrata` when it is given: its control characters U+FFFD.
struct domanda {
  std::string parola;
  std::vector<std::string> pagine;
  std::optional<std::string> mostrata{};
};

// The working folder of a run and what the run must answer.
struct scenario {
  std::vector<std::pair<std::string, std::string>> file;
  std::vector<std::string> cartelle;
  std::vector<domanda> domande;
  std::string a_capo = "\n";  // ends each line the user types
  // The whole output of a run that must stop at a file it cannot read, with status 1.
  std::optional<std::string> arresto;
  // The run's options, and whether it runs on one core, so on one thread, or on all.
  std::vector<std::string> argomenti{};
  bool un_core = false;
  // How long the run may take, when it must take much less than most runs may.
  std::optional<std::chrono::milliseconds> limite{};
};

constexpr char dizionario_comune[] = "il lo la i gli le di a da in con su per e o\n";

// The bytes `da`…`a`, both included.
std::string intervallo(unsigned da, unsigned a) {
  std::string s;
  for (unsigned c = da; c <= a; ++c) {
    s.push_back(static_cast<char>(c));
  }
  return s;
}

std::string rumore(std::size_t n, std::uint32_t seme) {
  std::mt19937 gen(seme);
  std::string s(n, '\0');
  for (char& c : s) {
    c = static_cast<char>(gen() & 0xFFu);
  }
  return s;
}

std::string ripeti(std::string_view pezzo, std::size_t volte) {
  std::string s;
  s.reserve(pezzo.size() * volte);
  for (std::size_t k = 0; k < volte; ++k) {
    s.append(pezzo);
  }
  return s;
}

scenario byte_nul() {
  scenario s;
  s.file = {
      {"elenco.txt", "nul.htm dopo.htm\n"},
      {"dizionario.txt", dizionario_comune},
      {"nul.htm", "\0\0<title>nul</title>\0 <p class=x>prima\0seconda \0\0\0 dopo\0 \0fine</p>\0"s},
      {"dopo.htm", pagina("ancora", "tutto\0bene"s)},
  };
  s.domande = {
      {"prima\0seconda"s, {"nul.htm"}, "prima\uFFFDseconda"},
      {"prima", {}},
      {"\0\0\0"s, {"nul.htm"}, "\uFFFD\uFFFD\uFFFD"},
      {"dopo\0"s, {"nul.htm"}, "dopo\uFFFD"},
      {"\0fine"s, {"nul.htm"}, "\uFFFDfine"},
      {"nul", {"nul.htm"}},
      {"ancora", {"dopo.htm"}},
      {"tutto\0bene"s, {"dopo.htm"}, "tutto\uFFFDbene"},
  };
  return s;
}

// A NUL byte cannot be part of a file name: a name holding one must not open the file named
// by the bytes before it.
scenario nul_nel_nome_di_pagina() {
  scenario s;
  s.file = {
      {"elenco.txt", "pag\0x.htm\n"s},
      {"dizionario.txt", dizionario_comune},
      {"pag", pagina("pag", "parola")},
  };
  // The stop shows the name's NUL as any control character, as U+FFFD.
  s.arresto = "Non trovo il file pag\uFFFDx.htm\n";
  return s;
}

scenario binario_casuale() {
  scenario s;
  s.file = {
      {"elenco.txt", "uno.htm rumore.bin rumore.htm due.htm\n"},
      {"dizionario.txt", dizionario_comune},
      {"uno.htm", pagina("Girasoli", "il girasole cresce al sole comune")},
      {"rumore.bin", rumore(200'000, 20240601)},
      {"rumore.htm",
       "<title>" + rumore(30'000, 7) + "</title><p class=x>" + rumore(100'000, 11) + "</p>"},
      {"due.htm", pagina("Tulipani", "il tulipano fiorisce comune")},
  };
  s.domande = {
      {"girasole", {"uno.htm"}}, {"Girasoli", {"uno.htm"}},          {"tulipano", {"due.htm"}},
      {"Tulipani", {"due.htm"}}, {"comune", {"due.htm", "uno.htm"}},
  };
  return s;
}

// Every byte value once, inside an attributed paragraph. The tokens are the runs between the
// whitespace and splitting bytes, with the tag "<=>" removed.
scenario tutti_i_byte() {
  scenario s;
  s.file = {
      {"elenco.txt", "tutti.htm\n"},
      {"dizionario.txt", dizionario_comune},
      {"tutti.htm", "<title>tutti</title>\n<p class=x>" + intervallo(0, 255) + " fine</p>\n"},
  };
  // Not UTF-8, so read as Windows-1252, whose quotes, dashes, ellipsis and no-break space
  // split words too; the queries are typed as the same Windows-1252 bytes. A query with a
  // control character (C0, DEL, or a byte Windows-1252 leaves undefined) is shown in UTF-8,
  // each control U+FFFD; any other, as typed.
  const std::string fffd = "\uFFFD";
  const std::vector<domanda> trovate = {
      {intervallo(0x00, 0x08), {}, ripeti(fffd, 9)},
      {intervallo(0x0E, 0x1F), {}, ripeti(fffd, 18)},
      {"#$%&", {}},
      {"*", {}},
      {"/0123456789", {}},
      {intervallo('@', ']'), {}},
      {intervallo('`', 0x81), {}, intervallo('`', '~') + fffd + "\u20AC" + fffd},
      {"\x83", {}},
      {intervallo(0x86, 0x8A), {}},
      {intervallo(0x8C, 0x90), {}, "\u0152" + fffd + "\u017D" + fffd + fffd},
      {"\x95", {}},
      {intervallo(0x98, 0x9A), {}},
      {intervallo(0x9C, 0x9F), {}, "\u0153" + fffd + "\u017E\u0178"},
      {intervallo(0xA1, 0xAA), {}},
      {intervallo(0xAC, 0xBA), {}},
      {intervallo(0xBC, 0xFF), {}},
      {"fine", {}},
      {"tutti", {}},
  };
  for (domanda d : trovate) {
    d.pagine = {"tutti.htm"};
    s.domande.push_back(std::move(d));
  }
  s.domande.push_back({"<=>", {}});
  s.domande.push_back({intervallo('!', '&'), {}});
  return s;
}

scenario parola_di_3_mb() {
  std::string enorme(3 << 20, '\0');
  for (std::size_t k = 0; k < enorme.size(); ++k) {
    enorme[k] = static_cast<char>('a' + k % 26);
  }
  scenario s;
  s.file = {
      {"elenco.txt", "grande.htm piccola.htm\n"},
      {"dizionario.txt", dizionario_comune},
      {"grande.htm", "<title>grande</title> <p class=x>prima " + enorme + " dopo</p>"},
      {"piccola.htm", pagina("piccola", "dopo")},
  };
  s.domande = {
      {enorme, {"grande.htm"}},
      {enorme.substr(0, enorme.size() - 1), {}},
      {"prima", {"grande.htm"}},
      {"dopo", {"piccola.htm", "grande.htm"}},
  };
  return s;
}

// 50,000 inner tags, each holding the next, with a word at every level on the way in and out.
scenario tag_annidati() {
  constexpr int livelli = 50'000;
  std::string corpo = "inizio ";
  for (int k = 0; k < livelli; ++k) {
    corpo += "<b>l" + std::to_string(k) + " ";
  }
  corpo += "centro ";
  for (int k = 0; k < livelli; ++k) {
    corpo += "</b>c" + std::to_string(k) + " ";
  }
  corpo += "fine";
  scenario s;
  s.file = {
      {"elenco.txt", "nidi.htm\n"},
      {"dizionario.txt", dizionario_comune},
      {"nidi.htm", pagina("nidi", corpo)},
  };
  for (const char* parola :
       {"inizio", "l0", "l1", "l25000", "l49999", "centro", "c0", "c49999", "fine", "nidi"}) {
    s.domande.push_back({parola, {"nidi.htm"}});
  }
  s.domande.push_back({"b", {}});
  return s;
}

// 100,000 '<' bytes three ways: a run with no '>' after it (kept as a word), a run that a
// later '>' closes into one tag, and 100,000 paragraph openers that no '>' ever ends.
scenario centomila_minori() {
  constexpr std::size_t n = 100'000;
  const std::string minori(n, '<');
  scenario s;
  s.file = {
      {"elenco.txt", "aperta.htm chiusa.htm aperture.htm\n"},
      {"dizionario.txt", dizionario_comune},
      {"aperta.htm", "<title>aperta</title> <p class=x>prima " + minori + " dopo</p>"},
      {"chiusa.htm", "<title>chiusa</title> <p class=x>prima " + minori + " nascosta> ultima</p>"},
      {"aperture.htm", "<title>aperture</title> " + ripeti("<p ", n) + "resto"},
  };
  s.domande = {
      {"prima", {"chiusa.htm", "aperta.htm"}},
      {"dopo", {"aperta.htm"}},
      {minori, {"aperta.htm"}},
      {"ultima", {"chiusa.htm"}},
      {"nascosta", {}},
      {"aperture", {"aperture.htm"}},
      {"resto", {}},
  };
  return s;
}

scenario pagine_vuote() {
  scenario s;
  s.file = {
      {"elenco.txt", "vuota.htm spazi.htm piena.htm\n"},
      {"dizionario.txt", dizionario_comune},
      {"vuota.htm", ""},
      {"spazi.htm", " \t\r\n\v\f \n"},
      {"piena.htm", pagina("piena", "parola")},
  };
  s.domande = {{"parola", {"piena.htm"}}, {"piena", {"piena.htm"}}};
  return s;
}

// A stray carriage return would stay in a word: page names, stop words and page words all
// come from CRLF files, and the user's lines end in CRLF too.
scenario righe_crlf() {
  scenario s;
  s.file = {
      {"elenco.txt", "uno.htm\r\ndue.htm\r\n"},
      {"dizionario.txt", "il\r\nla\r\ndi\r\n"},
      {"uno.htm",
       "<html>\r\n<head><title>Prima\r\npagina</title></head>\r\n<body>\r\n<p\r\nclass=x>il "
       "gatto\r\ndorme nella casa\r\n</p>\r\n</body>\r\n</html>\r\n"},
      {"due.htm", "<title>Seconda</title>\r\n<p class=y>la casa\r\ndi campagna</p>\r\n"},
  };
  s.a_capo = "\r\n";
  s.domande = {
      {"gatto", {"uno.htm"}},
      {"casa", {"due.htm", "uno.htm"}},
      {"pagina", {"uno.htm"}},
      {"campagna", {"due.htm"}},
      {"il", {}},
      {"la", {}},
      {"di", {}},
  };
  return s;
}

scenario pagina_cartella() {
  scenario s;
  s.file = {
      {"elenco.txt", "uno.htm cartella due.htm\n"},
      {"dizionario.txt", dizionario_comune},
      {"uno.htm", pagina("uno", "parola")},
      {"due.htm", pagina("due", "parola")},
  };
  s.cartelle = {"cartella"};
  s.arresto = "Non trovo il file cartella\n";
  return s;
}

// A device never ends: read as a page it would fill the memory.
scenario pagina_dispositivo() {
  scenario s;
  s.file = {
      {"elenco.txt", "uno.htm /dev/zero\n"},
      {"dizionario.txt", dizionario_comune},
      {"uno.htm", pagina("uno", "parola")},
  };
  s.arresto = "Non trovo il file /dev/zero\n";
  return s;
}

scenario elenco_cartella() {
  scenario s;
  s.file = {{"dizionario.txt", dizionario_comune}};
  s.cartelle = {"elenco.txt"};
  s.arresto = "Il file contenente l'elenco delle pagine da indicizare non esiste\n";
  return s;
}

scenario dizionario_cartella() {
  scenario s;
  s.file = {{"elenco.txt", "uno.htm\n"}, {"uno.htm", pagina("uno", "parola")}};
  s.cartelle = {"dizionario.txt"};
  s.arresto = "Non trovo il file dizionario.txt.\n";
  return s;
}

scenario tremila_pagine() {
  constexpr int n = 3000;
  constexpr int unica = 1777;
  // Names long enough that the page list runs past 64 KiB, more than a single small read.
  const auto nome = [](int k) { return "pagina_di_prova_" + std::to_string(k) + ".htm"; };
  scenario s;
  std::string elenco;
  for (int k = 1; k <= n; ++k) {
    elenco += nome(k) + "\n";
    s.file.push_back({nome(k), "<title>ovunque solo" + std::to_string(k) + "</title>" +
                                   (k == unica ? "<p class=x>unica</p>" : "")});
  }
  s.file.push_back({"elenco.txt", elenco});
  s.file.push_back({"dizionario.txt", dizionario_comune});
  domanda ovunque{"ovunque", {}};
  for (int k = n; k >= 1; --k) {
    ovunque.pagine.push_back(nome(k));
  }
  s.domande = {
      ovunque,          {"unica", {nome(unica)}}, {"solo1", {nome(1)}}, {"solo3000", {nome(n)}},
      {"solo3001", {}},
  };
  return s;
}

// 200,000 distinct stop words, many more than the slots of a small page's first table, which
// holds them all, on pages read by one thread or by all. With -i the stop words, capitalised, fold
// as the page's words do: VUOTA7 is then one of them, and vuota7 too.
scenario duecentomila_parole_vuote(bool maiuscole, bool un_core) {
  constexpr int quante = 200'000;
  std::string dizionario;
  for (int k = 0; k < quante; ++k) {
    dizionario += "Vuota" + std::to_string(k) + (k % 10 == 0 ? "\n" : " ");
  }
  scenario s;
  s.file = {
      {"elenco.txt", "uno.htm due.htm tre.htm\n"},
      {"dizionario.txt", dizionario},
      {"uno.htm", pagina("lago", "Vuota0 monte VUOTA7 Vuota199999 vuota7")},
      {"due.htm", pagina("Vuota42", "riva lago Vuota123456")},
      {"tre.htm", pagina("monte", "Vuota200000 Vuota7 Vuota7")},
  };
  const std::vector<std::string> senza_maiuscole =
      maiuscole ? std::vector<std::string>{} : std::vector<std::string>{"uno.htm"};
  s.domande = {
      {"lago", {"due.htm", "uno.htm"}},
      {"monte", {"tre.htm", "uno.htm"}},
      {"riva", {"due.htm"}},
      {"Vuota0", {}},
      {"Vuota7", {}},
      {"Vuota199999", {}},
      {"Vuota123456", {}},
      {"VUOTA7", senza_maiuscole},
      {"vuota7", senza_maiuscole},
      {"Vuota200000", {"tre.htm"}},
  };
  if (maiuscole) {
    s.argomenti = {"-i"};
  }
  s.un_core = un_core;
  return s;
}

// Words of a letter and 30,000 marks of one class, then 30,000 of a class that comes before it
// in canonical order, 120 KB each, folded by -i or -s on a page, in the stop words and in a
// query: each folds in time linear in its length, the whole run in well under a second.
scenario segni_in_fila(const char* opzione) {
  const auto segni = [](std::string_view lettera) {
    return std::string(lettera) + ripeti("\u0301", 30'000) + ripeti("\u0316", 30'000);
  };
  scenario s;
  s.file = {
      {"elenco.txt", "segni.htm\n"},
      {"dizionario.txt", "il " + segni("e") + "\n"},
      {"segni.htm", pagina("lago", segni("a") + " il " + segni("e") + " " + segni("o"))},
  };
  s.domande = {
      {segni("a"), {"segni.htm"}}, {segni("e"), {}}, {segni("o"), {"segni.htm"}}, {segni("u"), {}},
      {"lago", {"segni.htm"}},
  };
  s.argomenti = {opzione};
  s.limite = std::chrono::seconds(5);
  return s;
}

struct caso {
  const char* nome;
  scenario (*prepara)();
};

constexpr caso casi[] = {
    {"ByteNul", byte_nul},
    {"NulNelNomeDiPagina", nul_nel_nome_di_pagina},
    {"BinarioCasualeTraPagineNormali", binario_casuale},
    {"TuttiI256Byte", tutti_i_byte},
    {"ParolaDi3MB", parola_di_3_mb},
    {"CinquantamilaTagAnnidati", tag_annidati},
    {"CentomilaMinori", centomila_minori},
    {"PagineVuote", pagine_vuote},
    {"RigheCRLF", righe_crlf},
    {"PaginaCheECartella", pagina_cartella},
    {"PaginaCheEUnDispositivo", pagina_dispositivo},
    {"ElencoCheECartella", elenco_cartella},
    {"DizionarioCheECartella", dizionario_cartella},
    {"TremilaPagine", tremila_pagine},
    {"DuecentomilaParoleVuote", [] { return duecentomila_parole_vuote(false, false); }},
    {"DuecentomilaParoleVuoteSuUnFilo", [] { return duecentomila_parole_vuote(false, true); }},
    {"DuecentomilaParoleVuoteConI", [] { return duecentomila_parole_vuote(true, false); }},
    {"DuecentomilaParoleVuoteConISuUnFilo", [] { return duecentomila_parole_vuote(true, true); }},
    {"SegniInFilaConI", [] { return segni_in_fila("-i"); }},
    {"SegniInFilaConS", [] { return segni_in_fila("-s"); }},
};

void PrintTo(const caso& c, std::ostream* os) {
  *os << c.nome;
}

// The bytes of `s` around `pos`, the unprintable ones as \xHH, for a readable failure.
std::string estratto(const std::string& s, std::size_t pos) {
  const std::size_t da = pos < 40 ? 0 : pos - 40;
  std::string r;
  for (std::size_t k = da; k < s.size() && k < pos + 40; ++k) {
    const auto c = static_cast<unsigned char>(s[k]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      r.push_back(static_cast<char>(c));
    } else {
      constexpr char cifre[] = "0123456789abcdef";
      r += "\\x";
      r.push_back(cifre[c >> 4]);
      r.push_back(cifre[c & 0xF]);
    }
  }
  return r;
}

// Byte-for-byte equality of two outputs that may be megabytes long: a failure shows where
// they first differ rather than both whole.
::testing::AssertionResult stessa_uscita(const std::string& atteso, const std::string& visto) {
  if (atteso == visto) {
    return ::testing::AssertionSuccess();
  }
  const auto fine = atteso.size() < visto.size() ? atteso.size() : visto.size();
  const std::size_t pos = static_cast<std::size_t>(
      std::mismatch(atteso.begin(), atteso.begin() + static_cast<std::ptrdiff_t>(fine),
                    visto.begin())
          .first -
      atteso.begin());
  return ::testing::AssertionFailure()
         << "outputs differ at byte " << pos << " (expected " << atteso.size() << " bytes, got "
         << visto.size() << ")\n  expected: " << estratto(atteso, pos)
         << "\n  got:      " << estratto(visto, pos);
}

std::string risposta(const domanda& d) {
  const std::string parola = d.mostrata.value_or(d.parola);
  if (d.pagine.empty()) {
    return "La parola \"" + parola + "\" non compare in nessuna pagina\n";
  }
  std::string r;
  for (const std::string& p : d.pagine) {
    r += "Nella pagina " + p + " compare la parola \"" + parola + "\"\n";
  }
  return r;
}

class Robustezza : public InCartella, public ::testing::WithParamInterface<caso> {};

TEST_P(Robustezza, RispondeEsatto) {
  const scenario s = GetParam().prepara();
  for (const auto& [nome, contenuto] : s.file) {
    scrivi(nome, contenuto);
  }
  for (const std::string& nome : s.cartelle) {
    fs::create_directory(nome);
  }

  avvio come{.argomenti = s.argomenti, .un_core = s.un_core};
  if (s.limite) {
    come.limite = *s.limite;
  }
  if (s.arresto) {
    const esito e = esegui_con(come, "\n");
    EXPECT_TRUE(stessa_uscita(*s.arresto, e.uscita));
    EXPECT_EQ(e.stato, 1);
    return;
  }

  ASSERT_FALSE(s.domande.empty());
  std::string ingresso;
  std::string atteso;
  for (std::size_t k = 0; k < s.domande.size(); ++k) {
    const bool ultima = k + 1 == s.domande.size();
    ingresso += s.domande[k].parola + s.a_capo + (ultima ? "2" : "1") + s.a_capo;
    atteso += "Inserisci una parola da ricercare\n\n" + risposta(s.domande[k]) +
              "\nPremi il tasto 1 per cercare un' altra parola\n"
              "Premi il tasto 2 per uscire dal programma\n\n La tua scelta > ";
  }
  const esito e = esegui_con(come, ingresso);
  EXPECT_FALSE(e.scaduto);
  EXPECT_TRUE(stessa_uscita(atteso, e.uscita));
  EXPECT_EQ(e.stato, 0);
  EXPECT_FALSE(fs::exists("sito.txt"));
}

INSTANTIATE_TEST_SUITE_P(IngressiCattivi, Robustezza, ::testing::ValuesIn(casi),
                         [](const ::testing::TestParamInfo<caso>& riga) {
                           return std::string(riga.param.nome);
                         });

}  // namespace
}  // namespace cerca::prova
