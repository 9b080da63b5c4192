/*
 * Checks the byte-record codecs, where each decode function reads a record from a byte span and
 * each encode function writes the fields back into the same span. A round trip over random bytes
 * with fifty seeds per record proves that unused and reserved bytes survive and doubles come back
 * bit for bit. Other tests set known values and compare exact offsets and little-endian byte
 * order, then cover text fields, the channel-order marker, per-entry table writes with their
 * bounds, version formatting and the cell index.
 */
#include "config/Records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace qm {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes randomBytes(std::size_t size, unsigned seed)
{
    // A fixed seed makes each failing byte pattern reproducible; the failing seed is printed.
    std::mt19937 rng(seed);
    Bytes b(size);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(rng());
    return b;
}

// Decoding any record and encoding it back onto the same bytes changes nothing: every
// field lands where it came from (doubles bit for bit) and unused bytes are carried.
struct RoundTrip {
    const char* name;
    std::size_t size;
    // The function takes a span by value and encodes into that same span, so the caller's vector
    // is changed in place.
    std::function<void(std::span<std::uint8_t>)> decodeEncode;
};

class RecordRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(RecordRoundTrip, DecodeThenEncodeIsByteExact)
{
    for (unsigned seed = 1; seed <= 50; ++seed) {
        const Bytes original = randomBytes(GetParam().size, seed);
        Bytes bytes = original;
        GetParam().decodeEncode(bytes);
        ASSERT_EQ(bytes, original) << "seed " << seed;
    }
}

// Each size is the record's full length: 64 for the pages, 256 for 64 four-byte table entries, and
// 23, 33 and 41 for the smaller records.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordRoundTrip,
    testing::Values(
        RoundTrip{"Global", 64, [](auto b) { encodeGlobal(decodeGlobal(b), b); }},
        RoundTrip{"Values", 64, [](auto b) { encodeValues(decodeValues(b), b); }},
        RoundTrip{"States", 64, [](auto b) { encodeStates(decodeStates(b), b); }},
        RoundTrip{"Status", 64, [](auto b) { encodeStatus(decodeStatus(b), b); }},
        RoundTrip{"ExpandTable", 256,
                  [](auto b) {
                      // Every one of the 64 entries is decoded and rewritten, so the whole
                      // 256-byte table is covered.
                      for (int k = 0; k < 64; ++k)
                          encodeExpandEntry(decodeExpandEntry(b, k), b, k);
                  }},
        RoundTrip{"BoardParameters", 23, [](auto b) { encodeBoardParameters(decodeBoardParameters(b), b); }},
        RoundTrip{"ChannelOrder", 33, [](auto b) { encodeChannelOrder(decodeChannelOrder(b), b); }},
        RoundTrip{"DeviceInfo", 41, [](auto b) { encodeDeviceInfo(decodeDeviceInfo(b), b); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Records, GlobalFieldsSitAtTheirOffsetsLittleEndian)
{
    Bytes page = randomBytes(64, 7);
    const Bytes before = page;
    GlobalParameters g = decodeGlobal(page);
    g.flags = 0x65;
    g.viewMax = 0x1234;
    g.viewMin = 0x0102;
    g.type = 1;
    g.percentage = 0x0A0B;
    g.thresHigh = 0x0C0D;
    g.thresLow = 0x0E0F;
    g.guiOverd = 0x11;
    g.expandBoardNum = 0x22;
    g.expandBoardAddress = {1, 2, 3, 4, 5, 6, 7, 8};
    g.expandBoardCol = 3;
    g.expandBoardRow = 4;
    g.pearsonThres = 0.95;
    encodeGlobal(g, page);

    // Layout as checked: flags at 0, bytes 1 to 3 left alone, viewMax at 4, viewMin at 6, type at
    // 8, percentage at 9, thresHigh at 11, thresLow at 13, single bytes at 15 and 16, eight
    // addresses from 17, column at 25 and row at 26.
    const Bytes expected = {0x65, before[1], before[2], before[3], 0x34, 0x12, 0x02, 0x01, 1, 0x0B, 0x0A,
                            0x0D, 0x0C, 0x0F, 0x0E, 0x11, 0x22, 1, 2, 3, 4, 5, 6, 7, 8, 3, 4};
    EXPECT_EQ(Bytes(page.begin(), page.begin() + 27), expected);
    double stored;
    std::memcpy(&stored, &page[27], 8);  // the test machine is little-endian
    EXPECT_EQ(stored, 0.95);
    // Bytes 35 to 63 lie past the double at 27 and must keep their random values.
    EXPECT_EQ(Bytes(page.begin() + 35, page.end()), Bytes(before.begin() + 35, before.end()));

    EXPECT_EQ(languageOf(0x40), Language::English);
    EXPECT_EQ(languageOf(0xBF), Language::Chinese);
}

TEST(Records, BoardParametersKeepReservedBytesAndCarryAnOddOffsetDouble)
{
    Bytes rec = randomBytes(23, 3);
    const Bytes before = rec;
    BoardParameters p = decodeBoardParameters(rec);
    p.setPearsonEnabled(!p.pearsonEnabled());
    p.viewMax = 0xBEEF;
    p.pearsonThres = 0.123456789;
    encodeBoardParameters(p, rec);
    // Toggling the Pearson flag changes only bit 0 of byte 0, and bytes 1 to 3 are reserved and
    // kept.
    EXPECT_EQ(rec[0], before[0] ^ 1);
    EXPECT_EQ(Bytes(rec.begin() + 1, rec.begin() + 4), Bytes(before.begin() + 1, before.begin() + 4));
    EXPECT_EQ(rec[4], 0xEF);
    EXPECT_EQ(rec[5], 0xBE);
    // The double sits at the odd offset 15 yet still comes back exactly.
    EXPECT_EQ(decodeBoardParameters(rec).pearsonThres, 0.123456789);

    // Every other field at its offset, little-endian.
    p.viewMin = 0x0102;
    p.offsetType = 1;
    p.percentage = 0x0A0B;
    p.offsetUpper = 0x0C0D;
    p.offsetLower = 0x0E0F;
    encodeBoardParameters(p, rec);
    const Bytes expected = {static_cast<std::uint8_t>(before[0] ^ 1), before[1], before[2], before[3],
                            0xEF, 0xBE, 0x02, 0x01, 1, 0x0B, 0x0A, 0x0D, 0x0C, 0x0F, 0x0E};
    EXPECT_EQ(Bytes(rec.begin(), rec.begin() + 15), expected);
    double stored;
    std::memcpy(&stored, &rec[15], 8);  // the test machine is little-endian
    EXPECT_EQ(stored, 0.123456789);

    // And read back from hand-made bytes.
    const Bytes made = {0x01, 0, 0, 0, 0xA0, 0x0F, 0xE8, 0x03, 2, 10, 0, 5, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F};
    const BoardParameters q = decodeBoardParameters(made);
    EXPECT_TRUE(q.pearsonEnabled());
    EXPECT_EQ(q.viewMax, 4000);
    EXPECT_EQ(q.viewMin, 1000);
    EXPECT_EQ(q.offsetType, 2);
    EXPECT_EQ(q.percentage, 10);
    EXPECT_EQ(q.offsetUpper, 5);
    EXPECT_EQ(q.offsetLower, 6);
    EXPECT_EQ(q.pearsonThres, 0.5);
}

TEST(Records, IdentityTextsAreTerminatedAndUpperCased)
{
    Bytes page(64, 0);
    std::memcpy(&page[32], "zarvolt", 7);
    // The text at offset 32 is read up to its terminator and upper-cased, while one that fills all
    // 16 bytes at 48 is read in full.
    std::memcpy(&page[48], "QuillometricsMax", 16);  // fills the field: no terminator
    const Identity id = decodeIdentity(page);
    EXPECT_EQ(id.distributorCode, "ZARVOLT");
    EXPECT_EQ(id.deviceType, "QUILLOMETRICSMAX");
    EXPECT_EQ(modelOf(id.deviceType), Model::Multi);
    EXPECT_EQ(modelOf("QUILLOMETRICS"), Model::Single);
    // modelOf() compares case-sensitively: the lower-case spelling is Unknown.
    EXPECT_EQ(modelOf("quillometrics"), Model::Unknown);
    EXPECT_EQ(modelOf(""), Model::Unknown);

    encodeDeviceType("QUILLOMETRICS", page);
    EXPECT_EQ(decodeIdentity(page).deviceType, "QUILLOMETRICS");
    // The 13-character name written from offset 48 is followed by a terminator at byte 61, and the
    // neighbouring distributor field is untouched.
    EXPECT_EQ(page[61], 0);
    EXPECT_EQ(decodeIdentity(page).distributorCode, "ZARVOLT");
}

TEST(Records, ChannelOrderIsUsedOnlyWithTheInForceMarker)
{
    ChannelOrder o;
    for (int i = 0; i < 32; ++i)
        o.order[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(31 - i);
    // Any marker other than 0x55 means the stored order is ignored and the identity order is
    // shown.
    for (std::uint8_t marker : {0xAA, 0x00, 0x54, 0xFF}) {
        o.marker = marker;
        EXPECT_EQ(o.displayOrder(), ChannelOrder::identityOrder()) << int(marker);
    }
    o.marker = 0x55;
    EXPECT_EQ(o.displayOrder(), o.order);
    EXPECT_TRUE(isValidOrder(o.order));
    // Valid orders use only 0 to 31, so a 32 makes the order invalid.
    o.order[7] = 32;
    EXPECT_FALSE(isValidOrder(o.order));
}

TEST(Records, ExpandEntryChangesOnlyItsFourBytes)
{
    Bytes table = randomBytes(256, 9);
    const Bytes before = table;
    encodeExpandEntry({1, 2, 3, 4}, table, 5);
    for (std::size_t i = 0; i < 256; ++i)
        EXPECT_EQ(table[i], (i >= 20 && i < 24) ? static_cast<std::uint8_t>(i - 19) : before[i]) << i;
    EXPECT_THROW(decodeExpandEntry(table, 64), std::out_of_range);
    // The global record needs 35 bytes, up to the end of its double, so 34 are too few.
    EXPECT_THROW(decodeGlobal(std::span<const std::uint8_t>(table.data(), 34)), std::out_of_range);
}

TEST(Records, DeviceInformationAndCellIndex)
{
    Bytes block(41, 0);
    DeviceInfo info{0x12, 0x0105, 2019, 3, 5, 0xABCD};
    encodeDeviceInfo(info, block);
    // The 16-bit field at offset 1 is stored low byte first.
    EXPECT_EQ(block[1], 0x05);
    EXPECT_EQ(block[2], 0x01);
    const DeviceInfo back = decodeDeviceInfo(block);
    EXPECT_EQ(back.mfdYear, 2019);
    EXPECT_EQ(formatFwType(back.fwType), "1.2");
    EXPECT_EQ(formatVersion(back.fwVersion), "0.1.0.5");
    // Versions print each hex nibble separated by dots, in lower case, so 0xABCD gives "a.b.c.d".
    EXPECT_EQ(formatVersion(back.bootVersion), "a.b.c.d");

    EXPECT_EQ(cellIndex(8, 7, 7), 63);
    // Both cases agree with (a × b + c) mod 256: 8 × 7 + 7 = 63, and 200 × 2 + 0 = 400, which less
    // 256 is 144.
    EXPECT_EQ(cellIndex(200, 2, 0), 144);  // modulo 256
}

}  // namespace
}  // namespace qm
