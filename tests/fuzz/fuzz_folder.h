#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

// A private folder for one fuzzing process, removed at its end; files are rewritten in it
// for every input.
namespace zr::fuzz {

inline const std::string& scratchFolder() {
    // Never destroyed: the exit handler that removes the folder runs after the
    // destructors of function-local statics.
    static const std::string* const folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "zr-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        auto* made = new std::string(pattern + "/");
        std::atexit([] { std::filesystem::remove_all(scratchFolder()); });
        return made;
    }();
    return *folder;
}

inline void writeBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}

}  // namespace zr::fuzz
