// Watching what an index was built from: an interface that tells only that something watched
// has changed, its form over Linux's inotify, and the loop that waits for a burst of changes
// to end before it has the index built again. Another system could poll behind the same
// interface.

#ifndef CERCA_OSSERVA_H_
#define CERCA_OSSERVA_H_

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "esito.h"

namespace cerca {

// A folder watched, and which names in it count: those of `nomi`, and every name that `altri`
// accepts when it is given (told whether the name is a folder's), the seam for a tree walked
// as it is. A change of the folder itself (removed, renamed) always counts.
struct cartella_osservata {
  std::string percorso;  // as the system names it from the current folder
  std::set<std::string, std::less<>> nomi;
  std::function<bool(std::string_view nome, bool cartella)> altri;
};

// What a watcher watches: folders, each with the names that count in it, and files watched
// themselves, where any change counts (the file a symbolic link leads to, which changes
// nothing in the link's folder).
struct da_osservare {
  std::vector<cartella_osservata> cartelle;
  std::vector<std::string> file;
};

// Tells when something it watches has changed.
class osservatore {
 public:
  virtual ~osservatore() = default;

  // Watches what `cosa` names from now on, instead of what it watched before. A folder that
  // does not exist is watched for in the nearest folder above it that does, by its name; what
  // cannot be watched otherwise (a limit of the system) is passed over.
  virtual void osserva(const da_osservare& cosa) = 0;

  // Waits until something watched has changed since the last call (true), or until `fino`,
  // or until `fermo` asks to stop (false both).
  virtual bool attendi(std::chrono::steady_clock::time_point fino, std::stop_token fermo) = 0;
};

// A watcher over inotify. Fails (`non_disponibile`, with the error number of the system's
// refusal) when none can be made.
esito<std::unique_ptr<osservatore>> osservatore_inotify();

// How a burst of changes ends: after `quiete` with no change, or `massimo` after its first
// change, so that a steady writer cannot put the rebuild off for ever.
struct pause_raffica {
  std::chrono::milliseconds quiete{200};
  std::chrono::milliseconds massimo{1000};
};

// Follows what `o` watches, on a thread of its own: once a burst of changes ends, calls
// `ricostruisci`, which builds again what stands on it (`fermo` asking it to give up) and
// returns what to watch next, and waits for the next burst; changes during a rebuild make the
// next burst. Starts by watching `primo`. The destructor asks the thread to stop, rebuild and
// all, and joins it.
class segui_cambiamenti {
 public:
  using ricostruzione = std::function<da_osservare(std::stop_token fermo)>;

  segui_cambiamenti(std::unique_ptr<osservatore> o, const da_osservare& primo,
                    ricostruzione ricostruisci, pause_raffica pause = {});
  segui_cambiamenti(const segui_cambiamenti&) = delete;
  segui_cambiamenti& operator=(const segui_cambiamenti&) = delete;
  ~segui_cambiamenti() = default;

  // Asks the thread to stop, without waiting for it.
  void ferma() noexcept { filo_.request_stop(); }

 private:
  void segui(std::stop_token fermo);

  std::unique_ptr<osservatore> o_;
  ricostruzione ricostruisci_;
  pause_raffica pause_;
  // Last, so that the thread is stopped and joined before the rest goes.
  std::jthread filo_;
};

}  // namespace cerca

#endif  // CERCA_OSSERVA_H_
