
#include <stdexcept>

#include "platform/sha256.h"
#include "platform/win32/win32_text.h"

// After <windows.h>, which the header above brings in.
#include <bcrypt.h>

// SHA-256 from the system's cryptography (CNG), which uses the processor's SHA instructions
// where there are any.
namespace zr::platform {

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash != nullptr) ::BCryptDestroyHash(hash);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    // The pseudo-handle of the algorithm needs no opening (Windows 10 and later); the
    // algorithm provider is opened once otherwise.
    static const BCRYPT_ALG_HANDLE algorithm = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
            return static_cast<BCRYPT_ALG_HANDLE>(nullptr);
        }
        return handle;
    }();
    if (algorithm == nullptr ||
        ::BCryptCreateHash(algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0) != 0) {
        throw std::runtime_error("SHA-256 is not available from the system's cryptography");
    }
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (size > 0) {
        const ULONG chunk = size > (1U << 30) ? (1U << 30) : static_cast<ULONG>(size);
        ::BCryptHashData(state_->hash, bytes, chunk, 0);
        bytes += chunk;
        size -= chunk;
    }
}

Sha256::Digest Sha256::finish() {
    Digest digest{};
    ::BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    return digest;
}

}  // namespace zr::platform
