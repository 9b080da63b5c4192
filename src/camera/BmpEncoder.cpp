/*
 * Builds a 24-bit BMP file in a std::string. encodeBmp24 checks the view, sizes the output with
 * bmpRowSize and fills the two headers through the little-endian helpers put16 and put32. It then
 * copies the rows bottom-up, swapping red and blue.
 */
#include "camera/BmpEncoder.h"

#include <limits>

namespace qm::camera {
namespace {

// Writes the low byte first; the caller must have sized `out` so that `at + 1` is in range.
void put16(std::string& out, std::size_t at, std::uint16_t v)
{
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
}

void put32(std::string& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::size_t bmpRowSize(int width)
{
    // Rounds width*3 up to a multiple of 4. For example, width 5 gives 15 bytes, and (15+3)/4*4 =
    // 16; width 4 gives 12, which stays 12.
    return (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
}

std::string encodeBmp24(const RgbImageView& image)
{
    if (image.width <= 0 || image.height <= 0 || image.pixels == nullptr
        || image.stride < static_cast<std::size_t>(image.width) * 3)
        return {};
    const std::size_t rowSize = bmpRowSize(image.width);
    const std::size_t height = static_cast<std::size_t>(image.height);
    // Dividing instead of multiplying keeps rowSize*height from overflowing, and it makes the
    // uint32 casts of fileSize below exact.
    if (rowSize > (std::numeric_limits<std::uint32_t>::max() - kBmpHeaderSize) / height)
        return {};
    const std::size_t fileSize = kBmpHeaderSize + rowSize * height;

    std::string out(fileSize, '\0');
    // File header.
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, static_cast<std::uint32_t>(fileSize));
    put32(out, 10, static_cast<std::uint32_t>(kBmpHeaderSize));
    // Information header; compression, image size, resolution and palette counts stay 0.
    put32(out, 14, 40);
    put32(out, 18, static_cast<std::uint32_t>(image.width));
    put32(out, 22, static_cast<std::uint32_t>(image.height));
    put16(out, 26, 1);
    put16(out, 28, 24);

    // Rows bottom-up, BGR; the padding bytes are already zero.
    for (std::size_t y = 0; y < height; ++y) {
        // BMP stores the bottom row first. With height 3, output row 0 reads source row 2.
        const std::uint8_t* src = image.pixels + (height - 1 - y) * image.stride;
        char* dst = out.data() + kBmpHeaderSize + y * rowSize;
        for (int x = 0; x < image.width; ++x, src += 3, dst += 3) {
            // The source is red, green, blue and BMP wants blue, green, red, so bytes 0 and 2
            // swap.
            dst[0] = static_cast<char>(src[2]);
            dst[1] = static_cast<char>(src[1]);
            dst[2] = static_cast<char>(src[0]);
        }
    }
    return out;
}

}  // namespace qm::camera
