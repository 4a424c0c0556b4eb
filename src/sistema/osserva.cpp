// The watcher over inotify, and the loop that waits for the end of a burst of changes.

#include "osserva.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <map>
#include <new>
#include <optional>
#include <utility>

#include "file.h"

namespace cerca {

/*** inotify ***/

namespace {

// What counts as a change of a folder's names, of a file, and of the folder itself: written,
// its attributes changed (a permission taken away), created, removed, renamed either way.
// A name removed while still open tells nothing more.
constexpr std::uint32_t eventi = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                 IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                 IN_EXCL_UNLINK;

// The folder above `percorso` and the last name of it, or nullopt when there is none to
// watch for it by name: "a/b" gives "a" and "b", "b" gives "." and "b", "/b" gives "/" and
// "b"; ".", "..", "/" and "" give none.
std::optional<std::pair<std::string, std::string>> sopra(std::string percorso) {
  while (percorso.size() > 1 && percorso.back() == '/') {
    percorso.pop_back();
  }
  const std::size_t barra = percorso.rfind('/');
  std::string nome = barra == std::string::npos ? percorso : percorso.substr(barra + 1);
  if (nome.empty() || nome == "." || nome == "..") {
    return std::nullopt;
  }
  std::string cartella = barra == std::string::npos ? std::string(".")
                         : barra == 0               ? std::string("/")
                                                    : percorso.substr(0, barra);
  return std::pair{std::move(cartella), std::move(nome)};
}

class osservatore_inotify_ final : public osservatore {
 public:
  osservatore_inotify_(descrittore notifiche, descrittore sveglia)
      : notifiche_(std::move(notifiche)), sveglia_(std::move(sveglia)) {}

  void osserva(const da_osservare& cosa) override {
    std::map<int, regole> nuove;
    for (const cartella_osservata& c : cosa.cartelle) {
      aggiungi_cartella(nuove, c.percorso, c.nomi, c.altri);
    }
    for (const std::string& f : cosa.file) {
      const int wd = ::inotify_add_watch(notifiche_.fd(), f.c_str(), eventi);
      if (wd >= 0) {
        // Its events name nothing: each one counts.
        nuove[wd];
      }
    }
    // A watch left out now is taken off; the kernel's notice of that is passed over.
    for (const auto& [wd, r] : regole_) {
      if (nuove.count(wd) == 0) {
        ::inotify_rm_watch(notifiche_.fd(), wd);
      }
    }
    regole_ = std::move(nuove);
  }

  bool attendi(std::chrono::steady_clock::time_point fino, std::stop_token fermo) override {
    const std::stop_callback sveglia(fermo, [this]() noexcept {
      const std::uint64_t uno = 1;
      [[maybe_unused]] const ssize_t scritti = ::write(sveglia_.fd(), &uno, sizeof uno);
    });
    for (;;) {
      if (fermo.stop_requested()) {
        return false;
      }
      if (leggi_cambiamenti()) {
        return true;
      }
      int attesa = -1;
      if (fino != std::chrono::steady_clock::time_point::max()) {
        const auto resta =
            std::chrono::ceil<std::chrono::milliseconds>(fino - std::chrono::steady_clock::now());
        if (resta.count() <= 0) {
          return false;
        }
        attesa = static_cast<int>(std::min<std::int64_t>(resta.count(), 60'000));
      }
      std::array<pollfd, 2> attesi{{{.fd = notifiche_.fd(), .events = POLLIN, .revents = 0},
                                    {.fd = sveglia_.fd(), .events = POLLIN, .revents = 0}}};
      if (::poll(attesi.data(), attesi.size(), attesa) < 0 && errno != EINTR) {
        return false;
      }
    }
  }

 private:
  // Which events of one watch count.
  struct regole {
    std::set<std::string, std::less<>> nomi;
    std::vector<std::function<bool(std::string_view, bool)>> altri;
  };

  // Watches the folder `percorso` for `nomi` and `altri`, or, when it is missing, the folder
  // above it for its name, and so on up.
  void aggiungi_cartella(std::map<int, regole>& nuove, std::string percorso,
                         const std::set<std::string, std::less<>>& nomi,
                         const std::function<bool(std::string_view, bool)>& altri) {
    std::set<std::string, std::less<>> cercati = nomi;
    std::function<bool(std::string_view, bool)> anche = altri;
    for (;;) {
      const int wd = ::inotify_add_watch(notifiche_.fd(), percorso.c_str(), eventi | IN_ONLYDIR);
      if (wd >= 0) {
        regole& r = nuove[wd];
        r.nomi.merge(cercati);
        if (anche) {
          r.altri.push_back(std::move(anche));
        }
        return;
      }
      if (errno != ENOENT && errno != ENOTDIR) {
        return;
      }
      std::optional<std::pair<std::string, std::string>> su = sopra(percorso);
      if (!su) {
        return;
      }
      percorso = std::move(su->first);
      cercati = {std::move(su->second)};
      anche = nullptr;
    }
  }

  // Reads every event waiting; true when one of them counts.
  bool leggi_cambiamenti() {
    bool cambiato = false;
    alignas(inotify_event) std::array<char, 16384> spazio;
    for (;;) {
      const ssize_t n = ::read(notifiche_.fd(), spazio.data(), spazio.size());
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return cambiato;
      }
      for (std::size_t k = 0; k < static_cast<std::size_t>(n);) {
        inotify_event e{};
        std::copy_n(spazio.data() + k, sizeof e, reinterpret_cast<char*>(&e));
        const char* nome = spazio.data() + k + sizeof e;
        k += sizeof e + e.len;
        cambiato = cambiato || conta(e, std::string_view(nome, e.len));
      }
    }
  }

  // Whether event `e`, about `nome` (padded with NULs) in its watch's folder, counts.
  bool conta(const inotify_event& e, std::string_view nome) const {
    if ((e.mask & IN_Q_OVERFLOW) != 0) {
      // Events were lost: any of them may have counted.
      return true;
    }
    if ((e.mask & IN_IGNORED) != 0) {
      return false;
    }
    const auto r = regole_.find(e.wd);
    if (r == regole_.end()) {
      return false;
    }
    nome = nome.substr(0, std::min(nome.find('\0'), nome.size()));
    // An event of the folder or the file watched itself.
    if (nome.empty()) {
      return true;
    }
    if (r->second.nomi.count(nome) > 0) {
      return true;
    }
    const bool cartella = (e.mask & IN_ISDIR) != 0;
    return std::any_of(r->second.altri.begin(), r->second.altri.end(),
                       [&](const auto& accetta) { return accetta(nome, cartella); });
  }

  descrittore notifiche_;
  descrittore sveglia_;  // written when a wait must end
  std::map<int, regole> regole_;
};

}  // namespace

esito<std::unique_ptr<osservatore>> osservatore_inotify() {
  descrittore notifiche(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!notifiche.valido()) {
    return fallimento(causa::non_disponibile, {}, errno);
  }
  descrittore sveglia(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!sveglia.valido()) {
    return fallimento(causa::non_disponibile, {}, errno);
  }
  return std::unique_ptr<osservatore>(
      std::make_unique<osservatore_inotify_>(std::move(notifiche), std::move(sveglia)));
}

/*** Bursts of changes ***/

segui_cambiamenti::segui_cambiamenti(std::unique_ptr<osservatore> o, const da_osservare& primo,
                                     ricostruzione ricostruisci, pause_raffica pause)
    : o_(std::move(o)), ricostruisci_(std::move(ricostruisci)), pause_(pause) {
  o_->osserva(primo);
  filo_ = std::jthread([this](std::stop_token fermo) { segui(fermo); });
}

void segui_cambiamenti::segui(std::stop_token fermo) {
  using orologio = std::chrono::steady_clock;
  while (!fermo.stop_requested()) {
    if (!o_->attendi(orologio::time_point::max(), fermo)) {
      continue;
    }
    // The burst ends after a quiet pause, or at its longest.
    const orologio::time_point ultima = orologio::now() + pause_.massimo;
    orologio::time_point fine = std::min(ultima, orologio::now() + pause_.quiete);
    while (o_->attendi(fine, fermo)) {
      fine = std::min(ultima, orologio::now() + pause_.quiete);
    }
    if (fermo.stop_requested()) {
      return;
    }
    try {
      const da_osservare prossimo = ricostruisci_(fermo);
      if (!fermo.stop_requested()) {
        o_->osserva(prossimo);
      }
    } catch (const std::bad_alloc&) {
      // No memory to say what to watch: what was watched still is.
    }
  }
}

}  // namespace cerca
