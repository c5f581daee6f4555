#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sha256.h"

namespace zr::update {

// SHA-256 of a download taken beside the transfer: the pieces are copied into a few
// fixed buffers and hashed on a thread of its own, so that the thread that receives and
// writes the body (the GUI thread) never waits for the hash, and the memory stays the
// same whatever the size of the file. finish() waits for what is still queued.
class BackgroundSha256 {
  public:
    static constexpr std::size_t kBufferSize = 256 * 1024;
    static constexpr std::size_t kBuffers = 4;

    BackgroundSha256();
    // Stops the thread; what is queued is dropped.
    ~BackgroundSha256();
    BackgroundSha256(const BackgroundSha256&) = delete;
    BackgroundSha256& operator=(const BackgroundSha256&) = delete;

    // Waits only when every buffer is full and still being hashed.
    void update(const char* data, std::size_t size);
    // The digest of everything given; the object is done afterwards.
    platform::Sha256::Digest finish();

  private:
    using Buffer = std::vector<char>;
    void hashLoop();
    void handOver();  // queues current_; with the lock not held

    platform::Sha256 hash_;
    Buffer current_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Buffer> queued_;  // filled, waiting for the hash
    std::vector<Buffer> free_;   // emptied, for the next pieces
    bool ending_ = false;        // no more pieces: hash what is queued, then stop
    bool dropping_ = false;      // stop at once
    std::thread thread_;
};

}  // namespace zr::update
