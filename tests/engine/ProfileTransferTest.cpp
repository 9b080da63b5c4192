/*
 * Exercises saving a tester's configuration to an INI profile and loading it back, each time
 * driving a virtual tester through a link object without pauses. Round trips compare whole
 * configurations, and a hand-written file pins down which bytes each key lands in. Edge, malformed
 * and unreadable-file cases check what loads, what is refused and with which message. Failure
 * tests cut the transport or silence one command at a time. They expect the transfer to stop,
 * report what was already written and leave the file or the tester untouched.
 */
#include "engine/ProfileTransfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <unistd.h>
#include <vector>

#include "ProfileTestSupport.h"
#include "config/IniFile.h"

namespace qm {
namespace {

using test::SimTester;
using test::TempDir;

constexpr auto kZh = Language::Chinese;

// Chinese text of a message id; success messages are compared with it exactly.
std::string textOf(TextId id)
{
    return std::string(text(kZh, id));
}

// Whether `message` holds the text `id` with its %1, %2 filled in by anything.
bool holdsText(const std::string& message, Language language, TextId id)
{
    const std::string_view pattern = qm::text(language, id);
    // The pattern is cut at each '%' and the two characters it starts are skipped, so "cell %1
    // failed" gives the pieces "cell " and " failed". Each piece must occur in message after the
    // end of the one before. A pattern without '%' must occur whole.
    std::size_t from = 0, searchAt = 0;
    // from may equal the size, which happens when the pattern ends in a placeholder; the last
    // piece is then empty and is always found.
    while (from <= pattern.size()) {
        const auto mark = pattern.find('%', from);
        const auto piece = pattern.substr(from, mark == std::string_view::npos ? std::string_view::npos : mark - from);
        const auto at = message.find(piece, searchAt);
        if (at == std::string::npos)
            return false;
        searchAt = at + piece.size();
        if (mark == std::string_view::npos)
            break;
        from = mark + 2;
    }
    return true;
}

// Uses EXPECT rather than ASSERT because googletest's ASSERT macros only compile in functions
// returning void; after a failed load it still returns whatever ini holds.
IniFile loadIni(const std::string& path)
{
    IniFile ini;
    std::string error;
    EXPECT_EQ(IniFile::load(path, ini, error), IniFile::LoadResult::Ok) << error;
    return ini;
}

// A failing ASSERT here returns from this helper only, and the calling test carries on.
void saveIni(const IniFile& ini, const std::string& path)
{
    std::string error;
    ASSERT_TRUE(ini.save(path, error)) << error;
}

// Dereferences without a check, so the page number must exist in the configuration.
const Block64& page(const sim::TesterConfig& c, int number)
{
    return *c.page(number);
}

// ---- round trip -----------------------------------------------------------------------

struct RoundTripCase {
    const char* name;
    sim::Model model;
    GridSize grid;
};

class ProfileRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(ProfileRoundTrip, SaveThenLoadIntoAFreshTesterGivesTheSameBytes)
{
    const auto& c = GetParam();
    TempDir dir;
    // A fixed seed keeps the random configuration the same on every run.
    const auto source = test::randomConfig(c.model, c.grid.rows, c.grid.cols, 42);
    SimTester from(source);
    std::vector<std::pair<int, int>> saveSteps, loadSteps;
    const auto save = saveProfile(from.channel, dir.file("a.ini"), c.grid, kZh,
                                  [&](int done, int total) { saveSteps.emplace_back(done, total); });
    ASSERT_TRUE(save.ok) << save.message;
    EXPECT_EQ(save.message, textOf(TextId::ProfileSaved));

    SimTester to(test::factoryConfig(c.model));
    // Guards against a random source equal to the factory state, which would let the load pass
    // without writing anything.
    ASSERT_NE(to.config(), source);
    const auto load = loadProfile(to.channel, dir.file("a.ini"), kZh,
                                  [&](int done, int total) { loadSteps.emplace_back(done, total); });
    ASSERT_TRUE(load.ok) << load.message;
    EXPECT_EQ(load.message, textOf(TextId::ProfileLoaded));
    EXPECT_EQ(load.grid, c.grid);
    // The whole virtual tester must match, and so must the link's cached copy of page 249.
    EXPECT_TRUE(to.config() == source);
    EXPECT_EQ(to.channel.page249Copy(), from.channel.page249Copy());

    // Progress comes as n + 1 calls ending at (n, n); for a 2 × 3 grid that is seven calls ending
    // at (6, 6). Save and load must report the same sequence.
    if (c.model == sim::Model::Multi) {
        const int n = c.grid.rows * c.grid.cols;
        EXPECT_EQ(loadSteps.size(), static_cast<std::size_t>(n + 1));
        EXPECT_EQ(loadSteps.back(), std::make_pair(n, n));
        EXPECT_EQ(saveSteps, loadSteps);
    }
}

// The 8 × 8 case fills the largest grid a multi-board profile accepts; a ninth row is refused in
// the malformed cases.
INSTANTIATE_TEST_SUITE_P(Models, ProfileRoundTrip,
                         testing::Values(RoundTripCase{"Single", sim::Model::Single, {1, 1}},
                                         RoundTripCase{"Multi", sim::Model::Multi, {2, 3}},
                                         RoundTripCase{"MultiFull", sim::Model::Multi, {8, 8}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a hand-written profile -----------------------------------------------------------

std::string list32(int first, int step)
{
    // 32 comma-separated values first, first + step, and so on. list32(65535, -1000) gives 65535,
    // 64535, … and list32(0, 0) gives thirty-two zeros.
    std::string s;
    for (int i = 0; i < 32; ++i)
        s += (i ? "," : "") + std::to_string(first + step * i);
    return s;
}

TEST(ProfileFixture, HandWrittenMultiBoardProfileLoadsToTheBytesItsKeysSay)
{
    TempDir dir;
    // As the Windows program writes it: CRLF, keys in save order, extra keys of its own.
    const std::string fixture =
        "[GLOBALPARAMETER]\r\nDEVICETYPE=QUILLOMETRICSMAX\r\nGUIROW=1\r\nGUICOL=2\r\nGUIOVERD=1\r\n"
        "BUZZERENABLE=1\r\nBUZZERINVERT=0\r\nLEDENABLE=1\r\nLEDINVERT=1\r\n"
        "[PARAMETER]\r\nALLOWEDTHRES_HIGH=300\r\nALLOWEDTHRES_LOW=200\r\nVIEWDATARANGE_MAX=8000\r\n"
        "VIEWDATARANGE_MIN=100\r\nPERCENTAGE=15\r\nTYPE=1\r\n"
        "[EXPANDBOARD]\r\nEXPANDBOARDNUM=2\r\nEXPANDBOARDADDRESS=16,17,0,0,0,0,0,0\r\n"
        "EXPANDBOARDCOL=2\r\nEXPANDBOARDROW=1\r\n"
        "[EXPANDBOARD_00_PARA]\r\nCOL=0\r\nROW=0\r\nADDRESS=0\r\nCHANNEL=3\r\n"
        "REFERENCE=" + list32(1000, 1) + "\r\nTHRESHOLD_HIGH=" + list32(1300, 1) +
        "\r\nTHRESHOLD_LOW=" + list32(700, 1) + "\r\nMASK=" + list32(0, 0) +
        "\r\nPEARSONTHRES=0.95\r\nPEARSONEN=1\r\n"
        "[EXPANDBOARD_01_PARA]\r\nCOL=1\r\nROW=0\r\nADDRESS=1\r\nCHANNEL=0\r\n"
        "REFERENCE=" + list32(65535, -1000) + "\r\nTHRESHOLD_HIGH=" + list32(1, 0) +
        "\r\nTHRESHOLD_LOW=" + list32(0, 0) + "\r\nMASK=" + list32(2, 0) + "\r\nPEARSONTHRES=0.5\r\nPEARSONEN=0\r\n";
    // Cell 0 gets reference values 1000 to 1031, thresholds rising from 1300 and 700, an all-zero
    // mask and Pearson on. Cell 1 gets a reference falling from 65535, mask 2 and Pearson off.
    TempDir::write(dir.file("fixture.ini"), fixture);

    SimTester t(test::factoryConfig(sim::Model::Multi));
    const auto before = t.config();
    const auto r = loadProfile(t.channel, dir.file("fixture.ini"), kZh);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.grid, (GridSize{1, 2}));
    const auto after = t.config();

    const Block64& p = page(after, 249);
    const Block64& old = page(before, 249);
    // The four flag keys (buzzer enable 1, invert 0, LED enable 1, invert 1) set the low four bits
    // to 0x0D, while the upper four bits keep the tester's value.
    EXPECT_EQ(p[0], (old[0] & 0xF0) | 0x0D);
    const std::vector<std::uint8_t> fields(p.begin() + 4, p.begin() + 27);
    // Words are stored low byte first: VIEWDATARANGE_MAX 8000 = 0x1F40 gives 0x40, 0x1F, and
    // ALLOWEDTHRES_HIGH 300 = 0x012C gives 0x2C, 0x01. The eight addresses sit at bytes 17 to 24,
    // then EXPANDBOARDCOL and EXPANDBOARDROW at 25 and 26.
    const std::vector<std::uint8_t> expected = {0x40, 0x1F, 100, 0,  1,  15, 0, 0x2C, 0x01, 0xC8, 0x00, 1,
                                                2,    16,   17,  0,  0,  0,  0, 0,    0,    2,    1};
    EXPECT_EQ(fields, expected);
    // The profile carries no bytes from 27 on, so they must keep the tester's values.
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin() + 27, p.end()), std::vector<std::uint8_t>(old.begin() + 27, old.end()));

    const std::vector<std::uint8_t> table(after.memory.begin(), after.memory.begin() + 8);
    // Four bytes per cell in the order ROW, COL, ADDRESS, CHANNEL: cell 1, with COL=1, ROW=0,
    // ADDRESS=1 and CHANNEL=0, gives 0, 1, 1, 0.
    EXPECT_EQ(table, (std::vector<std::uint8_t>{0, 0, 0, 3, 0, 1, 1, 0}));
    const auto& m = after.memory;
    // Cell 0's block starts at 0x100 and cell 1's at 0x200. Within a block the reference words
    // start at 0x00, high thresholds at 0x40, low thresholds at 0x80, the 32 mask bytes at 0xC0
    // and the parameters at 0xE0.
    const std::size_t b0 = 0x100, b1 = 0x200;
    EXPECT_EQ(m[b0 + 0], 0xE8);  // 1000
    EXPECT_EQ(m[b0 + 1], 0x03);
    EXPECT_EQ(m[b0 + 62], 0x07);  // 1031 = 0x0407
    EXPECT_EQ(m[b0 + 0x40], 0x14);  // 1300 = 0x0514
    EXPECT_EQ(m[b0 + 0x80], 0xBC);  // 700 = 0x02BC
    EXPECT_EQ(m[b0 + 0xC0], 0);
    // Bit 0 of the first parameter byte holds PEARSONEN.
    EXPECT_EQ(m[b0 + 0xE0] & 1, 1);
    double thres;
    // The threshold is a double at parameter offset 15, copied out in host byte order; exact
    // equality holds because both sides come from the text 0.95.
    std::memcpy(&thres, &m[b0 + 0xE0 + 15], 8);
    EXPECT_EQ(thres, 0.95);
    EXPECT_EQ(m[b1 + 0], 0xFF);
    EXPECT_EQ(m[b1 + 1], 0xFF);
    // The second reference value, 65535 − 1000 = 64535, contributes its low byte.
    EXPECT_EQ(m[b1 + 2], static_cast<std::uint8_t>(64535 & 0xFF));
    EXPECT_EQ(m[b1 + 0xC0 + 31], 2);
    EXPECT_EQ(m[b1 + 0xE0] & 1, 0);
    // Board parameter bytes the profile does not carry stay as the tester held them.
    EXPECT_TRUE(std::equal(m.begin() + b1 + 0xE1, m.begin() + b1 + 0xE0 + 15, before.memory.begin() + b1 + 0xE1));
    // Nothing beyond the two cells changed.
    EXPECT_TRUE(std::equal(m.begin() + 0x300, m.end(), before.memory.begin() + 0x300));
}

// ---- edge cases -----------------------------------------------------------------------

struct EdgeCase {
    const char* name;
    sim::Model sourceModel;
    sim::Model targetModel;
    GridSize grid;
    std::function<void(sim::TesterConfig&)> prepareSource;  // before the save
    std::string existingFile;                                // the save updates this file
    std::function<void(IniFile&)> editFile;                  // after the save
    std::optional<TextId> refusedWith;                       // the load's outcome
    // Optional extra check, given the saved file as read back and the target tester before and
    // after the load.
    std::function<void(const IniFile&, const sim::TesterConfig& before, const sim::TesterConfig& after)> check;
};

class ProfileEdgeCases : public testing::TestWithParam<EdgeCase> {};

TEST_P(ProfileEdgeCases, Behave)
{
    const auto& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("p.ini");
    // Seed 7; prepareSource may change the random configuration before it reaches the source
    // tester.
    auto source = test::randomConfig(c.sourceModel, c.grid.rows, c.grid.cols, 7);
    if (c.prepareSource)
        c.prepareSource(source);
    // Writing a file first lets the test check that the save updates it in place rather than
    // replacing it.
    if (!c.existingFile.empty())
        TempDir::write(path, c.existingFile);
    SimTester from(source);
    ASSERT_TRUE(saveProfile(from.channel, path, c.grid, kZh).ok);
    IniFile ini = loadIni(path);
    // Edits go through IniFile and a resave, so the file stays well-formed; malformed text is
    // covered by MalformedProfile.
    if (c.editFile) {
        c.editFile(ini);
        saveIni(ini, path);
    }

    SimTester to(test::factoryConfig(c.targetModel));
    const auto before = to.config();
    const auto r = loadProfile(to.channel, path, kZh);
    const auto after = to.config();
    // A refused load must name its reason and must not change any byte of the target tester.
    if (c.refusedWith) {
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(holdsText(r.message, kZh, *c.refusedWith)) << r.message;
        EXPECT_TRUE(after == before);
    } else {
        EXPECT_TRUE(r.ok) << r.message;
    }
    if (c.check)
        c.check(ini, before, after);
}

// Returns an editFile step that sets one key; the three pointers are captured by value and point
// at string literals in the cases.
std::function<void(IniFile&)> setKey(const char* section, const char* key, const char* value)
{
    return [=](IniFile& ini) { ini.set(section, key, value); };
}

void setSourcePearson(sim::TesterConfig& cfg, double value)
{
    GlobalParameters g = decodeGlobal(*cfg.page(249));
    g.pearsonThres = value;
    encodeGlobal(g, *cfg.page(249));
}

double pearsonOf(const sim::TesterConfig& cfg)
{
    return decodeGlobal(*cfg.page(249)).pearsonThres;
}

const auto S = sim::Model::Single;
const auto M = sim::Model::Multi;

// Each case names the source and target model and the grid saved, and gives either the text the
// load must be refused with or nullopt for a load that must succeed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileEdgeCases,
    testing::Values(
        EdgeCase{"SingleProfileRefusedByMulti", S, M, {1, 1}, {}, {}, {}, TextId::ProfileTypeMismatch, {}},
        EdgeCase{"MultiProfileRefusedBySingle", M, S, {2, 2}, {}, {}, {}, TextId::ProfileTypeMismatch, {}},
        EdgeCase{"LowerCaseDeviceTypeRefused", S, S, {1, 1}, {}, {},
                 setKey("GLOBALPARAMETER", "DEVICETYPE", "quillometrics"), TextId::ProfileTypeMismatch, {}},
        EdgeCase{"FlagTwoClearsAndThreeSets", S, S, {1, 1}, {}, {},
                 [](IniFile& ini) {
                     // 2 is expected to clear BUZZERENABLE (bit 0x01) and 3 to set LEDINVERT (bit
                     // 0x08).
                     ini.set("GLOBALPARAMETER", "BUZZERENABLE", "2");
                     ini.set("GLOBALPARAMETER", "LEDINVERT", "3");
                 },
                 std::nullopt,
                 [](const IniFile&, const auto&, const auto& after) {
                     EXPECT_EQ(page(after, 249)[0] & 0x01, 0);
                     EXPECT_EQ(page(after, 249)[0] & 0x08, 0x08);
                 }},
        EdgeCase{"AddressWithoutCommaChangesNoAddress", S, S, {1, 1}, {}, {},
                 setKey("EXPANDBOARD", "EXPANDBOARDADDRESS", "5"), std::nullopt,
                 [](const IniFile&, const auto& before, const auto& after) {
                     // A single value without a comma leaves all eight address bytes, 17 to 24, as
                     // the tester held them.
                     EXPECT_TRUE(std::equal(page(after, 249).begin() + 17, page(after, 249).begin() + 25,
                                            page(before, 249).begin() + 17));
                 }},
        EdgeCase{"AddressPairSetsTheFirstTwo", S, S, {1, 1}, {}, {},
                 setKey("EXPANDBOARD", "EXPANDBOARDADDRESS", "5,6"), std::nullopt,
                 [](const IniFile&, const auto& before, const auto& after) {
                     EXPECT_EQ(page(after, 249)[17], 5);
                     EXPECT_EQ(page(after, 249)[18], 6);
                     // Only the first two addresses change; bytes 19 to 24 stay.
                     EXPECT_TRUE(std::equal(page(after, 249).begin() + 19, page(after, 249).begin() + 25,
                                            page(before, 249).begin() + 19));
                 }},
        EdgeCase{"MoreThanEightAddressesRefused", S, S, {1, 1}, {}, {},
                 setKey("EXPANDBOARD", "EXPANDBOARDADDRESS", "1,2,3,4,5,6,7,8,9"), TextId::ProfileListCount, {}},
        EdgeCase{"PearsonKeepsSixSignificantDigits", S, S, {1, 1},
                 [](sim::TesterConfig& cfg) { setSourcePearson(cfg, 0.123456789); }, {}, {}, std::nullopt,
                 [](const IniFile& ini, const auto&, const auto& after) {
                     // 0.123456789 is written with six significant digits, and loading that text
                     // yields exactly the double 0.123457.
                     EXPECT_EQ(ini.get("BRIDGEBOARD_PARA", "PEARSONTHRES"), "0.123457");
                     EXPECT_EQ(pearsonOf(after), 0.123457);
                 }},
        EdgeCase{"PearsonPointNineFiveStaysExact", S, S, {1, 1},
                 [](sim::TesterConfig& cfg) { setSourcePearson(cfg, 0.95); }, {}, {}, std::nullopt,
                 [](const IniFile& ini, const auto&, const auto& after) {
                     EXPECT_EQ(ini.get("BRIDGEBOARD_PARA", "PEARSONTHRES"), "0.95");
                     EXPECT_EQ(pearsonOf(after), 0.95);
                 }},
        EdgeCase{"NoCellsWithZeroRows", M, M, {0, 3}, {}, {}, {}, std::nullopt,
                 [](const IniFile& ini, const auto& before, const auto& after) {
                     // With zero rows no cell section is written, row byte 26 loads as 0 and no
                     // board memory is touched.
                     EXPECT_FALSE(ini.hasSection("EXPANDBOARD_00_PARA"));
                     EXPECT_EQ(page(after, 249)[26], 0);
                     EXPECT_TRUE(after.memory == before.memory);
                 }},
        EdgeCase{"SaveUpdatesInPlaceAndKeepsForeignKeys", S, S, {1, 1}, {},
                 "; operator notes\r\n[FOREIGN]\r\nX=1\r\n[GLOBALPARAMETER]\r\nOPERATOR=li\r\nGUIROW=7\r\n", {},
                 std::nullopt,
                 [](const IniFile& ini, const auto&, const auto&) {
                     EXPECT_EQ(ini.get("FOREIGN", "X"), "1");
                     EXPECT_EQ(ini.get("GLOBALPARAMETER", "OPERATOR"), "li");
                     // The profile's own key is overwritten, so GUIROW goes from 7 to 1, while the
                     // foreign OPERATOR key survives.
                     EXPECT_EQ(ini.get("GLOBALPARAMETER", "GUIROW"), "1");
                     // rfind at position 0 matches only a prefix, so the comment line and the
                     // foreign section must still open the file.
                     EXPECT_EQ(ini.text().rfind("; operator notes\r\n[FOREIGN]\r\nX=1\r\n", 0), 0u);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- malformed files --------------------------------------------------------------------

struct MalformedCase {
    const char* name;
    sim::Model model;
    std::function<void(std::string& fileText)> spoil;
    TextId expected;
};

class MalformedProfile : public testing::TestWithParam<MalformedCase> {};

void replace(std::string& text, const std::string& from, const std::string& to)
{
    // ASSERT stops only this helper, so a missing text is reported but the test still writes the
    // file unchanged.
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

std::function<void(std::string&)> withKey(const char* section, const char* key, std::string value)
{
    // Round-trips the saved text through IniFile to replace one value.
    return [=](std::string& text) {
        IniFile ini = IniFile::parse(text);
        ini.set(section, key, value);
        text = ini.text();
    };
}

// 32 values, but 351 characters.
std::string paddedList()
{
    // 32 values of 10 characters plus 31 commas make 351 characters; each value is 10000 with
    // leading zeros, so only the length is wrong.
    std::string s;
    for (int i = 0; i < 32; ++i)
        s += (i ? ",0000010000" : "0000010000");
    return s;
}

// A malformed file must fail with both the specific reason and the general invalid-profile text,
// report no grid and leave the tester unchanged.
TEST_P(MalformedProfile, IsRefusedWithAClearMessageAndTheTesterUntouched)
{
    const auto& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("p.ini");
    SimTester from(test::randomConfig(c.model, 2, 2, 3));
    // The multi-board model saves a 2 × 2 grid, so EXPANDBOARD_03_PARA exists to be renamed.
    ASSERT_TRUE(saveProfile(from.channel, path, c.model == M ? GridSize{2, 2} : GridSize{1, 1}, kZh).ok);
    std::string text = TempDir::read(path);
    c.spoil(text);
    TempDir::write(path, text);

    SimTester to(test::factoryConfig(c.model));
    const auto before = to.config();
    const auto r = loadProfile(to.channel, path, Language::English);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.grid.has_value());
    EXPECT_TRUE(holdsText(r.message, Language::English, c.expected)) << r.message;
    EXPECT_TRUE(holdsText(r.message, Language::English, TextId::ProfileInvalid)) << r.message;
    EXPECT_TRUE(to.config() == before);
}

// ShortList drops the leading "1," to leave 31 values, and LongList appends a 33rd. GUICOL -1
// counts as too large, as does a row of 9 on either model.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedProfile,
    testing::Values(
        MalformedCase{"Garbage", S, [](std::string& t) { t = std::string("\x7f" "ELF\0\x01\xff[\n=]\r", 12); },
                      TextId::ProfileNotAProfile},
        MalformedCase{"Empty", S, [](std::string& t) { t.clear(); }, TextId::ProfileNotAProfile},
        MalformedCase{"ShortList", S, withKey("BRIDGEBOARD_PARA", "REFERENCE", list32(1, 1).substr(2)),
                      TextId::ProfileListCount},
        MalformedCase{"LongList", M, withKey("EXPANDBOARD_01_PARA", "MASK", list32(0, 0) + ",0"),
                      TextId::ProfileListCount},
        MalformedCase{"OneValueList", S, withKey("BRIDGEBOARD_PARA", "MASK", "0"), TextId::ProfileListCount},
        MalformedCase{"ListTextTooLong", S, withKey("BRIDGEBOARD_PARA", "REFERENCE", paddedList()),
                      TextId::ProfileListTooLong},
        MalformedCase{"GridRowBeyondDisplay", S, withKey("GLOBALPARAMETER", "GUIROW", "9"),
                      TextId::ProfileGridTooLarge},
        MalformedCase{"NegativeGridColumn", S, withKey("GLOBALPARAMETER", "GUICOL", "-1"),
                      TextId::ProfileGridTooLarge},
        MalformedCase{"MultiGridBeyondEight", M, withKey("EXPANDBOARD", "EXPANDBOARDROW", "9"),
                      TextId::ProfileGridTooLarge},
        MalformedCase{"MissingCellSection", M,
                      [](std::string& t) { replace(t, "[EXPANDBOARD_03_PARA]", "[SOMETHING_ELSE]"); },
                      TextId::ProfileSectionMissing},
        MalformedCase{"MissingBridgeSection", S,
                      [](std::string& t) { replace(t, "[BRIDGEBOARD_PARA]", "[BRIDGE]"); },
                      TextId::ProfileSectionMissing}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileFiles, UnreadableFilesAreReportedAndNothingIsWritten)
{
    TempDir dir;
    SimTester t(test::factoryConfig(S));
    const auto before = t.config();
    // dir.file("") names the folder itself, which loads no more than a missing file does.
    for (const std::string& path : {dir.file("missing.ini"), dir.file("")}) {
        const auto r = loadProfile(t.channel, path, Language::English);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find("not loaded"), std::string::npos) << r.message;
    }
    EXPECT_TRUE(t.config() == before);

    // A save into a folder that does not exist reports it, never the success message.
    const auto s = saveProfile(t.channel, dir.file("no/such/folder.ini"), {1, 1}, Language::English);
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.message.find("not saved"), std::string::npos) << s.message;
}

// ---- a tester that stops answering ------------------------------------------------------

TEST(ProfileTransfers, ALoadStoppedPartWayNamesTheCellsWritten)
{
    TempDir dir;
    SimTester from(test::randomConfig(M, 2, 2, 5));
    ASSERT_TRUE(saveProfile(from.channel, dir.file("p.ini"), {2, 2}, kZh).ok);

    SimTester to(test::factoryConfig(M));
    // The callback runs after each cell, so cutting the transport at done == 2 lets cells 0 and 1
    // through and fails cell 2.
    const auto r = loadProfile(to.channel, dir.file("p.ini"), Language::English, [&](int done, int) {
        if (done == 2)
            *to.fail = true;  // unplugged after two cells
    });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "The profile was not loaded completely: writing cell 2 to the tester failed. "
                         "Already written: page 249, cells 0 to 1.");
    // The grid is still returned because the file itself was valid; malformed files report none.
    EXPECT_EQ(r.grid, (GridSize{2, 2}));
}

TEST(ProfileTransfers, ASaveWhoseReadsFailLeavesTheFileAsItWas)
{
    TempDir dir;
    const std::string path = dir.file("p.ini");
    TempDir::write(path, "[KEEP]\nA=1\n");
    SimTester t(test::randomConfig(M, 2, 2, 5));
    // Reads fail from cell 1 on, and the save must abort before the file is written, so the
    // earlier content survives byte for byte.
    const auto r = saveProfile(t.channel, path, {2, 2}, Language::English, [&](int done, int) {
        if (done == 1)
            *t.fail = true;
    });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "The profile was not saved: reading cell 1 from the tester failed. The file was not changed.");
    EXPECT_EQ(TempDir::read(path), "[KEEP]\nA=1\n");

    // A tester that does not answer refuses the load before anything is written.
    SimTester u(test::factoryConfig(S));
    ASSERT_TRUE(saveProfile(u.channel, path, {1, 1}, kZh).ok);
    const auto before = u.config();
    *u.fail = true;
    const auto load = loadProfile(u.channel, path, Language::English);
    EXPECT_FALSE(load.ok);
    EXPECT_EQ(load.message, "The profile was not loaded: reading page 254 from the tester failed. "
                            "Nothing was written to the tester.");
    EXPECT_TRUE(u.config() == before);
}

// Every read of a transfer, one at a time, goes unanswered: the transfer says so, sends
// nothing after the lost answer and claims no success; a save leaves the file as it was.
struct LostReadCase {
    const char* name;
    sim::Model model;
    bool load;
};

// Lets googletest print the case by its name in failure messages.
void PrintTo(const LostReadCase& c, std::ostream* os) { *os << c.name; }

class LostRead : public ::testing::TestWithParam<LostReadCase> {};

TEST_P(LostRead, EveryLostAnswerIsReportedAndNothingFollowsIt)
{
    const LostReadCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("p.ini");
    const GridSize grid = c.model == M ? GridSize{2, 3} : GridSize{1, 1};
    {
        SimTester from(test::randomConfig(c.model, 2, 3, 11));
        ASSERT_TRUE(saveProfile(from.channel, path, grid, Language::English).ok);
    }
    const std::string file = TempDir::read(path);
    int reads = 0;
    // Pass n silences the nth command of a new transfer; the loop ends at the first n beyond the
    // transfer's last command.
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 1000) << "the transfer never ends";
        SCOPED_TRACE("command " + std::to_string(n));
        SimTester t(test::factoryConfig(c.model));
        // A short timeout keeps each lost answer from slowing the loop.
        t.channel.setReadTimeout(std::chrono::milliseconds(20));
        ASSERT_EQ(t.tester->control("fail any " + std::to_string(n) + " noanswer").rfind("ok", 0), 0u);
        const ProfileResult r =
            c.load ? loadProfile(t.channel, path, Language::English) : saveProfile(t.channel, path, grid, Language::English);
        const auto failure = t.tester->lastFailure();
        if (!failure) {  // the transfer has fewer than n commands
            EXPECT_TRUE(r.ok) << r.message;
            break;
        }
        if (!sim::VirtualTester::answers(failure->code))
            continue;  // a write that was swallowed: no station can tell
        ++reads;
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find(" failed"), std::string::npos) << r.message;
        // A command count equal to the failing command's position means nothing was sent after it.
        EXPECT_EQ(t.tester->commandCount(), failure->at);
        // After a failed save and after a failed load alike, the file must still match the saved
        // text.
        EXPECT_EQ(TempDir::read(path), file);
    }
    // Expects at least 20 lost reads for a 2 × 3 multi-board transfer and at least 5 for a single
    // one.
    EXPECT_GE(reads, c.model == M ? 20 : 5);
}

INSTANTIATE_TEST_SUITE_P(ProfileTransfers, LostRead,
                         ::testing::Values(LostReadCase{"save_single", S, false}, LostReadCase{"save_multi", M, false},
                                           LostReadCase{"load_single", S, true}, LostReadCase{"load_multi", M, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm
