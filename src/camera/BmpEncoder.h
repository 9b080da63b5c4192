#pragma once
// Encodes one picture as a 24-bit uncompressed BMP file, in memory. A pure function:
// the bytes it returns are written by the station's save path.
//
// File layout: a 14-byte file header ("BM", file size, two reserved zeros, pixel offset
// 54), a 40-byte information header (size 40, width, height, 1 plane, 24 bits per pixel,
// no compression, every other field 0), then the pixel rows bottom-up, each pixel as
// blue, green, red, each row padded with zeros to a multiple of 4 bytes. All integers
// are little-endian; the file size field equals the number of bytes returned.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qm::camera {

// A picture in memory: `height` rows top-down, `stride` bytes apart, each pixel three
// bytes red, green, blue.
struct RgbImageView {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    const std::uint8_t* pixels = nullptr;
};

inline constexpr std::size_t kBmpHeaderSize = 54;

// The number of bytes of one padded row.
std::size_t bmpRowSize(int width);

// The whole file. Empty when the picture has no pixels or would not fit a BMP file
// (size fields are 32 bits).
std::string encodeBmp24(const RgbImageView& image);

}  // namespace qm::camera
