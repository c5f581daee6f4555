// Pictures decoded by the Windows Imaging Component, and icons from ICO bytes.

// windows.h first
#include "ui/win32/win32_impl.h"

#include <wincodec.h>

namespace zr::ui::win32 {

namespace {

// Owns one COM interface pointer for a scope. The destructor releases it, copying is refused so it
// is released exactly once, and out() gives a creating call the slot to fill.
template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    // Release runs only when a creating call filled the slot, so an early return after a failed
    // creation releases nothing.
    ~ComPtr() {
        if (ptr_ != nullptr) ptr_->Release();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T** out() { return &ptr_; }
    T* operator->() const { return ptr_; }
    T* get() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

  private:
    T* ptr_ = nullptr;
};

// Reads a little-endian 16-bit value at `at`, so the caller must have checked that two bytes are
// there. Bytes 0x01 0x00 give 1, and 0x00 0x01 give 256.
std::uint16_t word(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8U));
}

// Joins two little-endian words into 32 bits. Bytes 0x10 0x00 0x00 0x00 give 16, and 0x00 0x00
// 0x01 0x00 give 65536.
std::uint32_t dword(const std::string& bytes, std::size_t at) {
    return word(bytes, at) | (static_cast<std::uint32_t>(word(bytes, at + 2)) << 16U);
}

}  // namespace

// Runs through WIC in order: factory, memory stream over `bytes`, a decoder chosen from the
// content, frame 0, a converter to 32-bit premultiplied BGRA, then a copy into a new DIB section.
// Any failure returns the empty Picture (null bitmap, 0×0). That includes COM not being
// initialised on this thread, which makes CoCreateInstance fail. On success the caller owns the
// bitmap and frees it with freePicture.
Picture decodePicture(const std::string& bytes) {
    Picture picture;
    if (bytes.empty()) return picture;
    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out())))) {
        return picture;
    }
    ComPtr<IWICStream> stream;
    // The stream reads the string's own buffer, which is why `bytes` must stay alive while the
    // decoder works. The const_cast is there only because the call takes a non-const pointer.
    if (FAILED(factory->CreateStream(stream.out())) ||
        FAILED(
            stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                         static_cast<DWORD>(bytes.size())))) {
        return picture;
    }
    ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr,
                                                WICDecodeMetadataCacheOnDemand, decoder.out()))) {
        return picture;
    }
    // A GIF is shown by its first frame.
    ComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(0, frame.out()))) return picture;
    ComPtr<IWICFormatConverter> converter;
    // The converter gives every source format the same layout, four bytes per pixel, which is the
    // layout the DIB below is created with.
    if (FAILED(factory->CreateFormatConverter(converter.out())) ||
        FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA,
                                     WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom))) {
        return picture;
    }
    UINT width = 0;
    UINT height = 0;
    converter->GetSize(&width, &height);
    // A picture with no pixels would need a zero-sized DIB, so it counts as a failed decode.
    if (width == 0 || height == 0) return picture;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    // With row 0 at the top, the DIB's row order matches WIC's, so CopyPixels fills it in one
    // pass.
    info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // The pixel memory returned in `bits` belongs to the bitmap and is freed with it.
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr) return picture;
    // Each 32-bit row is already DWORD-aligned, so there is no padding. A 100×50 picture has a
    // stride of 400 and needs 20000 bytes.
    const UINT stride = width * 4;
    if (FAILED(converter->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE*>(bits)))) {
        // On failure the Picture never takes the bitmap, so it is deleted here.
        DeleteObject(bitmap);
        return picture;
    }
    picture.bitmap = bitmap;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    return picture;
}

// Also works on an empty Picture. Resetting it to null and 0×0 means a second call deletes
// nothing.
void freePicture(Picture& picture) {
    if (picture.bitmap != nullptr) DeleteObject(picture.bitmap);
    picture = {};
}

// Parses the ICO directory, chooses one entry, and passes that image's bytes to
// CreateIconFromResourceEx at size×size. Returns nullptr when the header is wrong, the directory
// is cut short, or no entry's data lies inside `bytes`. The caller owns the result and destroys it
// with DestroyIcon.
HICON iconFromIco(const std::string& bytes, int size) {
    // The directory: reserved 0, type 1, count; 16-byte entries (width, height, colours,
    // reserved, planes, bits, bytes, offset).
    if (bytes.size() < 6 || word(bytes, 0) != 0 || word(bytes, 2) != 1) return nullptr;
    const std::size_t count = word(bytes, 4);
    // Every entry must fit after the 6-byte header: a count of 3 needs at least 54 bytes.
    if (bytes.size() < 6 + count * 16) return nullptr;
    // `best == count` means nothing has been chosen yet, since it can never be a real index.
    std::size_t best = count;
    int bestWidth = 0;
    int bestBits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + i * 16;
        int width = static_cast<unsigned char>(bytes[entry]);
        // In ICO a width byte of 0 means 256.
        if (width == 0) width = 256;
        const int bits = word(bytes, entry + 6);
        const std::uint32_t length = dword(bytes, entry + 8);
        const std::uint32_t offset = dword(bytes, entry + 12);
        // An entry whose data runs past the end is skipped. The test subtracts rather than adds,
        // so offset + length cannot overflow.
        if (offset > bytes.size() || length > bytes.size() - offset) continue;
        // The smallest image at least as large as wanted, else the largest; more colours
        // win between equals.
        const auto better = [&] {
            // Wanting 32 from widths 16, 48, 64 picks 48; wanting 256 from 16 and 48 picks 48.
            // Between two 32-wide entries with 8 and 32 bits, the 32-bit one wins. A later entry
            // equal in both keeps the earlier one.
            if (best == count) return true;
            const bool fits = width >= size;
            const bool bestFits = bestWidth >= size;
            if (fits != bestFits) return fits;
            if (width != bestWidth) return fits ? width < bestWidth : width > bestWidth;
            return bits > bestBits;
        };
        if (better()) {
            best = i;
            bestWidth = width;
            bestBits = bits;
        }
    }
    // Every entry was skipped as out of bounds.
    if (best == count) return nullptr;
    const std::size_t entry = 6 + best * 16;
    const std::uint32_t length = dword(bytes, entry + 8);
    const std::uint32_t offset = dword(bytes, entry + 12);
    // The copy gives the call a writable buffer holding exactly one image; offset and length were
    // bounds-checked in the loop.
    std::string image = bytes.substr(offset, length);
    return CreateIconFromResourceEx(reinterpret_cast<PBYTE>(image.data()),
                                    static_cast<DWORD>(image.size()), TRUE, 0x00030000, size, size,
                                    LR_DEFAULTCOLOR);
}

}  // namespace zr::ui::win32
