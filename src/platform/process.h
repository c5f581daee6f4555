#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zr::platform {

// Bytes of the process's memory currently resident (the working set). Fails with
// the system's error code and text.
struct MemoryQuery {
    bool ok = false;
    std::uint64_t residentBytes = 0;
    int errorCode = 0;  // errno; 0 when the system gave none
    std::string errorText;
};
MemoryQuery queryResidentMemory();

}  // namespace zr::platform
