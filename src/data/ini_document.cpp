#include "data/ini_document.h"

#include <cstring>
#include <iterator>
#include <list>
#include <map>

namespace zr::data::ini {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string lowerCopy(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = lower(c);
    return result;
}

std::string_view untilNul(std::string_view text) {
    auto nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

bool hasLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string entryKey(std::size_t section, std::string_view key) {
    std::string result(sizeof section, '\0');
    std::memcpy(result.data(), &section, sizeof section);
    result += lowerCopy(key);
    return result;
}

bool isComment(std::string_view key) {
    return !key.empty() && key.front() == ';';
}

}  // namespace

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

LineView classifyLine(std::string_view content) {
    LineView view;
    std::string_view text = untilNul(content);
    std::string_view body = trimBlanks(text);
    if (!body.empty() && body.front() == '[') {
        auto close = body.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            view.kind = LineView::Kind::header;
            view.name = trimBlanks(body.substr(1, close - 1));
            return view;
        }
    }
    auto equals = text.find('=');
    if (equals != std::string_view::npos) {
        view.kind = LineView::Kind::entry;
        view.name = trimBlanks(text.substr(0, equals));
        view.value = text.substr(equals + 1);
    }
    return view;
}

std::string_view readValue(std::string_view raw) {
    std::string_view value = trimBlanks(raw);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

std::string whyUnstorable(std::string_view section, std::string_view key, std::string_view value) {
    if (hasLineBreakOrNul(section)) {
        return "a section name cannot hold a line break or a NUL byte";
    }
    if (hasLineBreakOrNul(key)) return "a key name cannot hold a line break or a NUL byte";
    if (hasLineBreakOrNul(value)) return "a value cannot hold a line break or a NUL byte";
    // Before the first section a key may stand at the very start of the file, where its
    // first bytes would be taken for the file's UTF-8 mark and the key read without them.
    if (trimBlanks(section).empty() && key.starts_with("\xEF\xBB\xBF")) {
        return "a key name before the first section cannot start with a byte order mark";
    }
    if (!trimBlanks(section).empty()) {
        const std::string headerLine = "[" + std::string(section) + "]";
        LineView header = classifyLine(headerLine);
        if (header.kind != LineView::Kind::header || header.name != trimBlanks(section)) {
            return "the section name \"" + std::string(section) + "\" cannot be stored";
        }
    }
    std::string line = std::string(key) + "=" + std::string(value);
    LineView entry = classifyLine(line);
    if (entry.kind != LineView::Kind::entry || entry.name != trimBlanks(key)) {
        return "the key name \"" + std::string(key) + "\" cannot be stored with this value";
    }
    return {};
}

Document::Document() {
    parse();
}

Document::Document(std::string text) : text_(std::move(text)) {
    parse();
}

void Document::parse() {
    if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) bomSize_ = 3;
    const std::size_t size = text_.size();
    const char* data = text_.data();
    std::size_t pos = bomSize_;
    while (pos < size) {
        std::size_t end = pos;
        while (end < size && data[end] != '\n' && data[end] != '\r') ++end;
        std::size_t next = end;
        if (next < size) {
            next += (data[next] == '\r' && next + 1 < size && data[next + 1] == '\n') ? 2 : 1;
        }
        lines_.push_back({pos, end, next});
        pos = next;
    }

    sections_.push_back({0, 0, npos, 0, lines_.size()});
    sectionIndex_.emplace(std::string(), 0);
    bool indexing = true;  // entries of the first section of a name only
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        LineView view = classifyLine(content(i));
        if (view.kind == LineView::Kind::header) {
            sections_.back().endLine = i;
            auto nameBegin = static_cast<std::size_t>(view.name.data() - data);
            sections_.push_back({nameBegin, view.name.size(), i, i + 1, lines_.size()});
            indexing = sectionIndex_.emplace(lowerCopy(view.name), sections_.size() - 1).second;
        } else if (view.kind == LineView::Kind::entry && indexing) {
            entryIndex_.emplace(entryKey(sections_.size() - 1, view.name), i);
        }
    }
}

std::string_view Document::content(std::size_t line) const {
    const Line& l = lines_[line];
    return untilNul(std::string_view(text_).substr(l.begin, l.end - l.begin));
}

std::string_view Document::sectionName(const Section& s) const {
    return std::string_view(text_).substr(s.nameBegin, s.nameSize);
}

std::size_t Document::findSection(std::string_view name) const {
    auto found = sectionIndex_.find(lowerCopy(trimBlanks(name)));
    return found == sectionIndex_.end() ? npos : found->second;
}

std::vector<std::string> Document::sectionNames() const {
    std::vector<std::string> names;
    names.reserve(sections_.size() - 1);
    for (std::size_t i = 1; i < sections_.size(); ++i) {
        if (sections_[i].nameSize > 0) names.emplace_back(sectionName(sections_[i]));
    }
    return names;
}

std::vector<std::string> Document::keyNames(std::string_view section) const {
    std::vector<std::string> keys;
    std::size_t s = findSection(section);
    if (s == npos) return keys;
    for (std::size_t i = sections_[s].firstLine; i < sections_[s].endLine; ++i) {
        LineView view = classifyLine(content(i));
        if (view.kind == LineView::Kind::entry && !view.name.empty() && !isComment(view.name)) {
            keys.emplace_back(view.name);
        }
    }
    return keys;
}

std::optional<std::string_view> Document::rawValue(std::string_view section,
                                                   std::string_view key) const {
    std::size_t s = findSection(section);
    if (s == npos) return std::nullopt;
    auto found = entryIndex_.find(entryKey(s, trimBlanks(key)));
    if (found == entryIndex_.end()) return std::nullopt;
    return classifyLine(content(found->second)).value;
}

std::string Document::lineEnd() const {
    auto at = text_.find_first_of("\r\n");
    if (at == std::string::npos) return "\r\n";
    if (text_[at] == '\n') return "\n";
    return (at + 1 < text_.size() && text_[at + 1] == '\n') ? "\r\n" : "\r";
}

std::string Document::withValue(std::string_view section, std::string_view key,
                                std::string_view value) const {
    const std::string eol = lineEnd();
    const std::string_view wanted = trimBlanks(key);
    const std::string newLine = std::string(key) + "=" + std::string(value);
    std::string_view text(text_);

    std::size_t s = findSection(section);
    if (s != npos) {
        const Section& sec = sections_[s];
        std::size_t anchor = sec.headerLine;
        for (std::size_t i = sec.firstLine; i < sec.endLine; ++i) {
            std::string_view line = content(i);
            LineView view = classifyLine(line);
            if (view.kind == LineView::Kind::entry) {
                if (equalNoCase(view.name, wanted)) {
                    // The value is replaced where it stands; key and indentation stay.
                    std::size_t valueBegin = lines_[i].begin + line.find('=') + 1;
                    return std::string(text.substr(0, valueBegin)) + std::string(value) +
                           std::string(text.substr(lines_[i].end));
                }
                if (!isComment(view.name)) anchor = i;
            } else if (view.kind == LineView::Kind::other) {
                // A bare name on its own line is that key without a value: it gets one.
                std::string_view bare = trimBlanks(line);
                if (!bare.empty() && equalNoCase(bare, wanted)) {
                    std::size_t bareEnd =
                        static_cast<std::size_t>(bare.data() - text.data()) + bare.size();
                    return std::string(text.substr(0, bareEnd)) + "=" + std::string(value) +
                           std::string(text.substr(lines_[i].end));
                }
            }
        }
        // A new key goes right after the section's last entry (or its header), before any
        // blank or comment lines that lead to the next section.
        std::string result;
        result.reserve(text_.size() + newLine.size() + 2 * eol.size());
        if (anchor == npos) {
            result.append(text.substr(0, bomSize_));
            result += newLine + eol;
            result.append(text.substr(bomSize_));
            return result;
        }
        const Line& at = lines_[anchor];
        result.append(text.substr(0, at.next));
        if (at.next == at.end) result += eol;  // the anchor was the last line, unended
        result += newLine + eol;
        result.append(text.substr(at.next));
        return result;
    }

    // A new section goes at the end, before a closing end-of-file byte (0x1A) if any.
    std::size_t insertAt = text_.size();
    if (!lines_.empty() && lines_.back().next == lines_.back().end &&
        text.substr(lines_.back().begin) == "\x1A") {
        insertAt = lines_.back().begin;
    }
    std::string result(text.substr(0, insertAt));
    if (result.size() > bomSize_ && result.back() != '\n' && result.back() != '\r') result += eol;
    result += "[" + std::string(section) + "]" + eol + newLine + eol;
    result.append(text.substr(insertAt));
    return result;
}

std::optional<std::string_view> Document::lineKey(std::size_t line) const {
    std::string_view text = content(line);
    LineView view = classifyLine(text);
    if (view.kind == LineView::Kind::entry) return view.name;
    if (view.kind == LineView::Kind::other) {
        std::string_view bare = trimBlanks(text);
        if (!bare.empty()) return bare;
    }
    return std::nullopt;
}

// Written one after another, new keys go after the section's last entry that is not a
// comment, which each of them then becomes; a new comment goes there too but leaves the
// place where it was, so a later key comes before it. A bare name that gets a value
// becomes an entry where it stands and, when it lies further down, the place of later
// keys. Replaying these rules gives the text of the writes one by one in a single pass.
std::string Document::withValues(
    std::string_view section,
    const std::vector<std::pair<std::string, std::string>>& values) const {
    if (values.empty()) return text_;
    if (values.size() == 1) return withValue(section, values[0].first, values[0].second);
    const std::string eol = lineEnd();
    if (eol == "\r" && text_.find('\n') != std::string::npos) {
        // A new line ended by CR before a line that begins with LF joins that LF to its own
        // line end, which changes the lines the next write sees: such a file is written one
        // value at a time.
        std::string text = text_;
        for (const auto& [key, value] : values)
            text = Document(text).withValue(section, key, value);
        return text;
    }
    std::string_view text(text_);

    // New lines of one place: inserted before `next`, which stays at the first comment
    // added last.
    struct Block {
        std::list<std::string> lines;
        std::list<std::string>::iterator next = lines.end();
    };
    struct Added {
        std::list<std::string>::iterator line;
        std::size_t keySize;
    };
    std::map<std::size_t, Block> blocks;          // by the line they follow; npos: file start
    std::map<std::size_t, std::string> replaced;  // line -> its new value
    std::unordered_map<std::string, std::size_t> firstLine;
    std::unordered_map<std::string, Added> added;

    const std::size_t s = findSection(section);
    std::size_t anchor = npos;
    if (s != npos) {
        const Section& sec = sections_[s];
        anchor = sec.headerLine;
        for (std::size_t i = sec.firstLine; i < sec.endLine; ++i) {
            auto key = lineKey(i);
            if (!key) continue;
            firstLine.emplace(lowerCopy(*key), i);
            if (classifyLine(content(i)).kind == LineView::Kind::entry && !isComment(*key)) {
                anchor = i;
            }
        }
    }

    for (const auto& [key, value] : values) {
        const std::string_view wanted = trimBlanks(key);
        const std::string lowered = lowerCopy(wanted);
        if (auto found = firstLine.find(lowered); found != firstLine.end()) {
            const std::size_t line = found->second;
            const bool wasBare = classifyLine(content(line)).kind == LineView::Kind::other &&
                                 replaced.count(line) == 0;
            replaced[line] = value;
            if (wasBare && !isComment(trimBlanks(content(line))) &&
                (anchor == npos || line > anchor)) {
                anchor = line;
            }
            continue;
        }
        if (auto known = added.find(lowered); known != added.end()) {
            known->second.line->replace(known->second.keySize + 1, std::string::npos, value);
            continue;
        }
        Block& block = blocks[anchor];
        if (block.lines.empty()) block.next = block.lines.end();
        auto line = block.lines.insert(block.next, key + "=" + value);
        if (isComment(wanted)) block.next = line;
        added.emplace(lowered, Added{line, key.size()});
    }

    std::string result;
    std::size_t extra = 0;
    for (const auto& [key, value] : values) extra += key.size() + value.size() + 1 + eol.size();
    result.reserve(text_.size() + extra + section.size() + 3 + eol.size());

    if (s == npos) {
        // A new section goes at the end, before a closing end-of-file byte (0x1A) if any.
        std::size_t insertAt = text_.size();
        if (!lines_.empty() && lines_.back().next == lines_.back().end &&
            text.substr(lines_.back().begin) == "\x1A") {
            insertAt = lines_.back().begin;
        }
        result.append(text.substr(0, insertAt));
        if (result.size() > bomSize_ && result.back() != '\n' && result.back() != '\r') {
            result += eol;
        }
        result += "[" + std::string(section) + "]" + eol;
        for (const std::string& line : blocks[npos].lines) result += line + eol;
        result.append(text.substr(insertAt));
        return result;
    }

    std::size_t pos = 0;
    if (auto start = blocks.find(npos); start != blocks.end()) {
        result.append(text.substr(0, bomSize_));
        for (const std::string& line : start->second.lines) result += line + eol;
        pos = bomSize_;
    }
    std::map<std::size_t, int> touched;  // lines replaced or followed by new lines
    for (const auto& entry : replaced) touched.emplace(entry.first, 0);
    for (const auto& entry : blocks) {
        if (entry.first != npos) touched.emplace(entry.first, 0);
    }
    for (const auto& [i, unused] : touched) {
        const Line& at = lines_[i];
        if (auto value = replaced.find(i); value != replaced.end()) {
            std::string_view line = content(i);
            if (classifyLine(line).kind == LineView::Kind::entry) {
                const std::size_t valueBegin = at.begin + line.find('=') + 1;
                result.append(text.substr(pos, valueBegin - pos));
            } else {
                std::string_view bare = trimBlanks(line);
                const std::size_t bareEnd =
                    static_cast<std::size_t>(bare.data() - text.data()) + bare.size();
                result.append(text.substr(pos, bareEnd - pos));
                result += '=';
            }
            result += value->second;
            pos = at.end;
        }
        if (auto block = blocks.find(i); block != blocks.end()) {
            result.append(text.substr(pos, at.next - pos));
            pos = at.next;
            if (at.next == at.end) result += eol;  // the last line, unended
            for (const std::string& line : block->second.lines) result += line + eol;
        }
    }
    result.append(text.substr(pos));
    return result;
}

std::string Document::withoutKeys(std::string_view section,
                                  const std::vector<std::string>& keys) const {
    const std::size_t s = findSection(section);
    if (s == npos) return text_;
    std::string_view text(text_);
    std::string result;
    result.reserve(text_.size());
    std::size_t pos = 0;
    for (std::size_t i = sections_[s].firstLine; i < sections_[s].endLine; ++i) {
        auto key = lineKey(i);
        if (!key) continue;
        bool listed = false;
        for (const std::string& wanted : keys)
            listed = listed || equalNoCase(*key, trimBlanks(wanted));
        if (!listed) continue;
        result.append(text.substr(pos, lines_[i].begin - pos));
        pos = lines_[i].next;
    }
    result.append(text.substr(pos));
    return result;
}

}  // namespace zr::data::ini
