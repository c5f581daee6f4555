#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "data/ini_document.h"
#include "data/ini_encoding.h"
#include "platform/file_lock.h"
#include "platform/files.h"

// The parsed content of settings-style files, shared by all IniFile objects of the
// process. Every operation asks the file system for the file's stamp (one stat); the
// parse is reused only while the stamp is the same AND the content was read after the
// stamp's time had passed, so that a write within the same tick of the file clock, by
// this process or another, cannot hide behind an unchanged stamp. Until then the file is
// read again and compared byte for byte (no new parse when nothing changed).
namespace zr::data::ini {

struct LoadedFile {
    platform::ReadStatus status = platform::ReadStatus::missing;
    int error = 0;
    Encoding encoding = Encoding::bytes;
    std::string tail;
    std::shared_ptr<const Document> document;  // never null; empty unless status ok
};

std::shared_ptr<const LoadedFile> loadFile(const std::string& path);
// Drops what is known of the file (after a write).
void forgetFile(const std::string& path);

// Held from the read of a file to the rename of its new content: this process's writes
// (any file) one at a time, so that two threads do not lose one another's change, and
// the file's writes across processes one at a time (see platform::UpdateLock), so that a
// write by another process between the read and the rename is not undone.
struct WriteLock {
    std::unique_lock<std::mutex> process;
    std::unique_ptr<platform::UpdateLock> file;
};
WriteLock lockForWriting(const std::string& path);

// For tests and benchmarks.
struct CacheCounters {
    std::uint64_t stats = 0;
    std::uint64_t reads = 0;
    std::uint64_t parses = 0;
};
CacheCounters cacheCounters();
// Replaces the file clock (nullptr restores the system's).
void setFileClockForTesting(std::function<std::int64_t()> clock);

}  // namespace zr::data::ini
