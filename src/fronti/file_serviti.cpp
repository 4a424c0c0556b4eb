// The files the server sends: their types, a page's charset, and opening one beneath the
// folder.

#include "file_serviti.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "testo.h"

namespace cerca {

std::optional<std::string_view> tipo_di(std::string_view estensione) {
  static constexpr std::pair<std::string_view, std::string_view> tipi[] = {
      {"html", "text/html"},     {"htm", "text/html"},       {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript"}, {"png", "image/png"},       {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},    {"gif", "image/gif"},       {"svg", "image/svg+xml"},
      {"webp", "image/webp"},    {"ico", "image/x-icon"},    {"woff", "font/woff"},
      {"woff2", "font/woff2"},   {"pdf", "application/pdf"},
  };
  std::string minuscola(estensione);
  std::transform(minuscola.begin(), minuscola.end(), minuscola.begin(),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  for (const auto& [e, t] : tipi) {
    if (e == minuscola) {
      return t;
    }
  }
  return std::nullopt;
}

namespace {

// How many bytes at the end of `byte` begin a UTF-8 character that may go on after them: the
// bytes to keep for the next piece of a file checked a piece at a time.
std::size_t coda_tronca(std::string_view byte) noexcept {
  for (std::size_t k = 1; k <= 3 && k <= byte.size(); ++k) {
    const auto c = static_cast<unsigned char>(byte[byte.size() - k]);
    if ((c & 0xC0) == 0x80) {
      continue;
    }
    const std::size_t lunghezza = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return lunghezza > k ? k : 0;
  }
  return 0;
}

}  // namespace

esito<bool> utf8_nel_file(int fd) {
  constexpr std::size_t pezzo = std::size_t{64} << 10;
  std::string byte(pezzo + 3, '\0');
  std::size_t tenuti = 0;
  off_t dove = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, byte.data() + tenuti, pezzo, dove);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return fallimento(causa::non_letto, {}, errno);
    }
    if (n == 0) {
      // A character the file ends inside is no character.
      return tenuti == 0;
    }
    dove += n;
    const std::string_view letti(byte.data(), tenuti + static_cast<std::size_t>(n));
    tenuti = coda_tronca(letti);
    if (!utf8_valido(letti.substr(0, letti.size() - tenuti))) {
      return false;
    }
    std::copy(letti.end() - static_cast<std::ptrdiff_t>(tenuti), letti.end(), byte.begin());
  }
}

esito<file_servito> apri_servito(int cartella, const identita& chi, std::string_view relativo,
                                 const std::function<bool(std::string_view)>& elencata) {
  esito<aperto_sotto> aperto = apri_sotto(cartella, chi, relativo);
  if (!aperto) {
    return aperto.errore();
  }
  const std::string& reale = aperto->percorso;
  const bool pagina = elencata(reale);
  const std::size_t punto = reale.rfind('.');
  const std::size_t ultima_barra = reale.rfind('/');
  // The file's type by its extension; empty when it has none that is served.
  const std::string_view tipo =
      punto != std::string::npos && (ultima_barra == std::string::npos || punto > ultima_barra)
          ? tipo_di(std::string_view(reale).substr(punto + 1)).value_or(std::string_view())
          : std::string_view();
  if (!pagina && tipo.empty()) {
    return fallimento(causa::non_file, reale);
  }
  struct stat st {};
  if (::fstat(aperto->fd.fd(), &st) != 0) {
    return fallimento(causa::non_letto, reale, errno);
  }
  file_servito f;
  f.dimensione = static_cast<std::uint64_t>(st.st_size);
  if (pagina || tipo == "text/html") {
    // A page's charset is the one it is read with.
    const esito<bool> utf8 = utf8_nel_file(aperto->fd.fd());
    if (!utf8) {
      return fallimento(causa::non_letto, reale, utf8.errore().errore);
    }
    f.tipo = std::string("text/html; charset=") + (*utf8 ? "utf-8" : "windows-1252");
  } else {
    f.tipo = std::string(tipo);
  }
  f.fd = std::move(aperto->fd);
  return f;
}

}  // namespace cerca
