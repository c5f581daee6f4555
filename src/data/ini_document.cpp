/*
 * Parses settings text into a Document that keeps the text itself, the start of every header line,
 * and two hash tables of 32-bit offsets, built by a counting pass and then a filling pass in
 * parse(). Lookups hash a trimmed name, probe a table, and confirm a candidate by finding and
 * classifying its line in the text again, so no line is stored. The writers walk one section's
 * body between bodyBegin and bodyEnd and splice new strings into copies of the text, leaving every
 * other byte as it is. withValues replays withValue's placement rules for many keys in one pass.
 */
#include "data/ini_document.h"

#include <algorithm>
#include <list>
#include <map>
#include <unordered_map>

namespace zr::data::ini {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

char lower(char c) {
    // Only ASCII A to Z are folded; bytes of 0x80 and above stay as they are, so non-ASCII names
    // match only byte for byte.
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
    // The view is given an explicit length of 3 so that the NUL is one of the characters searched
    // for; built from the bare literal, it would end at the NUL and hold only CR and LF.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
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

// The header test runs on the trimmed line and takes the name up to the last ']', so "  [ Main ]
// x" gives header "Main". Otherwise the first '=' of the untrimmed text splits an entry, so "[a=b"
// with no ']' is the entry "[a" with value "b".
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

// Quotes are removed only when both ends hold the same quote character: "'x'" gives x, while a
// lone quote or "'x\"" stays whole.
std::string_view readValue(std::string_view raw) {
    std::string_view value = trimBlanks(raw);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// Checks by round trip: it builds the header and entry lines a write would produce, classifies
// them again and demands the same names back. For example, key "a=b" makes "a=b=v", which reads
// back as key "a", so it is refused. Key "[x]" makes "[x]=1", which reads as a header.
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
        // A leading or trailing blank in the section name is accepted, because the header's name
        // is trimmed on both sides of the comparison.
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

namespace {

// The largest text part that 32-bit offsets (plus one, for the free slot) can address.
constexpr std::size_t kMaxParsed = 0xFFFF'FFFEu;

// The top 8 bits serve as the tag, while the slot comes from the hash modulo the table size.
std::uint8_t tagOf(std::uint64_t hash) {
    return static_cast<std::uint8_t>(hash >> 56);
}

// The FNV-1a offset basis and prime, followed by a 64-bit finalizer. The seed is 0 for section
// names and section + 1 for keys, so the same key in two sections hashes apart. Bytes are folded
// with lower(), so names that compare equal without regard to case always hash alike.
std::uint64_t hashName(std::uint64_t seed, std::string_view name) {
    std::uint64_t hash = 14695981039346656037ull ^ (seed * 0x9E3779B97F4A7C15ull);
    for (char c : name) {
        hash ^= static_cast<unsigned char>(lower(c));
        hash *= 1099511628211ull;
    }
    // Mixed, so that the low bits (the slot) and the top bits (the tag) both depend on
    // every byte.
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ull;
    return hash ^ (hash >> 33);
}

// Slots for `count` keys at a load of at most three quarters.
std::size_t slotCount(std::size_t count) {
    // The result is always larger than count, so at least one slot stays free and every linear
    // probe stops at a 0. For example, 3 names get 3 + 1 + 1 = 5 slots. A count of 0 gives no
    // table, which the find functions check before taking a modulo.
    return count == 0 ? 0 : count + count / 3 + 1;
}

}  // namespace

Document::Document() {
    parse();
}

Document::Document(std::string text) : text_(std::move(text)) {
    parse();
}

// A CR LF pair counts as one line end, and a lone CR or LF as one each. For "a\r\nb", lineAt(0) is
// {0, 1, 3} and lineAt(3) is {3, 4, 4}. On an unended last line, next equals end, which the
// writers test before adding a line end.
Document::Line Document::lineAt(std::size_t begin) const {
    const char* data = text_.data();
    std::size_t end = begin;
    while (end < parsed_ && data[end] != '\n' && data[end] != '\r') ++end;
    std::size_t next = end;
    if (next < parsed_) {
        next += (data[next] == '\r' && next + 1 < parsed_ && data[next + 1] == '\n') ? 2 : 1;
    }
    return {begin, end, next};
}

std::string_view Document::content(const Line& line) const {
    return untilNul(std::string_view(text_).substr(line.begin, line.end - line.begin));
}

// Section 0 begins after the UTF-8 mark; any other section begins on the line after its header.
std::size_t Document::bodyBegin(std::size_t section) const {
    return section == 0 ? bomSize_ : lineAt(headers_[section - 1]).next;
}

std::size_t Document::bodyEnd(std::size_t section) const {
    return section < headers_.size() ? headers_[section] : parsed_;
}

std::string_view Document::sectionName(std::size_t section) const {
    if (section == 0) return {};
    return classifyLine(content(lineAt(headers_[section - 1]))).name;
}

// Counts the headers that start at or before offset. With headers at {10, 40}, offset 5 gives 0,
// offset 25 gives 1, and offset 40 gives 2, so a header line belongs to its own section.
std::size_t Document::sectionOf(std::size_t offset) const {
    auto after = std::upper_bound(headers_.begin(), headers_.end(), offset);
    return static_cast<std::size_t>(after - headers_.begin());
}

void Document::parse() {
    // On a text shorter than 3 bytes the comparison fails, and bomSize_ stays 0.
    if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) bomSize_ = 3;
    parsed_ = std::min(text_.size(), kMaxParsed);

    // First pass: how many headers and entries, so that every table is sized once.
    std::size_t headerLines = 0;
    std::size_t entryLines = 0;
    for (std::size_t pos = bomSize_; pos < parsed_;) {
        const Line line = lineAt(pos);
        const LineView::Kind kind = classifyLine(content(line)).kind;
        if (kind == LineView::Kind::header) ++headerLines;
        if (kind == LineView::Kind::entry) ++entryLines;
        pos = line.next;
    }
    headers_.reserve(headerLines);
    // Duplicate headers and keys are counted too, so the tables may end up roomier than the names
    // they hold.
    sectionSlots_.assign(slotCount(headerLines), 0);
    sectionTags_.assign(sectionSlots_.size(), 0);
    entrySlots_.assign(slotCount(entryLines), 0);
    entryTags_.assign(entrySlots_.size(), 0);

    std::size_t section = 0;
    // This starts true so that section 0 is indexed. Each header clears it, and only a non-blank
    // name not seen before sets it again. Entries under a repeated header, or under a header of
    // blanks, are therefore never indexed and cannot be found.
    bool indexing = true;  // entries of the first section of a name only
    for (std::size_t pos = bomSize_; pos < parsed_;) {
        const Line line = lineAt(pos);
        const LineView view = classifyLine(content(line));
        if (view.kind == LineView::Kind::header) {
            headers_.push_back(static_cast<Offset>(line.begin));
            section = headers_.size();
            indexing = false;
            if (!view.name.empty()) {
                ++namedSections_;
                const std::uint64_t hash = hashName(0, view.name);
                // Only headers indexed so far are searched, so the first section of a name is the
                // one kept.
                if (findSection(view.name, hash) == npos) {
                    std::size_t slot = hash % sectionSlots_.size();
                    while (sectionSlots_[slot] != 0) slot = (slot + 1) % sectionSlots_.size();
                    // The section number plus 1 is stored, because 0 marks a free slot.
                    sectionSlots_[slot] = static_cast<Offset>(section + 1);
                    sectionTags_[slot] = tagOf(hash);
                    indexing = true;
                }
            }
        } else if (view.kind == LineView::Kind::entry && indexing) {
            // headers_ already holds every header up to this line, so the sectionOf() check inside
            // findEntry sees the right section. A key found there is a later duplicate and is
            // skipped.
            const std::uint64_t hash = hashName(section + 1, view.name);
            if (findEntry(section, view.name, hash) == npos) {
                std::size_t slot = hash % entrySlots_.size();
                while (entrySlots_[slot] != 0) slot = (slot + 1) % entrySlots_.size();
                entrySlots_[slot] = static_cast<Offset>(line.begin + 1);
                entryTags_[slot] = tagOf(hash);
            }
        }
        pos = line.next;
    }
}

std::size_t Document::findSection(std::string_view name) const {
    const std::string_view wanted = trimBlanks(name);
    return findSection(wanted, hashName(0, wanted));
}

std::size_t Document::findSection(std::string_view trimmed, std::uint64_t hash) const {
    // An empty or all-blank name is section 0, the part before the first header; it is found even
    // in a text with no headers.
    if (trimmed.empty()) return 0;
    if (sectionSlots_.empty()) return npos;
    const std::uint8_t tag = tagOf(hash);
    for (std::size_t slot = hash % sectionSlots_.size(); sectionSlots_[slot] != 0;
         slot = (slot + 1) % sectionSlots_.size()) {
        // A tag mismatch skips the slot without reading the text; a tag match still compares the
        // real names.
        if (sectionTags_[slot] != tag) continue;
        const std::size_t section = sectionSlots_[slot] - 1;
        if (equalNoCase(sectionName(section), trimmed)) return section;
    }
    return npos;
}

std::size_t Document::findEntry(std::size_t section, std::string_view key,
                                std::uint64_t hash) const {
    if (entrySlots_.empty()) return npos;
    const std::uint8_t tag = tagOf(hash);
    for (std::size_t slot = hash % entrySlots_.size(); entrySlots_[slot] != 0;
         slot = (slot + 1) % entrySlots_.size()) {
        if (entryTags_[slot] != tag) continue;
        const std::size_t begin = entrySlots_[slot] - 1;
        // One table serves every section. Equal keys from two sections can still meet in a probe
        // chain, so the line's section is checked as well.
        if (equalNoCase(classifyLine(content(lineAt(begin))).name, key) &&
            sectionOf(begin) == section) {
            return begin;
        }
    }
    return npos;
}

// Lists every non-blank header, duplicates included, in file order; namedSections_ counts the same
// headers, so the reserve is exact.
std::vector<std::string> Document::sectionNames() const {
    std::vector<std::string> names;
    names.reserve(namedSections_);
    for (std::size_t s = 1; s <= headers_.size(); ++s) {
        const std::string_view name = sectionName(s);
        if (!name.empty()) names.emplace_back(name);
    }
    return names;
}

// Only the first section of the name is walked. Duplicate keys there are listed each time. Bare
// names, comments and entries with an empty key are left out.
std::vector<std::string> Document::keyNames(std::string_view section) const {
    std::vector<std::string> keys;
    const std::size_t s = findSection(section);
    if (s == npos) return keys;
    for (std::size_t pos = bodyBegin(s), end = bodyEnd(s); pos < end;) {
        const Line line = lineAt(pos);
        const LineView view = classifyLine(content(line));
        if (view.kind == LineView::Kind::entry && !view.name.empty() && !isComment(view.name)) {
            keys.emplace_back(view.name);
        }
        pos = line.next;
    }
    return keys;
}

std::optional<std::string_view> Document::rawValue(std::string_view section,
                                                   std::string_view key) const {
    const std::size_t s = findSection(section);
    if (s == npos) return std::nullopt;
    const std::string_view wanted = trimBlanks(key);
    const std::size_t line = findEntry(s, wanted, hashName(s + 1, wanted));
    if (line == npos) return std::nullopt;
    // The value is returned untrimmed, with any quotes kept, and it ends at a NUL.
    return classifyLine(content(lineAt(line))).value;
}

// The first line break in the text decides the line end. For "a\rb\n" the first break is a CR
// followed by 'b', so the result is "\r". A text without any break gets CR LF.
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

    const std::size_t s = findSection(section);
    if (s != npos) {
        std::optional<Line> anchor;
        // Section 0 has no header line, so unless it holds a non-comment entry the anchor stays
        // empty.
        if (s > 0) anchor = lineAt(headers_[s - 1]);
        for (std::size_t pos = bodyBegin(s), end = bodyEnd(s); pos < end;) {
            const Line current = lineAt(pos);
            pos = current.next;
            const std::string_view line = content(current);
            const LineView view = classifyLine(line);
            if (view.kind == LineView::Kind::entry) {
                if (equalNoCase(view.name, wanted)) {
                    // The value is replaced where it stands; key and indentation stay.
                    const std::size_t valueBegin = current.begin + line.find('=') + 1;
                    return std::string(text.substr(0, valueBegin)) + std::string(value) +
                           std::string(text.substr(current.end));
                }
                // Comment entries never become the anchor, so a new key lands before comments that
                // follow the last real entry.
                if (!isComment(view.name)) anchor = current;
            } else if (view.kind == LineView::Kind::other) {
                // A bare name on its own line is that key without a value: it gets one.
                const std::string_view bare = trimBlanks(line);
                if (!bare.empty() && equalNoCase(bare, wanted)) {
                    const std::size_t bareEnd =
                        static_cast<std::size_t>(bare.data() - text.data()) + bare.size();
                    // Blanks after the bare name, and anything after a NUL on that line, are
                    // dropped along with the old line end content.
                    return std::string(text.substr(0, bareEnd)) + "=" + std::string(value) +
                           std::string(text.substr(current.end));
                }
            }
        }
        // A new key goes right after the section's last entry (or its header), before any
        // blank or comment lines that lead to the next section.
        std::string result;
        result.reserve(text_.size() + newLine.size() + 2 * eol.size());
        // This can only happen in section 0 when it has no real entry. The key then goes at the
        // very start of the file, after the UTF-8 mark.
        if (!anchor) {
            result.append(text.substr(0, bomSize_));
            result += newLine + eol;
            result.append(text.substr(bomSize_));
            return result;
        }
        result.append(text.substr(0, anchor->next));
        if (anchor->next == anchor->end) result += eol;  // the anchor was the last line, unended
        result += newLine + eol;
        result.append(text.substr(anchor->next));
        return result;
    }

    // A new section goes at the end, before a closing end-of-file byte (0x1A) if any.
    std::size_t insertAt = text_.size();
    // The 0x1A byte must stand alone on the last line, with nothing after it, even beyond the
    // parsed part. For "a=1\n\x1A", insertAt becomes 4, and the new section goes between the LF
    // and 0x1A.
    if (parsed_ > bomSize_ && text[parsed_ - 1] != '\n' && text[parsed_ - 1] != '\r') {
        const std::size_t lastBreak = text.substr(0, parsed_).find_last_of("\r\n");
        const std::size_t lastLine =
            lastBreak == std::string_view::npos || lastBreak < bomSize_ ? bomSize_ : lastBreak + 1;
        if (text.substr(lastLine) == "\x1A") insertAt = lastLine;
    }
    std::string result(text.substr(0, insertAt));
    // A line end is added unless the text so far is empty or is only the mark.
    if (result.size() > bomSize_ && result.back() != '\n' && result.back() != '\r') result += eol;
    result += "[" + std::string(section) + "]" + eol + newLine + eol;
    result.append(text.substr(insertAt));
    return result;
}

std::optional<std::string_view> Document::lineKey(const Line& line) const {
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
// Lines are named by the offset where they begin.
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
        // Each step parses the new text again, so the cost is one parse per value.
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
    // npos stands both for the file start in section 0 and for the body of a new section; at most
    // one of the two uses occurs in a call.
    std::map<std::size_t, Block> blocks;          // by the line they follow; npos: file start
    std::map<std::size_t, std::string> replaced;  // line -> its new value
    // Maps each lowered key name to the first line in the section that gives it, whether an entry,
    // a bare name or a comment. emplace keeps the first.
    std::unordered_map<std::string, std::size_t> firstLine;
    // Keys that earlier values added as new lines, so that a repeated key rewrites its own new
    // line.
    std::unordered_map<std::string, Added> added;

    const std::size_t s = findSection(section);
    std::size_t anchor = npos;
    if (s != npos) {
        if (s > 0) anchor = headers_[s - 1];
        for (std::size_t pos = bodyBegin(s), end = bodyEnd(s); pos < end;) {
            const Line line = lineAt(pos);
            pos = line.next;
            auto key = lineKey(line);
            if (!key) continue;
            // Every key is recorded, but only non-comment entries move the anchor, as in
            // withValue.
            firstLine.emplace(lowerCopy(*key), line.begin);
            if (classifyLine(content(line)).kind == LineView::Kind::entry && !isComment(*key)) {
                anchor = line.begin;
            }
        }
    }

    for (const auto& [key, value] : values) {
        const std::string_view wanted = trimBlanks(key);
        const std::string lowered = lowerCopy(wanted);
        if (auto found = firstLine.find(lowered); found != firstLine.end()) {
            const std::size_t begin = found->second;
            const Line line = lineAt(begin);
            // A bare name becomes an entry with its first write. From then on it is the last real
            // entry if it lies below the current anchor, so later new keys follow it.
            const bool wasBare = classifyLine(content(line)).kind == LineView::Kind::other &&
                                 replaced.count(begin) == 0;
            replaced[begin] = value;
            if (wasBare && !isComment(trimBlanks(content(line))) &&
                (anchor == npos || begin > anchor)) {
                anchor = begin;
            }
            continue;
        }
        if (auto known = added.find(lowered); known != added.end()) {
            // keySize + 1 skips "key=" in the stored line. For example, "b=1" becomes "b=2" when b
            // is written again.
            known->second.line->replace(known->second.keySize + 1, std::string::npos, value);
            continue;
        }
        Block& block = blocks[anchor];
        // The iterator is set again to this block's own end before the first insert, so the first
        // line goes at the end.
        if (block.lines.empty()) block.next = block.lines.end();
        auto line = block.lines.insert(block.next, key + "=" + value);
        // A comment becomes the insertion point. For example, after key1, comment c and key2 the
        // block reads key1, key2, c, just as anchored writes one by one would give.
        if (isComment(wanted)) block.next = line;
        added.emplace(lowered, Added{line, key.size()});
    }

    std::string result;
    std::size_t extra = 0;
    for (const auto& [key, value] : values) extra += key.size() + value.size() + 1 + eol.size();
    result.reserve(text_.size() + extra + section.size() + 3 + eol.size());

    // A missing section found nothing in firstLine and left the anchor at npos, so every value
    // sits in blocks[npos].
    if (s == npos) {
        // A new section goes at the end, before a closing end-of-file byte (0x1A) if any.
        std::size_t insertAt = text_.size();
        if (parsed_ > bomSize_ && text[parsed_ - 1] != '\n' && text[parsed_ - 1] != '\r') {
            const std::size_t lastBreak = text.substr(0, parsed_).find_last_of("\r\n");
            const std::size_t lastLine = lastBreak == std::string_view::npos || lastBreak < bomSize_
                                             ? bomSize_
                                             : lastBreak + 1;
            if (text.substr(lastLine) == "\x1A") insertAt = lastLine;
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
    // Visits the affected lines in file order. A line can be both replaced and followed by new
    // lines, when a replaced bare name became the anchor; the int is not used.
    std::map<std::size_t, int> touched;  // lines replaced or followed by new lines
    for (const auto& entry : replaced) touched.emplace(entry.first, 0);
    for (const auto& entry : blocks) {
        if (entry.first != npos) touched.emplace(entry.first, 0);
    }
    for (const auto& [begin, unused] : touched) {
        const Line at = lineAt(begin);
        // The replacement is written first, so that new lines of a block follow the line's new
        // value and its line end.
        if (auto value = replaced.find(begin); value != replaced.end()) {
            std::string_view line = content(at);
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
        if (auto block = blocks.find(begin); block != blocks.end()) {
            // Starts from pos, which is the line's end when its value was just replaced.
            result.append(text.substr(pos, at.next - pos));
            pos = at.next;
            if (at.next == at.end) result += eol;  // the last line, unended
            for (const std::string& line : block->second.lines) result += line + eol;
        }
    }
    result.append(text.substr(pos));
    return result;
}

// Unlike the writers, this removes every matching line of the section, including duplicates and
// comment entries, each with its line end. A missing section returns the text unchanged.
std::string Document::withoutKeys(std::string_view section,
                                  const std::vector<std::string>& keys) const {
    const std::size_t s = findSection(section);
    if (s == npos) return text_;
    std::string_view text(text_);
    std::string result;
    result.reserve(text_.size());
    std::size_t pos = 0;
    for (std::size_t at = bodyBegin(s), end = bodyEnd(s); at < end;) {
        const Line line = lineAt(at);
        at = line.next;
        auto key = lineKey(line);
        if (!key) continue;
        bool listed = false;
        for (const std::string& wanted : keys)
            listed = listed || equalNoCase(*key, trimBlanks(wanted));
        if (!listed) continue;
        result.append(text.substr(pos, line.begin - pos));
        pos = line.next;
    }
    result.append(text.substr(pos));
    return result;
}

}  // namespace zr::data::ini
