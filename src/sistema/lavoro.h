// The scratch file "sito.txt", which holds the text of the page indexed last, and the writer
// that puts the pages' texts into it, on a thread of its own where there is a core for it.

#ifndef CERCA_LAVORO_H_
#define CERCA_LAVORO_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "esito.h"
#include "file.h"
#include "segnali.h"

namespace cerca {

inline constexpr std::string_view nome_lavoro = "sito.txt";

// The scratch file "sito.txt": it holds the text a page's words came from, the run's choice of
// which (`sostituisci`).
// It is created afresh, so that no other file is ever written through its name. `togli`
// removes it at the end of the run; after a fatal stop it stays behind as it was. While it
// exists, the console's signal guard (when there is one) removes it if a signal ends the run.
class file_lavoro {
 public:
  // No file yet, or none at all for a run that writes none: no file has its identity, and every
  // write and the removal succeed at once.
  file_lavoro() = default;
  file_lavoro(const file_lavoro&) = delete;
  file_lavoro& operator=(const file_lavoro&) = delete;
  ~file_lavoro();

  // Removes whatever stands at "sito.txt", unless it is a folder (a symbolic link is removed,
  // not followed; a hard link loses this name only), then creates the file anew, and tells
  // `segnali` (when not null) of it. Fails with `lavoro_non_aperto` and why.
  esito<void> apri(guardia_segnali* segnali);

  // The identity of the scratch file, so that a page that is the scratch file can read empty.
  identita chi() const noexcept { return chi_; }

  // True when there is a file to write.
  bool presente() const noexcept { return fd_.valido(); }

  // Makes `testo` the whole content of the file: one write at the start, then a cut to its
  // length when it is shorter than what was there. When that fails (a full disk), fails with
  // `lavoro_non_chiuso` and the error number of the first write of the file that failed.
  esito<void> sostituisci(std::string_view testo) noexcept;

  // Leaves the file to the signal guard for the rest of the run: a stop leaves it behind, but a
  // signal while the run waits to end still removes it.
  void resta_custodito() noexcept;

  // Closes the file and removes it, unless the name has meanwhile been given to another file
  // (another run in the same folder makes its own). When the close reports a failure, leaves
  // the file, as every fatal stop does, and fails as `sostituisci` does.
  esito<void> togli() noexcept;

 private:
  // The failure of a write or the close, with the error number of the first one, `errore` now.
  esito<void> fallito(int errore) noexcept;

  descrittore fd_;
  identita chi_;
  std::size_t lunghezza_ = 0;  // the file's length
  int errore_ = 0;  // the error number of the first write or close that failed, 0 while none has
  // The guard told of the file, or null.
  guardia_segnali* segnali_ = nullptr;
};

// Writes the pages' texts into the scratch file in list order; when `in_disparte`, on a thread
// of its own, so that the merge does not wait for the disk. Only what stands in the file last
// matters: of the texts waiting, the thread writes the newest. After a failed write nothing
// more is written, and `in_pari` reports the failure once every earlier text has been dealt
// with.
class copista {
 public:
  copista(file_lavoro& lavoro, bool in_disparte);

  // Hands in the text the file must hold now. A text to be written on the thread is moved
  // out of `testo`; when an allocation fails, throws std::bad_alloc and leaves `testo` as it
  // was.
  void accoda(std::string& testo);

  // Waits until every text handed in has been dealt with; false when a write failed.
  esito<void> in_pari();

 private:
  static constexpr std::size_t massimo_in_coda = 64;

  void lavora(std::stop_token fermo);

  file_lavoro& lavoro_;
  std::mutex m_;
  std::condition_variable_any arrivato_;  // a text was handed in
  std::condition_variable spazio_;        // a text was written
  std::deque<std::string> coda_;
  bool scrivendo_ = false;
  std::optional<guasto> fallito_;  // the first write that failed
  // Last, so that the thread is stopped and joined before the rest goes.
  std::jthread filo_;
};

// Removes an old scratch file, for a run that makes none because it has no page.
void togli_lavoro_vecchio() noexcept;

}  // namespace cerca

#endif  // CERCA_LAVORO_H_
