/*
 * Hashes bytes on a worker thread through a fixed pool of kBuffers buffers. update() fills
 * current_ and trades it through handOver() for a free buffer. hashLoop() hashes queued buffers in
 * arrival order and returns them to free_. finish() queues the remainder, lets the thread drain
 * the queue and reads the digest after joining it. All shared state goes through mutex_ and the
 * single condition variable changed_.
 */
#include "update/background_hash.h"

#include <algorithm>

namespace zr::update {

BackgroundSha256::BackgroundSha256() {
    // Starts at 1 because current_ is one of the kBuffers, so with 4 there are three in free_ and
    // never more than 4 × 256 KiB in use.
    for (std::size_t i = 1; i < kBuffers; ++i) {
        free_.emplace_back();
        free_.back().reserve(kBufferSize);
    }
    current_.reserve(kBufferSize);
    thread_ = std::thread([this] { hashLoop(); });
}

BackgroundSha256::~BackgroundSha256() {
    {
        std::lock_guard lock(mutex_);
        dropping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BackgroundSha256::update(const char* data, std::size_t size) {
    while (size > 0) {
        // With 200 KiB in current_ and 100 KiB given, take is 56 KiB, the full buffer is handed
        // over, and the next round puts the other 44 KiB into an emptied one.
        const std::size_t take = std::min(size, kBufferSize - current_.size());
        current_.insert(current_.end(), data, data + take);
        data += take;
        size -= take;
        if (current_.size() == kBufferSize) handOver();
    }
}

void BackgroundSha256::handOver() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !free_.empty(); });
    queued_.push_back(std::move(current_));
    current_ = std::move(free_.back());
    free_.pop_back();
    current_.clear();
    lock.unlock();
    changed_.notify_all();
}

void BackgroundSha256::hashLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return dropping_ || ending_ || !queued_.empty(); });
        // dropping_ stops at once, while ending_ stops only once the queue is empty, so finish()
        // gets every byte.
        if (dropping_ || (ending_ && queued_.empty())) break;
        Buffer buffer = std::move(queued_.front());
        queued_.pop_front();
        lock.unlock();
        // Runs outside the lock so update() can fill and hand over meanwhile; only this thread
        // touches hash_ until finish() joins it.
        hash_.update(buffer.data(), buffer.size());
        buffer.clear();
        lock.lock();
        free_.push_back(std::move(buffer));
        changed_.notify_all();
    }
}

platform::Sha256::Digest BackgroundSha256::finish() {
    if (!current_.empty()) handOver();
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
    return hash_.finish();
}

}  // namespace zr::update
