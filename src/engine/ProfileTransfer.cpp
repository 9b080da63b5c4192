/*
 * Moves a tester's configuration to and from profile files. A save reads the identity page and the
 * page-249 copy, then either the single-board pages or every cell's areas and parameter record,
 * into a Profile written over an existing ini file. A load reads and checks the whole file,
 * including the device type against the tester's identity, before anything is written.
 * TesterWriter then writes the global page, then the bridge pages or each cell, and tracks what is
 * done so a failure message can name it. The tester is restarted only after every write succeeded.
 * The old-format save reads cells the same way but writes its own key layout.
 */
#include "engine/ProfileTransfer.h"

#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

#include "config/IniFile.h"
#include "config/Profile.h"

namespace qm {

namespace {

// The text `id` with "%1", "%2", ... replaced by `args`.
std::string fill(Language language, TextId id, std::initializer_list<std::string> args = {})
{
    const std::string_view pattern = text(language, id);
    const std::vector<std::string> a(args);
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A '%' followed by 1 to 9 is replaced by that argument: "Page %1" with {"255"} gives
        // "Page 255". A number with no matching argument, or "%0", is copied as it stands.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const auto n = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (n < a.size()) {
                out += a[n];
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

ProfileResult failure(std::string message)
{
    // A failed result never carries a grid.
    return {false, std::move(message), std::nullopt};
}

bool validGrid(GridSize g)
{
    // Both bounds are inclusive, and a side of 0 is accepted.
    return g.rows >= 0 && g.rows <= kMaxGridSide && g.cols >= 0 && g.cols <= kMaxGridSide;
}

std::string gridText(GridSize g)
{
    return "GUIROW=" + std::to_string(g.rows) + ", GUICOL=" + std::to_string(g.cols);
}

// Before a save: checks the grid and loads the file the save updates in place (a
// missing file starts empty). Returns the failure to report, or nothing to go on.
std::optional<ProfileResult> prepareSave(const std::string& path, GridSize grid, Language language, IniFile& ini)
{
    // A bad grid is refused before the file is opened, with the grid named inside the
    // unwritable-file text.
    if (!validGrid(grid))
        return failure(fill(language, TextId::ProfileFileUnwritable,
                            {fill(language, TextId::ProfileGridTooLarge, {gridText(grid)})}));
    std::string error;
    // Only Failed stops the save; Missing leaves the ini empty, so the save creates the file.
    if (IniFile::load(path, ini, error) == IniFile::LoadResult::Failed)
        return failure(fill(language, TextId::ProfileFileUnwritable, {error}));
    return std::nullopt;
}

std::string twoDigits(int n)
{
    char text[16];
    // Pads to two digits: 5 gives "05", while 123 stays "123".
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// Reads one cell's areas and parameter record from the board memory.
class CellReader {
public:
    explicit CellReader(CUSBChannel& channel) : channel_(channel) {}

    bool parameters(int cell, BoardParameters& out)
    {
        // The link object keeps one shared record: hold the page lock from the read
        // until the record is copied out, so no other user's read can come between.
        std::lock_guard lock(channel_.pageLock());
        // The read lands in the link object's shared record, which is copied out below while the
        // lock is still held.
        if (!channel_.ReadBoardParameters(cell))
            return false;
        const BoardParameterRecord record = channel_.boardParameters();
        out = decodeBoardParameters(record);
        return true;
    }

    bool values(int cell, CellArea area, ChannelValues& out)
    {
        Block64 block{};
        // Each area is one 64-byte block, decoded into per-channel values.
        if (!channel_.ReadCellArea(cell, area, block))
            return false;
        out = decodeValues(block);
        return true;
    }

    bool states(int cell, ChannelStates& out)
    {
        Block64 block{};
        if (!channel_.ReadCellArea(cell, CellArea::State, block))
            return false;
        out = decodeStates(block);
        return true;
    }

private:
    CUSBChannel& channel_;
};

// ---- save ------------------------------------------------------------------------------

// Fills `p` from the tester; on a failed transfer returns false and names what in `failed`.
bool readFromTester(CUSBChannel& channel, GridSize grid, Language language, const ProfileProgress& progress,
                    Profile& p, std::string& failed)
{
    Block64 identity{};
    // The identity page is read first: its device type picks the branch below and is stored in the
    // file.
    if (!channel.ReadPageLocked(layout::kPageIdentity, identity)) {
        failed = fill(language, TextId::ProfilePartPage, {std::to_string(layout::kPageIdentity)});
        return false;
    }
    p.deviceType = decodeIdentity(identity).deviceType;
    p.guiRow = grid.rows;
    p.guiCol = grid.cols;
    // Taken from the page-249 copy, which must already be current.
    p.global = decodeGlobal(channel.page249Copy());

    switch (modelOf(p.deviceType)) {
    case Model::Single: {
        const std::uint8_t pages[] = {layout::kPageReference, layout::kPageUpper, layout::kPageLower,
                                      layout::kPageMask};
        Block64 blocks[4]{};
        // pages[i] and blocks[i] line up. The first page that fails to read ends the save and is
        // named in the message.
        for (int i = 0; i < 4; ++i) {
            if (!channel.ReadPageLocked(pages[i], blocks[i])) {
                failed = fill(language, TextId::ProfilePartPage, {std::to_string(pages[i])});
                return false;
            }
        }
        p.bridge.reference = decodeValues(blocks[0]);
        p.bridge.thresholdHigh = decodeValues(blocks[1]);
        p.bridge.thresholdLow = decodeValues(blocks[2]);
        p.bridge.mask = decodeStates(blocks[3]);
        p.bridge.pearsonThres = p.global.pearsonThres;
        // On the single board the Pearson settings live in the global page, not in a per-cell
        // record.
        p.bridge.pearsonEnabled = p.global.flag(layout::global::kPearsonEnable);
        break;
    }
    case Model::Multi: {
        const ExpandTable table = channel.expandTable();
        // The cell count follows the display grid passed in, not the tester's own dimensions.
        const int n = grid.rows * grid.cols;
        CellReader read(channel);
        if (progress)
            progress(0, n);
        for (int k = 0; k < n; ++k) {
            ProfileCell cell;
            cell.entry = decodeExpandEntry(table, k);
            BoardParameters params;
            // Read order is parameters, base, upper, lower, then states; the first failure names
            // cell k.
            if (!read.parameters(k, params) || !read.values(k, CellArea::Base, cell.config.reference) ||
                !read.values(k, CellArea::Upper, cell.config.thresholdHigh) ||
                !read.values(k, CellArea::Lower, cell.config.thresholdLow) ||
                !read.states(k, cell.config.mask)) {
                failed = fill(language, TextId::ProfilePartCell, {std::to_string(k)});
                return false;
            }
            cell.config.pearsonThres = params.pearsonThres;
            cell.config.pearsonEnabled = params.pearsonEnabled();
            p.cells.push_back(cell);
            if (progress)
                progress(k + 1, n);
        }
        break;
    }
    // An unknown model saves only the identity, grid and global parameters, and still succeeds.
    case Model::Unknown:
        break;
    }
    return true;
}

// ---- load ------------------------------------------------------------------------------

// Writes a validated profile to the tester in the order of the load procedure and keeps
// track of what is already on the tester, for the message when a transfer fails.
class TesterWriter {
public:
    TesterWriter(CUSBChannel& channel, Language language) : channel_(channel), language_(language) {}

    // The global parameter page in its two stages (flags, then parameters and layout),
    // each a read-modify-write of the page-249 copy under the page lock.
    bool globalPage(const Profile& p)
    {
        // The lock is held across both stages, so no other user changes the copy between them.
        std::lock_guard lock(channel_.pageLock());
        if (!channel_.ReadPage249Copy())
            return fail(page(layout::kPageGlobal));
        // The copy is read again between the stages, so the second stage starts from what the
        // tester holds after the first.
        if (!update249([&](GlobalParameters& g) { applyFlags(p, g); }) || !channel_.ReadPage249Copy() ||
            !update249([&](GlobalParameters& g) { applyParameters(p, g); }))
            return fail(page(layout::kPageGlobal));
        written_.push_back(page(layout::kPageGlobal));
        return true;
    }

    bool bridgeBoard(const Profile& p)
    {
        const CellConfig& c = p.bridge;
        // Each page is added to written_ as it succeeds, so a failure part-way lists the earlier
        // pages.
        if (!valuesPage(layout::kPageReference, c.reference) || !valuesPage(layout::kPageUpper, c.thresholdHigh) ||
            !valuesPage(layout::kPageLower, c.thresholdLow) || !maskPage(c.mask))
            return false;
        std::lock_guard lock(channel_.pageLock());
        // The Pearson settings go into the global page after all four bridge pages are written.
        if (!update249([&](GlobalParameters& g) { applyBridgePearson(p, g); }))
            return fail(page(layout::kPageGlobal));
        return true;
    }

    bool cell(int k, const ProfileCell& cell)
    {
        const ExpandEntry& e = cell.entry;
        const CellConfig& c = cell.config;
        Block64 base{}, upper{}, lower{}, states{};
        encodeValues(c.reference, base);
        encodeValues(c.thresholdHigh, upper);
        encodeValues(c.thresholdLow, lower);
        encodeStates(c.mask, states);
        // Order is the expand table entry, the four areas, then the parameter record. The state
        // area is sent as only kCellChannels bytes.
        const bool ok = channel_.SetExpandTableEntry(k, e.row, e.col, e.address, e.channel) &&
                        channel_.WriteCellArea(k, CellArea::Base, base) &&
                        channel_.WriteCellArea(k, CellArea::Upper, upper) &&
                        channel_.WriteCellArea(k, CellArea::Lower, lower) &&
                        channel_.WriteCellArea(k, CellArea::State, std::span<const std::uint8_t>(states.data(), kCellChannels)) &&
                        cellParameters(k, c);
        if (!ok) {
            // The cells before k are complete; name them together.
            if (k == 1)
                written_.push_back(fill(language_, TextId::ProfilePartCell, {"0"}));
            else if (k > 1)
                written_.push_back(fill(language_, TextId::ProfilePartCells, {"0", std::to_string(k - 1)}));
            return fail(fill(language_, TextId::ProfilePartCell, {std::to_string(k)}));
        }
        return true;
    }

    const std::string& message() const { return message_; }

private:
    template <typename Change>
    bool update249(Change change)
    {
        // The change is encoded over a copy of the old bytes, so bytes that encodeGlobal leaves
        // alone keep the tester's values. The new copy is stored before it is written.
        const Page249Copy before = channel_.page249Copy();
        GlobalParameters g = decodeGlobal(before);
        change(g);
        Page249Copy after = before;
        encodeGlobal(g, after);
        channel_.setPage249Copy(after);
        return channel_.WritePage249Copy();
    }

    bool valuesPage(std::uint8_t number, const ChannelValues& values)
    {
        Block64 block{};
        encodeValues(values, block);
        if (!channel_.WritePageLocked(number, block))
            return fail(page(number));
        written_.push_back(page(number));
        return true;
    }

    // Only bytes 0..31 of the mask page are states: the rest is carried as the tester holds it.
    bool maskPage(const ChannelStates& states)
    {
        // The read and the write form one step under the lock.
        std::lock_guard lock(channel_.pageLock());
        Block64 block{};
        if (!channel_.ReadPageLocked(layout::kPageMask, block))
            return fail(page(layout::kPageMask));
        encodeStates(states, block);
        if (!channel_.WritePageLocked(layout::kPageMask, block))
            return fail(page(layout::kPageMask));
        written_.push_back(page(layout::kPageMask));
        return true;
    }

    bool cellParameters(int k, const CellConfig& c)
    {
        std::lock_guard lock(channel_.pageLock());
        if (!channel_.ReadBoardParameters(k))
            return false;
        BoardParameterRecord record = channel_.boardParameters();
        BoardParameters params = decodeBoardParameters(record);
        // Only the Pearson fields change; the rest of the record stays as the tester holds it.
        params.pearsonThres = c.pearsonThres;
        params.setPearsonEnabled(c.pearsonEnabled);
        encodeBoardParameters(params, record);
        channel_.setBoardParameters(record);
        return channel_.WriteBoardParameters(k);
    }

    std::string page(int number) const { return fill(language_, TextId::ProfilePartPage, {std::to_string(number)}); }

    bool fail(const std::string& what)
    {
        // Joins the finished parts with ", ". When nothing was finished it uses the "nothing"
        // text, and the message names the failed part and then the finished ones.
        std::string done;
        for (const auto& w : written_)
            done += (done.empty() ? "" : ", ") + w;
        if (done.empty())
            done = fill(language_, TextId::ProfilePartNothing);
        message_ = fill(language_, TextId::ProfileLoadStopped, {what, done});
        return false;
    }

    CUSBChannel& channel_;
    Language language_;
    std::vector<std::string> written_;
    std::string message_;
};

}  // namespace

ProfileResult saveProfile(CUSBChannel& channel, const std::string& path, GridSize grid, Language language,
                          const ProfileProgress& progress)
{
    IniFile ini;
    // The grid and the file are checked before any tester exchange, and a failed tester read
    // leaves the file untouched.
    if (auto refused = prepareSave(path, grid, language, ini))
        return *refused;
    std::string error;

    Profile p;
    std::string failed;
    if (!readFromTester(channel, grid, language, progress, p, failed))
        return failure(fill(language, TextId::ProfileSaveReadFailed, {failed}));
    writeProfile(p, ini);
    if (!ini.save(path, error))
        return failure(fill(language, TextId::ProfileFileUnwritable, {error}));
    return {true, fill(language, TextId::ProfileSaved), std::nullopt};
}

ProfileResult loadProfile(CUSBChannel& channel, const std::string& path, Language language,
                          const ProfileProgress& progress)
{
    IniFile ini;
    std::string error;
    switch (IniFile::load(path, ini, error)) {
    case IniFile::LoadResult::Ok: break;
    case IniFile::LoadResult::Missing:
        // A missing file gets its own text naming the path; other load errors pass on the ini
        // error.
        return failure(fill(language, TextId::ProfileFileUnreadable, {path + ": No such file"}));
    case IniFile::LoadResult::Failed:
        return failure(fill(language, TextId::ProfileFileUnreadable, {error}));
    }

    Block64 identity{};
    if (!channel.ReadPageLocked(layout::kPageIdentity, identity))
        return failure(fill(language, TextId::ProfileLoadReadFailed,
                            {fill(language, TextId::ProfilePartPage, {std::to_string(layout::kPageIdentity)})}));
    const std::string fileType = profileDeviceType(ini);
    Profile p;
    ProfileProblem problem;
    // A file without a device type skips this check. A mismatch is refused before parsing.
    if (!fileType.empty() && fileType != decodeIdentity(identity).deviceType)
        return failure(fill(language, TextId::ProfileTypeMismatch));
    // The whole file is parsed before any write, so a refused file leaves the tester unchanged.
    if (!parseProfile(ini, p, problem))
        return failure(fill(language, TextId::ProfileInvalid, {fill(language, problem.id, {problem.detail})}));

    ProfileResult result;
    // The grid is set once the file is accepted, so the caller gets it even when a write fails
    // later.
    result.grid = GridSize{p.guiRow, p.guiCol};
    TesterWriter write(channel, language);
    // The global page is written first for every model, including an unknown one.
    bool ok = write.globalPage(p);
    switch (modelOf(p.deviceType)) {
    case Model::Single:
        ok = ok && write.bridgeBoard(p);
        break;
    case Model::Multi: {
        const int n = static_cast<int>(p.cells.size());
        if (ok && progress)
            progress(0, n);
        // The loop stops at the first failed cell, and progress is reported only for cells that
        // finished.
        for (int k = 0; ok && k < n; ++k) {
            ok = write.cell(k, p.cells[static_cast<std::size_t>(k)]);
            if (ok && progress)
                progress(k + 1, n);
        }
        break;
    }
    case Model::Unknown:
        break;
    }
    if (!ok) {
        result.message = write.message();
        return result;
    }
    // The restart comes only after every write succeeded. If it fails, ok stays false even though
    // the data is already on the tester.
    if (!channel.RestartTester()) {
        result.message = fill(language, TextId::ProfileRestartFailed);
        return result;
    }
    result.ok = true;
    result.message = fill(language, TextId::ProfileLoaded);
    return result;
}

ProfileResult saveOldFormat(CUSBChannel& channel, const std::string& path, GridSize grid, int excessMode,
                            Language language, const ProfileProgress& progress)
{
    IniFile ini;
    if (auto refused = prepareSave(path, grid, language, ini))
        return *refused;
    std::string error;

    // The cell count comes from the display grid. Each cell becomes a PAGEnn section family, with
    // nn from twoDigits.
    const int n = grid.rows * grid.cols;
    if (progress)
        progress(0, n);
    // The global keys are set before any cell is read, but a later failure returns without saving,
    // so they do not reach the disk.
    ini.set("GLOBAL", "FPCTEST", std::to_string(excessMode));
    ini.set("GLOBAL", "COL", std::to_string(grid.cols));
    ini.set("GLOBAL", "ROW", std::to_string(grid.rows));

    CellReader read(channel);
    for (int i = 0; i < n; ++i) {
        const std::string pageName = "PAGE" + twoDigits(i);
        // Every read failure for cell i gives the same message, naming that cell.
        const auto cellFailed = [&] {
            return failure(fill(language, TextId::ProfileSaveReadFailed,
                                {fill(language, TextId::ProfilePartCell, {std::to_string(i)})}));
        };
        BoardParameters params;
        if (!read.parameters(i, params))
            return cellFailed();
        const std::string offset = pageName + "_OFFSET";
        ini.set(offset, pageName + "_OFFSETTYPE", std::to_string(params.offsetType));
        ini.set(offset, pageName + "_PERCENTAGE", std::to_string(params.percentage));
        ini.set(offset, pageName + "_OFFSETUPPER", std::to_string(params.offsetUpper));
        ini.set(offset, pageName + "_OFFSETLOWER", std::to_string(params.offsetLower));

        const auto channelKeys = [&](const std::string& section, const auto& values) {
            // Writes one key per channel, CH00 to CH(kCellChannels−1), in the given section.
            for (int ch = 0; ch < kCellChannels; ++ch)
                ini.set(section, "CH" + twoDigits(ch), std::to_string(values[static_cast<std::size_t>(ch)]));
        };
        const struct {
            CellArea area;
            const char* suffix;
        } areas[] = {{CellArea::Base, "_REFDATA"}, {CellArea::Upper, "_THRESHOLDHIGH"}, {CellArea::Lower, "_THRESHOLDLOW"}};
        // Base, upper and lower are read and written in that order, each into its own suffixed
        // section.
        for (const auto& a : areas) {
            ChannelValues values{};
            if (!read.values(i, a.area, values))
                return cellFailed();
            channelKeys(pageName + a.suffix, values);
        }
        // "MAX" lives in ..._DATARANG (no final E), "MIN" in ..._DATARANGE: files in
        // the field have it so.
        ini.set(pageName + "_DATARANG", "MAX", std::to_string(params.viewMax));
        ini.set(pageName + "_DATARANGE", "MIN", std::to_string(params.viewMin));

        ChannelStates states{};
        if (!read.states(i, states))
            return cellFailed();
        channelKeys(pageName + "_MASK", states);
        if (progress)
            progress(i + 1, n);
    }
    if (!ini.save(path, error))
        return failure(fill(language, TextId::ProfileFileUnwritable, {error}));
    // A successful old-format save returns an empty message.
    return {true, std::string(), std::nullopt};
}

}  // namespace qm
