#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zr::update {

// The blocklists a check fetches, in walk order, with the address read for each.
struct OutdatedList {
    std::vector<std::string> names;
    std::vector<std::string> urls;
    // The section's "sha256" value as it stands; none when the section has no such key.
    std::vector<std::optional<std::string>> checksums;
};

// Compares the downloaded manifest with the local one and the selection in settings.dat.
// `onMoreSections` runs when the downloaded manifest has more sections than the local
// one (before the walk); `log` gets the lines the walk writes when it walks the
// downloaded names. Names that are not plain file names are skipped without a trace.
OutdatedList compareManifests(const std::string& appFolder, const std::string& downloadedManifest,
                              const std::function<void()>& onMoreSections,
                              const std::function<void(const std::string&)>& log);

// Makes the downloaded manifest the local one, in one step. A blocklist of
// `failedNames` (its download failed, or was not tried) that is still on the server gets
// what is on disk instead of the server's entry: its previous local entry when its
// previous file is there, or the server's entry without a build when there is none, so
// that the next check fetches it again. A failed name gone from the server is gone. All
// other lines are the downloaded manifest's, byte for byte. Throws zr::Error when the
// downloaded manifest cannot be read or the local one cannot be written.
void storeLocalManifest(const std::string& appFolder, const std::string& downloadedManifest,
                        const std::vector<std::string>& failedNames);

}  // namespace zr::update
