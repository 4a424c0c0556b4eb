// What the server serves of one index, swapped whole when the index is built again: the search
// layer, the listed pages' paths beneath the folder and their links, and the pipelines for its
// queries. Nothing here speaks HTTP.

#ifndef CERCA_SERVITO_H_
#define CERCA_SERVITO_H_

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "file.h"
#include "ricerca.h"

namespace cerca {

// Read only but for the pool of pipelines, which has its lock; a request keeps the one it
// started with until it is answered.
class servito {
 public:
  // The listed pages are known by their paths beneath the folder `cartella` (invalid: none is
  // served; `chi` its identity), links followed: those stay true when the folder is renamed,
  // and when a page is saved anew as another file with the same name. A page outside the
  // folder, which is not served, gets no link. A page that `prima` (the one this replaces, or
  // null) served keeps its path and link, found once: walking the path of each of many
  // thousands of pages again would take longer than their index does.
  servito(std::shared_ptr<const ricerca> r, const descrittore& cartella, const identita& chi,
          const servito* prima = nullptr);
  servito(const servito&) = delete;
  servito& operator=(const servito&) = delete;
  // The index goes first, and the memory it held goes back to the system at once: the one
  // that replaced it is as large.
  ~servito();

  const ricerca& r() const noexcept { return *r_; }
  // Whether `percorso`, a path beneath the folder with its links followed, is a listed page's.
  bool elencata(std::string_view percorso) const { return elencate_.count(percorso) > 0; }
  // Each page's link ("/" and its path, escaped), "" for one not served.
  const std::vector<std::string>& collegamenti() const noexcept { return collegamenti_; }

  // The ranked answer to `q`, `quanti` pages from the `da`-th, made with a pipeline taken from
  // the free ones (or made) and given back.
  risposta_classificata chiedi(std::string_view q, std::size_t quanti, std::size_t da) const;

 private:
  std::shared_ptr<const ricerca> r_;
  std::vector<std::string> percorsi_;  // each page's path beneath the folder, "" for one not served
  std::set<std::string_view, std::less<>> elencate_;  // the paths of `percorsi_`, to look up
  std::vector<std::string> collegamenti_;             // each page's link, "" for one not served
  mutable std::mutex m_filiere_;
  mutable std::vector<std::unique_ptr<filiera>> filiere_;
};

}  // namespace cerca

#endif  // CERCA_SERVITO_H_
