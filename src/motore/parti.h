// The parts of a store that several writers fill at once, each its own part: the one lock of a
// posting store, taken only when a writer starts or ends, never while it adds.

#ifndef CERCA_PARTI_H_
#define CERCA_PARTI_H_

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace cerca {

// The parts `P` of one store, each filled by one writer at a time: a writer takes one as it
// starts and, when its store lets a part go on with the pages of another writer, gives it back
// as it ends.
template <typename P>
class elenco_parti {
 public:
  // A part for a writer: with `riprendi`, one whose writer is done, when there is one, so that
  // writers made one after another (one a page, say) fill one part rather than many; else a
  // new one. Throws std::bad_alloc, nothing taken.
  P& prendi(bool riprendi) {
    if (riprendi) {
      const std::lock_guard blocco(m_);
      if (!libere_.empty()) {
        P& p = *libere_.back();
        libere_.pop_back();
        return p;
      }
    }
    auto p = std::make_unique<P>();
    const std::lock_guard blocco(m_);
    if (riprendi) {
      // Room for every part to be given back, so that giving one back cannot fail.
      libere_.reserve(tutte_.size() + 1);
    }
    tutte_.push_back(std::move(p));
    return *tutte_.back();
  }

  // Gives back `p`, taken with `riprendi`, whose writer is done, for the next writer.
  void lascia(P& p) noexcept {
    const std::lock_guard blocco(m_);
    libere_.push_back(&p);
  }

  // Every part, in the order they were made. Not while a writer starts or ends.
  std::span<const std::unique_ptr<P>> tutte() const noexcept { return tutte_; }

  // Forgets every part. No writer may be left.
  void svuota() noexcept {
    libere_.clear();
    tutte_.clear();
  }

 private:
  std::mutex m_;  // for `tutte_` and `libere_`
  std::vector<std::unique_ptr<P>> tutte_;
  std::vector<P*> libere_;
};

}  // namespace cerca

#endif  // CERCA_PARTI_H_
