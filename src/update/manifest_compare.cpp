#include "update/manifest_compare.h"

#include <cstdint>

#include "data/formats.h"
#include "data/inifile.h"
#include "data/paths.h"
#include "data/section_list.h"
#include "platform/files.h"

namespace zr::update {

OutdatedList compareManifests(const std::string& appFolder, const std::string& downloadedManifest,
                              const std::function<void()>& onMoreSections,
                              const std::function<void(const std::string&)>& log) {
    const data::IniFile local(data::manifestPath(appFolder));
    const data::IniFile remote(downloadedManifest);
    const data::IniFile settings(data::settingsPath(appFolder));
    // Names one at a time: a hostile manifest of millions of tiny sections costs no
    // string per section.
    const data::SectionList remoteNames(remote);
    const data::SectionList localNames(local);

    // Only the numbers of sections are compared. With no more local than remote names the
    // local ones are walked, so a blocklist new on the server waits for the next check.
    if (localNames.size() < remoteNames.size()) onMoreSections();
    const bool walkRemote = localNames.size() > remoteNames.size();

    OutdatedList outdated;
    for (const std::string& name : walkRemote ? remoteNames : localNames) {
        if (!data::isPlainFileName(name)) continue;
        const std::string url = remote.readString(name, data::kKeyUrl, data::kDefaultUrl);
        if (walkRemote) log(url);
        const std::int32_t localBuild =
            local.readInteger(name, data::kKeyVersion, data::kDefaultVersion);
        if (walkRemote) log(name + std::to_string(localBuild));
        const std::int32_t remoteBuild =
            remote.readInteger(name, data::kKeyVersion, data::kDefaultVersion);
        if (walkRemote) log(name + std::to_string(remoteBuild));

        const bool missing = !platform::fileExists(data::blocklistPath(appFolder, name));
        if (remoteBuild <= localBuild && !missing) continue;
        if (settings.readBool(data::kSectionSecurity, name, false)) {
            outdated.urls.push_back(url);
            outdated.names.push_back(name);
        }
    }
    return outdated;
}

}  // namespace zr::update
