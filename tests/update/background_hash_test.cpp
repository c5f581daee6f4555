#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/sha256.h"
#include "support/fault_server.h"
#include "update/background_hash.h"

namespace {

using zr::update::BackgroundSha256;

zr::platform::Sha256::Digest direct(const std::string& bytes) {
    zr::platform::Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finish();
}

// Pieces that end just before, at and after the buffers' edges, one byte, and pieces larger
// than all buffers together: the digest is the one of the whole body taken at once.
TEST(BackgroundSha256Test, TheDigestIsTheWholeBodysWhateverThePieces) {
    constexpr std::size_t B = BackgroundSha256::kBufferSize;
    const std::vector<std::vector<std::size_t>> cases = {
        {},
        {0},
        {1},
        {B - 1, 1},
        {B},
        {B, 0, B},
        {B + 1, B - 1, 7},
        {1, B, B * BackgroundSha256::kBuffers * 3 + 5, 2},
    };
    for (const auto& pieces : cases) {
        std::string body;
        BackgroundSha256 hash;
        std::int64_t offset = 0;
        for (const std::size_t size : pieces) {
            const std::string piece = zr::test::FaultServer::pattern(offset, size);
            offset += static_cast<std::int64_t>(size);
            body += piece;
            hash.update(piece.data(), piece.size());
        }
        EXPECT_EQ(hash.finish(), direct(body)) << body.size() << " bytes";
    }
}

// A download that fails half way ends without finish(): nothing waits for ever.
TEST(BackgroundSha256Test, EndsWithoutFinishWhileBuffersAreQueued) {
    const std::string piece(BackgroundSha256::kBufferSize * 3, 'x');
    for (int i = 0; i < 20; ++i) {
        BackgroundSha256 hash;
        hash.update(piece.data(), piece.size());
    }
}

}  // namespace
