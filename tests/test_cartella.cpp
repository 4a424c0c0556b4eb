// End-to-end runs with -R over one generated tree: which files are pages, their order and
// names, the page list ignored, the stop words optional, no scratch file, a folder without
// pages; and, run as an ordinary user, a tree that cannot be written, a page and folders that
// cannot be read.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "aiuto.h"

namespace cerca::prova {
namespace {

// The pages of the tree, in the byte order of their paths: the order the run numbers them in.
const std::vector<std::string> pagine_in_ordine = {
    "Z.XHTML",
    "a b.html",
    "a/b.HTM",
    "a/c/d.Html",
    "a0.xhtml",
    "cartella.html/dentro.html",
    "citt\u00E0/\u00E8.html",
    "e.htm",
    "profondo/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/fondo.htm",
    "q \"'#%?.html",
};

// The answer lines of a plain query for `parola` that all the pages of `pagine` hold: the
// pages last to first.
std::string trovate_tutte(const std::vector<std::string>& pagine, std::string_view parola) {
  std::string s;
  for (auto p = pagine.rbegin(); p != pagine.rend(); ++p) {
    s += trovata(*p, parola);
  }
  return s;
}

// The ranked answer for "comune" when every page of `pagine` matches it with the same score:
// the pages in their order.
std::string classificate_tutte(const std::vector<std::string>& pagine) {
  std::string s = std::to_string(pagine.size()) + " pagine per \"comune\"\n";
  for (std::size_t k = 0; k < pagine.size(); ++k) {
    s += std::to_string(k + 1) + ". " + pagine[k] + "\n   il comune\n";
  }
  return s;
}

class Cartella : public InCartella {
 protected:
  // The tree: the pages above, each the same text, in nested folders and in every extension and
  // case; beside them files that are no pages (other names, hidden files and folders, links to
  // a page and to a folder, a loop of links, a pipe, a folder named like a page), a page list
  // that names a missing page, the stop words, an old scratch file, and a folder with no page.
  void albero() {
    for (const char* d :
         {"a/c", "cartella.html", "citt\u00E0", ".git", "a/.h", "vuota", "profondo"}) {
      fs::create_directories(d);
    }
    fs::create_directories(pagine_in_ordine[8].substr(0, pagine_in_ordine[8].rfind('/')));
    for (const std::string& p : pagine_in_ordine) {
      scrivi(p, testo);
    }
    for (const char* f :
         {"nota.txt", "a/immagine.png", "e.htm.bak", "html", "a/c/x.htmlx", ".nascosta.html",
          ".git/x.html", "a/.h/y.html", "vuota/.x.html", "vuota/nota.txt"}) {
      scrivi(f, testo);
    }
    fs::create_symlink("a/b.HTM", "collegata.html");
    fs::create_symlink("a", "a-collegata");
    fs::create_symlink("..", "a/c/su");
    fs::create_symlink("ciclo.html", "ciclo.html");
    fs::create_symlink("../e.htm", "vuota/collegata.html");
    ASSERT_EQ(::mkfifo("tubo.html", 0644), 0);
    scrivi("elenco.txt", "manca.htm\n");
    scrivi("dizionario.txt", "il\n");
    scrivi("sito.txt", "vecchio\n");
  }

  static constexpr std::string_view testo = "<p>il comune</p>\n";
};

TEST_F(Cartella, PagineDellAlbero) {
  ASSERT_NO_FATAL_FAILURE(albero());
  struct caso {
    std::string nome;
    std::vector<std::string> argomenti;
    std::optional<std::string> ingresso = std::nullopt;
    std::string uscita;
    std::string errori;
    int stato;
    bool senza_dizionario = false;
    std::string dentro = ".";  // where the run starts, from the working folder
  };
  const caso casi[] = {
      {.nome = "parole, le pagine dall'ultima",
       .argomenti = {"-R", "comune"},
       .uscita = trovate_tutte(pagine_in_ordine, "comune"),
       .errori = "",
       .stato = 0},
      {.nome = "classificate, le pagine in ordine",
       .argomenti = {"--recursive", "-rn0", "comune"},
       .uscita = classificate_tutte(pagine_in_ordine),
       .errori = "",
       .stato = 0},
      {.nome = "dialogo",
       .argomenti = {"-R"},
       .ingresso = "comune\n2\n",
       .uscita = giro(trovate_tutte(pagine_in_ordine, "comune")),
       .errori = "",
       .stato = 0},
      {.nome = "il dizionario letto",
       .argomenti = {"-R", "il"},
       .uscita = assente("il"),
       .errori = "",
       .stato = 1},
      {.nome = "senza dizionario nessuna parola vuota",
       .argomenti = {"-R", "il"},
       .uscita = trovate_tutte(pagine_in_ordine, "il"),
       .errori = "",
       .stato = 0,
       .senza_dizionario = true},
      {.nome = "-C, i nomi dalla cartella",
       .argomenti = {"-R", "-C", "a", "comune"},
       .uscita = trovate_tutte({"b.HTM", "c/d.Html"}, "comune"),
       .errori = "",
       .stato = 0},
      {.nome = "nessuna pagina, con -C",
       .argomenti = {"-R", "-Cvuota", "comune"},
       .uscita = "",
       .errori = "cerca: nessuna pagina web in vuota\n",
       .stato = 2},
      {.nome = "nessuna pagina, nel dialogo e senza -C",
       .argomenti = {"-R"},
       .ingresso = "comune\n2\n",
       .uscita = "",
       .errori = "cerca: nessuna pagina web in .\n",
       .stato = 2,
       .dentro = "vuota"},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    if (c.senza_dizionario) {
      fs::rename("dizionario.txt", "dizionario.via");
    }
    fs::current_path(c.dentro);
    const esito e = esegui(c.ingresso, c.argomenti);
    fs::current_path(lavoro_);
    if (c.senza_dizionario) {
      fs::rename("dizionario.via", "dizionario.txt");
    }
    EXPECT_FALSE(e.scaduto);
    EXPECT_EQ(e.uscita, c.uscita);
    EXPECT_EQ(e.errori, c.errori);
    EXPECT_EQ(e.stato, c.stato);
    EXPECT_EQ(leggi("sito.txt"), "vecchio\n");
    EXPECT_FALSE(fs::exists("vuota/sito.txt"));
    EXPECT_FALSE(fs::exists("a/sito.txt"));
  }
}

// Run as an ordinary user, for whom the modes mean something: a tree that cannot be written is
// searched where it lies; a page that cannot be read stops the run as a listed one does; a
// folder that cannot be read is told and left out, the words' status then 2, the dialogue's
// unchanged.
TEST_F(Cartella, DirittiDiUnUtente) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "serve root per far girare il programma come utente senza diritti";
  }
  constexpr uid_t nessuno = 65534;
  ASSERT_NO_FATAL_FAILURE(albero());
  fs::permissions(radice_, fs::perms::all);
  const fs::path programma = radice_ / "cerca";
  fs::copy_file(CERCA_PROGRAMMA, programma);
  fs::permissions(programma, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  constexpr fs::perms lettura =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  constexpr fs::perms passaggio =
      fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  // Every folder readable and every file readable, none writable.
  const auto sola_lettura = [&] {
    for (const fs::directory_entry& v : fs::recursive_directory_iterator(lavoro_)) {
      if (!v.is_symlink()) {
        fs::permissions(v.path(), v.is_directory() ? lettura | passaggio : lettura);
      }
    }
    fs::permissions(lavoro_, lettura | passaggio);
  };
  const auto senza = [](std::string_view pagina) {
    std::vector<std::string> v = pagine_in_ordine;
    std::erase(v, pagina);
    return v;
  };
  const std::vector<std::string> senza_a_c = senza("a/c/d.Html");
  const std::vector<std::string> senza_e = senza("e.htm");
  struct caso {
    std::string nome;
    std::string chiuso;  // made unreadable: "" none
    fs::perms modo = fs::perms::none;
    std::vector<std::string> argomenti;
    std::optional<std::string> ingresso = std::nullopt;
    std::string uscita;
    std::string errori;
    int stato;
  };
  const std::string negato = ": Permission denied\n";
  const caso casi[] = {
      {.nome = "l'albero in sola lettura",
       .chiuso = "",
       .argomenti = {"-R", "comune"},
       .uscita = trovate_tutte(pagine_in_ordine, "comune"),
       .errori = "",
       .stato = 0},
      // A page that cannot be read is told and left out, as a folder is, in every mode.
      {.nome = "una pagina illeggibile, parole",
       .chiuso = "e.htm",
       .argomenti = {"-R", "comune"},
       .uscita = trovate_tutte(senza_e, "comune"),
       .errori = "cerca: e.htm" + negato,
       .stato = 2},
      {.nome = "una pagina illeggibile, classificate",
       .chiuso = "e.htm",
       .argomenti = {"-R", "-rn0", "comune"},
       .uscita = classificate_tutte(senza_e),
       .errori = "cerca: e.htm" + negato,
       .stato = 2},
      {.nome = "una pagina illeggibile, dialogo",
       .chiuso = "e.htm",
       .argomenti = {"-R"},
       .ingresso = "comune\n2\n",
       .uscita = giro(trovate_tutte(senza_e, "comune")),
       .errori = "cerca: e.htm" + negato,
       .stato = 0},
      {.nome = "una cartella illeggibile, parole",
       .chiuso = "a/c",
       .argomenti = {"-R", "comune"},
       .uscita = trovate_tutte(senza_a_c, "comune"),
       .errori = "cerca: a/c" + negato,
       .stato = 2},
      {.nome = "una cartella illeggibile, classificate",
       .chiuso = "a/c",
       .argomenti = {"-R", "-rn0", "comune"},
       .uscita = classificate_tutte(senza_a_c),
       .errori = "cerca: a/c" + negato,
       .stato = 2},
      {.nome = "una cartella illeggibile, dialogo",
       .chiuso = "a/c",
       .argomenti = {"-R"},
       .ingresso = "comune\n2\n",
       .uscita = giro(trovate_tutte(senza_a_c, "comune")),
       .errori = "cerca: a/c" + negato,
       .stato = 0},
      {.nome = "una cartella in cui si entra ma che non si legge",
       .chiuso = "a/c",
       .modo = passaggio,
       .argomenti = {"-R", "comune"},
       .uscita = trovate_tutte(senza_a_c, "comune"),
       .errori = "cerca: a/c" + negato,
       .stato = 2},
      {.nome = "la cartella stessa illeggibile",
       .chiuso = ".",
       .modo = passaggio,
       .argomenti = {"-R", "comune"},
       .uscita = "",
       .errori = "cerca: ." + negato + "cerca: nessuna pagina web in .\n",
       .stato = 2},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    sola_lettura();
    if (!c.chiuso.empty()) {
      fs::permissions(c.chiuso, c.modo);
    }
    const esito e = esegui_con(
        avvio{.argomenti = c.argomenti, .utente = nessuno, .programma = programma.string()},
        c.ingresso, "x");
    EXPECT_FALSE(e.scaduto);
    EXPECT_EQ(e.uscita, c.uscita);
    EXPECT_EQ(e.errori, c.errori);
    EXPECT_EQ(e.stato, c.stato);
    fs::permissions(lavoro_, fs::perms::owner_all);
    if (!c.chiuso.empty()) {
      fs::permissions(c.chiuso, fs::perms::owner_all);
    }
    EXPECT_EQ(leggi("sito.txt"), "vecchio\n");
  }
  fs::permissions(lavoro_, fs::perms::all);
}

}  // namespace
}  // namespace cerca::prova
