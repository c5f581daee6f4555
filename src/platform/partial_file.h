#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zr::platform {

// A file being written: created under a hidden name with a random part in the folder of
// its target, and put in place by one rename only when it is complete, so that a reader
// of the target (the firewall) sees the old file or the new one, never a part. The file
// is locked from its creation until after its rename; a file of this kind that nobody
// holds is a leftover of a killed process and is removed by removeAbandonedPartialFiles.
// The name holds a ':', so no blocklist can bear it (a blocklist name with one never
// names a file), and the clean-up can never take a blocklist for a leftover.
class PartialFile {
  public:
#ifdef _WIN32
    // On Windows a ':' would name a data stream of the file ".zr-part". There a partial
    // file is told from a blocklist of a like name by the attributes it carries until it
    // is renamed into place: hidden and system together.
    static constexpr const char* kPrefix = ".zr-part~";
#else
    static constexpr const char* kPrefix = ".zr-part:";
#endif

    PartialFile();
    // Removes the temporary file unless it was committed.
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // Creates the temporary file beside `target`. Returns 0 or the errno (a target that is
    // a folder gives EISDIR, a name too long for the file system ENAMETOOLONG).
    int open(const std::string& target);
    // Returns 0 or the errno (ENOSPC on a full disk).
    int write(const char* data, std::size_t size);
    // Flushes the file to disk, renames it over the target and flushes the folder. An
    // existing file keeps its permissions, owner and group (as far as this process may
    // give them); a link named like the target is replaced, never followed. Returns 0 or
    // the errno; on failure the target is untouched.
    int commit();
    // Removes the temporary file now.
    void discard();

    const std::string& temporaryPath() const {
        return temp_;
    }

  private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    unsigned mode_ = 0644;
    // The owner and group the file must have (those of the file it replaces, or those of
    // its folder when the superuser writes); -1: as created.
    long long owner_ = -1;
    long long group_ = -1;
    std::uint64_t written_ = 0;
    std::uint64_t writebackStarted_ = 0;
};

// Removes every partial file in `folder` that no running download holds (leftovers of a
// process that was killed). Returns how many were removed.
int removeAbandonedPartialFiles(const std::string& folder);

}  // namespace zr::platform
