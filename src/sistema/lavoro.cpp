// The scratch file and its writer.

#include "lavoro.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

namespace cerca {

namespace {

// The scratch file's name for the system: `nome_lavoro` views a string literal, so its bytes
// are followed by a NUL.
constexpr const char* percorso_lavoro = nome_lavoro.data();

}  // namespace

esito<void> file_lavoro::apri(guardia_segnali* segnali) {
  // Another run in the same folder may create its own scratch file between the removal and
  // the creation: then the removal is tried again. A folder, a folder that cannot be written,
  // or a name that keeps coming back make the stop.
  int perche = EEXIST;
  for (int prova = 0; prova < 100 && !fd_.valido(); ++prova) {
    if (const esito<void> tolto = togli_nome(percorso_lavoro); !tolto) {
      perche = tolto.errore().errore;
      break;
    }
    fd_ = descrittore{
        ::open(percorso_lavoro, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    if (!fd_.valido() && errno != EEXIST) {
      perche = errno;
      break;
    }
  }
  const esito<identita> chi =
      fd_.valido() ? identita_di(fd_.fd()) : esito<identita>(fallimento(causa::non_aperto));
  if (!chi) {
    if (fd_.valido()) {
      perche = chi.errore().errore;
    }
    fd_ = descrittore{};
    return fallimento(causa::lavoro_non_aperto, {}, perche);
  }
  chi_ = *chi;
  if (segnali != nullptr) {
    segnali->custodisci_lavoro(percorso_lavoro, chi_);
    segnali_ = segnali;
  }
  return {};
}

file_lavoro::~file_lavoro() {
  // After a fatal stop the file stays, and so it does when a signal comes later.
  if (segnali_ != nullptr) {
    segnali_->lascia_lavoro();
  }
}

void file_lavoro::resta_custodito() noexcept {
  segnali_ = nullptr;
}

esito<void> file_lavoro::fallito(int errore) noexcept {
  errore_ = errore_ != 0 ? errore_ : errore;
  return fallimento(causa::lavoro_non_chiuso, {}, errore_);
}

esito<void> file_lavoro::togli() noexcept {
  if (!presente()) {
    return {};
  }
  // A close that fails is a fatal stop like the others, which leave the file behind.
  if (const esito<void> chiuso = fd_.chiudi(); !chiuso) {
    return fallito(chiuso.errore().errore);
  }
  togli_se_stesso(percorso_lavoro, chi_);
  if (segnali_ != nullptr) {
    segnali_->lascia_lavoro();
    segnali_ = nullptr;
  }
  return {};
}

esito<void> file_lavoro::sostituisci(std::string_view testo) noexcept {
  if (!presente()) {
    return {};
  }
  std::size_t scritti = 0;
  while (scritti < testo.size()) {
    const ssize_t r = ::pwrite(fd_.fd(), testo.data() + scritti, testo.size() - scritti,
                               static_cast<off_t>(scritti));
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r <= 0) {
      // A write that takes nothing without an error leaves no room for the rest.
      return fallito(r < 0 ? errno : ENOSPC);
    }
    scritti += static_cast<std::size_t>(r);
  }
  // The cut is the costly half on a journalled file system: a longer text needs none.
  if (testo.size() < lunghezza_ && ::ftruncate(fd_.fd(), static_cast<off_t>(testo.size())) != 0) {
    return fallito(errno);
  }
  lunghezza_ = testo.size();
  return {};
}

copista::copista(file_lavoro& lavoro, bool in_disparte) : lavoro_(lavoro) {
  if (in_disparte) {
    try {
      filo_ = std::jthread([this](std::stop_token fermo) { lavora(fermo); });
    } catch (const std::system_error&) {
      // No thread to spare: the texts are written on the caller's thread.
    }
  }
}

void copista::accoda(std::string& testo) {
  if (!filo_.joinable()) {
    if (!fallito_) {
      if (esito<void> scritto = lavoro_.sostituisci(testo); !scritto) {
        fallito_ = scritto.errore();
      }
    }
    return;
  }
  std::unique_lock blocco(m_);
  spazio_.wait(blocco, [&] { return coda_.size() < massimo_in_coda; });
  coda_.push_back(std::move(testo));
  blocco.unlock();
  arrivato_.notify_one();
}

esito<void> copista::in_pari() {
  std::unique_lock blocco(m_);
  spazio_.wait(blocco, [&] { return coda_.empty() && !scrivendo_; });
  if (fallito_) {
    return *fallito_;
  }
  return {};
}

void copista::lavora(std::stop_token fermo) {
  std::unique_lock blocco(m_);
  std::deque<std::string> superati;
  while (arrivato_.wait(blocco, fermo, [&] { return !coda_.empty(); })) {
    const std::string testo = std::move(coda_.back());
    coda_.pop_back();
    superati.swap(coda_);
    scrivendo_ = true;
    const bool da_scrivere = !fallito_;
    blocco.unlock();
    superati.clear();
    esito<void> scritto = da_scrivere ? lavoro_.sostituisci(testo) : esito<void>();
    blocco.lock();
    if (!scritto && !fallito_) {
      fallito_ = scritto.errore();
    }
    scrivendo_ = false;
    spazio_.notify_all();
  }
}

void togli_lavoro_vecchio() noexcept {
  (void)togli_nome(percorso_lavoro);
}

}  // namespace cerca
