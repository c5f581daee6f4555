#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zr::platform {

// File-system services. Housekeeping results (create, delete, remove) are returned for
// tests and logs; the program does not examine them.

// A file is anything that exists and is not a folder; links are followed.
bool fileExists(const std::string& path);
bool directoryExists(const std::string& path);
// A regular file (links followed): not a folder, device or pipe.
bool regularFileExists(const std::string& path);
// True when the folder exists afterwards (created now or already there).
bool createDirectory(const std::string& path);
bool deleteFile(const std::string& path);
bool removeEmptyDirectory(const std::string& path);
// Removes every file and subfolder inside `folder`; the folder itself stays. Links inside
// are removed as links, never followed, so nothing outside the folder is touched.
bool removeAllInside(const std::string& folder);
// Replaces dst by a byte copy of src: written to a temporary file in dst's folder, flushed
// to disk, then renamed over dst. Throws zr::Error naming both files on failure; dst is
// then untouched.
void copyFileAtomic(const std::string& src, const std::string& dst);

// Full path of the running executable.
std::string executablePath();
// Makes a relative path absolute against the current directory; others unchanged.
std::string absolutePath(const std::string& path);

// What identifies a file's content without reading it: any change of the content by
// any process changes at least one field (see FileCache in data/).
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;  // status change: set by the system on every write/rename
    bool operator==(const FileStamp&) const = default;
};

enum class ReadStatus { ok, missing, failed };

struct FileRead {
    ReadStatus status = ReadStatus::missing;
    int error = 0;  // errno when failed
    FileStamp stamp;
};

// Stamp of the file at `path` (links followed); missing when there is none.
FileRead statFile(const std::string& path);
// Reads a whole regular file. A folder or another kind of file fails with EISDIR/EINVAL.
FileRead readWholeFile(const std::string& path, std::string& bytes);
// Replaces the file's content as copyFileAtomic does; the file keeps its permissions and,
// when `path` is a link, its target is replaced. A file that exists but may not be
// written fails (EACCES), as does a missing folder. Returns 0 or the errno.
int writeFileAtomic(const std::string& path, std::string_view bytes);
// The clock from which the system takes file times, at its own coarse resolution.
std::int64_t fileClockNowNs();
// The system's text for an errno value.
std::string errorText(int error);

}  // namespace zr::platform
