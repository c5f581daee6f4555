// Ed25519 signature verification: arithmetic modulo p = 2^255 - 19 on the twisted Edwards
// curve -x^2 + y^2 = 1 + d x^2 y^2, d = -121665/121666, with the base point B whose y is 4/5,
// and scalars modulo the group order L = 2^252 + 27742317777372353535851937790883648493.
//
// Everything here handles public data (keys, signatures, messages), so the code takes the
// simple variable-time route and aims at being evidently correct instead.

#include <algorithm>
#include <cstdint>

#include "platform/crypto/crypto.h"
#include "platform/crypto/sha512.h"

namespace zr::platform::crypto {

namespace {

__extension__ typedef unsigned __int128 Wide;

using Bytes32 = std::array<unsigned char, 32>;

// --- the field: integers modulo p, in five limbs of 51 bits ----------------------------

constexpr std::uint64_t kLimbMask = (std::uint64_t{1} << 51) - 1;

struct Fe {
    std::array<std::uint64_t, 5> limb{};
};

Fe feSmall(std::uint64_t value) {
    Fe f;
    f.limb[0] = value;
    return f;
}

// Moves each limb's excess over 51 bits into the next one; the top limb's wraps around
// multiplied by 19, since 2^255 = 19 modulo p.
Fe carry(Fe f) {
    for (int i = 0; i < 4; ++i) {
        f.limb[i + 1] += f.limb[i] >> 51;
        f.limb[i] &= kLimbMask;
    }
    f.limb[0] += 19 * (f.limb[4] >> 51);
    f.limb[4] &= kLimbMask;
    return f;
}

Fe add(const Fe& a, const Fe& b) {
    Fe r;
    for (int i = 0; i < 5; ++i) r.limb[i] = a.limb[i] + b.limb[i];
    return carry(r);
}

// a - b, computed as a + 4p - b so that no limb goes below zero.
Fe sub(const Fe& a, const Fe& b) {
    constexpr std::uint64_t kFourPLow = 4 * ((std::uint64_t{1} << 51) - 19);
    constexpr std::uint64_t kFourPLimb = 4 * kLimbMask;
    Fe r;
    r.limb[0] = a.limb[0] + kFourPLow - b.limb[0];
    for (int i = 1; i < 5; ++i) r.limb[i] = a.limb[i] + kFourPLimb - b.limb[i];
    return carry(r);
}

Fe neg(const Fe& a) {
    return sub(Fe{}, a);
}

Fe mul(const Fe& a, const Fe& b) {
    const auto& x = a.limb;
    const auto& y = b.limb;
    auto m = [](std::uint64_t u, std::uint64_t v) { return static_cast<Wide>(u) * v; };
    // Products landing at 2^255 and above come back multiplied by 19.
    const std::uint64_t y1 = 19 * y[1], y2 = 19 * y[2], y3 = 19 * y[3], y4 = 19 * y[4];
    Wide r[5];
    r[0] = m(x[0], y[0]) + m(x[1], y4) + m(x[2], y3) + m(x[3], y2) + m(x[4], y1);
    r[1] = m(x[0], y[1]) + m(x[1], y[0]) + m(x[2], y4) + m(x[3], y3) + m(x[4], y2);
    r[2] = m(x[0], y[2]) + m(x[1], y[1]) + m(x[2], y[0]) + m(x[3], y4) + m(x[4], y3);
    r[3] = m(x[0], y[3]) + m(x[1], y[2]) + m(x[2], y[1]) + m(x[3], y[0]) + m(x[4], y4);
    r[4] = m(x[0], y[4]) + m(x[1], y[3]) + m(x[2], y[2]) + m(x[3], y[1]) + m(x[4], y[0]);
    for (int i = 0; i < 4; ++i) {
        r[i + 1] += r[i] >> 51;
        r[i] &= kLimbMask;
    }
    r[0] += (r[4] >> 51) * 19;
    r[4] &= kLimbMask;
    r[1] += r[0] >> 51;
    r[0] &= kLimbMask;
    Fe f;
    for (int i = 0; i < 5; ++i) f.limb[i] = static_cast<std::uint64_t>(r[i]);
    return f;
}

Fe square(const Fe& a) {
    return mul(a, a);
}

std::uint64_t load64(const unsigned char* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// The low 255 bits of a little-endian number; the top bit is ignored. Values from p up to
// 2^255 - 1 are kept as they are (they compute like their remainder modulo p).
Fe feFromBytes(const Bytes32& bytes) {
    Fe f;
    f.limb[0] = load64(bytes.data()) & kLimbMask;
    f.limb[1] = (load64(bytes.data() + 6) >> 3) & kLimbMask;
    f.limb[2] = (load64(bytes.data() + 12) >> 6) & kLimbMask;
    f.limb[3] = (load64(bytes.data() + 19) >> 1) & kLimbMask;
    f.limb[4] = (load64(bytes.data() + 24) >> 12) & kLimbMask;
    return f;
}

// The unique representative below p, little-endian.
Bytes32 feToBytes(const Fe& a) {
    Fe f = carry(carry(a));
    // f < 2p now. q = 1 exactly when f + 19 reaches 2^255, that is when f >= p.
    std::uint64_t q = (f.limb[0] + 19) >> 51;
    for (int i = 1; i < 5; ++i) q = (f.limb[i] + q) >> 51;
    f.limb[0] += 19 * q;
    for (int i = 0; i < 4; ++i) {
        f.limb[i + 1] += f.limb[i] >> 51;
        f.limb[i] &= kLimbMask;
    }
    f.limb[4] &= kLimbMask;  // drops the 2^255 of f + 19 - 2^255 = f - p
    Bytes32 bytes{};
    int bit = 0;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 51; ++j, ++bit) {
            if ((f.limb[i] >> j) & 1) bytes[bit / 8] |= static_cast<unsigned char>(1 << (bit % 8));
        }
    }
    return bytes;
}

bool feEqual(const Fe& a, const Fe& b) {
    return feToBytes(a) == feToBytes(b);
}
bool feIsZero(const Fe& a) {
    return feToBytes(a) == Bytes32{};
}
bool feIsNegative(const Fe& a) {
    return (feToBytes(a)[0] & 1) != 0;
}

// a raised to a 255-bit exponent given little-endian.
Fe fePow(const Fe& a, const Bytes32& exponent) {
    Fe r = feSmall(1);
    for (int bit = 255; bit >= 0; --bit) {
        r = square(r);
        if ((exponent[bit / 8] >> (bit % 8)) & 1) r = mul(r, a);
    }
    return r;
}

Bytes32 littleEndian(unsigned char low, unsigned char high) {
    Bytes32 bytes;
    bytes.fill(0xff);
    bytes[0] = low;
    bytes[31] = high;
    return bytes;
}

// 1/a = a^(p - 2).
Fe feInvert(const Fe& a) {
    return fePow(a, littleEndian(0xeb, 0x7f));
}

// --- the curve, in extended coordinates: x = X/Z, y = Y/Z, x*y = T/Z -----------------

struct Point {
    Fe x, y, z, t;
};

struct Constants {
    Fe d, twoD, sqrtMinusOne;
};

const Constants& constants();

Point identity() {
    return Point{Fe{}, feSmall(1), feSmall(1), Fe{}};
}

Point addPoints(const Point& p, const Point& q) {
    const Fe a = mul(sub(p.y, p.x), sub(q.y, q.x));
    const Fe b = mul(add(p.y, p.x), add(q.y, q.x));
    const Fe c = mul(mul(p.t, constants().twoD), q.t);
    const Fe d = mul(add(p.z, p.z), q.z);
    const Fe e = sub(b, a), f = sub(d, c), g = add(d, c), h = add(b, a);
    return Point{mul(e, f), mul(g, h), mul(f, g), mul(e, h)};
}

Point doublePoint(const Point& p) {
    const Fe a = square(p.x);
    const Fe b = square(p.y);
    const Fe c = add(square(p.z), square(p.z));
    const Fe h = add(a, b);
    const Fe e = sub(h, square(add(p.x, p.y)));
    const Fe g = sub(a, b);
    const Fe f = add(c, g);
    return Point{mul(e, f), mul(g, h), mul(f, g), mul(e, h)};
}

Point negate(const Point& p) {
    return Point{neg(p.x), p.y, p.z, neg(p.t)};
}

Bytes32 encode(const Point& p) {
    const Fe zInverse = feInvert(p.z);
    const Fe x = mul(p.x, zInverse);
    Bytes32 bytes = feToBytes(mul(p.y, zInverse));
    if (feIsNegative(x)) bytes[31] |= 0x80;
    return bytes;
}

enum class Canonical { required, notRequired };

// The point of an encoding: y in the low 255 bits, the sign (lowest bit) of x in the top
// bit. With Canonical::required, y must be below p, and x = 0 must come with sign 0.
bool decode(const Bytes32& bytes, Canonical canonical, Point& point) {
    Bytes32 yBytes = bytes;
    yBytes[31] &= 0x7f;
    const bool sign = (bytes[31] & 0x80) != 0;
    const Fe y = feFromBytes(yBytes);
    if (canonical == Canonical::required && feToBytes(y) != yBytes) return false;

    // x^2 = (y^2 - 1) / (d y^2 + 1) = u / v; the candidate root is u v^3 (u v^7)^((p-5)/8).
    const Fe y2 = square(y);
    const Fe u = sub(y2, feSmall(1));
    const Fe v = add(mul(constants().d, y2), feSmall(1));
    const Fe v3 = mul(square(v), v);
    const Fe v7 = mul(square(v3), v);
    Fe x = mul(mul(u, v3), fePow(mul(u, v7), littleEndian(0xfd, 0x0f)));
    const Fe vx2 = mul(v, square(x));
    if (feEqual(vx2, u)) {
        // x is a root
    } else if (feEqual(vx2, neg(u))) {
        x = mul(x, constants().sqrtMinusOne);
    } else {
        return false;  // no point has this y
    }
    if (feIsZero(x) && sign && canonical == Canonical::required) return false;
    if (feIsNegative(x) != sign) x = neg(x);
    point = Point{x, y, feSmall(1), mul(x, y)};
    return true;
}

const Constants& constants() {
    static const Constants values = [] {
        Constants c;
        c.d = mul(neg(feSmall(121665)), feInvert(feSmall(121666)));
        c.twoD = add(c.d, c.d);
        // 2 is no square modulo p (p = 5 mod 8), so 2^((p-1)/4) squares to -1.
        c.sqrtMinusOne = fePow(feSmall(2), littleEndian(0xfb, 0x1f));
        return c;
    }();
    return values;
}

const Point& basePoint() {
    static const Point base = [] {
        // y = 4/5, x even.
        Point b;
        decode(feToBytes(mul(feSmall(4), feInvert(feSmall(5)))), Canonical::required, b);
        return b;
    }();
    return base;
}

bool isIdentity(const Point& p) {
    return feIsZero(p.x) && feEqual(p.y, p.z);
}

// Whether the order of a point divides 8: the identity, the point of order 2, those of
// order 4 and 8. Such points are refused both as public key and as R.
bool hasSmallOrder(Point p) {
    for (int i = 0; i < 3; ++i) p = doublePoint(p);
    return isIdentity(p);
}

// The same for the y of an encoding (top bit ignored, taken modulo p): R is refused by this
// rule before it is compared as bytes.
bool encodesSmallOrder(const Bytes32& bytes) {
    Bytes32 yBytes = bytes;
    yBytes[31] &= 0x7f;
    Point p;
    return decode(yBytes, Canonical::notRequired, p) && hasSmallOrder(p);
}

// --- scalars modulo L ------------------------------------------------------------------

// L, little-endian.
constexpr Bytes32 kOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                            0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

bool belowOrder(const Bytes32& scalar) {
    for (int i = 31; i >= 0; --i) {
        if (scalar[i] != kOrder[i]) return scalar[i] < kOrder[i];
    }
    return false;  // equal
}

// A 512-bit little-endian number modulo L, by binary long division.
Bytes32 reduceModOrder(const std::array<unsigned char, 64>& wide) {
    using Limbs = std::array<std::uint64_t, 4>;
    Limbs order{};
    for (int i = 0; i < 4; ++i) order[i] = load64(kOrder.data() + 8 * i);
    Limbs r{};  // always below L, so below 2^253
    for (int bit = 511; bit >= 0; --bit) {
        for (int i = 3; i > 0; --i) r[i] = (r[i] << 1) | (r[i - 1] >> 63);
        r[0] = (r[0] << 1) | ((wide[bit / 8] >> (bit % 8)) & 1);
        bool atLeastOrder = true;
        for (int i = 3; i >= 0; --i) {
            if (r[i] != order[i]) {
                atLeastOrder = r[i] > order[i];
                break;
            }
        }
        if (atLeastOrder) {
            std::uint64_t borrow = 0;
            for (int i = 0; i < 4; ++i) {
                const std::uint64_t subtrahend = order[i] + borrow;
                borrow = (subtrahend < borrow || r[i] < subtrahend) ? 1 : 0;
                r[i] -= subtrahend;
            }
        }
    }
    Bytes32 bytes{};
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<unsigned char>(r[i / 8] >> (8 * (i % 8)));
    return bytes;
}

bool bitOf(const Bytes32& scalar, int bit) {
    return ((scalar[bit / 8] >> (bit % 8)) & 1) != 0;
}

}  // namespace

bool ed25519Verify(std::span<const unsigned char, 64> signature,
                   std::span<const unsigned char> message,
                   std::span<const unsigned char, 32> publicKey) {
    Bytes32 r{}, s{}, a{};
    std::copy_n(signature.begin(), 32, r.begin());
    std::copy_n(signature.begin() + 32, 32, s.begin());
    std::copy(publicKey.begin(), publicKey.end(), a.begin());

    if (!belowOrder(s) || encodesSmallOrder(r)) return false;
    Point keyPoint;
    if (!decode(a, Canonical::required, keyPoint) || hasSmallOrder(keyPoint)) return false;

    // k = SHA-512(R || A || message) modulo L.
    Sha512 hash;
    hash.update(r);
    hash.update(a);
    hash.update(message);
    const Bytes32 k = reduceModOrder(hash.finish());

    // The signature holds when [S]B - [k]A encodes to R.
    const Point minusA = negate(keyPoint);
    const Point& base = basePoint();
    Point sum = identity();
    for (int bit = 255; bit >= 0; --bit) {
        sum = doublePoint(sum);
        if (bitOf(s, bit)) sum = addPoints(sum, base);
        if (bitOf(k, bit)) sum = addPoints(sum, minusA);
    }
    return encode(sum) == r;
}

}  // namespace zr::platform::crypto
