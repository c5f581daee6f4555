#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zr::platform {

// A file being downloaded: written under a hidden name with a random part in the folder
// of its target, and put in place by one rename only when it is complete, so that a
// reader of the target (the firewall) sees the old file or the new one, never a part.
// While it is written the file is locked; a file of this kind that nobody holds is a
// leftover of a killed process and is removed by removeAbandonedPartialFiles.
class PartialFile {
  public:
    static constexpr const char* kPrefix = ".zr-part-";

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
    // Flushes the file to disk and renames it over the target (an existing file keeps its
    // permissions; a link named like the target is replaced, never followed). Returns 0
    // or the errno; on failure the target is untouched.
    int commit();
    // Removes the temporary file now.
    void discard();

    const std::string& temporaryPath() const { return temp_; }

  private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    unsigned mode_ = 0644;
    std::uint64_t written_ = 0;
    std::uint64_t writebackStarted_ = 0;
};

// Removes every partial file in `folder` that no running download holds (leftovers of a
// process that was killed). Returns how many were removed.
int removeAbandonedPartialFiles(const std::string& folder);

}  // namespace zr::platform
