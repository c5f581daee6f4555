#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The settings-style file format, parsed. Internal to IniFile; the rules:
//  - lines end with CR LF, LF or CR; a NUL byte ends what a line says;
//  - a header is a line whose first non-blank character is '[' and that has a ']' after
//    it; the section name is what lies between the '[' and the last ']', without the
//    blanks (spaces, tabs) around it;
//  - any other line holding '=' is an entry: key before the first '=', value after it,
//    both without surrounding blanks; a value in matching double or single quotes loses
//    them. Entries whose key begins with ';' are comments: they are not listed, though
//    asking for them by name finds them;
//  - lines before the first header form a section named "" that is never listed; a
//    header of blanks only also names "";
//  - names compare without regard to ASCII case; of duplicate sections only the first is
//    read or written, and of duplicate keys in it only the first.
namespace zr::data::ini {

std::string_view trimBlanks(std::string_view text);
bool equalNoCase(std::string_view a, std::string_view b);

struct LineView {
    enum class Kind { other, header, entry };
    Kind kind = Kind::other;
    std::string_view name;   // header: section name; entry: key
    std::string_view value;  // entry: everything after the first '=', untrimmed
};
// `content` is a line without its line end.
LineView classifyLine(std::string_view content);
// What reading a value gives for the raw text after '='.
std::string_view readValue(std::string_view raw);

// Empty when key = value can be stored in `section` so that reading gives it back;
// otherwise why not.
std::string whyUnstorable(std::string_view section, std::string_view key, std::string_view value);

// The parse keeps no record per line: lines are found again in the text when a section
// is walked. What it keeps is the start of every header line and two hash tables of
// 32-bit offsets (first section of each name; first entry of each key in it), sized
// once from a first counting pass. So a file of any shape takes a few times its own
// size at most (4.6 times, text included, for a file of nothing but "[]" lines). Only
// the first 4 GiB - 2 bytes of a text are parsed; the rest is kept but never read.
class Document {
  public:
    Document();  // an empty file
    explicit Document(std::string text);
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const std::string& text() const { return text_; }
    std::vector<std::string> sectionNames() const;
    // What sectionNames() lists, without copying: the number of names, and the name of
    // header number `header` (0 to headerCount() - 1), empty for a header of blanks,
    // which sectionNames() leaves out.
    std::size_t namedSectionCount() const { return namedSections_; }
    std::size_t headerCount() const { return headers_.size(); }
    std::string_view headerName(std::size_t header) const { return sectionName(header + 1); }
    // Empty for a missing section.
    std::vector<std::string> keyNames(std::string_view section) const;
    // The raw text after '=' of the entry, when there is one.
    std::optional<std::string_view> rawValue(std::string_view section, std::string_view key) const;
    // The whole text with key = value written (whyUnstorable must be empty): the key's
    // line replaced where it stands, or a new line after the section's last entry, or a
    // new section at the end. Every other byte stays as it is.
    std::string withValue(std::string_view section, std::string_view key,
                          std::string_view value) const;
    // The whole text with every key = value of `values` written in `section` (whyUnstorable
    // empty for each): the same text as withValue applied to each of them in turn, made
    // in one pass.
    std::string withValues(std::string_view section,
                           const std::vector<std::pair<std::string, std::string>>& values) const;
    // The whole text without any line of these keys in the section (the first of its
    // name): their entries and bare names are removed with their line ends. Every other
    // byte stays as it is.
    std::string withoutKeys(std::string_view section, const std::vector<std::string>& keys) const;

  private:
    using Offset = std::uint32_t;
    struct Line {
        std::size_t begin;  // content [begin, end), then its line end up to next
        std::size_t end;
        std::size_t next;
    };
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    void parse();
    Line lineAt(std::size_t begin) const;
    std::string_view content(const Line& line) const;  // up to the first NUL
    // Section 0 is the part before the first header; section s > 0 begins with header
    // line s - 1.
    std::size_t bodyBegin(std::size_t section) const;
    std::size_t bodyEnd(std::size_t section) const;
    std::string_view sectionName(std::size_t section) const;
    std::size_t sectionOf(std::size_t offset) const;
    std::size_t findSection(std::string_view name) const;
    std::size_t findSection(std::string_view trimmed, std::uint64_t hash) const;
    // The indexed entry line of `key` in `section` (a first section of its name).
    std::size_t findEntry(std::size_t section, std::string_view key, std::uint64_t hash) const;
    std::string lineEnd() const;
    // The name a line of a section gives a key, for writes and removals: an entry's key,
    // or the text of a bare name on its own line; nothing for any other line.
    std::optional<std::string_view> lineKey(const Line& line) const;

    std::string text_;
    std::size_t parsed_ = 0;  // the part of the text that was parsed
    std::size_t bomSize_ = 0;
    std::vector<Offset> headers_;  // start of every header line, in file order
    std::size_t namedSections_ = 0;
    // Open addressing, linear probing. Section slots hold section number + 1, entry slots
    // line start + 1; 0 is a free slot. Beside each slot, 8 bits of its name's hash, so
    // that a search looks into the text only for a likely match.
    std::vector<Offset> sectionSlots_;
    std::vector<std::uint8_t> sectionTags_;
    std::vector<Offset> entrySlots_;
    std::vector<std::uint8_t> entryTags_;
};

}  // namespace zr::data::ini
