#include "data/ini_cache.h"

#include <list>
#include <mutex>
#include <unordered_map>

namespace zr::data::ini {
namespace {

constexpr std::size_t kCapacity = 16;

struct Entry {
    platform::FileStamp stamp;
    bool settled = false;
    std::string raw;  // the file's bytes, when they differ from the document's text
    std::shared_ptr<const LoadedFile> loaded;
};

struct Cache {
    std::mutex mutex;
    std::mutex writeMutex;
    std::list<std::string> order;  // most recently used first
    std::unordered_map<std::string, std::pair<Entry, std::list<std::string>::iterator>> entries;
    CacheCounters counters;
    std::function<std::int64_t()> clock;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

// True when no later write can leave the stamp as it is: the file's change time lies
// before the moment the content was read, by more than the file system's time step.
// Change times are set by the system on every write and cannot be set back by anyone.
// A time on a whole millisecond suggests a coarse file system (FAT: 2 s), so such a file
// must be two seconds old.
bool isSettled(const platform::FileStamp& stamp, std::int64_t readStartNs) {
    const std::int64_t changed = stamp.changedNs;
    const std::int64_t margin = (changed % 1'000'000 == 0) ? 2'000'000'000 : 1;
    return changed <= readStartNs - margin;
}

std::shared_ptr<const LoadedFile> missingFile(platform::ReadStatus status, int error) {
    auto loaded = std::make_shared<LoadedFile>();
    loaded->status = status;
    loaded->error = error;
    loaded->document = std::make_shared<Document>();
    return loaded;
}

const std::string& rawOf(const Entry& entry) {
    return entry.loaded->encoding == Encoding::bytes ? entry.loaded->document->text() : entry.raw;
}

}  // namespace

std::shared_ptr<const LoadedFile> loadFile(const std::string& path) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    ++c.counters.stats;
    platform::FileRead now = platform::statFile(path);
    auto found = c.entries.find(path);
    if (now.status != platform::ReadStatus::ok) {
        if (found != c.entries.end()) {
            c.order.erase(found->second.second);
            c.entries.erase(found);
        }
        return missingFile(now.status, now.error);
    }
    if (found != c.entries.end()) {
        c.order.splice(c.order.begin(), c.order, found->second.second);
        const Entry& entry = found->second.first;
        if (entry.settled && entry.stamp == now.stamp) return entry.loaded;
    }

    const std::int64_t readStart = c.clock ? c.clock() : platform::fileClockNowNs();
    std::string bytes;
    ++c.counters.reads;
    platform::FileRead read = platform::readWholeFile(path, bytes);
    if (read.status != platform::ReadStatus::ok) {
        if (found != c.entries.end()) {
            c.order.erase(found->second.second);
            c.entries.erase(found);
        }
        return missingFile(read.status, read.error);
    }

    Entry entry;
    entry.stamp = read.stamp;
    entry.settled = isSettled(read.stamp, readStart);
    if (found != c.entries.end() && rawOf(found->second.first) == bytes) {
        entry.raw = std::move(found->second.first.raw);
        entry.loaded = found->second.first.loaded;
    } else {
        ++c.counters.parses;
        // Plain bytes become the document's text without a copy; only a UTF-16 file
        // keeps its raw bytes beside the converted text.
        const bool utf16 = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                           static_cast<unsigned char>(bytes[1]) == 0xFE;
        DecodedText decoded = decodeFile(utf16 ? bytes : std::move(bytes));
        auto loaded = std::make_shared<LoadedFile>();
        loaded->status = platform::ReadStatus::ok;
        loaded->encoding = decoded.encoding;
        loaded->tail = std::move(decoded.tail);
        loaded->document = std::make_shared<Document>(std::move(decoded.text));
        if (loaded->encoding != Encoding::bytes) entry.raw = std::move(bytes);
        entry.loaded = std::move(loaded);
    }

    if (found != c.entries.end()) {
        found->second.first = std::move(entry);
        return found->second.first.loaded;
    }
    c.order.push_front(path);
    auto inserted = c.entries.emplace(path, std::make_pair(std::move(entry), c.order.begin()));
    if (c.entries.size() > kCapacity) {
        c.entries.erase(c.order.back());
        c.order.pop_back();
    }
    return inserted.first->second.first.loaded;
}

void forgetFile(const std::string& path) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    auto found = c.entries.find(path);
    if (found == c.entries.end()) return;
    c.order.erase(found->second.second);
    c.entries.erase(found);
}

WriteLock lockForWriting(const std::string& path) {
    WriteLock lock;
    lock.process = std::unique_lock(cache().writeMutex);
    lock.file = std::make_unique<platform::UpdateLock>(path);
    return lock;
}

CacheCounters cacheCounters() {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    return c.counters;
}

void setFileClockForTesting(std::function<std::int64_t()> clock) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.clock = std::move(clock);
}

}  // namespace zr::data::ini
