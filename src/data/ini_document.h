#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

class Document {
  public:
    Document();  // an empty file
    explicit Document(std::string text);
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const std::string& text() const { return text_; }
    std::vector<std::string> sectionNames() const;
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
    struct Line {
        std::size_t begin;  // content [begin, end), then its line end up to next
        std::size_t end;
        std::size_t next;
    };
    struct Section {
        std::size_t nameBegin;
        std::size_t nameSize;
        std::size_t headerLine;  // npos for the part before the first header
        std::size_t firstLine;   // lines [firstLine, endLine) after the header
        std::size_t endLine;
    };
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    void parse();
    std::string_view content(std::size_t line) const;  // up to the first NUL
    std::string_view sectionName(const Section& s) const;
    std::size_t findSection(std::string_view name) const;
    std::string lineEnd() const;
    // The name a line of the section gives a key, for writes and removals: an entry's
    // key, or the text of a bare name on its own line; empty for any other line.
    std::optional<std::string_view> lineKey(std::size_t line) const;

    std::string text_;
    std::size_t bomSize_ = 0;
    std::vector<Line> lines_;
    std::vector<Section> sections_;
    std::unordered_map<std::string, std::size_t> sectionIndex_;  // lower-case name
    // Section number (4 bytes) + lower-case key -> line, for the first section of a name.
    std::unordered_map<std::string, std::size_t> entryIndex_;
};

}  // namespace zr::data::ini
