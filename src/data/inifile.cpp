/*
 * Reads and writes a settings-style file by path, loading its parse through ini::loadFile on every
 * call rather than keeping it in the object. Readers take raw values from the loaded document,
 * convert them with ini::readValue and parseInteger, and fall back to the caller's default. Every
 * write goes through rewrite. rewrite checks all changes, takes the write lock, loads the source,
 * applies the changes in runs through applyChanges, encodes the text in the file's encoding,
 * replaces the file atomically and then calls ini::forgetFile for the path.
 */
#include "data/inifile.h"

#include <memory>

#include "data/ini_cache.h"
#include "data/integer_text.h"
#include "platform/error.h"
#include "platform/files.h"

namespace zr::data {

namespace {

// A default reads as a stored value would: one pair of matching quotes around it, double
// or single, is removed. Blanks are not trimmed: the default is otherwise the caller's.
std::string_view withoutQuotes(std::string_view text) {
    // Example: "a b" in double quotes gives a b. 'x" keeps its quotes because the two ends differ,
    // and a lone quote is kept because the text is shorter than two.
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
    // Only a failed read throws; a missing file is no error here.
    if (loaded->status == platform::ReadStatus::failed) {
        throw Error("Unable to read " + platform::absolutePath(path_) + ": " +
                    platform::errorText(loaded->error));
    }
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view def) const {
    auto loaded = ini::loadFile(path_);
    auto raw = loaded->document->rawValue(section, key);
    // A stored value goes through readValue and the default through withoutQuotes, so both follow
    // the one-pair quote rule.
    return std::string(raw ? ini::readValue(*raw) : withoutQuotes(def));
}

std::int32_t IniFile::readInteger(std::string_view section, std::string_view key,
                                  std::int32_t def) const {
    auto loaded = ini::loadFile(path_);
    auto raw = loaded->document->rawValue(section, key);
    // A missing key gives def, and a present but unparsable value such as "12a" gives def through
    // value_or.
    if (!raw) return def;
    return parseInteger(ini::readValue(*raw)).value_or(def);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool def) const {
    // Example: a stored 2 or -1 reads true, and text that is no number reads as def.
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

IniFile::KeyValues IniFile::storedEntries(std::string_view section) const {
    auto loaded = ini::loadFile(path_);
    KeyValues entries;
    for (std::string& key : loaded->document->keyNames(section)) {
        // The raw stored text is kept rather than readValue's result, so writing it back gives the
        // same read.
        std::string value(loaded->document->rawValue(section, key).value_or(""));
        entries.emplace_back(std::move(key), std::move(value));
    }
    return entries;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    rewrite(path_, {Change{std::string(section), std::string(key), std::string(value)}});
}

void IniFile::writeStrings(std::string_view section, const KeyValues& values) {
    // With nothing to write, the file is not touched and not created.
    if (values.empty()) return;
    std::vector<Change> changes;
    changes.reserve(values.size());
    for (const auto& [key, value] : values) changes.push_back({std::string(section), key, value});
    rewrite(path_, changes);
}

void IniFile::writeCopy(const IniFile& source, const std::vector<Change>& changes) {
    // Reads from the source's path but writes to this file's path.
    rewrite(source.path_, changes);
}

namespace {

// The text with the changes applied: runs of values written to one section in one pass,
// each run on the text the runs before it made.
std::string applyChanges(std::shared_ptr<const ini::Document> document,
                         const std::vector<IniFile::Change>& changes) {
    // With no changes, the document's text comes back unchanged.
    std::string text = document->text();
    std::size_t at = 0;
    while (at < changes.size()) {
        const IniFile::Change& first = changes[at];
        std::size_t end = at + 1;
        // A run is the longest stretch of consecutive changes with the same section and the same
        // kind, set or remove. Example: x=1 and y=2 in A, then removal of z in A, then w=3 in B
        // make three runs.
        while (end < changes.size() && changes[end].section == first.section &&
               changes[end].value.has_value() == first.value.has_value()) {
            ++end;
        }
        if (first.value) {
            IniFile::KeyValues values;
            values.reserve(end - at);
            for (std::size_t i = at; i < end; ++i)
                values.emplace_back(changes[i].key, *changes[i].value);
            text = document->withValues(first.section, values);
        } else {
            std::vector<std::string> keys;
            for (std::size_t i = at; i < end; ++i) keys.push_back(changes[i].key);
            text = document->withoutKeys(first.section, keys);
        }
        at = end;
        // The next run needs a parse of the text this run made, because withValues and withoutKeys
        // work from a document. No parse follows the last run.
        if (at < changes.size()) document = std::make_shared<const ini::Document>(text);
    }
    return text;
}

}  // namespace

void IniFile::rewrite(const std::string& source, const std::vector<Change>& changes) {
    // Built once, before any check, so every refusal names the same full path.
    const std::string refused = "Unable to write to " + platform::absolutePath(path_);
    // All values are checked before the lock and before any read, so one unstorable change leaves
    // the file untouched. Removals carry no value and are skipped.
    for (const Change& change : changes) {
        if (!change.value) continue;
        if (std::string why = ini::whyUnstorable(change.section, change.key, *change.value);
            !why.empty()) {
            throw Error(refused + ": " + why);
        }
    }
    // The lock, held until return, covers the read as well as the write, so no other writer's
    // change can fall between them.
    auto writing = ini::lockForWriting(path_);
    auto loaded = ini::loadFile(source);
    // For a copy, a missing source is an error. For this file itself, a missing file goes on to be
    // created.
    if (source != path_ && loaded->status != platform::ReadStatus::ok) {
        throw Error("Unable to read " + platform::absolutePath(source) +
                    (loaded->status == platform::ReadStatus::missing
                         ? std::string(": the file is missing")
                         : ": " + platform::errorText(loaded->error)));
    }
    // A file that is there but cannot be read cannot be changed without losing its lines.
    if (loaded->status == platform::ReadStatus::failed) throw Error(refused);
    // A UTF-16 file holds characters, not bytes: text that is not UTF-8 would read back as
    // something else.
    if (loaded->encoding == ini::Encoding::utf16le) {
        // Removals are checked too, with their missing value taken as empty.
        for (const Change& change : changes) {
            if (!(ini::isUtf8(change.section) && ini::isUtf8(change.key) &&
                  ini::isUtf8(change.value.value_or("")))) {
                throw Error(refused +
                            ": the text is not UTF-8 and cannot be stored in this UTF-16 file");
            }
        }
    }
    std::string text = applyChanges(loaded->document, changes);
    int error =
        platform::writeFileAtomic(path_, ini::encodeFile(text, loaded->encoding, loaded->tail));
    // Called before the error check, so it runs whether or not the write succeeded.
    ini::forgetFile(path_);
    if (error != 0) throw Error(refused);
}

bool IniFile::canStore(std::string_view section, std::string_view key, std::string_view value) {
    // Leaves out the UTF-16 check, which depends on the file being written.
    return ini::whyUnstorable(section, key, value).empty();
}

void IniFile::writeInteger(std::string_view section, std::string_view key, std::int32_t value) {
    // std::to_string gives plain decimal, which parseInteger reads back; for example, -5 is stored
    // as "-5".
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
    // Stored as 1 or 0, which readBool reads back through readInteger.
    writeString(section, key, value ? "1" : "0");
}

}  // namespace zr::data
