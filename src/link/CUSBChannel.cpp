/*
 * Wraps the tester's page, memory and output commands with locking, and caches global page 249,
 * the expand table, one board's parameter record and the device information in members. Each cache
 * is filled by its Read... call and sent by its Write... call; the plain getters and setters touch
 * only the member. Every exchange holds pageLock_; opening, closing, output writes and restarts
 * also take linkLock(), always after pageLock_, and that order must be kept. pageExchanged and
 * maskedByteWritten mirror global-page traffic into snapshot249_.
 */
#include "link/CUSBChannel.h"

#include <algorithm>
#include <optional>

#include "config/Layout.h"
#include "link/DeviceBackend.h"

namespace qm {

namespace {

// Slept through the injected clock before each board-memory exchange; kOutputPause comes before
// both the output read and the output write.
constexpr std::chrono::milliseconds kMemoryPause{20};
constexpr std::chrono::milliseconds kOutputPause{10};
// Expand-table transfers step by this size and move whole 64-byte pieces, so the table's size must
// be a multiple of it.
constexpr std::uint16_t kExpandChunk = 64;

namespace mem = layout::memory;

struct Area {
    int offset;
    std::uint8_t length;
};

Area areaOf(CellArea area)
{
    switch (area) {
    case CellArea::Base: return {mem::kAreaBase, 64};
    case CellArea::Upper: return {mem::kAreaUpper, 64};
    case CellArea::Lower: return {mem::kAreaLower, 64};
    case CellArea::State: return {mem::kAreaState, 32};
    }
    return {mem::kAreaBase, 64};
}

// Board-memory address of `offset` in the block of cell `board`, or nothing when the
// cell index is out of range or the area would run past the 16-bit address space.
std::optional<std::uint16_t> blockAddress(int board, int offset, int length)
{
    if (board < 0 || board > 255)
        return std::nullopt;
    // Cell n's block starts at (n + 1) × kBoardBlockSize, so no cell uses the first block; with a
    // block size of 256, cell 2's area at offset 64 would sit at 832.
    const int address = mem::kBoardBlockSize * (board + 1) + offset;
    // The whole area must fit: one ending exactly at 0x10000 passes, one byte longer is refused.
    if (address + length > 0x10000)
        return std::nullopt;
    return static_cast<std::uint16_t>(address);
}

std::optional<std::uint16_t> orderAddress(int board)
{
    if (board < 0 || board > 255)
        return std::nullopt;
    return mem::channelOrder(board);
}

}  // namespace

CUSBChannel::CUSBChannel(IClock& clock) : CUSBHardWare(clock) {}

CUSBChannel::~CUSBChannel() = default;

bool CUSBChannel::OpenTester(IDeviceBackend& backend)
{
    std::lock_guard page(pageLock_);
    std::lock_guard link(linkLock());
    FindResult found = backend.findTester();
    // Both search results are kept even when no tester was found, so the caller can explain the
    // failure through testerInaccessible() and searchDetail().
    inaccessible_ = found.presentButInaccessible;
    searchDetail_ = found.detail;
    const bool ok = found.transport != nullptr;
    setTransport(std::move(found.transport));
    return ok;
}

bool CUSBChannel::testerInaccessible() const
{
    return inaccessible_;
}

std::string CUSBChannel::searchDetail() const
{
    std::lock_guard page(pageLock_);
    return searchDetail_;
}

void CUSBChannel::CloseTester()
{
    std::lock_guard page(pageLock_);
    std::lock_guard link(linkLock());
    releaseTransport();
}

bool CUSBChannel::ReadRawValues(RawValues& out)
{
    std::lock_guard raw(rawLock_);
    Block64 answer{};
    // out is decoded even after a failed read, from the zeroed answer or whatever the read left in
    // it; only the return value tells these apart.
    const bool ok = ReadRawData(answer);
    out = decodeRawValues(answer);
    return ok;
}

bool CUSBChannel::ReadPageLocked(std::uint8_t page, Block64& out)
{
    std::lock_guard lock(pageLock_);
    return ReadPage(page, out);
}

bool CUSBChannel::WritePageLocked(std::uint8_t page, const Block64& data)
{
    std::lock_guard lock(pageLock_);
    return WritePage(page, data);
}

bool CUSBChannel::ReadPage249Copy()
{
    std::lock_guard lock(pageLock_);
    Block64 page{};
    if (!ReadPage(layout::kPageGlobal, page))
        return false;
    // Only the first page249_.size() bytes are kept; WritePage249Copy therefore reads the page
    // again to fill in the rest.
    std::copy_n(page.begin(), page249_.size(), page249_.begin());
    return true;
}

bool CUSBChannel::WritePage249Copy()
{
    std::lock_guard lock(pageLock_);
    Block64 page{};
    // Bytes 35..63 are written back as the tester holds them, so they must have been read.
    if (!ReadPage(layout::kPageGlobal, page))
        return false;
    std::copy(page249_.begin(), page249_.end(), page.begin());
    return WritePage(layout::kPageGlobal, page);
}

bool CUSBChannel::ReadExpandTable()
{
    std::lock_guard lock(pageLock_);
    ExpandTable table{};
    for (std::uint16_t address = 0; address < table.size(); address += kExpandChunk) {
        Block64 chunk{};
        if (!ReadMemory(mem::kExpandTable + address, kExpandChunk, chunk))
            return false;
        std::copy(chunk.begin(), chunk.end(), table.begin() + address);
    }
    // expandTable_ is replaced only after every chunk has arrived, so a failed read leaves the
    // previous copy intact.
    expandTable_ = table;
    return true;
}

bool CUSBChannel::WriteExpandTable()
{
    std::lock_guard lock(pageLock_);
    for (std::uint16_t address = 0; address < expandTable_.size(); address += kExpandChunk) {
        const std::span<const std::uint8_t> chunk(expandTable_.data() + address, kExpandChunk);
        // A failure stops here: earlier chunks are already on the board, later ones are not sent.
        if (!WriteMemory(mem::kExpandTable + address, chunk))
            return false;
    }
    return true;
}

bool CUSBChannel::SetExpandTableEntry(int entry, std::uint8_t row, std::uint8_t col, std::uint8_t address,
                                      std::uint8_t channel)
{
    if (entry < 0 || entry >= mem::kExpandEntries)
        return false;
    std::lock_guard lock(pageLock_);
    // ReadExpandTable and WriteExpandTable lock pageLock_ again on this thread, so pageLock_ must
    // stay a recursive mutex; holding it across both keeps other exchanges out between the read
    // and the write.
    clock().sleepFor(kMemoryPause);
    // The other 63 entries are written back as just read, so the read must have worked.
    if (!ReadExpandTable())
        return false;
    const std::array<std::uint8_t, 4> bytes = {row, col, address, channel};
    // Entry e occupies bytes 4e to 4e+3: entry 3 puts row, col, address and channel into bytes 12
    // to 15.
    std::copy(bytes.begin(), bytes.end(), expandTable_.begin() + 4 * entry);
    clock().sleepFor(kMemoryPause);
    return WriteExpandTable();
}

bool CUSBChannel::ReadCellArea(int board, CellArea area, Block64& out)
{
    const Area a = areaOf(area);
    const auto address = blockAddress(board, a.offset, a.length);
    if (!address)
        return false;
    std::lock_guard lock(pageLock_);
    clock().sleepFor(kMemoryPause);
    return ReadMemory(*address, a.length, out);
}

bool CUSBChannel::WriteCellArea(int board, CellArea area, std::span<const std::uint8_t> bytes)
{
    const Area a = areaOf(area);
    const auto address = blockAddress(board, a.offset, a.length);
    // A span shorter than the area is refused; bytes beyond the area length are not sent.
    if (!address || bytes.size() < a.length)
        return false;
    std::lock_guard lock(pageLock_);
    clock().sleepFor(kMemoryPause);
    return WriteMemory(*address, bytes.first(a.length));
}

bool CUSBChannel::ReadBoardParameters(int board)
{
    // The address check and the read cover a whole payload at the parameters offset, of which only
    // boardParams_.size() bytes are kept; the write checks and sends kBoardParamsSize bytes.
    const auto address = blockAddress(board, mem::kAreaParams, kPayloadSize);
    if (!address)
        return false;
    std::lock_guard lock(pageLock_);
    clock().sleepFor(kMemoryPause);
    Block64 answer{};
    if (!ReadMemory(*address, kPayloadSize, answer))
        return false;
    std::copy_n(answer.begin(), boardParams_.size(), boardParams_.begin());
    return true;
}

bool CUSBChannel::WriteBoardParameters(int board)
{
    const auto address = blockAddress(board, mem::kAreaParams, mem::kBoardParamsSize);
    if (!address)
        return false;
    std::lock_guard lock(pageLock_);
    clock().sleepFor(kMemoryPause);
    return WriteMemory(*address, boardParams_);
}

bool CUSBChannel::ReadChannelOrder(int board, ChannelOrderRecord& out)
{
    const auto address = orderAddress(board);
    if (!address)
        return false;
    std::lock_guard lock(pageLock_);
    clock().sleepFor(kMemoryPause);
    Block64 answer{};
    const bool ok = ReadMemory(*address, mem::kChannelOrderSize, answer);
    // out is filled from the answer even when the read failed; the returned flag tells the caller
    // whether to trust it.
    std::copy_n(answer.begin(), out.size(), out.begin());
    return ok;
}

bool CUSBChannel::WriteChannelOrder(int board, const ChannelOrderRecord& record)
{
    const auto address = orderAddress(board);
    if (!address)
        return false;
    std::lock_guard lock(pageLock_);
    clock().sleepFor(kMemoryPause);
    return WriteMemory(*address, record);
}

bool CUSBChannel::SetOutputByte(int index, std::uint8_t value)
{
    if (index < 0 || index >= static_cast<int>(kPayloadSize))
        return false;
    std::lock_guard page(pageLock_);
    // Both locks are held across the read, the pauses and the write, so no other locked exchange
    // can change the output block in between.
    std::lock_guard link(linkLock());
    clock().sleepFor(kOutputPause);
    Block64 block{};
    // Writing back a block built from a failed read would send stale bytes to the outputs.
    if (!ReadOutputBlock(block))
        return false;
    // Only this byte changes; the other outputs go back as read.
    block[static_cast<std::size_t>(index)] = value;
    clock().sleepFor(kOutputPause);
    return WriteOutputBlock(block);
}

bool CUSBChannel::RestartTester()
{
    std::lock_guard page(pageLock_);
    std::lock_guard link(linkLock());
    return SendRestart();
}

bool CUSBChannel::ReadDeviceInfo()
{
    std::lock_guard lock(pageLock_);
    Block64 answer{};
    if (!ReadDeviceInfoCommand(answer))
        return false;
    std::copy_n(answer.begin(), deviceInfo_.size(), deviceInfo_.begin());
    return true;
}

void CUSBChannel::pageExchanged(std::uint8_t page, const Block64& bytes)
{
    // Only global-page traffic reaches snapshot249_; other pages leave it untouched.
    if (page == layout::kPageGlobal)
        snapshot249_.store(bytes);
}

void CUSBChannel::maskedByteWritten(std::uint8_t page, std::uint8_t offset, std::uint8_t value, std::uint8_t mask)
{
    if (page == layout::kPageGlobal)
        snapshot249_.applyMaskedByte(offset, value, mask);
}

Page249Copy CUSBChannel::page249Copy() const
{
    // Accessors copy under pageLock_, so a caller never sees a member half-updated by a Read...
    // call in progress.
    std::lock_guard lock(pageLock_);
    return page249_;
}

void CUSBChannel::setPage249Copy(const Page249Copy& copy)
{
    std::lock_guard lock(pageLock_);
    page249_ = copy;
}

ExpandTable CUSBChannel::expandTable() const
{
    std::lock_guard lock(pageLock_);
    return expandTable_;
}

void CUSBChannel::setExpandTable(const ExpandTable& table)
{
    std::lock_guard lock(pageLock_);
    expandTable_ = table;
}

BoardParameterRecord CUSBChannel::boardParameters() const
{
    std::lock_guard lock(pageLock_);
    return boardParams_;
}

void CUSBChannel::setBoardParameters(const BoardParameterRecord& record)
{
    std::lock_guard lock(pageLock_);
    boardParams_ = record;
}

DeviceInfoBlock CUSBChannel::deviceInfo() const
{
    std::lock_guard lock(pageLock_);
    return deviceInfo_;
}

}  // namespace qm
