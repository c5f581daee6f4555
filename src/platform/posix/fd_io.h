#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

// Small helpers shared by the posix implementations.
namespace zr::platform::posix {

// Writes every byte, resuming after interruptions; false with errno set on failure.
inline bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

inline bool writeAll(int fd, std::string_view bytes) {
    return writeAll(fd, bytes.data(), bytes.size());
}

}  // namespace zr::platform::posix
