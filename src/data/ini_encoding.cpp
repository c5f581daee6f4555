/*
 * Converts settings-file bytes to the UTF-8 text the engine edits, and converts that text back.
 * decodeFile passes bytes through unless they start with FF FE. In that case it reads
 * little-endian 16-bit units after the mark, joins valid surrogate pairs, and writes every other
 * unit, lone surrogates included, as its own UTF-8 sequence; an odd last byte goes to the tail.
 * encodeFile reverses this sequence by sequence with readUtf8, putting the mark first and the tail
 * last. isUtf8 uses the same reader.
 */
#include "data/ini_encoding.h"

#include <cstdint>

namespace zr::data::ini {
namespace {

// Callers pass either a 16-bit unit or a combined surrogate pair, so cp stays within 0x10FFFF.
// Example: 0xE9 becomes 0xC0|3 = C3, then 0x80|0x29 = A9.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Writes one 16-bit unit, low byte first; every caller keeps the unit below 0x10000.
void appendUnit(std::string& out, std::uint32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}

// Length of the UTF-8 sequence at text[i] and its code point; 0 when not a valid one.
std::size_t readUtf8(const std::string& text, std::size_t i, std::uint32_t& cp) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    std::size_t length = 0;
    // C0 and C1 are left out because they could only start overlong two-byte forms. ASCII and
    // continuation bytes return 0 here, and callers handle that themselves.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid and is never read past.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong three- and four-byte forms and values above 0x10FFFF are rejected. Surrogate values
    // D800–DFFF pass, so the three-byte forms that decodeFile writes for lone surrogates turn back
    // into the same unit.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
        return 0;
    }
    return length;
}

}  // namespace

bool isUtf8(std::string_view text) {
    // readUtf8 takes a std::string, hence the copy.
    const std::string copy(text);
    for (std::size_t i = 0; i < copy.size();) {
        // ASCII is handled here because readUtf8 returns 0 for it.
        if (static_cast<unsigned char>(copy[i]) < 0x80) {
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        const std::size_t length = readUtf8(copy, i, cp);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

DecodedText decodeFile(std::string bytes) {
    DecodedText result;
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xFE) {
        result.text = std::move(bytes);
        return result;
    }
    result.encoding = Encoding::utf16le;
    // Example: 7 bytes give 2 units after the mark and a 1-byte tail.
    std::size_t units = (bytes.size() - 2) / 2;
    if ((bytes.size() - 2) % 2 != 0) result.tail = bytes.substr(bytes.size() - 1);
    auto unitAt = [&](std::size_t k) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 + 2 * k])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3 + 2 * k])) << 8;
    };
    // One byte per unit is only a lower bound; non-ASCII units grow the string past it.
    result.text.reserve(units);
    for (std::size_t k = 0; k < units; ++k) {
        std::uint32_t unit = unitAt(k);
        // A high surrogate that is the last unit, or is not followed by a low unit, falls through
        // and is written alone. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && k + 1 < units) {
            std::uint32_t low = unitAt(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(result.text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++k;
                continue;
            }
        }
        appendUtf8(result.text, unit);
    }
    return result;
}

std::string encodeFile(const std::string& text, Encoding encoding, const std::string& tail) {
    // For plain files the tail is not used.
    if (encoding == Encoding::bytes) return text;
    std::string out("\xFF\xFE", 2);
    out.reserve(2 + 2 * text.size() + tail.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        std::size_t length = readUtf8(text, i, cp);
        // ASCII also lands here, since readUtf8 returns 0 for it, and its byte equals its code
        // point.
        if (length == 0) {
            // Not UTF-8 (bytes a caller wrote): each byte stands for the character of
            // that number.
            appendUnit(out, static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        // Example: 0x1F600 − 0x10000 = 0xF600 splits into D800 + 0x3D = D83D and DC00 + 0x200 =
        // DE00.
        if (cp >= 0x10000) {
            appendUnit(out, 0xD800 + ((cp - 0x10000) >> 10));
            appendUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            appendUnit(out, cp);
        }
        i += length;
    }
    out += tail;
    return out;
}

}  // namespace zr::data::ini
