// libre: every routine of cerca but the driver.
//
// A page goes through one chain of pure stages, `parole_pagina`: its bytes, the text of its
// titles and paragraphs, that text without tags, its tokens, the tokens without stop words and
// without repeats. The indexing run (`indicizza`) reads the pages on several threads, runs the
// chain on each and merges the words into the `indice` in list order. Files, threads and the
// console stay in their own sections; every other routine is a function of its arguments.

#ifndef CERCA_LIBRE_H_
#define CERCA_LIBRE_H_

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace cerca {

inline constexpr std::string_view nome_elenco = "elenco.txt";
inline constexpr std::string_view nome_dizionario = "dizionario.txt";
inline constexpr std::string_view nome_sito = "sito.txt";

// ---------------------------------------------------------------------------------------------
// Console and fatal stops

class guardia_segnali;

// The console a run talks to: prompts, answers and messages go to `out`; the user's words and
// the waits of the fatal stops come from `in`; a failure of `out` is reported on `err`.
// `tasti` is the descriptor a key is read from when it is a terminal (standard input in the
// program). `segnali`, when set, is told what a signal must undo: the scratch file while it
// exists, the terminal while it is in key mode.
struct console {
  std::istream& in;
  std::ostream& out;
  std::ostream& err = std::cerr;
  int tasti = -1;
  guardia_segnali* segnali = nullptr;
};

// Thrown by `ferma` once a fatal stop has printed its message and waited; `main` catches it
// and ends the process with `stato`.
struct arresto {
  int stato = 1;
};

// What a fatal stop waits for before it ends the run.
enum class attesa {
  nessuna,    // nothing: the run ends at once
  carattere,  // one character of `con.in` (with a line-buffered console, Enter)
  tasto,      // one key read straight from the terminal, or one character when there is none
};

// The line that reports that standard output cannot be written, "cerca: impossibile scrivere
// sull'uscita: " and the system's reason for the error number `codice` (a generic reason when
// it is 0).
std::string guasto_uscita(int codice);

// Flushes `con.out`. When the stream has failed, now or at an earlier write, prints the
// `guasto_uscita` line for the error of that write on `con.err` and stops the run with status
// 1 (throws `arresto`). Standard output is synchronized with stdio, so nothing between the
// failed write and this check touches `errno`: every later write to a failed stream is a
// no-op.
void svuota(console& con);

// Prints `messaggio` plain, waits as `a` says, and stops the run with status 1.
[[noreturn]] void ferma(console& con, std::string_view messaggio, attesa a);

// Waits for the user: when `con.tasti` is a terminal, reads one key from it without echo and
// without Enter, restoring the terminal afterwards and discarding what is left of the key (an
// arrow sends ESC [ A, a UTF-8 letter two bytes); otherwise reads one character of `con.in`
// (nothing at its end). A signal that ends the run during the wait restores the terminal too.
void attendi_tasto(console& con);

// ---------------------------------------------------------------------------------------------
// Files

// Owns a POSIX file descriptor and closes it.
class descrittore {
 public:
  explicit descrittore(int fd = -1) noexcept : fd_(fd) {}
  descrittore(descrittore&& altro) noexcept : fd_(altro.fd_) { altro.fd_ = -1; }
  descrittore& operator=(descrittore&& altro) noexcept;
  descrittore(const descrittore&) = delete;
  descrittore& operator=(const descrittore&) = delete;
  ~descrittore();

  int fd() const noexcept { return fd_; }
  bool valido() const noexcept { return fd_ >= 0; }

  // Closes the descriptor now; false when the close reports a failure.
  bool chiudi() noexcept;

 private:
  int fd_;
};

// The whole content of `nome`, or nullopt when it cannot be opened or read. A file that is
// neither a regular file nor a pipe (a folder, a device), and a name holding a NUL byte, count
// as files that cannot be opened. Opening a pipe waits for its writer.
std::optional<std::string> leggi_file(const std::string& nome);

// The file identity (device and inode) of an open file, to tell two names of one file apart.
struct identita {
  dev_t dispositivo = 0;
  ino_t nodo = 0;
  friend bool operator==(const identita&, const identita&) = default;
};

// What reading one page gave.
struct pagina_letta {
  enum class esito {
    letta,     // `byte` holds the page
    mancante,  // it cannot be opened or read, as `leggi_file` says
    tubo,      // it is a pipe, left unopened: its turn has not come
  };
  esito e;
  std::string byte;
};

// Reads page `nome` as `leggi_file` does, except that the file `sito` (the scratch file,
// whatever its name) reads as empty, and that, unless `attendi`, a pipe is not read but
// reported, so that no thread waits for a writer before the page's turn.
pagina_letta leggi_pagina(const std::string& nome, const identita& sito, bool attendi);

// The scratch file "sito.txt": after each page it holds the text that page's words came from.
// It is created afresh, so that no other file is ever written through its name. `togli`
// removes it at the end of the run; after a fatal stop it stays behind as it was. While it
// exists, the console's signal guard (when there is one) removes it if a signal ends the run.
class sito {
 public:
  // Removes whatever stands at "sito.txt", unless it is a folder (a symbolic link is removed,
  // not followed; a hard link loses this name only), then creates the file anew. When that
  // fails, prints "\nCi sono stati degli errori nell' aprire il file in scrittura" as a line
  // and stops the run.
  explicit sito(console& con);
  sito(const sito&) = delete;
  sito& operator=(const sito&) = delete;
  ~sito();

  // The identity of the scratch file, so that a page that is the scratch file can read empty.
  identita chi() const noexcept { return chi_; }

  // Makes `testo` the whole content of the file: one write at the start, then a cut to its
  // length when it is shorter than what was there. False when that fails (a full disk).
  bool sostituisci(std::string_view testo) noexcept;

  // Closes the file and removes it, unless the name has meanwhile been given to another file
  // (another run in the same folder makes its own).
  void togli() noexcept;

 private:
  descrittore fd_;
  identita chi_;
  std::size_t lunghezza_ = 0;  // the file's length
  // The guard told of the file, or null.
  guardia_segnali* segnali_ = nullptr;
};

// Removes "sito.txt" unless it is a folder: the end of an indexing run with no page.
void togli_sito_vecchio() noexcept;

// Removes "sito.txt" when it is still the file `chi` (by device and inode, the name not
// followed), so that another run's scratch file under the same name is left alone.
void togli_sito_se(const identita& chi) noexcept;

// ---------------------------------------------------------------------------------------------
// Signals and memory

// Makes SIGINT, SIGTERM and SIGHUP end the run the way they would, but only after undoing
// what the run has registered: the scratch file is removed while "sito.txt" is still that
// file, and a terminal in key mode gets its settings back. A thread of its own waits for the
// signals, so nothing runs in a signal handler. Signals that were ignored when the guard was
// made stay ignored.
class guardia_segnali {
 public:
  // Blocks the three signals in the calling thread, so that every thread started from it
  // later inherits the mask, and starts the waiting thread. Made before any other thread
  // exists. When no thread can be started, the signals keep their usual action.
  guardia_segnali();
  guardia_segnali(const guardia_segnali&) = delete;
  guardia_segnali& operator=(const guardia_segnali&) = delete;
  // Stops the waiting thread and restores the calling thread's mask, so that a signal that
  // came meanwhile acts now. Runs on the thread that made the guard.
  ~guardia_segnali();

  // The scratch file `chi` exists now, or no longer.
  void custodisci_sito(const identita& chi);
  void lascia_sito() noexcept;

  // The terminal `fd` is leaving the settings `modo`, or has them back.
  void custodisci_terminale(int fd, const termios& modo);
  void lascia_terminale() noexcept;

 private:
  void veglia();

  sigset_t attesi_{};  // the signals the thread waits for
  sigset_t prima_{};   // the maker's mask before the guard
  std::mutex m_;
  bool finito_ = false;
  std::optional<identita> sito_;
  int terminale_ = -1;
  termios modo_{};
  std::thread filo_;
};

inline constexpr std::string_view memoria_indice =
    "\nMemoria esaurita: l'indice non entra nella memoria disponibile\n";
inline constexpr std::string_view memoria_ricerca = "\nMemoria esaurita durante la ricerca\n";

// Handlers for `std::set_new_handler`, one for each phase of a run. When an allocation fails,
// the indexing one throws `std::bad_alloc` as usual if there is still room for the exception
// (so that the merge reports the stop in list order); otherwise, and always for the query
// one, it flushes stdout, writes `memoria_indice` or `memoria_ricerca` on descriptor 1 and
// ends the process with status 1, leaving the scratch file as the other fatal stops do.
// Without them a throw that finds no memory for its exception object ends in
// std::terminate().
void memoria_esaurita_indicizzando();
void memoria_esaurita_cercando();

// The out-of-memory stop made where the allocation failed, for a thread that cannot hand the
// failure on: flushes stdout, writes `messaggio` on descriptor 1 without allocating and ends
// the process with status 1.
[[noreturn]] void esci_senza_memoria(std::string_view messaggio) noexcept;

// ---------------------------------------------------------------------------------------------
// Text: encodings and character references

// True when `byte` is well-formed UTF-8: every character in its shortest form, none a
// surrogate (U+D800–U+DFFF) or above U+10FFFF, the last one complete. The empty text is valid,
// and so is a NUL byte.
bool utf8_valido(std::string_view byte) noexcept;

// `byte` read as Windows-1252 and written in UTF-8: each byte becomes one character. The five
// bytes that Windows-1252 leaves undefined, 0x81, 0x8D, 0x8F, 0x90 and 0x9D, become U+0081,
// U+008D, U+008F, U+0090 and U+009D.
std::string da_windows1252(std::string_view byte);

// The internal (UTF-8) form of a file's content: `byte` itself when the whole of it is valid
// UTF-8 (as `utf8_valido` says); otherwise all of it read as Windows-1252, made in
// `convertito`, which the result then views.
std::string_view testo_interno(std::string_view byte, std::string& convertito);

// `byte` without the UTF-8 byte-order mark EF BB BF that may open it; only one mark, and only
// at the start, is dropped.
std::string_view senza_bom(std::string_view byte) noexcept;

// `testo`, UTF-8 without tags, with its character references decoded in one forward pass, so
// that decoded text is never scanned again (`&amp;lt;` gives `&lt;`):
// - `&name;`, for each HTML named reference written with its ';' (case-sensitive), gives its
//   one or two characters;
// - `&#N;` (decimal digits) and `&#xH;` or `&#XH;` (hexadecimal digits), any number of digits,
//   give the character with that code, except that 0, a surrogate and a code above U+10FFFF
//   give U+FFFD, and 0x80–0x9F give the Windows-1252 character of that byte (`&#150;` is
//   U+2013, the five undefined bytes their own code).
// Everything else, an unknown name, a reference without its ';', `&#;` and `&#x;` among them,
// stays as written, byte for byte, whatever the bytes.
std::string decodifica_riferimenti(std::string_view testo);

// The ASCII characters at which the tokenizer splits: space . , ; : ? ( ) ! ' _ - ^ " = + and
// the whitespace controls \t \n \v \f \r.
inline constexpr std::array<bool, 128> separatore_ascii = [] {
  std::array<bool, 128> t{};
  for (const unsigned char c : std::string_view(" .,;:?()!'_-^\"=+\t\n\v\f\r")) {
    t[c] = true;
  }
  return t;
}();

// For valid UTF-8 `testo` and a character that starts at byte `i` (< testo.size()): the number of
// bytes of that character when the tokenizer splits at it, else 0. It splits at the ASCII
// characters of `separatore_ascii`; at « » ’; at every other Unicode White_Space character (U+0085,
// U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000); at ‘ ‚ “ ” „ ‹ › (U+2018,
// U+201A, U+201C–U+201E, U+2039, U+203A); at the dashes U+2010–U+2015; and at … (U+2026). No other
// character splits.
inline std::size_t lunghezza_separatore(std::string_view testo, std::size_t i) noexcept {
  const auto c = static_cast<unsigned char>(testo[i]);
  if (c < 0x80) {
    return separatore_ascii[c] ? 1 : 0;
  }
  const auto dopo = [&](std::size_t k) {
    return i + k < testo.size() ? static_cast<unsigned char>(testo[i + k]) : 0;
  };
  if (c == 0xC2) {
    const unsigned char d = dopo(1);
    return (d == 0x85 || d == 0xA0 || d == 0xAB || d == 0xBB) ? 2 : 0;
  }
  if (c == 0xE2) {
    const unsigned char d = dopo(1);
    const unsigned char e = dopo(2);
    if (d == 0x80) {
      // Bit k stands for U+2000 + k: U+2000–200A, 2010–2015, 2018–201A, 201C–201E, 2026,
      // 2028, 2029, 202F, 2039 and 203A.
      constexpr std::uint64_t insieme = 0x7FFull | (0x3Full << 0x10) | (0x7ull << 0x18) |
                                        (0x7ull << 0x1C) | (1ull << 0x26) | (0x3ull << 0x28) |
                                        (1ull << 0x2F) | (0x3ull << 0x39);
      return (e >= 0x80 && e <= 0xBF && ((insieme >> (e - 0x80)) & 1) != 0) ? 3 : 0;
    }
    return (d == 0x81 && e == 0x9F) ? 3 : 0;
  }
  if (c == 0xE1) {
    return (dopo(1) == 0x9A && dopo(2) == 0x80) ? 3 : 0;
  }
  if (c == 0xE3) {
    return (dopo(1) == 0x80 && dopo(2) == 0x80) ? 3 : 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Word streams and tokenizer

// True for the bytes that separate the words of a file: space, \t, \n, \v, \f and \r.
constexpr bool spazio(unsigned char c) noexcept {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The word-joined text of `byte`: its whitespace-separated words in order, each followed by
// one space; the empty text when it holds no word.
std::string testostringa(std::string_view byte);

// The whitespace-separated words of `byte`, in order: the page names of the page list.
std::vector<std::string> parole_file(std::string_view byte);

// A page's word list: views into the text it was split from.
using parole = std::vector<std::string_view>;

// The tokens of the UTF-8 text `testo`: its maximal runs of characters at which the tokenizer
// does not split (see `lunghezza_separatore`), in order, as views into `testo`. No token is
// empty or holds a splitting character.
parole parser(std::string_view testo);

// ---------------------------------------------------------------------------------------------
// Page text extraction

// The bodies of the title and paragraph elements of a page, each followed by one space, with
// every run of whitespace inside them made one space; tags inside a body are kept. `pagina`
// may be raw bytes: the result is that of the same scan over its word-joined text.
//
// The scan stops at each '<' and tests, letters in either case, what follows it:
//   "title"  opens a title, whatever comes after the e (so <titlex opens one too);
//   "p", then '>' or whitespace, opens a paragraph, bare or with attributes (not <pre>,
//            <param> or <p/>);
//   "/ti"    closes a title (so does </tiara>);
//   "/p"     closes a paragraph (so do </pre> and </param>).
// An opener's body starts after the first '>' from its name on; an opener with no '>' after
// it opens nothing. A closer counts only while more openers than closers have been seen since
// the last body, and ends the body just before its '<'. When the counts are equal, the body of
// the latest opener up to the latest closer is written (nothing when it would be empty, but
// still the space) and the scan resumes one character past the later of the two.
std::string search_p(std::string_view pagina);

// `frase` without its tags: each '<' up to the next '>' is dropped; a '<' with no '>' after
// it, and all that follows, is kept.
std::string delete_tag(std::string_view frase);

// ---------------------------------------------------------------------------------------------
// Word sets

// The 64-bit hash of a word that the word sets use.
std::uint64_t impronta(std::string_view parola) noexcept;

// True when `a` and `b` hold the same bytes. Words of up to 16 bytes, most of them, are
// compared inline by loads that may overlap, with no call.
bool stesse_parole(std::string_view a, std::string_view b) noexcept;

// Linear probing, as every word table here does it: in a table of `posti` slots (a power of
// two), the first slot from that of hash `h` on, wrapping round, for which `ferma(slot)`
// holds. The table must hold such a slot, as a table kept at most half full always does.
template <typename F>
std::size_t sonda(std::size_t posti, std::uint64_t h, F&& ferma) {
  const std::size_t maschera = posti - 1;
  std::size_t i = h & maschera;
  while (!ferma(i)) {
    i = (i + 1) & maschera;
  }
  return i;
}

// A set of words, each known by a number (0, 1, 2 … in the order they were first added).
// It holds views: the bytes of every word added must outlive the set. Open addressing with
// linear probing; adding and finding cost one hash of the word and, on average, one compare.
class insieme_parole {
 public:
  // Adds `parola`, whose hash is `h`, when missing. Returns its number and whether it was new.
  std::pair<std::uint32_t, bool> aggiungi(std::string_view parola, std::uint64_t h);
  std::pair<std::uint32_t, bool> aggiungi(std::string_view parola) {
    return aggiungi(parola, impronta(parola));
  }

  // The number of `parola`, whose hash is `h`, or nullopt when it is not in the set.
  std::optional<std::uint32_t> trova(std::string_view parola, std::uint64_t h) const;
  std::optional<std::uint32_t> trova(std::string_view parola) const {
    return trova(parola, impronta(parola));
  }

  std::string_view operator[](std::uint32_t numero) const { return parole_[numero]; }
  std::size_t size() const noexcept { return parole_.size(); }

 private:
  std::size_t posto(std::string_view parola, std::uint64_t h) const;
  void ricostruisci(std::size_t posti);

  std::vector<std::string_view> parole_;
  // Each slot is empty (0) or holds a word's number plus one in its low 32 bits, and the high
  // 32 bits of the word's hash in its high ones.
  std::vector<std::uint64_t> posti_;
};

// ---------------------------------------------------------------------------------------------
// Word list filters

// The stop words: the whitespace-separated words of the stop-word file, read as
// `testo_interno` reads a page (a byte-order mark at its start is skipped), matched character for
// character.
class dizionario {
 public:
  dizionario() = default;
  explicit dizionario(std::string_view byte);
  dizionario(const dizionario&) = delete;
  dizionario& operator=(const dizionario&) = delete;

  bool contiene(std::string_view parola) const { return parole_.trova(parola).has_value(); }
  // The same for `parola` whose hash (`impronta`) is `h`.
  bool contiene(std::string_view parola, std::uint64_t h) const {
    return parole_.trova(parola, h).has_value();
  }

 private:
  std::string testo_;  // the file's text in UTF-8, which `parole_` views
  insieme_parole parole_;
};

// Removes from `argv` every word that `stop` holds, keeping the order of the rest.
void make_dictionary(parole& argv, const dizionario& stop);
// The same, given the hash (`impronta`) of each word of `argv`, `impronte[k]` that of `argv[k]`;
// the hashes of the words removed are removed too.
void make_dictionary(parole& argv, std::vector<std::uint64_t>& impronte, const dizionario& stop);

// Keeps each distinct word of `argv` once, at its first occurrence, the order unchanged.
void confronta(parole& argv);
// The same, and makes `impronte` the hash (`impronta`) of each word kept, in order.
void confronta(parole& argv, std::vector<std::uint64_t>& impronte);

// ---------------------------------------------------------------------------------------------
// The page pipeline

// The words a page gives to the index, each once, in page order: the tokens of
// `decodifica_riferimenti(delete_tag(search_p(testo_interno(pagina))))`, without stop words and
// repeats. `testo` receives that tag-free, decoded text, which the words view.
parole parole_pagina(std::string_view pagina, const dizionario& stop, std::string& testo);
// The same, and makes `impronte` the hash (`impronta`) of each word, in order.
parole parole_pagina(std::string_view pagina, const dizionario& stop, std::string& testo,
                     std::vector<std::uint64_t>& impronte);

// ---------------------------------------------------------------------------------------------
// Word index

inline constexpr std::int32_t numero_secchi = 53;

// Bucket number 0…52 of a word: the sum of its bytes' low seven bits, modulo 53.
std::int32_t sum_of_ascii(std::string_view buff);

// One index entry: a page holds a word. Entries are numbered in insertion order.
struct elemento {
  // The page's number, from 1, in the order of the page list.
  std::uint32_t inf;
  // The word's number in the index's word set.
  std::uint32_t parola;
  // The next (older) entry of the same bucket, or `indice::nessuno`.
  std::uint32_t pun;
  // The next (older) entry of the same word, further down the same bucket, or
  // `indice::nessuno`: a lookup follows these, and walks past no other word's entries.
  std::uint32_t stessa;
};

// The distinct words of an index, each stored once and known by a number. Words may be added
// from several threads at once: they are spread by hash over parts, each with a lock of its
// own, so that threads seldom wait for each other.
class vocabolario {
 public:
  vocabolario();

  // The number of `parola`, whose hash is `h`, the word added when missing, and a view of the
  // word's bytes as stored, valid as long as the object. Safe to call from several threads at
  // once.
  std::pair<std::uint32_t, std::string_view> numero(std::string_view parola, std::uint64_t h);

  // The number of `parola`, or nullopt when it was never added. Not while words are added.
  std::optional<std::uint32_t> trova(std::string_view parola) const;

  // The word numbered `n`. Not while words are added.
  std::string_view operator[](std::uint32_t n) const {
    return parti_[n & (numero_parti - 1)]->parole[n >> bit_parti];
  }

 private:
  static constexpr unsigned bit_parti = 6;
  static constexpr std::uint32_t numero_parti = 1u << bit_parti;

  struct parte {
    std::mutex m;
    std::deque<std::string> testi;  // the bytes of each word; never moved
    insieme_parole parole;          // views into `testi`
  };
  std::vector<std::unique_ptr<parte>> parti_;
};

// The word index: the page names, 53 buckets of entries chained newest first, and the text of
// every distinct word once. Entries are kept in blocks, so that no chain is ever walked to free
// them and the table never copies itself to grow.
class indice {
 public:
  // No entry: the end of a chain, the head of an empty bucket.
  static constexpr std::uint32_t nessuno = UINT32_MAX;

  // An index of the pages named `pagine`, page n being `pagine[n - 1]`, with no entry yet.
  explicit indice(std::vector<std::string> pagine = {});

  const std::vector<std::string>& pagine() const noexcept { return pagine_; }

  // A word of a page as an entry needs it: the word's number and its bucket.
  struct segno {
    std::uint32_t parola;
    std::uint32_t secchio;
  };

  // What one thread has learnt of the index's words, so that it asks the shared word table,
  // and waits for its locks, only the first time it meets a word.
  class numeri_visti {
   public:
    std::optional<segno> trova(std::string_view parola, std::uint64_t h) const;
    void aggiungi(std::string_view conservata, std::uint64_t h, segno s);

   private:
    // A word seen: its bytes as the index stores them, its length, the high 32 bits of its
    // hash and its segno, all in one slot, so that a lookup that finds the word reads the slot
    // and the word's bytes and nothing else. A slot is empty while `byte` is null.
    struct posto {
      const char* byte = nullptr;
      std::uint32_t lunghezza = 0;
      std::uint32_t alti = 0;
      segno s{};
    };
    std::size_t dove(std::string_view parola, std::uint64_t h) const;

    std::vector<posto> posti_;  // open addressing, at most half full
    std::size_t quanti_ = 0;
  };

  // The words `parole` as entries need them, the new ones added to the index's words. Safe to
  // call from several threads at once, each with its own `visti`, and while `inserisci` runs,
  // which does not touch the words: so pages' words are numbered on the threads that made them.
  std::vector<segno> numera(std::span<const std::string_view> parole, numeri_visti& visti);
  // The same, given the hash (`impronta`) of each word.
  std::vector<segno> numera(std::span<const std::string_view> parole,
                            std::span<const std::uint64_t> impronte, numeri_visti& visti);

  // Records that page `pagina` (from 1) holds each word of `segni`, in order, each in front of
  // its bucket.
  void inserisci(std::uint32_t pagina, std::span<const segno> segni);

  // Records that page `pagina` holds `parola`.
  void inserisci(std::uint32_t pagina, std::string_view parola);

  // Prints the answer to the query `q`, typed in UTF-8 or Windows-1252 (read as
  // `testo_interno` reads a page), as `ricercaContatto` does on the word's bucket, echoing `q` as
  // typed.
  void cerca(std::string_view q, std::ostream& out) const;

  // The head of bucket `b`, the entry numbered `e`, the word numbered `w`.
  std::uint32_t secchio(std::int32_t b) const { return lista_[static_cast<std::size_t>(b)]; }
  const elemento& voce(std::uint32_t e) const { return blocchi_[e >> bit_blocco][e & maschera]; }
  std::string_view parola(std::uint32_t w) const { return parole_[w]; }
  std::size_t voci() const noexcept { return voci_; }

  // Prints "Nella pagina %d abbiamo %s\n" for every entry of chain `p`, newest first.
  void visualizzaContatto(std::uint32_t p, std::ostream& out) const;

  friend bool operator==(const indice& a, const indice& b);

 private:
  // A new entry for page `a` and word number `arg` in front of the chain `p`, the head of the
  // word's bucket; returns it, the bucket's new head, which the caller stores.
  std::uint32_t aggiungiContatto(std::uint32_t p, std::uint32_t a, std::uint32_t arg);

  // Prints "Nella pagina %s compare la parola \"%s\"\n" for each entry of chain `p`, the head of
  // the bucket of `q`, that holds `q`, newest first, with the page's name and `come_scritta`;
  // prints "La parola \"%s\" non compare in nessuna pagina\n" with `come_scritta` when none
  // does. It goes from one entry of `q` to the next along `stessa`.
  void ricercaContatto(std::uint32_t p, std::string_view q, std::string_view come_scritta,
                       std::ostream& out) const;

  static constexpr unsigned bit_blocco = 16;
  static constexpr std::uint32_t maschera = (1u << bit_blocco) - 1;

  std::vector<std::string> pagine_;
  std::array<std::uint32_t, numero_secchi> lista_;
  std::vector<std::unique_ptr<elemento[]>> blocchi_;
  std::size_t voci_ = 0;
  vocabolario parole_;
  std::vector<std::uint32_t> ultime_;  // each word number's newest entry
};

// ---------------------------------------------------------------------------------------------
// The indexing run

// How many threads the indexing run uses by default: the cores this process may run on, at
// most `massimo_fili`.
inline constexpr unsigned massimo_fili = 12;
unsigned fili_predefiniti() noexcept;

// Indexes the pages named `pagine`, as handling them one by one in list order would: page k
// is read (a missing one empties the scratch file, prints "Non trovo il file %s\n", waits for
// a character and stops), the stop-word file is read once after page 1 (when missing:
// "Non trovo il file dizionario.txt.\n", a character, stop), the page's tag-free text becomes
// the scratch file's content, and its words enter the index. `fili` threads read and process
// pages ahead of the merge; with 1, everything happens on the calling thread. A pipe is opened
// only when its turn comes. With no page, no file but an old scratch file is touched.
indice indicizza(std::vector<std::string> pagine, console& con, unsigned fili);

// ---------------------------------------------------------------------------------------------
// Command line

// Handles the command-line arguments, the program's name left out. With none returns nullopt,
// and the run goes on. When every argument is "-h", "--help" or "--version", acts on the first:
// prints the usage text, or "cerca X.Y.Z" as a line, on `out` and returns 0 (1, after a line on
// `err` with the reason, when `out` cannot be written). Otherwise prints one line on `err`
// naming the first other argument, with a hint to "--help", and returns 2, touching no file.
std::optional<int> argomenti(std::span<const std::string_view> parametri, std::ostream& out,
                             std::ostream& err);

// ---------------------------------------------------------------------------------------------
// Console dialogue

// The number a menu answer stands for, when the whole word is a decimal integer with an
// optional sign; nullopt for any other answer (and for a number too large to hold).
std::optional<std::int64_t> scelta(std::string_view risposta);

}  // namespace cerca

#endif  // CERCA_LIBRE_H_
