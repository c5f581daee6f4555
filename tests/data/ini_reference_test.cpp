// The engine against the observed behaviour of the platform's private-profile functions,
// case by case (ini_reference_cases.inc).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data/inifile.h"
#include "platform/error.h"
#include "support/temp_app_folder.h"

namespace {

// Builds the string from the literal's full size minus its terminating NUL, so embedded zero bytes
// survive: B("a\0b") is three bytes, where a conversion from const char* would stop after "a".
#define B(literal) std::string(literal, sizeof(literal) - 1)

// get reads one value with a default, names lists sections, keys lists one section's keys, write
// stores a value and compares the whole file, and refusedWrite expects a zr::Error and an
// unchanged file.
enum class Op { get, names, keys, write, refusedWrite };

// Fields are read according to op and dereferenced without a check, so each case must fill every
// optional its operation uses.
struct RefOp {
    Op op;
    std::optional<std::string> section;
    std::optional<std::string> key;
    std::optional<std::string> valueOrDefault;  // write: value; get: default
    std::optional<std::string> result;          // get
    std::vector<std::string> list;              // names, keys
    std::optional<std::string> fileAfter;       // write
};

struct RefCase {
    const char* id;
    const char* title;
    std::optional<std::string> fileIn;  // nullopt: no file; "<folder>": a folder
    std::vector<RefOp> ops;
};

const std::vector<RefCase>& referenceCases() {
    static const std::vector<RefCase> cases = {
#include "ini_reference_cases.inc"
    };
    return cases;
}

class ReferenceCase : public ::testing::TestWithParam<RefCase> {};

TEST_P(ReferenceCase, BehavesAsObserved) {
    const RefCase& c = GetParam();
    SCOPED_TRACE(c.title);
    zr::test::TempAppFolder app;
    const std::string path = app.file("file.ini").string();
    // This is true only when fileIn holds that marker; a nullopt never compares equal, and in that
    // case no file is made at all.
    if (c.fileIn == std::string("<folder>")) {
        app.makeFolder("file.ini");
    } else if (c.fileIn) {
        app.write("file.ini", *c.fileIn);
    }
    // One IniFile serves every operation of the case, so later operations see what earlier writes
    // left behind.
    zr::data::IniFile file(path);
    int index = 0;
    for (const RefOp& op : c.ops) {
        SCOPED_TRACE("operation " + std::to_string(index++));
        switch (op.op) {
            case Op::get:
                EXPECT_EQ(file.readString(*op.section, *op.key, *op.valueOrDefault), *op.result);
                break;
            case Op::names:
                EXPECT_EQ(file.sections(), op.list);
                break;
            case Op::keys:
                EXPECT_EQ(file.keys(*op.section), op.list);
                break;
            case Op::write:
                file.writeString(*op.section, *op.key, *op.valueOrDefault);
                EXPECT_EQ(app.read("file.ini"), *op.fileAfter);
                break;
            case Op::refusedWrite: {
                // Existence is checked against the folder as it is now, so a file made by an
                // earlier write counts; a folder named file.ini is excluded because it has no
                // content to compare.
                const bool existed = app.exists("file.ini") && c.fileIn != std::string("<folder>");
                const std::string before = existed ? app.read("file.ini") : std::string();
                EXPECT_THROW(file.writeString(*op.section, *op.key, *op.valueOrDefault), zr::Error);
                if (existed) {
                    EXPECT_EQ(app.read("file.ini"), before);
                }
                break;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Observed, ReferenceCase, ::testing::ValuesIn(referenceCases()),
                         [](const ::testing::TestParamInfo<RefCase>& param) {
                             return std::string(param.param.id);
                         });

}  // namespace
