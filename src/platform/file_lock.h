#pragma once

#include <string>

namespace zr::platform {

// Exclusive locks between processes (and between the locks of one process: two FileLock
// objects on one lock file exclude each other even in the same thread). A lock ends with
// unlock(), the object's end or the process's end, a killed one included, so a lock is
// never left behind.

enum class LockResult {
    locked,       // held now
    busy,         // another holder has it (only when not waiting)
    unavailable,  // the lock file cannot be created or opened (a read-only folder)
};

// A lock on a lock file that exists for nothing else. The file is created when missing
// and stays: removing it would let a later holder lock a new file while an earlier one
// still holds the removed one. Created by the superuser, it gets its folder's owner.
class FileLock {
  public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // With `wait`, waits as long as another holder keeps it; otherwise answers busy at
    // once. Locking a FileLock that is locked unlocks it first.
    LockResult lock(const std::string& lockFilePath, bool wait);
    void unlock();
    bool locked() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Excludes every other UpdateLock on the same file, from before its content is read until
// after its new content has been renamed over it: two read-modify-writes by different
// processes cannot undo each other. The lock is taken on the file itself (after links),
// or on its folder while the file is missing, and is checked to still be on the file that
// bears the name once held, because each rename puts a new file under that name. Nothing
// is created for it. When the file or its folder cannot be opened (no permission), the
// write goes ahead unlocked and meets the same refusal itself.
class UpdateLock {
  public:
    explicit UpdateLock(const std::string& path);
    ~UpdateLock();
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

    bool locked() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace zr::platform
