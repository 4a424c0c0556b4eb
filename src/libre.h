// libre: every routine of cerca but the driver.
//
// Pages travel between the stages as word-joined text: the words of a file, each followed by
// exactly one space. Bytes are bytes: nothing is converted, a NUL byte is an ordinary byte, and
// words compare by length and bytes. No routine keeps state of its own; the driver owns the
// index and passes it in.

#ifndef CERCA_LIBRE_H_
#define CERCA_LIBRE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cerca {

inline constexpr std::string_view nome_elenco = "elenco.txt";
inline constexpr std::string_view nome_dizionario = "dizionario.txt";
inline constexpr std::string_view nome_sito = "sito.txt";

// The console a run talks to: prompts, answers and messages go to `out`, the user's words and
// the waits of the fatal stops come from `in`.
struct console {
  std::istream& in;
  std::ostream& out;
};

// Thrown once a fatal stop has printed its message (and waited, where it must). `main` catches
// it and ends the process with EXIT_FAILURE.
struct arresto {};

// A page's word list: views into the token text that `parser` keeps alive.
using parole = std::vector<std::string_view>;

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

// The whole content of `nome` in one bulk read, or nullopt when it cannot be opened or read.
// A file that is neither a regular file nor a pipe (a folder, a device), and a name holding a
// NUL byte, count as files that cannot be opened.
std::optional<std::string> leggi_file(const std::string& nome);

// Reads the words of a file one at a time, a block at a time, so that no more of the file is
// read than the words asked for.
class lettore_parole {
 public:
  explicit lettore_parole(const std::string& nome);

  // False when the file could not be opened (as `leggi_file` opens it).
  bool aperto() const noexcept { return fd_.valido(); }

  // Stores the next word in `parola` and returns true; at the end of the file returns false and
  // leaves `parola` as it was.
  bool prossima(std::string& parola);

 private:
  bool riempi();

  descrittore fd_;
  std::unique_ptr<char[]> blocco_;
  std::size_t pos_ = 0;
  std::size_t fine_ = 0;
};

// The scratch file, open for writing. Until `chiudi_sito` gives it its new content it keeps
// its old bytes, unless the run stops first: then it is left empty.
class sito_aperto {
 public:
  sito_aperto(descrittore fd, bool regolare) noexcept : fd_(std::move(fd)), regolare_(regolare) {}
  sito_aperto(sito_aperto&&) noexcept = default;
  sito_aperto& operator=(sito_aperto&&) noexcept = default;
  ~sito_aperto();

  // Writes `testo` over the old content and cuts what is left of it; false on any failure.
  bool sostituisci(std::string_view testo);

 private:
  descrittore fd_;
  bool regolare_;
};

// Opens the scratch file for writing, creating it when missing. When the file named
// `da_leggere`, to be read before the first write, is the scratch file itself, empties it at
// once, so that it reads as empty. When the opening fails, prints "\nCi sono stati degli
// errori nell' aprire il file in scrittura" as a line and stops.
sito_aperto apri_sito(std::ostream& out, const std::string& da_leggere);

// Gives the open scratch file the content `testo`, exactly, and closes it. When a write or the
// close fails, prints "\nCi sono stati degli errori nel chiudere il file in scrittura" as a line
// and stops.
void chiudi_sito(sito_aperto& sito, std::string_view testo, std::ostream& out);

// Replaces the content of the scratch file with `testo`, with the stops of the two above.
void scrivi_sito(std::string_view testo, std::ostream& out);

// Waits for the user before a fatal stop ends the run. When `fd` is a terminal, reads one key
// from it without echo and without Enter, restoring the terminal afterwards; otherwise reads
// one character of `con.in` (nothing at its end).
void attendi_tasto(console& con, int fd);

// ---------------------------------------------------------------------------------------------
// Word streams and tokenizer

// True for the bytes that separate the words of a file: space, \t, \n, \v, \f and \r.
constexpr bool spazio(unsigned char c) noexcept {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// True for the bytes at which the tokenizer splits the scratch text: space . , ; : ? ( ) ! '
// » « _ - ^ " = + and ’ (the last three non-ASCII ones as Windows-1252 bytes).
bool delimitatore(unsigned char c) noexcept;

// The word-joined text of `byte`: its words in order, each followed by one space; the empty
// text when it holds no word.
std::string testo_unito(std::string_view byte);

// The number of words in `byte`.
std::int32_t conta_parole(std::string_view byte);

// The word-joined text of a file. When the file cannot be opened, prints "Non trovo il file
// %s\n", waits for one character of input and stops the run.
std::string testostringa(const std::string& file_name, console& con);

// The number of words in a file; 0, after printing "Non esiste il file" as a line, when it
// cannot be opened.
std::int32_t n_parole(const std::string& file_name, std::ostream& out);

// Word number `n_parola` (from 1) of a file, or its last word when it holds fewer. Empty when
// the file holds no word or cannot be opened (then "Non esiste il file" is printed as a line).
std::string testo_riga(const std::string& file_name, std::int32_t n_parola, std::ostream& out);

// The words number `numeri` (in ascending order) of a file, as `testo_riga` gives each, read
// in one pass that stops at the last number; nullopt when the file cannot be opened.
std::optional<std::vector<std::string>> testo_righe(const std::string& file_name,
                                                    const std::vector<std::int32_t>& numeri);

// Splits `testo` at every run of delimiter bytes and fills `vet` with the tokens, views into
// `testo`. No token is empty or holds a delimiter. Returns the number of tokens.
std::int32_t dividi(std::string_view testo, parole& vet);

class deposito;

// Fills `vet` with the tokens of the scratch file's word-joined text, which `dep` keeps alive
// for them. Returns the number of tokens; stops the run as `testostringa` does.
std::int32_t parser(parole& vet, deposito& dep, console& con);

// ---------------------------------------------------------------------------------------------
// Page text extraction

// The bodies of the title elements and of the paragraph elements with attributes in the
// word-joined text `frase`, each followed by one space. Tags inside a body are kept.
std::string estrai_elementi(std::string_view frase);

// `frase` without its tags: each '<' up to the next '>' is dropped; a '<' with no '>' after
// it, and all that follows, is kept.
std::string togli_tag(std::string_view frase);

// Replaces the scratch file's content with `estrai_elementi(frase)`.
void search_p(std::string_view frase, std::ostream& out);

// Replaces the scratch file's content with `togli_tag(frase)`.
void delete_tag(std::string_view frase, std::ostream& out);

// ---------------------------------------------------------------------------------------------
// Word list filters

// Removes from the first `num` words of `argv` every word that `dizionario` (stop words
// separated by whitespace) lists, keeping the order of the rest. Returns the new count.
std::int32_t togli_stop(parole& argv, std::int32_t num, std::string_view dizionario);

// Removes the stop words of "dizionario.txt", read anew at every call. When the file cannot be
// opened, prints "Non trovo il file dizionario.txt.\n", waits for one character and stops.
std::int32_t make_dictionary(parole& argv, std::int32_t num, console& con);

// Keeps each distinct word of the first `num` words of `argv` once, at its first occurrence,
// the order unchanged. Returns the new count.
std::int32_t confronta(parole& argv, std::int32_t num);

// The words a page's raw bytes give to the index: the same stages the driver runs through the
// scratch file, without the file. `testo` receives the token text the words point into.
parole parole_pagina(std::string_view pagina, std::string_view dizionario, std::string& testo);

// ---------------------------------------------------------------------------------------------
// Word index

inline constexpr std::int32_t numero_secchi = 53;

// One index entry: page `inf` holds `parola`; `pun` is the next (older) entry of its bucket.
struct elemento {
  std::int32_t inf;
  std::string_view parola;
  elemento* pun;
};

// The bucket table: each head is the newest entry of its bucket, or null.
using tabella = std::array<elemento*, numero_secchi>;

// Everything the index refers to: its entries, handed out in large blocks, and the token texts
// their words point into. Lives as long as the index and frees it all at once, without
// recursion however long a chain.
class deposito {
 public:
  // A new entry with the given fields; valid as long as the deposit.
  elemento* nuovo(std::int32_t inf, std::string_view parola, elemento* pun);

  // Keeps `testo` alive as long as the deposit and returns a view of it.
  std::string_view conserva(std::string testo);

 private:
  static constexpr std::size_t per_blocco = 4096;
  std::vector<std::unique_ptr<elemento[]>> blocchi_;
  std::size_t usati_ = per_blocco;
  std::vector<std::unique_ptr<std::string>> testi_;
};

// Bucket number 0…52 of a word: the sum of its bytes' low seven bits, modulo 53.
std::int32_t sum_of_ascii(std::string_view buff);

// Puts a new entry for page `a` and word `arg` in front of the chain `p`; returns the new head.
elemento* aggiungiContatto(elemento* p, std::int32_t a, std::string_view arg, deposito& dep);

// Prints "Nella pagina %s compare la parola \"%s\"\n" for each entry of chain `p` that holds
// `q`, newest first, naming the page by its word of the page list (read once per query);
// prints "La parola \"%s\" non compare in nessuna pagina\n" when none does.
void ricercaContatto(const elemento* p, std::string_view q, std::ostream& out);

// Prints "Nella pagina %d abbiamo %s\n" for every entry of chain `p`, newest first.
void visualizzaContatto(const elemento* p, std::ostream& out);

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

// The internal (UTF-8) form of a file's content: `byte` itself, moved, when the whole of it is
// valid UTF-8 (as `utf8_valido` says); otherwise all of it read as Windows-1252.
std::string testo_interno(std::string byte);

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
// Console dialogue

// The number a menu answer stands for, when the whole word is a decimal integer with an
// optional sign; nullopt for any other answer (and for a number too large to hold).
std::optional<std::int64_t> scelta(std::string_view risposta);

}  // namespace cerca

#endif  // CERCA_LIBRE_H_
