// A pool of worker threads that make items k = primo, primo + 1, … of a run ahead of a consumer
// that takes them in order. The pool knows nothing of what an item is: each worker is given a
// maker of its own ("make item k into this T"), which holds whatever the worker keeps from item
// to item.

#ifndef CERCA_SQUADRA_H_
#define CERCA_SQUADRA_H_

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

namespace cerca {

// Items are handed out in batches of `per_lotto` consecutive items, so that the threads meet at
// the lock once per batch rather than once per item. A worker takes the next batch at most
// `finestra` batches ahead of the consumer, so that a slow item holds only a bounded amount of
// finished work in memory. The batches the consumer is done with are freed by the workers that
// made them, so that memory goes back to the allocator of the thread that took it. A worker that
// runs out of memory hands in what it made and stops, so that the consumer learns of it at the
// first item it could not make. The threads stop and are joined when the pool ends; none ever
// waits for anything but its maker and this object.
template <class T>
class squadra {
 public:
  static constexpr std::size_t per_lotto = 32;

  // Makes item k into `fatto`, which holds what an earlier item of the same worker left there
  // or is new; may throw std::bad_alloc. Called on one worker's thread only.
  using artefice = std::function<void(std::size_t k, T& fatto)>;
  // Makes a worker's maker, on that worker's thread, before its first item.
  using fabbrica = std::function<artefice()>;

  // Starts `fili` workers for the items from `primo` to `fine` (excluded), as many as the system
  // gives: see `al_lavoro`.
  squadra(std::size_t primo, std::size_t fine, unsigned fili, std::size_t finestra,
          fabbrica fai_artefice)
      : primo_(primo),
        fine_(fine),
        lotti_((fine - primo + per_lotto - 1) / per_lotto),
        finestra_(finestra),
        fai_artefice_(std::move(fai_artefice)),
        fatti_(lotti_),
        pronti_(lotti_, false) {
    lavoratori_.reserve(fili);
    try {
      for (unsigned f = 0; f < fili; ++f) {
        lavoratori_.emplace_back([this](std::stop_token fermo) { lavora(fermo); });
      }
    } catch (const std::system_error&) {
      // The system gives no more threads (a low memory limit): the pool goes on with the ones
      // it gave.
    }
  }
  squadra(const squadra&) = delete;
  squadra& operator=(const squadra&) = delete;

  // False when not even one worker could be started.
  bool al_lavoro() const noexcept { return !lavoratori_.empty(); }

  // Item `k` (from `primo` on, taken in order) once a worker has made it, or null when the
  // worker ran out of memory before it. Taking the first item of a batch gives the batch before
  // back: what was taken from it is no longer valid.
  T* prendi(std::size_t k) {
    const std::size_t j = (k - primo_) / per_lotto;
    if ((k - primo_) % per_lotto == 0) {
      std::unique_lock blocco(m_);
      pronto_.wait(blocco, [&] { return pronti_[j]; });
      presi_ = j + 1;
      blocco.unlock();
      spazio_.notify_one();
    }
    std::vector<T>& lotto = fatti_[j];
    const std::size_t i = (k - primo_) % per_lotto;
    return i < lotto.size() ? &lotto[i] : nullptr;
  }

  // True when item `k` is the last of its batch.
  bool ultima_del_lotto(std::size_t k) const noexcept {
    return (k + 1 - primo_) % per_lotto == 0 || k + 1 == fine_;
  }

 private:
  // What a worker keeps from batch to batch: its maker, made with its first batch, and the
  // batches it made, oldest first, which it frees itself once the consumer is past them.
  struct del_lavoratore {
    std::optional<artefice> fai;
    std::deque<std::size_t> fatti_qui;
    std::vector<std::vector<T>> da_liberare;
  };

  void lavora(std::stop_token fermo) {
    del_lavoratore b;
    while (const std::optional<std::size_t> j = prossimo_lotto(fermo, b)) {
      b.da_liberare.clear();
      b.fatti_qui.push_back(*j);
      // Handing in a batch allocates nothing: a worker out of memory can still say so.
      std::vector<T> lotto;
      bool senza_memoria = false;
      try {
        if (!fai_lotto(*j, fermo, b, lotto)) {
          return;
        }
      } catch (const std::bad_alloc&) {
        // The item being made is not handed in.
        if (!lotto.empty()) {
          lotto.pop_back();
        }
        senza_memoria = true;
      }
      {
        std::lock_guard blocco(m_);
        fatti_[*j] = std::move(lotto);
        pronti_[*j] = true;
      }
      pronto_.notify_one();
      if (senza_memoria) {
        return;
      }
    }
  }

  // The next batch for this worker, once it is within the window ahead of the consumer, or
  // nullopt when none is left or the worker is told to stop; the batches the consumer is done
  // with go to `b.da_liberare`, to be freed outside the lock.
  std::optional<std::size_t> prossimo_lotto(std::stop_token fermo, del_lavoratore& b) {
    std::unique_lock blocco(m_);
    if (!spazio_.wait(blocco, fermo,
                      [&] { return prossimo_ >= lotti_ || prossimo_ < presi_ + finestra_; })) {
      return std::nullopt;
    }
    // The batches before the one the consumer holds are done with.
    while (!b.fatti_qui.empty() && b.fatti_qui.front() + 1 < presi_) {
      b.da_liberare.push_back(std::move(fatti_[b.fatti_qui.front()]));
      b.fatti_qui.pop_front();
    }
    if (prossimo_ >= lotti_) {
      return std::nullopt;
    }
    return prossimo_++;
  }

  // The items of batch `j` made into `lotto`; false when the worker was told to stop first.
  // Running out of memory throws std::bad_alloc, `lotto` holding the items made and the one
  // being made.
  bool fai_lotto(std::size_t j, std::stop_token fermo, del_lavoratore& b, std::vector<T>& lotto) {
    const std::size_t da = primo_ + j * per_lotto;
    const std::size_t a = std::min(fine_, da + per_lotto);
    lotto.reserve(a - da);
    if (!b.fai) {
      b.fai.emplace(fai_artefice_());
    }
    for (std::size_t k = da; k < a; ++k) {
      if (fermo.stop_requested()) {
        return false;
      }
      (*b.fai)(k, lotto.emplace_back());
    }
    return true;
  }

  const std::size_t primo_;  // the first item handed out
  const std::size_t fine_;   // past the last item
  const std::size_t lotti_;
  const std::size_t finestra_;
  const fabbrica fai_artefice_;

  std::mutex m_;
  std::condition_variable pronto_;      // a batch was made
  std::condition_variable_any spazio_;  // the consumer took a batch
  std::vector<std::vector<T>> fatti_;
  std::vector<bool> pronti_;
  std::size_t prossimo_ = 0;  // the next batch to hand out
  std::size_t presi_ = 0;     // batches the consumer has taken

  // Last, so that the threads are stopped and joined before the rest goes.
  std::vector<std::jthread> lavoratori_;
};

}  // namespace cerca

#endif  // CERCA_SQUADRA_H_
