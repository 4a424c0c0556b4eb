#include "libre.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <istream>
#include <ostream>
#include <unordered_set>

namespace cerca {

namespace {

// Prints `messaggio` and stops the run at once.
[[noreturn]] void ferma(std::ostream& out, std::string_view messaggio) {
  out << messaggio << std::flush;
  throw arresto{};
}

// Prints `messaggio`, waits for one character of input, and stops the run.
[[noreturn]] void ferma_dopo_attesa(console& con, std::string_view messaggio) {
  con.out << messaggio << std::flush;
  con.in.get();
  throw arresto{};
}

// Calls `f` with each maximal run of bytes of `byte` that `separa` does not hold, in order.
template <typename S, typename F>
void per_ogni_tratto(std::string_view byte, S separa, F&& f) {
  const std::size_t n = byte.size();
  const auto fuori = [&](std::size_t i) { return separa(static_cast<unsigned char>(byte[i])); };
  std::size_t i = 0;
  while (true) {
    while (i < n && fuori(i)) {
      ++i;
    }
    if (i == n) {
      return;
    }
    const std::size_t inizio = i;
    while (i < n && !fuori(i)) {
      ++i;
    }
    f(byte.substr(inizio, i - inizio));
  }
}

// Calls `f` with each whitespace-separated word of `byte`, in order.
template <typename F>
void per_ogni_parola(std::string_view byte, F&& f) {
  per_ogni_tratto(
      byte, [](unsigned char c) { return spazio(c); }, std::forward<F>(f));
}

}  // namespace

/*** Files ***/

descrittore& descrittore::operator=(descrittore&& altro) noexcept {
  if (this != &altro) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = altro.fd_;
    altro.fd_ = -1;
  }
  return *this;
}

bool descrittore::chiudi() noexcept {
  const int fd = fd_;
  fd_ = -1;
  return fd < 0 || ::close(fd) == 0;
}

descrittore::~descrittore() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

namespace {

// Opens `nome` for reading and fills `info`. Fails (an invalid descriptor) when the file is
// missing or unreadable, when it is neither a regular file nor a pipe, and when the name holds
// a NUL byte.
descrittore apri_lettura(const std::string& nome, struct stat& info) {
  // The name goes to the system as a C string: a NUL inside it would name another file.
  if (nome.find('\0') != std::string::npos) {
    return descrittore{};
  }
  descrittore f{::open(nome.c_str(), O_RDONLY | O_CLOEXEC)};
  // Only files and pipes end: a folder holds no text, and a device such as /dev/zero (or the
  // scratch file linked to /dev/full) would be read for ever.
  if (f.valido() &&
      (::fstat(f.fd(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode)))) {
    return descrittore{};
  }
  return f;
}

descrittore apri_lettura(const std::string& nome) {
  struct stat info {};
  return apri_lettura(nome, info);
}

}  // namespace

std::optional<std::string> leggi_file(const std::string& nome) {
  struct stat info {};
  const descrittore f = apri_lettura(nome, info);
  if (!f.valido()) {
    return std::nullopt;
  }
  const bool regolare = S_ISREG(info.st_mode);
  // One byte more than the size, so that the read which meets the end needs no growth.
  std::string byte(regolare ? static_cast<std::size_t>(info.st_size) + 1 : 65536, '\0');
  std::size_t letti = 0;
  while (true) {
    if (letti == byte.size()) {
      byte.resize(byte.size() * 2);
    }
    const std::size_t chiesti = byte.size() - letti;
    const ssize_t r = ::read(f.fd(), byte.data() + letti, chiesti);
    if (r < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    letti += static_cast<std::size_t>(r);
    // A regular file gives less than asked only at its end.
    if (r == 0 || (regolare && static_cast<std::size_t>(r) < chiesti)) {
      break;
    }
  }
  byte.resize(letti);
  return byte;
}

namespace {
constexpr std::size_t dimensione_blocco = 1 << 16;
}  // namespace

lettore_parole::lettore_parole(const std::string& nome)
    : fd_(apri_lettura(nome)), blocco_(std::make_unique_for_overwrite<char[]>(dimensione_blocco)) {}

bool lettore_parole::riempi() {
  if (!fd_.valido()) {
    return false;
  }
  while (true) {
    const ssize_t r = ::read(fd_.fd(), blocco_.get(), dimensione_blocco);
    if (r < 0 && errno == EINTR) {
      continue;
    }
    pos_ = 0;
    fine_ = r > 0 ? static_cast<std::size_t>(r) : 0;
    return r > 0;
  }
}

bool lettore_parole::prossima(std::string& parola) {
  const auto vuoto = [this](std::size_t i) {
    return spazio(static_cast<unsigned char>(blocco_[i]));
  };
  while (true) {
    while (pos_ < fine_ && vuoto(pos_)) {
      ++pos_;
    }
    if (pos_ < fine_) {
      break;
    }
    if (!riempi()) {
      return false;
    }
  }
  parola.clear();
  while (true) {
    const std::size_t inizio = pos_;
    while (pos_ < fine_ && !vuoto(pos_)) {
      ++pos_;
    }
    parola.append(blocco_.get() + inizio, pos_ - inizio);
    if (pos_ < fine_ || !riempi()) {
      return true;
    }
  }
}

sito_aperto::~sito_aperto() {
  if (fd_.valido() && regolare_) {
    ::ftruncate(fd_.fd(), 0);
  }
}

bool sito_aperto::sostituisci(std::string_view testo) {
  std::size_t scritti = 0;
  while (scritti < testo.size()) {
    const ssize_t r = ::write(fd_.fd(), testo.data() + scritti, testo.size() - scritti);
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r <= 0) {
      return false;
    }
    scritti += static_cast<std::size_t>(r);
  }
  if (regolare_ && ::ftruncate(fd_.fd(), static_cast<off_t>(testo.size())) != 0) {
    return false;
  }
  // Closed here, so that the destructor, which empties a file left half done, has nothing to do.
  return fd_.chiudi();
}

sito_aperto apri_sito(std::ostream& out, const std::string& da_leggere) {
  // The old content is overwritten in place rather than cut away first: on ext4, emptying a
  // file that holds data makes its close start a disk write, which the next emptying, one
  // stage later, would wait for.
  descrittore fd{::open(std::string(nome_sito).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666)};
  struct stat info {};
  if (!fd.valido() || ::fstat(fd.fd(), &info) != 0) {
    ferma(out, "\nCi sono stati degli errori nell' aprire il file in scrittura\n");
  }
  const bool regolare = S_ISREG(info.st_mode);
  struct stat altro {};
  if (regolare && !da_leggere.empty() && da_leggere.find('\0') == std::string::npos &&
      ::stat(da_leggere.c_str(), &altro) == 0 && altro.st_dev == info.st_dev &&
      altro.st_ino == info.st_ino) {
    ::ftruncate(fd.fd(), 0);
  }
  return sito_aperto{std::move(fd), regolare};
}

void chiudi_sito(sito_aperto& sito, std::string_view testo, std::ostream& out) {
  if (!sito.sostituisci(testo)) {
    ferma(out, "\nCi sono stati degli errori nel chiudere il file in scrittura\n");
  }
}

void scrivi_sito(std::string_view testo, std::ostream& out) {
  sito_aperto sito = apri_sito(out, {});
  chiudi_sito(sito, testo, out);
}

void attendi_tasto(console& con, int fd) {
  con.out.flush();
  termios prima{};
  if (fd >= 0 && ::isatty(fd) && ::tcgetattr(fd, &prima) == 0) {
    // Restores the terminal however the wait ends.
    struct ripristino {
      int fd;
      termios modo;
      ~ripristino() { ::tcsetattr(fd, TCSANOW, &modo); }
    } guardia{fd, prima};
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

/*** Word streams and tokenizer ***/

namespace {

constexpr std::array<bool, 256> tabella_delimitatori = [] {
  std::array<bool, 256> t{};
  for (const unsigned char c : {0x20, 0x2E, 0x2C, 0x3B, 0x3A, 0x3F, 0x28, 0x29, 0x21, 0x27, 0xBB,
                                0xAB, 0x5F, 0x2D, 0x5E, 0x22, 0x3D, 0x2B, 0x92}) {
    t[c] = true;
  }
  return t;
}();

}  // namespace

bool delimitatore(unsigned char c) noexcept {
  return tabella_delimitatori[c];
}

std::string testo_unito(std::string_view byte) {
  // One pass into a buffer sized once: every byte is written, a whitespace one as a space, but
  // the write position moves on only past word bytes and past the first space after a word.
  std::string testo(byte.size() + 1, '\0');
  char* fine = testo.data();
  bool dopo_parola = false;
  for (const char c : byte) {
    const bool vuoto = spazio(static_cast<unsigned char>(c));
    *fine = vuoto ? ' ' : c;
    fine += static_cast<std::ptrdiff_t>(!vuoto || dopo_parola);
    dopo_parola = !vuoto;
  }
  *fine = ' ';
  fine += static_cast<std::ptrdiff_t>(dopo_parola);
  testo.resize(static_cast<std::size_t>(fine - testo.data()));
  return testo;
}

std::int32_t conta_parole(std::string_view byte) {
  std::int32_t n = 0;
  per_ogni_parola(byte, [&](std::string_view) { ++n; });
  return n;
}

std::string testostringa(const std::string& file_name, console& con) {
  const auto byte = leggi_file(file_name);
  if (!byte) {
    ferma_dopo_attesa(con, "Non trovo il file " + file_name + "\n");
  }
  return testo_unito(*byte);
}

std::int32_t n_parole(const std::string& file_name, std::ostream& out) {
  const auto byte = leggi_file(file_name);
  if (!byte) {
    out << "Non esiste il file\n";
    return 0;
  }
  return conta_parole(*byte);
}

std::optional<std::vector<std::string>> testo_righe(const std::string& file_name,
                                                    const std::vector<std::int32_t>& numeri) {
  lettore_parole file(file_name);
  if (!file.aperto()) {
    return std::nullopt;
  }
  std::vector<std::string> parole_lette;
  parole_lette.reserve(numeri.size());
  std::string parola;
  std::int32_t letti = 0;
  for (const std::int32_t n : numeri) {
    while (letti < n && file.prossima(parola)) {
      ++letti;
    }
    parole_lette.push_back(n < 1 ? std::string() : parola);
  }
  return parole_lette;
}

std::string testo_riga(const std::string& file_name, std::int32_t n_parola, std::ostream& out) {
  auto parola = testo_righe(file_name, {n_parola});
  if (!parola) {
    out << "Non esiste il file\n";
    return {};
  }
  return std::move(parola->front());
}

std::int32_t dividi(std::string_view testo, parole& vet) {
  vet.clear();
  per_ogni_tratto(
      testo, [](unsigned char c) { return tabella_delimitatori[c]; },
      [&](std::string_view token) { vet.push_back(token); });
  return static_cast<std::int32_t>(vet.size());
}

std::int32_t parser(parole& vet, deposito& dep, console& con) {
  return dividi(dep.conserva(testostringa(std::string(nome_sito), con)), vet);
}

/*** Page text extraction ***/

namespace {

constexpr char minuscola(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// True when the bytes of `frase` from `i` on start with `attese` (lower case), letters matched
// in either case.
bool comincia_con(std::string_view frase, std::size_t i, std::string_view attese) {
  if (frase.size() - i < attese.size()) {
    return false;
  }
  for (std::size_t k = 0; k < attese.size(); ++k) {
    if (minuscola(frase[i + k]) != attese[k]) {
      return false;
    }
  }
  return true;
}

// Finds the next '>' from a position on. Searches only move forward, so a search never
// rescans what an earlier one passed over: the whole scan of a text stays linear.
class prossimo_maggiore {
 public:
  explicit prossimo_maggiore(std::string_view frase) : frase_(frase) {}

  std::size_t da(std::size_t i) {
    if (i < da_ || i > trovato_) {
      da_ = i;
      trovato_ = frase_.find('>', i);
    }
    return trovato_;
  }

 private:
  std::string_view frase_;
  std::size_t da_ = 1;  // no '>' in [da_, trovato_)
  std::size_t trovato_ = 0;
};

}  // namespace

std::string estrai_elementi(std::string_view frase) {
  std::string corpi;
  prossimo_maggiore maggiore(frase);
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(frase.size());
  std::ptrdiff_t inizio = 0;
  std::ptrdiff_t fine = -1;
  std::int32_t cont_open = 0;
  std::int32_t cont_close = 0;

  // An opener's body starts after the first '>' from `da` on; a '<' with no '>' after it is
  // no tag at all.
  const auto apri = [&](std::ptrdiff_t da) {
    const std::size_t g = maggiore.da(static_cast<std::size_t>(da));
    if (g != std::string_view::npos) {
      inizio = static_cast<std::ptrdiff_t>(g) + 1;
      ++cont_open;
    }
  };
  // A closer ends the open body just before its '<'; with nothing open it means nothing.
  const auto chiudi = [&](std::ptrdiff_t i) {
    if (cont_close < cont_open) {
      fine = i - 1;
      ++cont_close;
    }
  };

  std::ptrdiff_t i = 0;
  while (i < n) {
    if (frase[i] != '<') {
      // Only a '<' can open or close a body: the bytes before the next one need no look.
      const std::size_t minore = frase.find('<', static_cast<std::size_t>(i));
      if (minore == std::string_view::npos) {
        break;
      }
      i = static_cast<std::ptrdiff_t>(minore);
    }
    const auto dopo = static_cast<std::size_t>(i) + 1;
    if (comincia_con(frase, dopo, "title")) {
      apri(i + 5);
    } else if (comincia_con(frase, dopo, "/ti")) {
      chiudi(i);
    } else if (comincia_con(frase, dopo, "p ")) {
      apri(i + 1);
    } else if (comincia_con(frase, dopo, "/p")) {
      chiudi(i);
    }
    if (cont_open == cont_close && cont_open > 0) {
      if (inizio <= fine) {
        corpi.append(frase.substr(static_cast<std::size_t>(inizio),
                                  static_cast<std::size_t>(fine - inizio + 1)));
      }
      corpi.push_back(' ');
      cont_open = 0;
      cont_close = 0;
      i = std::max(inizio, fine + 1) + 1;
    } else {
      ++i;
    }
  }
  return corpi;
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
    i = chiude + 1;
  }
  return testo;
}

void search_p(std::string_view frase, std::ostream& out) {
  scrivi_sito(estrai_elementi(frase), out);
}

void delete_tag(std::string_view frase, std::ostream& out) {
  scrivi_sito(togli_tag(frase), out);
}

/*** Word list filters ***/

namespace {

// Keeps, in order, the first `num` words of `argv` for which `tieni` holds; returns the count.
template <typename F>
std::int32_t filtra(parole& argv, std::int32_t num, F&& tieni) {
  argv.resize(std::min(argv.size(), static_cast<std::size_t>(std::max<std::int32_t>(num, 0))));
  std::size_t k = 0;
  for (const std::string_view parola : argv) {
    if (tieni(parola)) {
      argv[k++] = parola;
    }
  }
  argv.resize(k);
  return static_cast<std::int32_t>(k);
}

}  // namespace

std::int32_t togli_stop(parole& argv, std::int32_t num, std::string_view dizionario) {
  std::unordered_set<std::string_view> stop;
  per_ogni_parola(dizionario, [&](std::string_view parola) { stop.insert(parola); });
  return filtra(argv, num, [&](std::string_view parola) { return !stop.contains(parola); });
}

std::int32_t make_dictionary(parole& argv, std::int32_t num, console& con) {
  const auto dizionario = leggi_file(std::string(nome_dizionario));
  if (!dizionario) {
    ferma_dopo_attesa(con, "Non trovo il file dizionario.txt.\n");
  }
  return togli_stop(argv, num, *dizionario);
}

std::int32_t confronta(parole& argv, std::int32_t num) {
  std::unordered_set<std::string_view> visti;
  visti.reserve(static_cast<std::size_t>(std::max<std::int32_t>(num, 0)));
  return filtra(argv, num, [&](std::string_view parola) { return visti.insert(parola).second; });
}

parole parole_pagina(std::string_view pagina, std::string_view dizionario, std::string& testo) {
  testo = testo_unito(togli_tag(testo_unito(estrai_elementi(testo_unito(pagina)))));
  parole argv;
  std::int32_t token = dividi(testo, argv);
  token = togli_stop(argv, token, dizionario);
  confronta(argv, token);
  return argv;
}

/*** Word index ***/

elemento* deposito::nuovo(std::int32_t inf, std::string_view parola, elemento* pun) {
  if (usati_ == per_blocco) {
    blocchi_.push_back(std::make_unique_for_overwrite<elemento[]>(per_blocco));
    usati_ = 0;
  }
  elemento* e = &blocchi_.back()[usati_++];
  *e = elemento{inf, parola, pun};
  return e;
}

std::string_view deposito::conserva(std::string testo) {
  testi_.push_back(std::make_unique<std::string>(std::move(testo)));
  return *testi_.back();
}

std::int32_t sum_of_ascii(std::string_view buff) {
  // Summed wide and reduced at the end: a word of any length gives the bucket of its true sum.
  std::uint64_t somma = 0;
  for (const char c : buff) {
    somma += static_cast<unsigned char>(c) & 0x7Fu;
  }
  return static_cast<std::int32_t>(somma % numero_secchi);
}

elemento* aggiungiContatto(elemento* p, std::int32_t a, std::string_view arg, deposito& dep) {
  return dep.nuovo(a, arg, p);
}

void ricercaContatto(const elemento* p, std::string_view q, std::ostream& out) {
  std::vector<const elemento*> trovate;
  for (; p != nullptr; p = p->pun) {
    if (p->parola == q) {
      trovate.push_back(p);
    }
  }
  if (trovate.empty()) {
    out << "La parola \"" << q << "\" non compare in nessuna pagina\n";
    return;
  }
  // One reading of the page list names every hit: a word on every page of a long list would
  // otherwise read the list once per page.
  std::vector<std::int32_t> numeri;
  numeri.reserve(trovate.size());
  for (const elemento* e : trovate) {
    numeri.push_back(e->inf);
  }
  std::sort(numeri.begin(), numeri.end());
  numeri.erase(std::unique(numeri.begin(), numeri.end()), numeri.end());
  const auto nomi = testo_righe(std::string(nome_elenco), numeri);
  for (const elemento* e : trovate) {
    std::string_view pagina;
    if (nomi) {
      const auto k = std::lower_bound(numeri.begin(), numeri.end(), e->inf) - numeri.begin();
      pagina = (*nomi)[static_cast<std::size_t>(k)];
    } else {
      out << "Non esiste il file\n";
    }
    out << "Nella pagina " << pagina << " compare la parola \"" << e->parola << "\"\n";
  }
}

void visualizzaContatto(const elemento* p, std::ostream& out) {
  for (; p != nullptr; p = p->pun) {
    out << "Nella pagina " << p->inf << " abbiamo " << p->parola << '\n';
  }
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

}  // namespace cerca
