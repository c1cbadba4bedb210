// Decoding a deck's pictures on every processor core, one picture per core at a time.
#include "deck/decode_pool.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

// Lets decodings start while their memory, added up, stays within a bound; one larger than the
// whole bound waits until it runs alone.
class DecodeBudget {
 public:
  explicit DecodeBudget(std::int64_t Bytes) : FFree(Bytes), FWhole(Bytes) {}

  std::int64_t Take(std::int64_t Bytes) {
    const std::int64_t share = std::min(Bytes, FWhole);
    std::unique_lock<std::mutex> lock(FMutex);
    FReturned.wait(lock, [&] { return FFree >= share; });
    FFree -= share;
    return share;
  }

  void Give(std::int64_t Share) {
    {
      const std::lock_guard<std::mutex> lock(FMutex);
      FFree += Share;
    }
    FReturned.notify_all();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FReturned;
  std::int64_t FFree;
  const std::int64_t FWhole;
};

struct DecodedCard {
  bool Done = false;
  QImage Card;
  std::exception_ptr Error;  // what decoding threw, of its own type
};

DecodedCard DecodeOrTellWhy(const PictureHeader& Header, int Size) {
  DecodedCard decoded;
  try {
    decoded.Card = DecodeCard(Header, Size);
  } catch (const std::exception&) {
    decoded.Error = std::current_exception();
  }
  decoded.Done = true;
  return decoded;
}

// The workers of one DecodeCards: each takes the next picture not yet taken until none is left
// or they are told to stop.
class DecodeWorkers {
 public:
  DecodeWorkers(const std::vector<PictureHeader>& Headers, int Size)
      : FHeaders(Headers), FSize(Size), FCards(Headers.size()), FBudget(MaxPhotoDecodeBytes) {
    // The cores this process may run on, which a container or taskset may make fewer.
    const auto cores = static_cast<std::size_t>(std::max(1, QThread::idealThreadCount()));
    try {
      while (FThreads.size() < std::min(cores, Headers.size())) {
        FThreads.emplace_back([this] { Work(); });
      }
    } catch (const std::system_error&) {
      // Short of memory for another thread: those running do the work, or else this one.
      if (FThreads.empty()) Work();
    }
  }

  ~DecodeWorkers() {
    FStop = true;
    for (std::thread& thread : FThreads) thread.join();
  }

  DecodeWorkers(const DecodeWorkers&) = delete;
  DecodeWorkers& operator=(const DecodeWorkers&) = delete;

  DecodedCard WaitFor(std::size_t Index) {
    std::unique_lock<std::mutex> lock(FMutex);
    FDone.wait(lock, [&] { return FCards[Index].Done; });
    return std::move(FCards[Index]);
  }

 private:
  void Work() {
    for (std::size_t k = FNext++; k < FHeaders.size() && !FStop; k = FNext++) {
      const std::int64_t share = FBudget.Take(FHeaders[k].DecodeBytes);
      DecodedCard decoded = DecodeOrTellWhy(FHeaders[k], FSize);
      FBudget.Give(share);
      {
        const std::lock_guard<std::mutex> lock(FMutex);
        FCards[k] = std::move(decoded);
      }
      FDone.notify_all();
    }
  }

  const std::vector<PictureHeader>& FHeaders;
  const int FSize;
  std::vector<DecodedCard> FCards;
  DecodeBudget FBudget;
  std::mutex FMutex;
  std::condition_variable FDone;
  std::atomic<std::size_t> FNext{0};
  std::atomic<bool> FStop{false};
  std::vector<std::thread> FThreads;
};

}  // namespace

std::vector<QImage> DecodeCards(const std::vector<PictureHeader>& Headers, int Size,
                                const DecodeProgress& Progress) {
  DecodeWorkers workers(Headers, Size);
  std::vector<QImage> cards;
  cards.reserve(Headers.size());
  for (std::size_t k = 0; k < Headers.size(); ++k) {
    if (Progress)
      Progress(static_cast<int>(k + 1), static_cast<int>(Headers.size()),
               Headers[k].Picture.FileName);
    DecodedCard decoded = workers.WaitFor(k);
    if (decoded.Error) std::rethrow_exception(decoded.Error);
    cards.push_back(std::move(decoded.Card));
  }
  return cards;
}
