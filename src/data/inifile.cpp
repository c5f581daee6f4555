#include "data/inifile.h"

#include "data/ini_cache.h"
#include "data/integer_text.h"
#include "platform/error.h"
#include "platform/files.h"

namespace zr::data {

namespace {

// A default reads as a stored value would: one pair of matching quotes around it, double
// or single, is removed. Blanks are not trimmed: the default is otherwise the caller's.
std::string_view withoutQuotes(std::string_view text) {
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front()) {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

bool IniFile::exists() const {
    return platform::fileExists(path_);
}

void IniFile::checkReadable() const {
    auto loaded = ini::loadFile(path_);
    if (loaded->status == platform::ReadStatus::failed) {
        throw Error("Unable to read " + platform::absolutePath(path_) + ": " +
                    platform::errorText(loaded->error));
    }
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view def) const {
    auto loaded = ini::loadFile(path_);
    auto raw = loaded->document->rawValue(section, key);
    return std::string(raw ? ini::readValue(*raw) : withoutQuotes(def));
}

std::int32_t IniFile::readInteger(std::string_view section, std::string_view key,
                                  std::int32_t def) const {
    auto loaded = ini::loadFile(path_);
    auto raw = loaded->document->rawValue(section, key);
    if (!raw) return def;
    return parseInteger(ini::readValue(*raw)).value_or(def);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool def) const {
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::valueExists(std::string_view section, std::string_view key) const {
    return ini::loadFile(path_)->document->rawValue(section, key).has_value();
}

std::vector<std::string> IniFile::sections() const {
    return ini::loadFile(path_)->document->sectionNames();
}

std::vector<std::string> IniFile::keys(std::string_view section) const {
    return ini::loadFile(path_)->document->keyNames(section);
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    const std::string refused = "Unable to write to " + platform::absolutePath(path_);
    if (std::string why = ini::whyUnstorable(section, key, value); !why.empty()) {
        throw Error(refused + ": " + why);
    }
    auto writing = ini::lockForWriting(path_);
    auto loaded = ini::loadFile(path_);
    // A file that is there but cannot be read cannot be changed without losing its lines.
    if (loaded->status == platform::ReadStatus::failed) throw Error(refused);
    // A UTF-16 file holds characters, not bytes: text that is not UTF-8 would read back as
    // something else.
    if (loaded->encoding == ini::Encoding::utf16le &&
        !(ini::isUtf8(section) && ini::isUtf8(key) && ini::isUtf8(value))) {
        throw Error(refused + ": the text is not UTF-8 and cannot be stored in this UTF-16 file");
    }
    std::string text = loaded->document->withValue(section, key, value);
    int error =
        platform::writeFileAtomic(path_, ini::encodeFile(text, loaded->encoding, loaded->tail));
    ini::forgetFile(path_);
    if (error != 0) throw Error(refused);
}

bool IniFile::canStore(std::string_view section, std::string_view key, std::string_view value) {
    return ini::whyUnstorable(section, key, value).empty();
}

void IniFile::writeInteger(std::string_view section, std::string_view key, std::int32_t value) {
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

}  // namespace zr::data
