/*
 * Converts between an IniFile holding a tester profile and the Profile struct, and copies the
 * profile's global fields onto a tester's GlobalParameters. parseProfile reads through the
 * file-local Reader, which checks grid sizes and list lengths. It then branches on
 * modelOf(deviceType) to read either the bridge section or one section per grid cell. It fills a
 * local Profile and moves it into out only on success, so a failed parse leaves out untouched.
 * writeProfile walks the same keys, and the three apply functions copy loaded values onto a tester
 * page in separate stages.
 */
#include "config/Profile.h"

#include <cstdio>

namespace qm {

namespace {

namespace g = layout::global;

// Fixed section names of the file; the per-cell sections of the multi-board model are built by
// cellSectionName instead.
constexpr const char* kGlobalSection = "GLOBALPARAMETER";
constexpr const char* kParameterSection = "PARAMETER";
constexpr const char* kExpandSection = "EXPANDBOARD";
constexpr const char* kBridgeSection = "BRIDGEBOARD_PARA";

// kFileFlags and kFlagKeys are parallel arrays: index i pairs a GlobalParameters flag bit with its
// key. parseProfile, writeProfile and applyFlags loop over them together, so both must keep the
// same length and order.
constexpr std::uint8_t kFileFlags[] = {g::kBuzzerEnable, g::kBuzzerInvert, g::kLedEnable, g::kLedInvert};
constexpr const char* kFlagKeys[] = {"BUZZERENABLE", "BUZZERINVERT", "LEDENABLE", "LEDINVERT"};

// Builds the "SECTION/KEY" text put into ProfileProblem::detail, e.g. where("PARAMETER", "TYPE")
// gives "PARAMETER/TYPE".
std::string where(std::string_view section, std::string_view key)
{
    return std::string(section) + "/" + std::string(key);
}

// Reads the key as the station reads a profile: missing and empty give 0.
class Reader {
public:
    // Holds only a reference, so a Reader must not outlive the IniFile it is given; parseProfile
    // keeps it as a local.
    explicit Reader(const IniFile& ini) : ini_(ini) {}

    long integer(const char* section, const char* key) const { return parseIniInt(ini_.get(section, key), 0); }
    // No range check is made here: narrowing keeps only the low bits, so 300 read as u8 becomes 44
    // (300 − 256) and 70000 read as u16 becomes 4464.
    std::uint8_t u8(const char* section, const char* key) const
    {
        return static_cast<std::uint8_t>(integer(section, key));
    }
    std::uint16_t u16(const char* section, const char* key) const
    {
        return static_cast<std::uint16_t>(integer(section, key));
    }
    // Only bit 0 counts: 1 and 3 give true, 2 gives false.
    bool flag(const char* section, const char* key) const { return (integer(section, key) & 1) != 0; }
    double real(const char* section, const char* key) const { return parseIniReal(ini_.get(section, key)); }

    // A list of `minCount`..`maxCount` values (a text without a comma gives none, which
    // is accepted only when minCount is 0).
    bool list(const std::string& section, const char* key, std::size_t minCount, std::size_t maxCount,
              std::vector<long>& out, ProfileProblem& problem) const
    {
        // The length check runs on the raw text before parsing, so an over-long value is refused
        // even when its count would be right.
        const std::string text = ini_.get(section, key);
        if (text.size() > kMaxListText) {
            problem = {TextId::ProfileListTooLong, where(section, key)};
            return false;
        }
        out = parseIniList(text);
        // On a wrong count the detail shows found / maximum, e.g. "BRIDGEBOARD_PARA/MASK: 31 /
        // 32". out has already been overwritten by then, so callers must ignore it once false is
        // returned.
        if (out.size() < minCount || out.size() > maxCount) {
            problem = {TextId::ProfileListCount,
                       where(section, key) + ": " + std::to_string(out.size()) + " / " + std::to_string(maxCount)};
            return false;
        }
        return true;
    }

    // Accepts 0 through kMaxGridSide inclusive. The check runs on the long before narrowing, so
    // negative or huge values are reported as read, e.g. "GLOBALPARAMETER/GUIROW=9".
    bool gridSide(const char* section, const char* key, std::int32_t& out, ProfileProblem& problem) const
    {
        const long v = integer(section, key);
        if (v < 0 || v > kMaxGridSide) {
            problem = {TextId::ProfileGridTooLarge, where(section, key) + "=" + std::to_string(v)};
            return false;
        }
        out = static_cast<std::int32_t>(v);
        return true;
    }

    // A missing section is refused outright rather than read as all zeros, which is what each key
    // lookup would otherwise give. Each of the four lists must have exactly kCellChannels values.
    // The first failing one sets problem and stops, leaving the fields already filled in out as
    // they are.
    bool cell(const std::string& section, CellConfig& out, ProfileProblem& problem) const
    {
        if (!ini_.hasSection(section)) {
            problem = {TextId::ProfileSectionMissing, section};
            return false;
        }
        std::vector<long> values;
        // Shares the values buffer with the MASK read below; each list call replaces its contents,
        // and a successful call guarantees exactly kCellChannels entries, so indexing up to
        // target.size() stays inside it.
        const auto values16 = [&](const char* key, ChannelValues& target) {
            if (!list(section, key, kCellChannels, kCellChannels, values, problem))
                return false;
            for (std::size_t i = 0; i < target.size(); ++i)
                target[i] = static_cast<std::uint16_t>(values[i]);
            return true;
        };
        if (!values16("REFERENCE", out.reference) || !values16("THRESHOLD_HIGH", out.thresholdHigh) ||
            !values16("THRESHOLD_LOW", out.thresholdLow) ||
            !list(section, "MASK", kCellChannels, kCellChannels, values, problem))
            return false;
        // The MASK list is narrowed to bytes like the other lists. PEARSONTHRES and PEARSONEN are
        // not validated; a missing PEARSONEN reads as false.
        for (std::size_t i = 0; i < out.mask.size(); ++i)
            out.mask[i] = static_cast<std::uint8_t>(values[i]);
        out.pearsonThres = real(section.c_str(), "PEARSONTHRES");
        out.pearsonEnabled = flag(section.c_str(), "PEARSONEN");
        return true;
    }

private:
    const IniFile& ini_;
};

// Widens any integer container (uint16 channel values, uint8 states or addresses) to long so
// formatIniList needs only one element type.
std::string listText(const auto& values)
{
    std::vector<long> v(values.begin(), values.end());
    return formatIniList(v);
}

// Writes the six per-cell keys that cell() reads. PEARSONEN is written as "1" or "0", which
// flag()'s bit-0 test reads back as the same state.
void writeCell(IniFile& ini, const std::string& section, const CellConfig& c)
{
    ini.set(section, "REFERENCE", listText(c.reference));
    ini.set(section, "THRESHOLD_HIGH", listText(c.thresholdHigh));
    ini.set(section, "THRESHOLD_LOW", listText(c.thresholdLow));
    ini.set(section, "MASK", listText(c.mask));
    ini.set(section, "PEARSONTHRES", formatIniReal(c.pearsonThres));
    ini.set(section, "PEARSONEN", c.pearsonEnabled ? "1" : "0");
}

}  // namespace

// Pads the index to two digits: cell 3 gives "EXPANDBOARD_03_PARA", cell 63 "EXPANDBOARD_63_PARA".
// Indices above 99 simply print wider, and the 32-byte buffer holds any int.
std::string cellSectionName(int cell)
{
    char name[32];
    std::snprintf(name, sizeof name, "EXPANDBOARD_%02d_PARA", cell);
    return name;
}

// Returns the value as written, without upper-casing, so modelOf sees exactly the file's text.
std::string profileDeviceType(const IniFile& ini)
{
    return ini.get(kGlobalSection, "DEVICETYPE");
}

bool parseProfile(const IniFile& ini, Profile& out, ProfileProblem& problem)
{
    // Builds into the local p so that out changes only when every check passes.
    const Reader r(ini);
    Profile p;
    p.deviceType = profileDeviceType(ini);
    // An empty DEVICETYPE, a missing key included, marks the file as not a profile; it is checked
    // before any other key is read.
    if (p.deviceType.empty()) {
        problem = {TextId::ProfileNotAProfile, where(kGlobalSection, "DEVICETYPE")};
        return false;
    }
    // GUIROW is checked before GUICOL, so with both out of range only GUIROW is reported.
    if (!r.gridSide(kGlobalSection, "GUIROW", p.guiRow, problem) ||
        !r.gridSide(kGlobalSection, "GUICOL", p.guiCol, problem))
        return false;

    GlobalParameters& gp = p.global;
    gp.guiOverd = r.u8(kGlobalSection, "GUIOVERD");
    // Only the four file flags are set here; every other bit of flags keeps the default 0 of a
    // fresh GlobalParameters.
    for (std::size_t i = 0; i < std::size(kFileFlags); ++i)
        gp.setFlag(kFileFlags[i], r.flag(kGlobalSection, kFlagKeys[i]));

    gp.thresHigh = r.u16(kParameterSection, "ALLOWEDTHRES_HIGH");
    gp.thresLow = r.u16(kParameterSection, "ALLOWEDTHRES_LOW");
    gp.viewMax = r.u16(kParameterSection, "VIEWDATARANGE_MAX");
    gp.viewMin = r.u16(kParameterSection, "VIEWDATARANGE_MIN");
    gp.percentage = r.u16(kParameterSection, "PERCENTAGE");
    gp.type = r.u8(kParameterSection, "TYPE");

    gp.expandBoardNum = r.u8(kExpandSection, "EXPANDBOARDNUM");
    std::vector<long> addresses;
    // Zero up to the address array's size (8) values are allowed, so a file may give no addresses
    // at all.
    if (!r.list(kExpandSection, "EXPANDBOARDADDRESS", 0, gp.expandBoardAddress.size(), addresses, problem))
        return false;
    // addressCount records how many addresses were given so applyParameters copies only those;
    // entries past it stay 0 in p.
    p.addressCount = static_cast<int>(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i)
        gp.expandBoardAddress[i] = static_cast<std::uint8_t>(addresses[i]);
    gp.expandBoardCol = r.u8(kExpandSection, "EXPANDBOARDCOL");
    gp.expandBoardRow = r.u8(kExpandSection, "EXPANDBOARDROW");

    // The model decides which cell sections are required. An Unknown model reads none and still
    // succeeds, with bridge and cells left at their defaults.
    switch (modelOf(p.deviceType)) {
    case Model::Single:
        if (!r.cell(kBridgeSection, p.bridge, problem))
            return false;
        // For the single-board model the bridge section's Pearson settings are also mirrored into
        // the global fields.
        gp.pearsonThres = p.bridge.pearsonThres;
        gp.setFlag(g::kPearsonEnable, p.bridge.pearsonEnabled);
        break;
    case Model::Multi: {
        // The cells live at board memory the grid size addresses; beyond 8 × 8 they
        // would run past the expand table and into the channel order records.
        if (gp.expandBoardRow > kMaxGridSide || gp.expandBoardCol > kMaxGridSide) {
            problem = {TextId::ProfileGridTooLarge,
                       where(kExpandSection, "EXPANDBOARDROW") + "=" + std::to_string(gp.expandBoardRow) + ", " +
                           where(kExpandSection, "EXPANDBOARDCOL") + "=" + std::to_string(gp.expandBoardCol)};
            return false;
        }
        // n is 0 when either side is 0, for instance with missing keys, and then no cell is read.
        // With 3 rows and 4 columns, sections EXPANDBOARD_00_PARA to EXPANDBOARD_11_PARA are
        // required in index order, so cell k lands at index k of cells.
        const int n = gp.expandBoardCol * gp.expandBoardRow;
        for (int k = 0; k < n; ++k) {
            const std::string section = cellSectionName(k);
            ProfileCell cell;
            if (!r.cell(section, cell.config, problem))
                return false;
            // The brace order matches ExpandEntry's members (row, col, address, channel). These
            // four keys are not range-checked, and missing ones give 0.
            cell.entry = {r.u8(section.c_str(), "ROW"), r.u8(section.c_str(), "COL"),
                          r.u8(section.c_str(), "ADDRESS"), r.u8(section.c_str(), "CHANNEL")};
            p.cells.push_back(cell);
        }
        break;
    }
    case Model::Unknown:
        break;
    }
    out = std::move(p);
    return true;
}

// Writes the global, parameter and expand-board sections whatever the model; an Unknown model adds
// no cell section.
void writeProfile(const Profile& p, IniFile& ini)
{
    const GlobalParameters& gp = p.global;
    ini.set(kGlobalSection, "DEVICETYPE", p.deviceType);
    ini.set(kGlobalSection, "GUIROW", std::to_string(p.guiRow));
    ini.set(kGlobalSection, "GUICOL", std::to_string(p.guiCol));
    ini.set(kGlobalSection, "GUIOVERD", std::to_string(gp.guiOverd));
    for (std::size_t i = 0; i < std::size(kFileFlags); ++i)
        ini.set(kGlobalSection, kFlagKeys[i], gp.flag(kFileFlags[i]) ? "1" : "0");

    ini.set(kParameterSection, "ALLOWEDTHRES_HIGH", std::to_string(gp.thresHigh));
    ini.set(kParameterSection, "ALLOWEDTHRES_LOW", std::to_string(gp.thresLow));
    ini.set(kParameterSection, "VIEWDATARANGE_MAX", std::to_string(gp.viewMax));
    ini.set(kParameterSection, "VIEWDATARANGE_MIN", std::to_string(gp.viewMin));
    ini.set(kParameterSection, "PERCENTAGE", std::to_string(gp.percentage));
    ini.set(kParameterSection, "TYPE", std::to_string(gp.type));

    ini.set(kExpandSection, "EXPANDBOARDNUM", std::to_string(gp.expandBoardNum));
    // All eight addresses are written, not only addressCount of them, so the entries a file left
    // out are saved with the values held in gp.
    ini.set(kExpandSection, "EXPANDBOARDADDRESS", listText(gp.expandBoardAddress));
    ini.set(kExpandSection, "EXPANDBOARDCOL", std::to_string(gp.expandBoardCol));
    ini.set(kExpandSection, "EXPANDBOARDROW", std::to_string(gp.expandBoardRow));

    switch (modelOf(p.deviceType)) {
    case Model::Single:
        writeCell(ini, kBridgeSection, p.bridge);
        break;
    case Model::Multi:
        // Section names come from the vector index, not from the entry's ROW/COL, so the k-th cell
        // goes to the section parseProfile reads it from.
        for (std::size_t k = 0; k < p.cells.size(); ++k) {
            const std::string section = cellSectionName(static_cast<int>(k));
            const ExpandEntry& e = p.cells[k].entry;
            ini.set(section, "COL", std::to_string(e.col));
            ini.set(section, "ROW", std::to_string(e.row));
            ini.set(section, "ADDRESS", std::to_string(e.address));
            ini.set(section, "CHANNEL", std::to_string(e.channel));
            writeCell(ini, section, p.cells[k].config);
        }
        break;
    case Model::Unknown:
        break;
    }
}

// Touches GUIOVERD and the four file flag bits only; any other bit of target.flags, such as the
// Pearson bit, keeps the tester's value.
void applyFlags(const Profile& p, GlobalParameters& target)
{
    target.guiOverd = p.global.guiOverd;
    for (auto bit : kFileFlags)
        target.setFlag(bit, p.global.flag(bit));
}

// pearsonThres and flags are left to the other two stages. Only the first addressCount addresses
// are overwritten: with 3, entries 3..7 keep the tester's values, and with 0 none change.
void applyParameters(const Profile& p, GlobalParameters& target)
{
    const GlobalParameters& s = p.global;
    target.viewMax = s.viewMax;
    target.viewMin = s.viewMin;
    target.type = s.type;
    target.percentage = s.percentage;
    target.thresHigh = s.thresHigh;
    target.thresLow = s.thresLow;
    target.expandBoardNum = s.expandBoardNum;
    for (int i = 0; i < p.addressCount; ++i)
        target.expandBoardAddress[static_cast<std::size_t>(i)] = s.expandBoardAddress[static_cast<std::size_t>(i)];
    target.expandBoardCol = s.expandBoardCol;
    target.expandBoardRow = s.expandBoardRow;
}

// Reads from bridge rather than from global. parseProfile fills bridge only for the single-board
// model; for any other model this copies its defaults, 0.0 and off.
void applyBridgePearson(const Profile& p, GlobalParameters& target)
{
    target.pearsonThres = p.bridge.pearsonThres;
    target.setFlag(g::kPearsonEnable, p.bridge.pearsonEnabled);
}

}  // namespace qm
