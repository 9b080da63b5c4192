/*
 * Builds the tester's command reports and runs each command as one locked exchange through run,
 * which writes the reports, optionally reads one answer, and copies answer bytes into the caller's
 * block. Every answer is kept in input_, so a failed or refused transfer copies out the previous
 * answer and returns false. Page transfers and masked writes hold the link lock around run as
 * well, so the derived-class hooks are called before any other exchange can start, in wire order.
 */
#include "link/CUSBHardWare.h"

#include <algorithm>
#include <initializer_list>

namespace qm {

namespace {

constexpr std::uint8_t kHeader1 = 0xAA;
constexpr std::uint8_t kHeader2 = 0x55;
constexpr std::uint8_t kRawDataLength = 0x20;  // 32 values
constexpr std::uint8_t kPageLength = 0x40;     // 64 bytes
constexpr std::uint8_t kStatusQuery = 0x01;
// Only WriteMemory passes this to run; the pause happens on success, still inside the link lock,
// so no other exchange begins during it.
constexpr std::chrono::milliseconds kMemoryWritePause{10};

// A header report: 0xAA, 0x55, the command code, then optional fields from byte 4.
Report header(std::uint8_t code, std::initializer_list<std::uint8_t> fields = {})
{
    Report r{};
    r[1] = kHeader1;
    r[2] = kHeader2;
    r[3] = code;
    std::copy(fields.begin(), fields.end(), r.begin() + 4);
    return r;
}

// A further report: parameters or data from byte 1, the rest zero.
Report body(std::span<const std::uint8_t> bytes)
{
    Report r{};
    // Byte 0 is left zero and at most kPayloadSize bytes are copied, so a longer span is cut off
    // instead of overrunning the report.
    std::copy_n(bytes.begin(), std::min(bytes.size(), kPayloadSize), r.begin() + 1);
    return r;
}

Report body(std::initializer_list<std::uint8_t> bytes)
{
    return body(std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
}

// Addresses go out high byte first: 0x6FC0 gives high 0x6F and low 0xC0.
std::uint8_t high(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t low(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

}  // namespace

RawValues decodeRawValues(const Block64& answer)
{
    RawValues values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint16_t>(answer[2 * i] << 8 | answer[2 * i + 1]);
    return values;
}

CUSBHardWare::CUSBHardWare(IClock& clock) : clock_(clock) {}

CUSBHardWare::~CUSBHardWare() = default;

void CUSBHardWare::setTransport(std::unique_ptr<ITransport> transport)
{
    std::lock_guard lock(linkLock_);
    transport_ = std::move(transport);  // the old device is released here
    // A new device owes no late answer from the old one.
    answerOwed_ = false;
}

bool CUSBHardWare::hasTransport() const
{
    std::lock_guard lock(linkLock_);
    return transport_ != nullptr;
}

void CUSBHardWare::setReadTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(linkLock_);
    readTimeout_ = timeout;
}

void CUSBHardWare::copyAnswer(Block64* out) const
{
    // Answer byte 0 is skipped, so out[0] is report byte 1; a null out skips the copy.
    if (out)
        std::copy(input_.begin() + 1, input_.end(), out->begin());
}

bool CUSBHardWare::run(std::span<const Report> reports, bool answered, Block64* out,
                       std::chrono::milliseconds pauseAfter)
{
    std::lock_guard lock(linkLock_);
    if (!transport_) {
        copyAnswer(out);
        return false;
    }
    // An answer that came after its read gave up belongs to an earlier command: drop it
    // so that the answer read below is this command's own. One still on its way would
    // arrive while this command waits for its own answer, so wait for it first.
    if (answerOwed_) {
        answerOwed_ = false;
        Report late{};
        (void)transport_->read(late, readTimeout_);
    }
    transport_->discardPending();
    for (const Report& r : reports) {
        // A failed write stops at that report; no answer is read and no answer is marked as owed.
        if (!transport_->write(r)) {
            copyAnswer(out);
            return false;
        }
    }
    bool ok = true;
    if (answered) {
        Report answer{};
        const ReadStatus status = transport_->read(answer, readTimeout_);
        ok = status == ReadStatus::Ok;
        // A failed read leaves input_ unchanged, so out below receives the previous answer.
        if (ok)
            input_ = answer;
        // Only a timeout marks an answer as owed; a successful read, or one that failed any other
        // way, clears the mark.
        answerOwed_ = status == ReadStatus::Timeout;
    }
    copyAnswer(out);
    if (ok && pauseAfter.count() > 0)
        clock_.sleepFor(pauseAfter);
    return ok;
}

bool CUSBHardWare::QueryStatus(int& status)
{
    const Report reports[] = {header(cmd::QueryStatus), body({kStatusQuery})};
    Block64 answer{};
    const bool ok = run(reports, true, &answer);
    // On failure the status comes from the previous answer, because answer then holds those bytes.
    status = (answer[0] >> 2) & 3;
    return ok;
}

bool CUSBHardWare::WritePage(std::uint8_t page, const Block64& data)
{
    const Report reports[] = {header(cmd::WritePage), body({page}), body(data)};
    // The link lock is recursive: run locks it again, and holding it here means pageExchanged sees
    // this transfer before any other command runs.
    std::lock_guard lock(linkLock_);
    if (!run(reports, false, nullptr))
        return false;
    pageExchanged(page, data);
    return true;
}

bool CUSBHardWare::ReadPage(std::uint8_t page, Block64& out)
{
    const Report reports[] = {header(cmd::ReadPage), body({page, kPageLength})};
    std::lock_guard lock(linkLock_);
    if (!run(reports, true, &out))
        return false;
    pageExchanged(page, out);
    return true;
}

bool CUSBHardWare::WriteMemory(std::uint16_t address, std::span<const std::uint8_t> data)
{
    if (data.size() > kPayloadSize)
        return false;  // one transfer carries at most 64 bytes; nothing is sent
    // The value fits in one byte because the size was checked against kPayloadSize above.
    const auto length = static_cast<std::uint8_t>(data.size());
    const Report reports[] = {header(cmd::WriteMemory), body({high(address), low(address), length}), body(data)};
    return run(reports, false, nullptr, kMemoryWritePause);
}

bool CUSBHardWare::ReadMemory(std::uint16_t address, std::uint8_t length, Block64& out)
{
    if (length > kPayloadSize) {
        // input_ is guarded by the link lock, so the refusal takes it to hand back the previous
        // answer, the same as a failed transfer.
        std::lock_guard lock(linkLock_);
        copyAnswer(&out);
        return false;
    }
    const Report reports[] = {header(cmd::ReadMemory), body({high(address), low(address), length})};
    return run(reports, true, &out);
}

bool CUSBHardWare::ReadOutputBlock(Block64& out)
{
    const Report reports[] = {header(cmd::ReadOutputBlock)};
    return run(reports, true, &out);
}

bool CUSBHardWare::WriteOutputBlock(const Block64& block)
{
    const Report reports[] = {header(cmd::WriteOutputBlock), body(block)};
    // Waits for an answer but discards its bytes; success means the answer arrived in time.
    return run(reports, true, nullptr);
}

bool CUSBHardWare::ReadRawData(Block64& out)
{
    const Report reports[] = {header(cmd::ReadRawData, {kRawDataLength})};
    return run(reports, true, &out);
}

bool CUSBHardWare::WriteMaskedByte(std::uint8_t page, std::uint8_t offset, std::uint8_t value, std::uint8_t mask)
{
    Report r = header(cmd::WriteMaskedByte, {page, offset, value, mask});
    // The signature starts at byte 8, right after the page, offset, value and mask at bytes 4..7.
    std::copy(kMaskedWriteSignature.begin(), kMaskedWriteSignature.end(), r.begin() + 8);
    const Report reports[] = {r};
    std::lock_guard lock(linkLock_);
    if (!run(reports, false, nullptr))
        return false;
    maskedByteWritten(page, offset, value, mask);
    return true;
}

bool CUSBHardWare::SelectExpandBoard(std::uint8_t address, std::uint8_t groupBits)
{
    const Report reports[] = {header(cmd::SelectExpandBoard, {address, groupBits})};
    return run(reports, false, nullptr);
}

bool CUSBHardWare::SendRestart()
{
    const Report reports[] = {header(cmd::RestartTester)};
    return run(reports, false, nullptr);
}

bool CUSBHardWare::ReadDeviceInfoCommand(Block64& out)
{
    const Report reports[] = {header(cmd::ReadDeviceInfo)};
    return run(reports, true, &out);
}

}  // namespace qm
