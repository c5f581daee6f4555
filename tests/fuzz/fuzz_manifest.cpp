// The check's comparison of two manifests and the selection, on arbitrary bytes: the
// input is cut into the local manifest, the downloaded manifest and settings.dat (at the
// first two 0xff bytes). Whatever they hold, the comparison picks only plain file names
// that the selection names, an address for each, and writes nothing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/inifile.h"
#include "data/paths.h"
#include "fuzz_folder.h"
#include "update/manifest_compare.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    const std::size_t first = all.find('\xff');
    const std::size_t second = first == std::string::npos ? first : all.find('\xff', first + 1);
    const std::string local = all.substr(0, first);
    const std::string remote =
        first == std::string::npos ? std::string() : all.substr(first + 1, second - first - 1);
    const std::string settings =
        second == std::string::npos ? std::string() : all.substr(second + 1);

    const std::string folder = zr::fuzz::scratchFolder();
    const auto write = [](const std::string& path, const std::string& bytes) {
        zr::fuzz::writeBytes(path, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             bytes.size());
    };
    std::filesystem::create_directories(folder + "blocklists");
    std::filesystem::create_directories(folder + "temp");
    write(zr::data::manifestPath(folder), local);
    write(zr::data::downloadedManifestPath(folder), remote);
    write(zr::data::settingsPath(folder), settings);
    // One blocklist on disk, so that both sides of the existence test are taken.
    write(zr::data::blocklistPath(folder, "a"), "a");

    std::size_t balloons = 0;
    std::size_t lines = 0;
    const zr::update::OutdatedList outdated = zr::update::compareManifests(
        folder, zr::data::downloadedManifestPath(folder), [&] { ++balloons; },
        [&](const std::string&) { ++lines; });

    if (outdated.names.size() != outdated.urls.size()) std::abort();
    if (balloons > 1) std::abort();
    const zr::data::IniFile selection(zr::data::settingsPath(folder));
    for (const std::string& name : outdated.names) {
        if (!zr::data::isPlainFileName(name)) std::abort();
        if (name.find_first_of("/\\:") != std::string::npos) std::abort();
        if (std::all_of(name.begin(), name.end(), [](char c) { return c == '.'; })) std::abort();
        if (!selection.readBool("security", name, false)) std::abort();
    }
    // Nothing but the four files is in the folder: the comparison writes nothing.
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        (void)entry;
        ++entries;
    }
    if (entries != 6) std::abort();  // 3 files, 2 folders, blocklists/a
    return 0;
}
