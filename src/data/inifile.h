#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

    // Throws zr::Error("Unable to write to <full path>") when the system refuses the
    // write (read-only file or folder, missing folder); values written before stay. A key
    // or value that could not be read back as written (a line break, a NUL byte, a key
    // with "=" or read as a section header) is refused the same way, with the reason
    // added, and nothing is written.
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, std::int32_t value);
    void writeBool(std::string_view section, std::string_view key, bool value);
    // Whether such a write could be read back as written (the check of writeString,
    // without the file).
    static bool canStore(std::string_view section, std::string_view key, std::string_view value);

  private:
    std::string path_;
};

}  // namespace zr::data
