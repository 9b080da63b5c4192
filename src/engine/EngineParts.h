#pragma once
// Internal to the engine: what the connection sequence, the acquisition loops and the
// one-key setting work with, and the small helpers they share.
#include <cstdint>
#include <mutex>
#include <string>

#include "config/Records.h"
#include "display/BarGrid.h"
#include "engine/StationView.h"
#include "link/CUSBChannel.h"
#include "link/Clock.h"

namespace qm {

struct EngineParts {
    CUSBChannel& channel;
    BarGrid& grid;
    IStationView& view;
    IClock& clock;
};

// How a step of the engine ended.
enum class StepResult {
    Done,
    Stopped,     // the station asked it to stop
    TesterLost,  // an exchange did not happen: the tester left or stopped answering
};

inline GlobalParameters globalParameters(const CUSBChannel& channel)
{
    return decodeGlobal(channel.page249Copy());
}

inline Language languageOf(const CUSBChannel& channel)
{
    return languageOf(channel.page249Copy()[layout::global::kFlags]);
}

inline std::string textFor(Language language, TextId id)
{
    return std::string(text(language, id));
}

// Reads the identity page; false when it did not arrive.
inline bool readIdentity(CUSBChannel& channel, Identity& identity)
{
    Block64 page{};
    if (!channel.ReadPageLocked(layout::kPageIdentity, page))
        return false;
    identity = decodeIdentity(page);
    return true;
}

// Reads the board parameter record of `board`. The link keeps one shared record, so
// the page lock is held from the read until the record is copied out.
inline bool readBoardParameters(CUSBChannel& channel, int board, BoardParameters& out)
{
    std::lock_guard page(channel.pageLock());
    if (!channel.ReadBoardParameters(board))
        return false;
    out = decodeBoardParameters(channel.boardParameters());
    return true;
}

// Selects (groupBits = 1 << port) or deselects (0) an expand board group, under the
// page lock and then the link lock.
inline bool selectGroup(CUSBChannel& channel, std::uint8_t address, std::uint8_t groupBits)
{
    std::lock_guard page(channel.pageLock());
    std::lock_guard link(channel.linkLock());
    return channel.SelectExpandBoard(address, groupBits);
}

// An expand table entry the station can poll: its address index and port fit the
// eight-slot address list and the eight-bit select mask.
inline bool entryAddressable(const ExpandEntry& e)
{
    return e.address < 8 && e.channel < 8;
}

// The display cell an entry feeds, or -1 when it lies outside the grid R × C or
// outside the 8 × 8 cell array.
inline int entryCell(const ExpandEntry& e, int rows, int cols)
{
    if (e.row >= rows || e.col >= cols || e.row >= BarGrid::kMaxRows || e.col >= BarGrid::kMaxCols)
        return -1;
    return BarGrid::storageIndex(e.row, e.col);
}

}  // namespace qm
