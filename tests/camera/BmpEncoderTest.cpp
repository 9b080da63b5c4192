#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "camera/BmpEncoder.h"

namespace qm::camera {
namespace {

std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

// A 3 × 2 picture (odd width: 9 pixel bytes per row, padded to 12), given with a row
// stride of 10 whose last byte per row must not reach the file.
TEST(BmpEncoder, OddWidthFrameMatchesHandMadeFile)
{
    const std::vector<std::uint8_t> rgb{
        0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xEE,  // top row
        0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0x01, 0x02, 0x03, 0xEE,  // bottom row
    };
    const std::string expected =
        // File header: "BM", size 78, reserved 0, 0, pixels at 54.
        bytes({0x42, 0x4D, 0x4E, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0})
        // Information header: 40, width 3, height 2, 1 plane, 24 bits, all else 0.
        + bytes({0x28, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0x18, 0})
        + std::string(24, '\0')
        // Bottom row first, blue-green-red, three zero bytes of padding.
        + bytes({0xC0, 0xB0, 0xA0, 0xF0, 0xE0, 0xD0, 0x03, 0x02, 0x01, 0, 0, 0})
        + bytes({0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0x90, 0x80, 0x70, 0, 0, 0});
    EXPECT_EQ(encodeBmp24({3, 2, 10, rgb.data()}), expected);
}

// Row padding and the size field for every remainder of width × 3 modulo 4.
TEST(BmpEncoder, RowsPaddedToFourBytesAndSizeFieldMatches)
{
    struct Case {
        int width;
        std::size_t rowSize;
    };
    for (const Case c : {Case{1, 4}, Case{2, 8}, Case{3, 12}, Case{4, 12}, Case{5, 16}, Case{641, 1924}}) {
        const int height = 3;
        const std::vector<std::uint8_t> rgb(static_cast<std::size_t>(c.width) * 3 * height, 0x7F);
        const std::string file = encodeBmp24({c.width, height, static_cast<std::size_t>(c.width) * 3, rgb.data()});
        EXPECT_EQ(bmpRowSize(c.width), c.rowSize) << c.width;
        ASSERT_EQ(file.size(), 54 + c.rowSize * height) << c.width;
        const auto byte = [&file](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(file[i])); };
        EXPECT_EQ(byte(2) | byte(3) << 8 | byte(4) << 16 | byte(5) << 24, file.size()) << c.width;
        // The padding of the last row is zero.
        for (std::size_t i = file.size() - (c.rowSize - static_cast<std::size_t>(c.width) * 3); i < file.size(); ++i)
            EXPECT_EQ(byte(i), 0u) << c.width;
    }
}

TEST(BmpEncoder, PictureWithoutPixelsGivesNoFile)
{
    const std::uint8_t pixel[3]{1, 2, 3};
    EXPECT_TRUE(encodeBmp24({0, 1, 3, pixel}).empty());
    EXPECT_TRUE(encodeBmp24({1, 0, 3, pixel}).empty());
    EXPECT_TRUE(encodeBmp24({1, 1, 3, nullptr}).empty());
    EXPECT_TRUE(encodeBmp24({2, 1, 3, pixel}).empty());  // stride shorter than a row
    EXPECT_EQ(encodeBmp24({1, 1, 3, pixel}).size(), 58u);
}

}  // namespace
}  // namespace qm::camera
