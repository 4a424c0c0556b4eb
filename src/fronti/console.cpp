// The console: output checks, fatal stops, the key wait, the menu and the dialogue.

#include "console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <istream>
#include <ostream>
#include <string>
#include <system_error>

#include "file.h"
#include "indice.h"
#include "messaggi.h"
#include "segnali.h"
#include "stampa.h"
#include "testo.h"

namespace cerca {

/*** Output and fatal stops ***/

namespace {

// Reads from `con.in` with `leggi`, which tells whether it got anything. When it got nothing
// because the input failed rather than ended (standard input a folder), prints the
// `guasto_ingresso` line on `con.err` and stops the run. Standard input is
// synchronized with stdio, whose error flag tells a failed read from the end of the input and
// whose failed read leaves its reason in errno; another stream reports a failure as badbit.
template <class lettura>
bool da_ingresso(console& con, lettura leggi) {
  if (leggi()) {
    return true;
  }
  const int codice = errno;
  const bool da_stdin = con.in.rdbuf() == std::cin.rdbuf();
  if (!(da_stdin && std::ferror(stdin)) && !con.in.bad()) {
    return false;
  }
  con.err << guasto_ingresso(da_stdin ? codice : 0) << std::flush;
  throw arresto{stato_arresto(con.modo)};
}

}  // namespace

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
        da_ingresso(con, [&] { return con.in.get() != std::istream::traits_type::eof(); });
        break;
      case attesa::tasto:
        attendi_tasto(con);
        break;
    }
  }
  throw arresto{stato_arresto(con.modo)};
}

namespace {

// How long after the first byte of a key its other bytes may still come: over a slow link,
// or a pseudo-terminal whose writer is busy, ESC and the "[A" of an arrow can arrive apart.
// Terminal programs wait about as long before they take ESC for a key of its own.
constexpr std::chrono::milliseconds resto_del_tasto{100};

// Reads and drops what the terminal `fd` (in key mode) sends within `resto_del_tasto`.
void scarta_resto_del_tasto(int fd) {
  const auto fine = std::chrono::steady_clock::now() + resto_del_tasto;
  std::array<char, 64> resto{};
  while (true) {
    const auto manca =
        std::chrono::ceil<std::chrono::milliseconds>(fine - std::chrono::steady_clock::now());
    if (manca.count() <= 0) {
      return;
    }
    pollfd attesa_byte{.fd = fd, .events = POLLIN, .revents = 0};
    const int pronti = ::poll(&attesa_byte, 1, static_cast<int>(manca.count()));
    if (pronti < 0 && errno == EINTR) {
      continue;
    }
    if (pronti <= 0 || (attesa_byte.revents & POLLIN) == 0) {
      return;
    }
    const ssize_t r = ::read(fd, resto.data(), resto.size());
    if (r == 0 || (r < 0 && errno != EINTR)) {
      return;
    }
  }
}

}  // namespace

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
      scarta_resto_del_tasto(fd);
      return;
    }
  }
  da_ingresso(con, [&] { return con.in.get() != std::istream::traits_type::eof(); });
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

void ferma_corsa(console& con, const guasto& a) {
  switch (a.perche) {
    case causa::lavoro_non_aperto:
    case causa::lavoro_non_chiuso:
      // The line the stop has always printed, where it always went, then the file and the
      // reason, which a user needs to mend it, on standard error.
      avvisa(con, a.perche == causa::lavoro_non_aperto ? testi::lavoro_non_aperto
                                                       : testi::lavoro_non_chiuso);
      if (a.errore != 0) {
        con.err << testi::perche_lavoro(std::generic_category().message(a.errore)) << std::flush;
      }
      ferma(con, {}, attesa::nessuna);
    case causa::pagina_mancante:
      ferma(con,
            a.errore != 0
                ? testi::illeggibile(leggibile(a.nome), std::generic_category().message(a.errore))
                : testi::manca_pagina(leggibile(a.nome)),
            attesa::carattere);
    case causa::senza_descrittori:
      ferma(con, testi::pagina_senza_descrittori(leggibile(a.nome)), attesa::carattere);
    case causa::dizionario_mancante:
      ferma(con,
            a.errore != 0 ? testi::illeggibile(a.nome, std::generic_category().message(a.errore))
                          : std::string(testi::manca_dizionario),
            attesa::carattere);
    default:
      // Only a server's rebuild is given up (`interrotto`), and it tells no stop.
      break;
  }
  throw arresto{stato_arresto(con.modo)};
}

std::string in_una_riga(const guasto& a) {
  const auto perche = [&] { return std::generic_category().message(a.errore); };
  std::string riga;
  switch (a.perche) {
    case causa::lavoro_non_aperto:
    case causa::lavoro_non_chiuso:
      riga = a.perche == causa::lavoro_non_aperto ? testi::lavoro_non_aperto
                                                  : testi::lavoro_non_chiuso;
      if (a.errore != 0) {
        riga += " (" + std::string(nome_lavoro) + ": " + perche() + ")";
      }
      break;
    case causa::pagina_mancante:
      riga = a.errore != 0 ? testi::illeggibile(leggibile(a.nome), perche())
                           : testi::manca_pagina(leggibile(a.nome));
      break;
    case causa::senza_descrittori:
      riga = testi::pagina_senza_descrittori(leggibile(a.nome));
      break;
    case causa::dizionario_mancante:
      riga = a.errore != 0 ? testi::illeggibile(a.nome, perche())
                           : std::string(testi::manca_dizionario);
      break;
    default:
      break;
  }
  std::erase(riga, '\n');
  return riga;
}

void dialogo(const ricerca& r, console& con) {
  filiera l = filiera_di(r.ind());
  std::string parola;
  std::string risposta;
  std::string righe;  // kept from one answer to the next
  while (true) {
    con.out << testi::domanda;
    svuota(con);
    if (!da_ingresso(con, [&] { return static_cast<bool>(con.in >> parola); })) {
      return;
    }
    testo_parola(righe, parola, r.pagine(parola, l), r.ind().pagine());
    con.out << righe << testi::menu;
    svuota(con);
    if (!da_ingresso(con, [&] { return static_cast<bool>(con.in >> risposta); }) ||
        scelta(risposta) != 1) {
      return;
    }
  }
}

int rispondi_parole(const ricerca& r, std::span<const std::string> parole, console& con) {
  filiera l = filiera_di(r.ind());
  bool nominata = false;
  std::string righe;  // kept from one answer to the next
  for (const std::string& parola : parole) {
    const std::vector<std::uint32_t> pagine = r.pagine(parola, l);
    testo_parola(righe, parola, pagine, r.ind().pagine());
    con.out << righe;
    nominata = nominata || !pagine.empty();
    // Each answer is out before the next word is looked up, so a reader of a pipe sees it.
    svuota(con);
  }
  return nominata ? 0 : 1;
}

/*** The export ***/

void esportazione::prepara(const pagina_esportata& p, std::string& fatto) const {
  json_esportata(fatto, p.numero, p.nome, p.titolo, p.testo, p.parole);
}

void esportazione::ricevi(std::string_view fatto) {
  con_.out << fatto << '\n';
  if (!con_.out) {
    throw uscita_fallita{errno};
  }
}

void esportazione::fine() {
  con_.out.flush();
  if (!con_.out) {
    throw uscita_fallita{errno};
  }
}

/*** Ranked answers ***/

namespace {

// The pages of `r` as the printers name them.
pagine_nominate nominate(const ricerca& r) {
  return {.nomi = r.ind().pagine(), .pagine = r.dati().pagine};
}

// Answers ranked queries with the words of `r`, at most `massimo` pages each: one pipeline
// folds them, as one folds a page.
class risponditore {
 public:
  risponditore(const ricerca& r, std::size_t massimo)
      : r_(r), massimo_(massimo), lettura_(filiera_di(r.ind())) {}

  risposta_classificata operator()(std::string_view q) {
    return r_.classificata(q, lettura_, massimo_);
  }

 private:
  const ricerca& r_;
  std::size_t massimo_;
  filiera lettura_;
};

// `riga` without the whitespace at either end.
std::string_view senza_bordi(std::string_view riga) {
  const auto bianco = [](char c) { return spazio_bianco(static_cast<unsigned char>(c)); };
  while (!riga.empty() && bianco(riga.front())) {
    riga.remove_prefix(1);
  }
  while (!riga.empty() && bianco(riga.back())) {
    riga.remove_suffix(1);
  }
  return riga;
}

}  // namespace

void dialogo_classificato(const ricerca& r, const vista_classificata& v, console& con) {
  risponditore chiedi(r, v.massimo);
  std::string riga;
  std::string risposta;
  while (true) {
    con.out << testi::domanda_classificata;
    svuota(con);
    // Whitespace and blank lines up to the query's first character, then the rest of its line.
    if (!da_ingresso(con, [&] { return static_cast<bool>(con.in >> std::ws); }) ||
        !da_ingresso(con, [&] { return static_cast<bool>(std::getline(con.in, riga)); })) {
      return;
    }
    const std::string_view q = senza_bordi(riga);
    con.out << testo_classificato(q, chiedi(q), nominate(r), v.colori) << testi::menu;
    svuota(con);
    if (!da_ingresso(con, [&] { return static_cast<bool>(con.in >> risposta); }) ||
        scelta(risposta) != 1) {
      return;
    }
  }
}

int rispondi_classificate(const ricerca& r, const vista_classificata& v,
                          std::span<const std::string> domande, bool json, console& con) {
  risponditore chiedi(r, v.massimo);
  bool trovata = false;
  bool prima = true;
  const auto rispondi_a = [&](std::string_view q) {
    const risposta_classificata a = chiedi(q);
    trovata = trovata || a.totale > 0;
    if (json) {
      con.out << json_classificato(q, a, nominate(r));
    } else {
      con.out << (prima ? "" : "\n") << testo_classificato(q, a, nominate(r), v.colori);
    }
    prima = false;
    // Each answer is out before the next query is read, so a reader of a pipe sees it.
    svuota(con);
  };
  if (!json || !domande.empty()) {
    for (const std::string& q : domande) {
      rispondi_a(q);
    }
    return trovata ? 0 : 1;
  }
  std::string riga;
  while (da_ingresso(con, [&] { return static_cast<bool>(std::getline(con.in, riga)); })) {
    const std::string_view q = senza_bordi(riga);
    if (!q.empty()) {
      rispondi_a(q);
    }
  }
  return trovata ? 0 : 1;
}

}  // namespace cerca
