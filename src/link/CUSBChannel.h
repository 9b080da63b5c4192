#pragma once
// The link object the rest of the station talks to: the commands of CUSBHardWare plus
// the compound operations (page and memory access, read-modify-writes) and the
// station's copies of tester data. Lock order: page lock before link lock, raw-data
// lock before link lock; the page lock and the raw-data lock are never held together.
//
// The copies (page-249 copy, expand table copy, board parameter record, device
// information block) are guarded by the page lock; the accessors below take it, so any
// thread may call them.
//
// Reads commit to a copy only when every transfer of the operation succeeded, and a
// read-modify-write whose read failed writes nothing: a failed read hands back the
// previous answer, which must never reach the tester or a copy as if it were data.
//
// Besides the page-249 copy the link keeps a snapshot of page 249 as last exchanged
// (page249Snapshot(), see Page249Snapshot.h): updated by every successful read and
// write of page 249 made through this link, readable from any thread without waiting
// for the page lock. Check marks, dialogs' starting states and the disconnected look's
// language read the snapshot.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "link/CUSBHardWare.h"
#include "link/FairMutex.h"
#include "link/Page249Snapshot.h"

namespace qm {

class IDeviceBackend;

using ExpandTable = std::array<std::uint8_t, 256>;
using BoardParameterRecord = std::array<std::uint8_t, 23>;
using DeviceInfoBlock = std::array<std::uint8_t, 41>;
using ChannelOrderRecord = std::array<std::uint8_t, 33>;

enum class CellArea { Base, Upper, Lower, State };

class CUSBChannel : public CUSBHardWare {
public:
    explicit CUSBChannel(IClock& clock = SystemClock::instance());
    ~CUSBChannel() override;

    // Page lock, then link lock; runs the backend's search and stores the result
    // (no tester: the transport becomes null). Returns whether a tester was found.
    bool OpenTester(IDeviceBackend& backend);
    // Whether the last OpenTester saw a tester it could not open (permissions).
    bool testerInaccessible() const;
    // The search's reason when the last OpenTester found nothing usable (may be empty).
    std::string searchDetail() const;
    // Page lock, then link lock; releases the device (the tester was removed).
    void CloseTester();

    // Raw-data lock; ReadRawData; big-endian decode.
    [[nodiscard]] bool ReadRawValues(RawValues& out);

    // Page lock around one page transfer.
    [[nodiscard]] bool ReadPageLocked(std::uint8_t page, Block64& out);
    [[nodiscard]] bool WritePageLocked(std::uint8_t page, const Block64& data);

    [[nodiscard]] bool ReadPage249Copy();
    [[nodiscard]] bool WritePage249Copy();  // keeps page bytes 35..63 as the tester holds them
    [[nodiscard]] bool ReadExpandTable();
    [[nodiscard]] bool WriteExpandTable();
    [[nodiscard]] bool SetExpandTableEntry(int entry, std::uint8_t row, std::uint8_t col,
                                           std::uint8_t address, std::uint8_t channel);
    // Board-memory operations take a cell index 0..255; an area whose address would not
    // fit in 16 bits is refused (false, nothing sent) instead of wrapping onto the expand table.
    // `out` holds 64 bytes for Base/Upper/Lower, 32 meaningful bytes for State.
    [[nodiscard]] bool ReadCellArea(int board, CellArea area, Block64& out);
    [[nodiscard]] bool WriteCellArea(int board, CellArea area, std::span<const std::uint8_t> bytes);
    [[nodiscard]] bool ReadBoardParameters(int board);
    [[nodiscard]] bool WriteBoardParameters(int board);
    [[nodiscard]] bool ReadChannelOrder(int board, ChannelOrderRecord& out);
    // 20 ms pause, then 33 bytes at 0x6FC0 + 64·board.
    [[nodiscard]] bool WriteChannelOrder(int board, const ChannelOrderRecord& record);
    // Page lock, link lock, 10 ms, ReadOutputBlock, set byte, 10 ms, WriteOutputBlock.
    [[nodiscard]] bool SetOutputByte(int index, std::uint8_t value);
    // Page lock, link lock, command 0xFD.
    [[nodiscard]] bool RestartTester();
    // Page lock; command 0xFF; keeps the first 41 bytes as the device information block.
    [[nodiscard]] bool ReadDeviceInfo();

    // Copies (each accessor takes the page lock).
    Page249Copy page249Copy() const;
    void setPage249Copy(const Page249Copy& copy);
    ExpandTable expandTable() const;
    void setExpandTable(const ExpandTable& table);
    BoardParameterRecord boardParameters() const;
    void setBoardParameters(const BoardParameterRecord& record);
    DeviceInfoBlock deviceInfo() const;

    // Page 249 as the tester held it at the last successful read or write of it, from
    // any thread, never waiting for the page lock (see Page249Snapshot.h).
    Page249Copy page249Snapshot() const { return snapshot249_.get(); }
    // Changes whenever a transfer of page 249 happened (for callers that cache).
    std::uint64_t page249SnapshotVersion() const { return snapshot249_.version(); }

    FairRecursiveMutex& pageLock() const { return pageLock_; }
    FairRecursiveMutex& rawLock() const { return rawLock_; }

protected:
    void pageExchanged(std::uint8_t page, const Block64& bytes) override;
    void maskedByteWritten(std::uint8_t page, std::uint8_t offset, std::uint8_t value, std::uint8_t mask) override;

private:
    // Declared so that destruction runs raw-data lock, page lock, then (base) link lock.
    mutable FairRecursiveMutex pageLock_;
    mutable FairRecursiveMutex rawLock_;
    Page249Copy page249_{};
    ExpandTable expandTable_{};
    BoardParameterRecord boardParams_{};
    DeviceInfoBlock deviceInfo_{};
    std::string searchDetail_;  // guarded by the page lock
    std::atomic<bool> inaccessible_{false};
    Page249Snapshot snapshot249_;  // its own lock; never waits for the page lock
};

}  // namespace qm
