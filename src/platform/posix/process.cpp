#include "platform/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zr::platform {

// The resident set from /proc/self/statm: its second field counts resident pages.
MemoryQuery queryResidentMemory() {
    MemoryQuery result;
    std::FILE* file = std::fopen("/proc/self/statm", "re");
    if (file == nullptr) {
        result.errorCode = errno;
        result.errorText = std::strerror(result.errorCode);
        return result;
    }
    unsigned long long size = 0;
    unsigned long long resident = 0;
    const int fields = std::fscanf(file, "%llu %llu", &size, &resident);
    const int readError = std::ferror(file) != 0 ? errno : 0;
    std::fclose(file);
    if (fields != 2) {
        // A short or garbled line: report the read error when there was one, else no code.
        result.errorCode = readError;
        result.errorText = readError != 0 ? std::strerror(readError) : std::string();
        return result;
    }
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    result.residentBytes =
        resident * static_cast<unsigned long long>(pageSize > 0 ? pageSize : 4096);
    result.ok = true;
    return result;
}

}  // namespace zr::platform
