#pragma once

#include <array>
#include <cstddef>
#include <memory>

// SHA-256 of a body that arrives in pieces: each piece is hashed as it passes, so a file
// is never read a second time. Backed by the system's cryptography library, which uses
// the processor's SHA instructions where there are any.
namespace zr::platform {

class Sha256 {
  public:
    using Digest = std::array<unsigned char, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    // The digest of everything given so far; the object is done afterwards.
    Digest finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zr::platform
