#pragma once

#include <stdlib.h>
#ifndef _WIN32
#include <unistd.h>
#endif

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
#ifdef _WIN32
        // No mkdtemp: names are tried until a new folder is made.
        std::string pattern;
        for (unsigned attempt = 0;; ++attempt) {
            if (attempt == 1000) std::abort();
            pattern = (std::filesystem::temp_directory_path() /
                       ("zr-fuzz-" + std::to_string(std::rand()) + std::to_string(attempt)))
                          .generic_string();
            std::error_code error;
            if (std::filesystem::create_directory(pattern, error)) break;
        }
#else
        std::string pattern = (std::filesystem::temp_directory_path() / "zr-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
#endif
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
