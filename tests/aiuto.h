// Helpers shared by the tests: a fresh working folder per test, small file helpers, and a way
// to run the real program on a scripted standard input.

#ifndef CERCA_TESTS_AIUTO_H_
#define CERCA_TESTS_AIUTO_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cerca::prova {

namespace fs = std::filesystem;

// Writes `contenuto` to `nome` byte for byte.
inline void scrivi(const fs::path& nome, std::string_view contenuto) {
  std::ofstream f(nome, std::ios::binary | std::ios::trunc);
  f.write(contenuto.data(), static_cast<std::streamsize>(contenuto.size()));
  ASSERT_TRUE(f.good()) << nome;
}

// The bytes of `nome`, or nullopt when it does not exist.
inline std::optional<std::string> leggi(const fs::path& nome) {
  std::ifstream f(nome, std::ios::binary);
  if (!f) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// ---------------------------------------------------------------------------------------------
// The dialogue's texts, as the program prints them

inline std::string domanda() {
  return "Inserisci una parola da ricercare\n\n";
}

inline std::string menu() {
  return "\nPremi il tasto 1 per cercare un' altra parola\n"
         "Premi il tasto 2 per uscire dal programma\n\n"
         " La tua scelta > ";
}

inline std::string trovata(std::string_view pagina, std::string_view parola) {
  return "Nella pagina " + std::string(pagina) + " compare la parola \"" + std::string(parola) +
         "\"\n";
}

inline std::string assente(std::string_view parola) {
  return "La parola \"" + std::string(parola) + "\" non compare in nessuna pagina\n";
}

// One round of the query loop: the prompt, the answer lines, the menu.
inline std::string giro(std::string_view risposta) {
  return domanda() + std::string(risposta) + menu();
}

inline std::string manca_pagina(std::string_view nome) {
  return "Non trovo il file " + std::string(nome) + "\n";
}

constexpr std::string_view manca_elenco =
    "Il file contenente l'elenco delle pagine da indicizare non esiste\n";
constexpr std::string_view manca_dizionario = "Non trovo il file dizionario.txt.\n";
constexpr std::string_view sito_non_aperto =
    "\nCi sono stati degli errori nell' aprire il file in scrittura\n";
constexpr std::string_view sito_non_chiuso =
    "\nCi sono stati degli errori nel chiudere il file in scrittura\n";

// A page whose title and attributed paragraph hold the given texts.
inline std::string pagina(std::string_view titolo, std::string_view testo) {
  return "<html><head><title>" + std::string(titolo) + "</title></head>\n<body>\n<p class=testo>" +
         std::string(testo) + "</p>\n</body></html>\n";
}

// ---------------------------------------------------------------------------------------------
// Running the program

// What a run of the program printed and how it ended.
struct esito {
  std::string uscita;
  std::string errori;    // what it printed on standard error
  int stato = -1;        // exit status, or -1 when it did not exit normally
  bool scaduto = false;  // still running at the deadline, and killed
};

// How long a run of the program may take before a test calls it hung.
inline constexpr int secondi_limite = 30;

// A test that runs in a fresh temporary folder of its own, the current directory for the
// test's duration, removed afterwards.
class InCartella : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modello = (fs::temp_directory_path() / "cerca-XXXXXX").string();
    ASSERT_NE(::mkdtemp(modello.data()), nullptr);
    radice_ = modello;
    lavoro_ = radice_ / "lavoro";
    fs::create_directory(lavoro_);
    prima_ = fs::current_path();
    fs::current_path(lavoro_);
  }

  void TearDown() override {
    fs::current_path(prima_);
    std::error_code ignorato;
    fs::remove_all(radice_, ignorato);
  }

  // Runs the program in the working folder with the command-line arguments `argomenti` and
  // `ingresso` as its standard input (or /dev/null when absent) and returns its standard
  // output, standard error and exit status. Runs at the same time need each an `etichetta` of
  // its own, which names their input and output files.
  esito esegui(std::optional<std::string_view> ingresso = std::nullopt,
               std::vector<std::string> argomenti = {}, std::string_view etichetta = {}) const {
    const fs::path file_in = radice_ / ("stdin" + std::string(etichetta));
    const fs::path file_out = radice_ / ("stdout" + std::string(etichetta));
    const fs::path file_err = radice_ / ("stderr" + std::string(etichetta));
    if (ingresso) {
      scrivi(file_in, *ingresso);
    }
    const std::string in = ingresso ? file_in.string() : std::string("/dev/null");
    const std::string out = file_out.string();
    const std::string err = file_err.string();
    std::string programma = CERCA_PROGRAMMA;
    std::vector<char*> riga{programma.data()};
    for (std::string& a : argomenti) {
      riga.push_back(a.data());
    }
    riga.push_back(nullptr);
    const pid_t figlio = ::fork();
    if (figlio == 0) {
      const int fd_in = ::open(in.c_str(), O_RDONLY);
      const int fd_out = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int fd_err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd_in < 0 || fd_out < 0 || fd_err < 0 || ::dup2(fd_in, 0) < 0 || ::dup2(fd_out, 1) < 0 ||
          ::dup2(fd_err, 2) < 0) {
        ::_exit(127);
      }
      ::execv(CERCA_PROGRAMMA, riga.data());
      ::_exit(127);
    }
    esito e;
    int stato = 0;
    // Polled, so that a run that hangs fails its test instead of stopping the suite.
    for (int centesimi = 0; figlio > 0; ++centesimi) {
      const pid_t r = ::waitpid(figlio, &stato, WNOHANG);
      if (r == figlio) {
        e.stato = WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
        break;
      }
      if (r < 0 || centesimi >= 100 * secondi_limite) {
        ::kill(figlio, SIGKILL);
        ::waitpid(figlio, nullptr, 0);
        e.scaduto = true;
        break;
      }
      ::usleep(10'000);
    }
    e.uscita = leggi(file_out).value_or("");
    e.errori = leggi(file_err).value_or("");
    return e;
  }

  fs::path radice_;
  fs::path lavoro_;
  fs::path prima_;
};

}  // namespace cerca::prova

#endif  // CERCA_TESTS_AIUTO_H_
