// The console: output checks, fatal stops, the key wait, the menu and the dialogue.

#include "console.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <istream>
#include <ostream>
#include <string>
#include <system_error>

#include "indice.h"
#include "segnali.h"

namespace cerca {

/*** Output and fatal stops ***/

std::string guasto_uscita(int codice) {
  return "cerca: impossibile scrivere sull'uscita: " +
         (codice != 0 ? std::generic_category().message(codice)
                      : std::string("errore di scrittura")) +
         "\n";
}

void svuota(console& con) {
  con.out.flush();
  if (!con.out) {
    // The failed write, in this flush or before it, left its reason in errno.
    const int codice = errno;
    con.err << guasto_uscita(codice) << std::flush;
    throw arresto{stato_arresto(con.modo)};
  }
}

void avvisa(console& con, std::string_view messaggio) {
  if (con.modo == modo_corsa::dialogo) {
    con.out << messaggio;
    svuota(con);
  } else {
    con.err << messaggio << std::flush;
  }
}

void ferma(console& con, std::string_view messaggio, attesa a) {
  avvisa(con, messaggio);
  // The words of the command line may come from a script: nothing waits for a user there.
  if (con.modo == modo_corsa::dialogo) {
    switch (a) {
      case attesa::nessuna:
        break;
      case attesa::carattere:
        con.in.get();
        break;
      case attesa::tasto:
        attendi_tasto(con);
        break;
    }
  }
  throw arresto{stato_arresto(con.modo)};
}

void attendi_tasto(console& con) {
  svuota(con);
  const int fd = con.tasti;
  termios prima{};
  if (fd >= 0 && ::isatty(fd) && ::tcgetattr(fd, &prima) == 0) {
    // Restores the terminal however the wait ends, dropping the rest of a key of several
    // bytes so that the shell does not read it; a signal meanwhile has the guard do the same.
    struct ripristino {
      int fd;
      termios modo;
      guardia_segnali* segnali;
      ~ripristino() {
        ::tcsetattr(fd, TCSAFLUSH, &modo);
        if (segnali != nullptr) {
          segnali->lascia_terminale();
        }
      }
    } guardia{fd, prima, con.segnali};
    if (con.segnali != nullptr) {
      con.segnali->custodisci_terminale(fd, prima);
    }
    termios tasto = prima;
    // Without ISIG, Ctrl-C is read as the key that ends the wait rather than killing the
    // process with the terminal left without echo.
    tasto.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    tasto.c_cc[VMIN] = 1;
    tasto.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tasto) == 0) {
      char c = 0;
      while (::read(fd, &c, 1) < 0 && errno == EINTR) {
      }
      return;
    }
  }
  con.in.get();
}

/*** Console dialogue ***/

std::optional<std::int64_t> scelta(std::string_view risposta) {
  const auto cifra = [](char c) { return c >= '0' && c <= '9'; };
  if (risposta.size() > 1 && risposta[0] == '+' && cifra(risposta[1])) {
    risposta.remove_prefix(1);
  }
  std::int64_t valore = 0;
  const char* const fine = risposta.data() + risposta.size();
  const auto [letto, errore] = std::from_chars(risposta.data(), fine, valore);
  if (errore != std::errc{} || letto != fine) {
    return std::nullopt;
  }
  return valore;
}

void dialogo(const indice& ind, console& con) {
  std::string parola;
  std::string risposta;
  while (true) {
    con.out << "Inserisci una parola da ricercare\n\n";
    svuota(con);
    if (!(con.in >> parola)) {
      return;
    }
    ind.rispondi(parola, con.out);
    con.out << "\nPremi il tasto 1 per cercare un' altra parola\n"
            << "Premi il tasto 2 per uscire dal programma\n\n"
            << " La tua scelta > ";
    svuota(con);
    if (!(con.in >> risposta) || scelta(risposta) != 1) {
      return;
    }
  }
}

int rispondi_parole(const indice& ind, std::span<const std::string> parole, console& con) {
  bool nominata = false;
  for (const std::string& parola : parole) {
    nominata = ind.rispondi(parola, con.out) || nominata;
    // Each answer is out before the next word is looked up, so a reader of a pipe sees it.
    svuota(con);
  }
  return nominata ? 0 : 1;
}

}  // namespace cerca
