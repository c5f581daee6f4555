// The settings-file engine on arbitrary bytes: every read of every section and key of the
// file, then a write derived from the input, which must read back as written (or be
// refused with zr::Error) and keep every section that was there, in order; and many
// values written at once, which must give the text of the writes one by one.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "data/ini_document.h"
#include "data/inifile.h"
#include "fuzz_folder.h"
#include "platform/error.h"

namespace {

// A 0xff byte ends the file; the (at most) three fields after it, separated by 0xfe, are
// the section, key and value of the write. Without one the write goes to "fuzz".
struct Input {
    std::string file;
    std::string section = "fuzz";
    std::string key = "key";
    std::string value = "value";
};

Input split(const std::uint8_t* data, std::size_t size) {
    Input input;
    const std::string all(reinterpret_cast<const char*>(data), size);
    const std::size_t end = all.rfind('\xff');
    if (end == std::string::npos) {
        input.file = all;
        return input;
    }
    input.file = all.substr(0, end);
    std::vector<std::string> fields(1);
    for (std::size_t i = end + 1; i < all.size(); ++i) {
        if (all[i] == '\xfe' && fields.size() < 3) {
            fields.emplace_back();
        } else {
            fields.back() += all[i];
        }
    }
    input.section = fields[0];
    if (fields.size() > 1) input.key = fields[1];
    if (fields.size() > 2) input.value = fields[2];
    return input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Input input = split(data, size);
    const std::string path = zr::fuzz::scratchFolder() + "settings.dat";
    zr::fuzz::writeBytes(path, reinterpret_cast<const std::uint8_t*>(input.file.data()),
                         input.file.size());

    zr::data::IniFile ini(path);
    const std::vector<std::string> sections = ini.sections();
    std::size_t reads = 0;
    for (const std::string& section : sections) {
        for (const std::string& key : ini.keys(section)) {
            if (++reads > 200) break;
            const std::string text = ini.readString(section, key, "default");
            const bool exists = ini.valueExists(section, key);
            (void)ini.readInteger(section, key, -1);
            (void)ini.readBool(section, key, false);
            // A key the file names has a value (possibly empty), never the default unless
            // it says so.
            if (!exists) std::abort();
            (void)text;
        }
    }
    (void)ini.readString(input.section, input.key, "");

    // Many values written at once give the text of the writes one after another: the
    // section's own keys, the input's key in other spellings, a comment and a new key.
    {
        std::vector<std::pair<std::string, std::string>> values;
        const zr::data::ini::Document document(input.file);
        for (const std::string& key : document.keyNames(input.section)) {
            if (values.size() >= 8) break;
            values.emplace_back(key, input.value);
        }
        for (const std::string& key : {input.key, ";" + input.key, input.key + "2", input.key}) {
            values.emplace_back(key, input.value + key);
        }
        std::erase_if(values, [&](const auto& entry) {
            return !zr::data::ini::whyUnstorable(input.section, entry.first, entry.second).empty();
        });
        std::string oneByOne = input.file;
        for (const auto& [key, value] : values) {
            oneByOne = zr::data::ini::Document(oneByOne).withValue(input.section, key, value);
        }
        if (document.withValues(input.section, values) != oneByOne) std::abort();
    }

    try {
        ini.writeString(input.section, input.key, input.value);
    } catch (const zr::Error&) {
        return 0;  // refused: a name or value that could not be read back as written
    }
    // A read trims the blanks around a value and strips one pair of matching quotes, as
    // the platform's reads do: that is what must come back.
    const std::string expected(zr::data::ini::readValue(input.value));
    if (ini.readString(input.section, input.key, "<missing>") != expected) std::abort();
    const std::vector<std::string> after = ini.sections();
    if (after.size() < sections.size()) std::abort();
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (after[i] != sections[i]) std::abort();
    }
    return 0;
}
