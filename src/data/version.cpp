#include "data/version.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "data/paths.h"
#include "platform/file_version.h"
#include "platform/files.h"

namespace zr::data {
namespace {

#ifndef _WIN32
constexpr std::size_t kRecordSize = 40;

// The marker, built when needed: were it written out here, this very code would carry
// a copy of it for the search to stumble on.
std::string marker() {
    static const unsigned char kScrambled[] = {0x2F, 0x27, 0x23, 0x30, 0x27, 0x26,
                                               0x3C, 0x3A, 0x3B, 0x27, 0x30, 0x36};
    volatile unsigned char key = 0x75;
    std::string text;
    for (unsigned char c : kScrambled) text += static_cast<char>(c ^ key);
    return text;
}

std::uint32_t u16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}

// The version text of a record starting at p, or "" when the bytes are not a record.
std::string readRecord(const unsigned char* p) {
    if (u16(p + 12) != 1 || u16(p + 14) != kRecordSize) return {};
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 32; ++i) sum += p[i];
    std::uint32_t check = u16(p + 32) | (u16(p + 34) << 16);
    if (check != sum || u16(p + 36) != 0 || u16(p + 38) != 0) return {};
    return std::to_string(u16(p + 16)) + "." + std::to_string(u16(p + 18)) + "." +
           std::to_string(u16(p + 20)) + "." + std::to_string(u16(p + 22));
}

#endif

std::string findRecord(const std::string& path) {
#ifdef _WIN32
    // Windows executables carry the version resource the system reads.
    return platform::readFileVersionResource(path);
#else
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    const std::string needle = marker();
    std::vector<char> buffer;
    // Our executables carry the record near their start (see version_record.c): a small
    // first read finds it there; other files are searched on in larger steps.
    std::size_t chunk = 16 << 10;
    std::size_t kept = 0;  // bytes carried over from the previous chunk
    for (;;) {
        buffer.resize(kept + chunk);
        in.read(buffer.data() + kept, static_cast<std::streamsize>(chunk));
        chunk = 1 << 20;
        std::size_t size = kept + static_cast<std::size_t>(in.gcount());
        std::string_view view(buffer.data(), size);
        for (std::size_t at = view.find(needle); at != std::string_view::npos;
             at = view.find(needle, at + 1)) {
            if (at + kRecordSize > size) break;  // completed by the next chunk
            std::string version =
                readRecord(reinterpret_cast<const unsigned char*>(buffer.data() + at));
            if (!version.empty()) return version;
        }
        if (!in) return {};
        kept = std::min(size, kRecordSize - 1);
        std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(size - kept),
                  buffer.begin() + static_cast<std::ptrdiff_t>(size), buffer.begin());
    }
#endif
}

std::string locate(const std::string& fileName) {
    if (fileName.empty()) return {};
#ifdef _WIN32
    constexpr char kListSeparator = ';';
    if (fileName.find_first_of("/\\") != std::string::npos) return fileName;
    auto absolute = [](const std::string& folder) {
        return folder.size() >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/');
    };
#else
    constexpr char kListSeparator = ':';
    if (fileName.find('/') != std::string::npos) return fileName;
    auto absolute = [](const std::string& folder) { return !folder.empty() && folder[0] == '/'; };
#endif
    std::string beside = programFolder() + fileName;
    if (platform::regularFileExists(beside)) return beside;
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "";
    while (!folders.empty()) {
        auto colon = folders.find(kListSeparator);
        std::string folder(folders.substr(0, colon));
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
        if (!absolute(folder)) continue;  // never the current directory
        std::string candidate = folder + "/" + fileName;
        if (platform::regularFileExists(candidate)) return candidate;
    }
    return {};
}

}  // namespace

std::string GetFileVersionString(const std::string& fileName) {
    std::string path = locate(fileName);
    if (path.empty() || !platform::regularFileExists(path)) return {};
    // Start-up asks three times for the program's own file (tray hint, about window,
    // log header): a file whose stamp has not changed is not searched again.
    const platform::FileRead read = platform::statFile(path);
    static std::mutex mutex;
    static std::map<std::string, std::pair<platform::FileStamp, std::string>> known;
    {
        std::lock_guard lock(mutex);
        auto found = known.find(path);
        if (read.status == platform::ReadStatus::ok && found != known.end() &&
            found->second.first == read.stamp) {
            return found->second.second;
        }
    }
    std::string version = findRecord(path);
    if (read.status == platform::ReadStatus::ok) {
        std::lock_guard lock(mutex);
        known[path] = {read.stamp, version};
    }
    return version;
}

}  // namespace zr::data
