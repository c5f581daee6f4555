#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zr::update {

// The blocklists a check fetches, in walk order, with the address read for each.
struct OutdatedList {
    std::vector<std::string> names;
    std::vector<std::string> urls;
};

// Compares the downloaded manifest with the local one and the selection in settings.dat.
// `onMoreSections` runs when the downloaded manifest has more sections than the local
// one (before the walk); `log` gets the lines the walk writes when it walks the
// downloaded names. Names that are not plain file names are skipped without a trace.
OutdatedList compareManifests(const std::string& appFolder, const std::string& downloadedManifest,
                              const std::function<void()>& onMoreSections,
                              const std::function<void(const std::string&)>& log);

}  // namespace zr::update
