/*
 * Checks the embedded resources. The names must be listed in sorted order, and lookup is by file
 * name, with empty data for unknown or empty names. The donation button's GIF is walked block by
 * block through the GIF89a layout to check its size, an orange palette colour, the transparency
 * flag and the frame count.
 */
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace zr::platform {
namespace {

// Reads a little-endian 16-bit value; at() throws on a short buffer, so a truncated file fails the
// test instead of being read past its end.
std::uint16_t le16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                      static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

// Skips a chain of data sub-blocks starting at `at`; returns the position after its end.
std::size_t skipSubBlocks(std::string_view bytes, std::size_t at) {
    // Each sub-block starts with its length byte, and a zero length ends the chain; e.g. the bytes
    // 03 x y z 00 starting at 0 return 5.
    while (static_cast<unsigned char>(bytes.at(at)) != 0) {
        at += 1 + static_cast<unsigned char>(bytes.at(at));
    }
    return at + 1;
}

TEST(Resources, LookUpByFileName) {
    const auto names = resourceNames();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_NE(std::find(names.begin(), names.end(), "donate.gif"), names.end());
    EXPECT_TRUE(resourceData("no-such-file").empty());
    EXPECT_TRUE(resourceData("").empty());
}

// Our donation button: a 92 x 26 GIF, one frame, with a transparent colour, orange.
TEST(Resources, DonationPictureIsOneTransparentFrameOfNinetyTwoByTwentySix) {
    const std::string_view gif = resourceData("donate.gif");
    // The 6-byte signature plus the 7-byte screen descriptor take 13 bytes.
    ASSERT_GT(gif.size(), 13U);
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    EXPECT_EQ(le16(gif, 6), 92);
    EXPECT_EQ(le16(gif, 8), 26);
    const auto flags = static_cast<unsigned char>(gif[10]);
    std::size_t at = 13;
    bool orange = false;
    // Bit 7 marks a global colour table of 2 << (flags & 7) entries of three bytes each; e.g. 7
    // gives 256 colours and 768 bytes.
    if ((flags & 0x80) != 0) {
        const std::size_t colours = std::size_t{2} << (flags & 0x07);
        for (std::size_t i = 0; i < colours; ++i) {
            const auto r = static_cast<unsigned char>(gif[at + 3 * i]);
            const auto g = static_cast<unsigned char>(gif[at + 3 * i + 1]);
            const auto b = static_cast<unsigned char>(gif[at + 3 * i + 2]);
            orange = orange || (r > 220 && g > 120 && g < 200 && b < 90);
        }
        at += 3 * colours;
    }
    EXPECT_TRUE(orange) << "no orange in the palette";
    int frames = 0;
    bool transparent = false;
    for (;;) {
        const auto block = static_cast<unsigned char>(gif.at(at));
        if (block == 0x3B) break;  // trailer
        if (block == 0x21) {
            const auto label = static_cast<unsigned char>(gif.at(at + 1));
            // In a graphic control extension, byte at+2 is the block size and at+3 holds the
            // packed fields, whose bit 0 is the transparency flag.
            if (label == 0xF9) transparent = (static_cast<unsigned char>(gif.at(at + 3)) & 1) != 0;
            // The extension's data starts at its size byte, so skipping from at+2 passes over the
            // whole extension.
            at = skipSubBlocks(gif, at + 2);
        } else {
            // 0x2C starts an image descriptor: 10 bytes, with the width at +5, the height at +7
            // and the flags at +9.
            ASSERT_EQ(block, 0x2C) << "unexpected block at " << at;
            ++frames;
            EXPECT_EQ(le16(gif, at + 5), 92);
            EXPECT_EQ(le16(gif, at + 7), 26);
            const auto local = static_cast<unsigned char>(gif.at(at + 9));
            at += 10;
            if ((local & 0x80) != 0) at += 3 * (std::size_t{2} << (local & 0x07));
            // The +1 steps over the LZW minimum code size byte that comes before the image data
            // sub-blocks.
            at = skipSubBlocks(gif, at + 1);
        }
    }
    EXPECT_EQ(frames, 1);
    EXPECT_TRUE(transparent);
    // The trailer must be the last byte, with nothing after it.
    EXPECT_EQ(at, gif.size() - 1);
}

}  // namespace
}  // namespace zr::platform
