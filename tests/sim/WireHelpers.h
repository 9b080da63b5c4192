/*
 * Builds byte-level requests for a virtual tester and reads its answers in tests. Every report
 * helper leaves report byte 0 at zero and puts the payload from byte 1. A request header is AA 55
 * and the command code, followed by its fields. Each request helper returns the reports of one
 * request in the order they must be written: the header, then a parameter report, then, for
 * writes, a data report. Wire owns the transport opened on a shared tester. Its `ask` sends a
 * request and then takes an answer only if one is already queued.
 */
#pragma once
// Builds the reports a station writes, and reads answers, for driving a virtual tester
// at the byte level in tests.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "config/Layout.h"
#include "link/CUSBHardWare.h"
#include "sim/SimTransport.h"

namespace qm::sim::test {

// A report whose payload starts with `bytes` (at report byte 1).
inline Report payload(std::initializer_list<int> bytes)
{
    Report r{};
    // Starting at 1 leaves byte 0 zero. The cast keeps only the low 8 bits, so 0x1AB is stored as
    // 0xAB.
    int i = 1;
    for (int b : bytes)
        r[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(b);
    return r;
}

inline Report header(std::uint8_t code, std::initializer_list<int> fields = {})
{
    Report r = payload({0xAA, 0x55, code});
    int i = 4;
    for (int b : fields)
        r[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(b);
    return r;
}

inline Report dataReport(const Block64& data)
{
    Report r{};
    // Report byte k+1 holds data[k], which is the same offset that answer() strips again.
    std::copy(data.begin(), data.end(), r.begin() + 1);
    return r;
}

inline Report maskedWrite(int page, int offset, int value, int mask, bool goodSignature = true)
{
    // Page, offset, value and mask land at bytes 4 to 7, and the signature follows from byte 8.
    Report r = header(cmd::WriteMaskedByte, {page, offset, value, mask});
    for (std::size_t i = 0; i < kMaskedWriteSignature.size(); ++i)
        r[8 + i] = static_cast<std::uint8_t>(kMaskedWriteSignature[i]);
    // Flipping the lowest bit of byte 17 makes a report that differs from the correct one in
    // exactly one bit.
    if (!goodSignature)
        r[17] ^= 0x01;
    return r;
}

using Reports = std::vector<Report>;

inline Reports readPage(int page) { return {header(cmd::ReadPage), payload({page, 0x40})}; }
inline Reports writePage(int page, const Block64& data) { return {header(cmd::WritePage), payload({page}), dataReport(data)}; }
inline Reports readMemory(int address, int length)
{
    // The address goes high byte first, so 0x1234 becomes 0x12, 0x34, and the length is cut to one
    // byte.
    return {header(cmd::ReadMemory), payload({address >> 8, address & 0xFF, length})};
}
inline Reports writeMemory(int address, const std::vector<std::uint8_t>& bytes)
{
    Block64 data{};
    // Bytes past the given ones stay zero. For example, writeMemory(0x0100, {1, 2, 3}) sends the
    // payload 01 00 03 and a data block starting 1 2 3 0.
    std::copy(bytes.begin(), bytes.end(), data.begin());
    return {header(cmd::WriteMemory), payload({address >> 8, address & 0xFF, static_cast<int>(bytes.size())}), dataReport(data)};
}
inline Reports select(int address, int bits) { return {header(cmd::SelectExpandBoard, {address, bits})}; }
inline Reports readRaw() { return {header(cmd::ReadRawData, {0x20})}; }

// One station-side opening of the tester.
class Wire {
public:
    // tester_ is declared before link_, so it is initialised first and openSimTransport receives
    // the stored pointer.
    explicit Wire(std::shared_ptr<VirtualTester> tester) : tester_(std::move(tester)), link_(openSimTransport(tester_)) {}

    SimTransport& link() { return *link_; }

    bool send(const Reports& reports)
    {
        bool ok = true;
        for (const Report& r : reports)
            ok = link_->write(r) && ok;
        return ok;
    }
    // The answer payload, or nothing when no answer is waiting.
    std::optional<Block64> answer(std::chrono::milliseconds wait = std::chrono::milliseconds(0))
    {
        Report r{};
        // Any status other than Ok, including no answer within `wait`, gives nullopt.
        if (link_->read(r, wait) != ReadStatus::Ok)
            return std::nullopt;
        Block64 b{};
        std::copy(r.begin() + 1, r.end(), b.begin());
        return b;
    }
    std::optional<Block64> ask(const Reports& reports)
    {
        // send's result is ignored. answer() is called with the zero default, so only an answer
        // queued by the time send returns is seen.
        send(reports);
        return answer();
    }
    RawValues raw()
    {
        const auto a = ask(readRaw());
        // With no answer, every raw value is zero.
        return a ? decodeRaw(*a) : RawValues{};
    }
    static RawValues decodeRaw(const Block64& a)
    {
        RawValues v{};
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<std::uint16_t>(a[2 * i] << 8 | a[2 * i + 1]);
        return v;
    }

private:
    std::shared_ptr<VirtualTester> tester_;
    std::unique_ptr<SimTransport> link_;
};

}  // namespace qm::sim::test
