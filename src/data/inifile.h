#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zr::data {

// A settings-style file, named by its path. Every operation reads the file as it is now
// (nothing of its content is kept that could hide a write by this or another process;
// an unchanged file is not parsed again) and a write replaces the file at once.
//
// Names of sections and keys compare without regard to ASCII case; a missing file,
// section or key, or a value that does not parse, reads as the caller's default (a text
// default with one pair of surrounding quotes removed, as a stored value). Values of any
// length are read whole. A write changes only the line of its key, or adds the key after
// the section's last entry, or adds the section at the end; every other byte of the file
// stays as it was. The file is created when missing (its folder must exist). A write
// holds the file, against every other write of it in any process, from its read to the
// rename of the new content, so that two programs on one folder never undo each other.
class IniFile {
  public:
    using KeyValues = std::vector<std::pair<std::string, std::string>>;
    // One change of a copy (writeCopy): key = value in the section, or, without a value,
    // every line of the key removed from it.
    struct Change {
        std::string section;
        std::string key;
        std::optional<std::string> value;
    };

    explicit IniFile(std::string path);

    const std::string& path() const { return path_; }
    bool exists() const;
    // Reading never fails; this tells an administrator that a file is there but cannot
    // be read: throws zr::Error("Unable to read <full path>: <reason>").
    void checkReadable() const;

    std::string readString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    std::int32_t readInteger(std::string_view section, std::string_view key,
                             std::int32_t def) const;
    // Read as an integer with default 1 (true) or 0 (false); anything but 0 is true.
    bool readBool(std::string_view section, std::string_view key, bool def) const;
    bool valueExists(std::string_view section, std::string_view key) const;
    // Section names in file order, duplicates included; sections without entries too.
    std::vector<std::string> sections() const;
    // Key names of the (first) section of that name, in file order; none when missing.
    std::vector<std::string> keys(std::string_view section) const;
    // The entries of the (first) section of that name in file order, each key with its
    // value as it stands after the "=" (blanks and quotes kept): written back as it is,
    // a value reads the same. Comments are not listed.
    KeyValues storedEntries(std::string_view section) const;

    // Throws zr::Error("Unable to write to <full path>") when the system refuses the
    // write (read-only file or folder, missing folder); values written before stay. A key
    // or value that could not be read back as written (a line break, a NUL byte, a key
    // with "=" or read as a section header) is refused the same way, with the reason
    // added, and nothing is written.
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, std::int32_t value);
    void writeBool(std::string_view section, std::string_view key, bool value);
    // Writes every key = value of `values` in `section`, in one replacement of the file:
    // the file becomes what writeString would make of it called for each in turn, but it
    // is read, rewritten and flushed once. When one of them cannot be stored nothing is
    // written.
    void writeStrings(std::string_view section, const KeyValues& values);
    // Replaces this file in one step by the content of `source`, with `changes` applied in
    // turn; every other byte of `source` stays as it is. Throws zr::Error("Unable to read
    // <source's full path>...") when `source` cannot be read (a missing one included), and
    // fails like writeString otherwise.
    void writeCopy(const IniFile& source, const std::vector<Change>& changes);
    // Whether such a write could be read back as written (the check of writeString,
    // without the file).
    static bool canStore(std::string_view section, std::string_view key, std::string_view value);

  private:
    // The one read-modify-write of this file: reads `source` (this file itself, but for a
    // copy), applies the changes and replaces this file with the result in one step.
    void rewrite(const std::string& source, const std::vector<Change>& changes);

    std::string path_;
};

}  // namespace zr::data
