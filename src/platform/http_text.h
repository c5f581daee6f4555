#pragma once

#include <cctype>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// Pieces of the reasons both HTTP implementations give, so that they say the same words.
namespace zr::platform::http_text {

// "32 MB" for whole mebibytes, else the number of bytes.
inline std::string sizeText(std::int64_t bytes) {
    constexpr std::int64_t kMiB = 1 << 20;
    if (bytes > 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MB";
    return std::to_string(bytes) + " bytes";
}

// "20 s" for whole seconds, else "1500 ms".
inline std::string seconds(std::chrono::milliseconds ms) {
    if (ms.count() % 1000 == 0) return std::to_string(ms.count() / 1000) + " s";
    return std::to_string(ms.count()) + " ms";
}

inline std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace zr::platform::http_text
