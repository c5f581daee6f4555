// The memory a settings-style file of hostile shape takes while it is parsed and while
// the update check walks its sections: at the manifest size limit (32 MB), no more than
// eight times the file's size, whatever its shape. Heap use is counted by replacing the
// global allocation functions of this test program (not under the sanitizers, which
// bring their own).
#include <malloc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "data/ini_cache.h"
#include "data/inifile.h"
#include "data/section_list.h"
#include "support/temp_app_folder.h"
#include "update/manifest_compare.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZR_COUNT_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define ZR_COUNT_HEAP 0
#endif
#endif
#ifndef ZR_COUNT_HEAP
#define ZR_COUNT_HEAP 1
#endif

#ifdef _WIN32
// The C runtime of Windows names it _msize.
#define malloc_usable_size _msize
// The replaced operator new and delete below are inlined into each other's callers, and
// MinGW's GCC then takes their malloc and free for a mismatched pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

std::atomic<std::int64_t> gHeapNow{0};
std::atomic<std::int64_t> gHeapPeak{0};

#if ZR_COUNT_HEAP
void* countedAlloc(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) return nullptr;
    const auto now = gHeapNow.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                     static_cast<std::int64_t>(malloc_usable_size(p));
    auto peak = gHeapPeak.load();
    while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void countedFree(void* p) {
    if (p == nullptr) return;
    gHeapNow.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}
#endif

// Peak heap growth while `work` runs, in bytes.
std::int64_t peakGrowth(const std::function<void()>& work) {
    const std::int64_t base = gHeapNow.load();
    gHeapPeak.store(base);
    work();
    return gHeapPeak.load() - base;
}

}  // namespace

#if ZR_COUNT_HEAP
void* operator new(std::size_t size) {
    if (void* p = countedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = countedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return countedAlloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return countedAlloc(size);
}
void operator delete(void* p) noexcept {
    countedFree(p);
}
void operator delete[](void* p) noexcept {
    countedFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
    countedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    countedFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    countedFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    countedFree(p);
}
#endif

namespace zr::data {
namespace {

constexpr std::size_t kLimit = 32 << 20;

// `unit(i)` repeated until the limit is reached (the last piece cut to fit).
std::string shape(const std::function<std::string(std::size_t)>& unit) {
    std::string text;
    text.reserve(kLimit);
    for (std::size_t i = 0; text.size() < kLimit; ++i) text += unit(i);
    text.resize(kLimit);
    return text;
}

struct Shape {
    const char* name;
    std::function<std::string(std::size_t)> unit;
};

void PrintTo(const Shape& shape, std::ostream* out) {
    *out << shape.name;
}

class IniMemoryTest : public ::testing::TestWithParam<Shape> {
  protected:
    void SetUp() override {
        if (!ZR_COUNT_HEAP) GTEST_SKIP() << "heap use is not counted under a sanitizer";
    }
    test::TempAppFolder app_;
};

TEST_P(IniMemoryTest, ParseAndWalkTakeAtMostEightTimesTheSize) {
    app_.makeFolder("temp");
    app_.write("temp/versions.zusf", shape(GetParam().unit));
    app_.write("versions.zusf", "[list.p2p]\r\nversion=1\r\n");
    const std::string path = app_.path() + "temp/versions.zusf";

    std::size_t sections = 0;
    const std::int64_t parse = peakGrowth([&] {
        const IniFile file(path);
        sections = SectionList(file).size();
        (void)file.readString("list.p2p", "url", "ERROR");
    });
    ini::forgetFile(path);

    const std::int64_t walk = peakGrowth([&] {
        (void)update::compareManifests(
            app_.path(), path, [] {}, [](const std::string&) {});
    });
    ini::forgetFile(path);
    ini::forgetFile(app_.path() + "versions.zusf");

    std::printf("[ memory   ] %-16s %9zu sections: parse %6.2f x, check %6.2f x\n", GetParam().name,
                sections, static_cast<double>(parse) / kLimit, static_cast<double>(walk) / kLimit);
    EXPECT_LE(parse, static_cast<std::int64_t>(8 * kLimit));
    EXPECT_LE(walk, static_cast<std::int64_t>(8 * kLimit));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, IniMemoryTest,
    ::testing::Values(
        Shape{"LineFeeds", [](std::size_t) { return std::string("\n"); }},
        Shape{"CrLf", [](std::size_t) { return std::string("\r\n"); }},
        Shape{"OneHugeLine", [](std::size_t) { return std::string(4096, 'x'); }},
        Shape{"EmptyHeaders", [](std::size_t) { return std::string("[]\n"); }},
        Shape{"SameSection", [](std::size_t) { return std::string("[a]\n"); }},
        Shape{"OtherSections", [](std::size_t i) { return "[/" + std::to_string(i) + "]\n"; }},
        Shape{"SameKey", [](std::size_t) { return std::string("=\n"); }},
        Shape{"OtherKeys", [](std::size_t i) { return std::to_string(i) + "=\n"; }},
        Shape{"SectionsWithKeys",
              [](std::size_t i) { return "[/" + std::to_string(i) + "]\nk=1\nv=2\n"; }}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zr::data
