#pragma once

#include <string>
#include <string_view>

// Settings-style files are bytes in the system's code page (UTF-8 here), passed through
// as they are. A file that begins with the UTF-16LE byte order mark is read and written
// in UTF-16LE, so that a file saved that way by an editor stays intact. The engine works
// on UTF-8 (lone surrogates kept as three-byte sequences, so every file converts back to
// its exact bytes).
namespace zr::data::ini {

enum class Encoding { bytes, utf16le };

struct DecodedText {
    Encoding encoding = Encoding::bytes;
    std::string text;  // for utf16le: UTF-8, without the byte order mark
    std::string tail;  // an odd last byte of a UTF-16 file, kept as it was
};

DecodedText decodeFile(std::string bytes);
// Whether a name or value can go into a UTF-16 file and read back the same.
bool isUtf8(std::string_view text);
std::string encodeFile(const std::string& text, Encoding encoding, const std::string& tail);

}  // namespace zr::data::ini
