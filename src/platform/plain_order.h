#pragma once

#include <cstddef>
#include <string_view>

// The order of names where the user's locale gives none (the "C" locale), shared by both
// platforms' locale code so that they sort alike.
namespace zr::platform::plain_order {

inline char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

inline char swapCaseAscii(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
    return c;
}

inline int compareBytes(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Case-blind first, then lower case before upper case, then bytes.
inline int compareWithoutCase(std::string_view a, std::string_view b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(lowerAscii(a[i]));
        auto y = static_cast<unsigned char>(lowerAscii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(swapCaseAscii(a[i]));
        auto y = static_cast<unsigned char>(swapCaseAscii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace zr::platform::plain_order
