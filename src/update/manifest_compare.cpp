#include "update/manifest_compare.h"

#include <cstdint>
#include <set>

#include "data/formats.h"
#include "data/inifile.h"
#include "data/paths.h"
#include "data/section_list.h"
#include "platform/files.h"

namespace zr::update {

namespace {

// Names in the settings-style files compare without regard to ASCII case.
std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::set<std::string> lowerNames(const std::vector<std::string>& names) {
    std::set<std::string> lowered;
    for (const std::string& name : names) lowered.insert(lowerAscii(name));
    return lowered;
}

}  // namespace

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
    // A name listed twice is one file: it is fetched once. Only the names to fetch are
    // remembered, so a manifest of millions of sections costs nothing more here.
    std::set<std::string> listed;
    for (const std::string& name : walkRemote ? remoteNames : localNames) {
        // A name that is no file, or that is a setting's key rather than a choice, is
        // never fetched.
        if (!data::isPlainFileName(name) || data::isSettingsKeyName(name)) continue;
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
        if (settings.readBool(data::kSectionSecurity, name, false) && listed.insert(name).second) {
            outdated.urls.push_back(url);
            outdated.names.push_back(name);
            outdated.checksums.push_back(
                remote.valueExists(name, data::kKeySha256)
                    ? std::optional(remote.readString(name, data::kKeySha256, ""))
                    : std::nullopt);
        }
    }
    return outdated;
}

void storeLocalManifest(const std::string& appFolder, const std::string& downloadedManifest,
                        const std::vector<std::string>& failedNames) {
    const std::string target = data::manifestPath(appFolder);
    if (failedNames.empty()) {
        platform::copyFileAtomic(downloadedManifest, target);
        return;
    }
    const data::IniFile local(target);
    const data::IniFile remote(downloadedManifest);
    const std::set<std::string> onServer = lowerNames(remote.sections());
    std::vector<data::IniFile::Change> changes;
    for (const std::string& name : failedNames) {
        // Gone from the server: gone from the copy as well, so no later check asks for it.
        if (onServer.count(lowerAscii(name)) == 0) continue;
        if (platform::fileExists(data::blocklistPath(appFolder, name))) {
            // The previous file is what is on disk: its previous entry says so.
            const data::IniFile::KeyValues previous = local.storedEntries(name);
            std::set<std::string> previousKeys;
            for (const auto& entry : previous) previousKeys.insert(lowerAscii(entry.first));
            for (const std::string& key : remote.keys(name)) {
                if (previousKeys.count(lowerAscii(key)) == 0) {
                    changes.push_back({name, key, std::nullopt});
                }
            }
            for (const auto& [key, value] : previous) changes.push_back({name, key, value});
        } else {
            // No file: no build, so that the blocklist counts as outdated.
            changes.push_back({name, data::kKeyVersion, std::nullopt});
        }
    }
    data::IniFile(target).writeCopy(remote, changes);
}

}  // namespace zr::update
