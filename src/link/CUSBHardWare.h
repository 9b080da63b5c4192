#pragma once
// The command layer: one method per tester command, each a whole exchange under the
// link lock. Report layouts are built here and nowhere else.
//
// Failure: a transfer that fails (no transport, unplugged, no answer within the read
// bound) hands the caller the previous answer bytes, as the firmware protocol expects,
// and also returns false so that callers never report success for a transfer that did
// not happen.
//
// Late answers: answers carry nothing that names their command. After a read gave up,
// the next command first waits up to one more read bound for that late answer and drops
// it, so that an answer up to two bounds late is never taken for the next command's.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "link/Clock.h"
#include "link/FairMutex.h"
#include "link/Report.h"
#include "link/Transport.h"

namespace qm {

using RawValues = std::array<std::uint16_t, 32>;

namespace cmd {
inline constexpr std::uint8_t QueryStatus = 0x1C;
inline constexpr std::uint8_t WritePage = 0x20;
inline constexpr std::uint8_t ReadPage = 0x21;
inline constexpr std::uint8_t WriteMemory = 0x22;
inline constexpr std::uint8_t ReadMemory = 0x23;
inline constexpr std::uint8_t ReadOutputBlock = 0x24;
inline constexpr std::uint8_t WriteOutputBlock = 0x25;
inline constexpr std::uint8_t ReadRawData = 0x30;
inline constexpr std::uint8_t WriteMaskedByte = 0x40;
inline constexpr std::uint8_t SelectExpandBoard = 0x50;
inline constexpr std::uint8_t RestartTester = 0xFD;
inline constexpr std::uint8_t ReadDeviceInfo = 0xFF;
}  // namespace cmd

// Fixed 10-byte ASCII signature carried by every WriteMaskedByte report.
inline constexpr std::array<char, 10> kMaskedWriteSignature = {'Q', 'M', '2', '0', '1', '5', '0', '6', '1', '8'};

// Decodes the 32 big-endian raw values of a ReadRawData answer (payload bytes 1..64).
RawValues decodeRawValues(const Block64& answer);

class CUSBHardWare {
public:
    explicit CUSBHardWare(IClock& clock = SystemClock::instance());
    virtual ~CUSBHardWare();
    CUSBHardWare(const CUSBHardWare&) = delete;
    CUSBHardWare& operator=(const CUSBHardWare&) = delete;

    // Replaces the device (releasing the old one); null means "no tester".
    void setTransport(std::unique_ptr<ITransport> transport);
    bool hasTransport() const;
    // The device is gone: releases the transport (same as setTransport(nullptr)).
    void releaseTransport() { setTransport(nullptr); }

    // How long a read waits for its answer (default 200 ms).
    void setReadTimeout(std::chrono::milliseconds timeout);
    IClock& clock() const { return clock_; }

    // Commands. `out` receives answer bytes 1..64 (the previous answer on failure).
    [[nodiscard]] bool QueryStatus(int& status);  // (answer byte 1 >> 2) & 3
    [[nodiscard]] bool WritePage(std::uint8_t page, const Block64& data);
    [[nodiscard]] bool ReadPage(std::uint8_t page, Block64& out);
    // At most 64 bytes (more is refused: false, nothing sent); holds the link lock for
    // 10 ms after the data report.
    [[nodiscard]] bool WriteMemory(std::uint16_t address, std::span<const std::uint8_t> data);
    // `length` at most 64 (more is refused as above); `out` receives all 64 answer bytes.
    [[nodiscard]] bool ReadMemory(std::uint16_t address, std::uint8_t length, Block64& out);
    [[nodiscard]] bool ReadOutputBlock(Block64& out);
    [[nodiscard]] bool WriteOutputBlock(const Block64& block);
    [[nodiscard]] bool ReadRawData(Block64& out);
    [[nodiscard]] bool WriteMaskedByte(std::uint8_t page, std::uint8_t offset, std::uint8_t value, std::uint8_t mask);
    [[nodiscard]] bool SelectExpandBoard(std::uint8_t address, std::uint8_t groupBits);
    [[nodiscard]] bool SendRestart();  // command 0xFD alone; see CUSBChannel::RestartTester
    [[nodiscard]] bool ReadDeviceInfoCommand(Block64& out);

    // Innermost lock: held for one whole exchange. Recursive.
    FairRecursiveMutex& linkLock() { return linkLock_; }

protected:
    // Told of every page transfer that happened (a page read answered, a page write or a
    // masked write sent), with the link lock still held, so in the order of the wire.
    // Implementations must be quick and take no lock but their own.
    virtual void pageExchanged(std::uint8_t /*page*/, const Block64& /*bytes*/) {}
    virtual void maskedByteWritten(std::uint8_t /*page*/, std::uint8_t /*offset*/, std::uint8_t /*value*/,
                                   std::uint8_t /*mask*/)
    {
    }

private:
    // One command: writes `reports` in order, then (if answered) reads the answer into
    // the input buffer and copies its bytes 1..64 to `out`; pauses `pauseAfter` inside
    // the link lock. On any failure `out` gets the previous answer and the result is false.
    [[nodiscard]] bool run(std::span<const Report> reports, bool answered, Block64* out,
                           std::chrono::milliseconds pauseAfter = std::chrono::milliseconds(0));
    void copyAnswer(Block64* out) const;

    IClock& clock_;
    mutable FairRecursiveMutex linkLock_;
    std::unique_ptr<ITransport> transport_;
    Report input_{};  // the most recent answer report
    // The last answered command's read gave up: its answer may still be on the way.
    bool answerOwed_ = false;
    std::chrono::milliseconds readTimeout_{200};
};

}  // namespace qm
