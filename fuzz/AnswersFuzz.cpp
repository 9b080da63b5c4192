// Feeds arbitrary tester answers to the link and decodes what it keeps: the device
// information block, pages 249..255, the expand table, board parameter records, channel
// order records and raw values. Holds the decoders to their promises: nothing crashes,
// texts stay within their fields, and every record encoded back over the bytes it was
// decoded from gives those bytes again (no bit lost or invented).
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "config/Records.h"
#include "link/CUSBChannel.h"
#include "link/Clock.h"
#include "link/Transport.h"

namespace {

// A tester whose answers are the fuzzer's bytes: every read takes the next 64 bytes (a
// short last piece is zero-filled); once they run out, reads time out.
class ScriptedTester final : public qm::ITransport {
public:
    explicit ScriptedTester(std::span<const std::uint8_t> answers) : answers_(answers) {}
    bool write(const qm::Report&) override { return true; }
    qm::ReadStatus read(qm::Report& report, std::chrono::milliseconds) override
    {
        if (answers_.empty())
            return qm::ReadStatus::Timeout;
        const std::size_t n = std::min(answers_.size(), qm::kPayloadSize);
        report.fill(0);
        std::copy_n(answers_.begin(), n, report.begin() + 1);
        answers_ = answers_.subspan(n);
        std::copy_n(report.begin() + 1, qm::kPayloadSize, last.begin());
        return qm::ReadStatus::Ok;
    }
    void discardPending() override {}

    qm::Block64 last{};  // the payload of the last answer

private:
    std::span<const std::uint8_t> answers_;
};

void require(bool promise)
{
    if (!promise)
        std::abort();
}

// decode, then encode over a copy of the same bytes: the bytes must come back unchanged.
template <typename Decode, typename Encode>
void roundTrip(std::span<const std::uint8_t> bytes, Decode decode, Encode encode)
{
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    encode(decode(bytes), std::span<std::uint8_t>(copy));
    require(std::equal(copy.begin(), copy.end(), bytes.begin()));
}

void checkText(const std::string& text)
{
    require(text.size() <= static_cast<std::size_t>(qm::layout::identity::kTextSize));
    for (const char c : text)
        require(c != 0 && !std::islower(static_cast<unsigned char>(c)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int board = data[0];  // which board the record reads address, 0..255
    qm::CUSBChannel link(qm::NoPauseClock::instance());
    auto transport = std::make_unique<ScriptedTester>(std::span(data + 1, size - 1));
    const ScriptedTester& tester = *transport;
    link.setTransport(std::move(transport));

    if (link.ReadDeviceInfo()) {
        const qm::DeviceInfoBlock block = link.deviceInfo();
        roundTrip(block, qm::decodeDeviceInfo, qm::encodeDeviceInfo);
        const qm::DeviceInfo info = qm::decodeDeviceInfo(block);
        (void)qm::formatFwType(info.fwType);
        (void)qm::formatVersion(info.fwVersion);
    }
    if (link.ReadPage249Copy()) {
        const qm::Page249Copy copy = link.page249Copy();
        roundTrip(copy, qm::decodeGlobal, qm::encodeGlobal);
        (void)qm::languageOf(qm::decodeGlobal(copy).flags);
    }
    qm::Block64 page{};
    for (const std::uint8_t number : {250, 251, 252}) {
        if (link.ReadPageLocked(number, page))
            roundTrip(page, qm::decodeValues, qm::encodeValues);
    }
    if (link.ReadPageLocked(qm::layout::kPageMask, page))
        roundTrip(page, qm::decodeStates, qm::encodeStates);
    if (link.ReadPageLocked(qm::layout::kPageIdentity, page)) {
        const qm::Identity identity = qm::decodeIdentity(page);
        checkText(identity.distributorCode);
        checkText(identity.deviceType);
        (void)qm::modelName(qm::modelOf(identity.deviceType));
    }
    if (link.ReadPageLocked(qm::layout::kPageStatus, page))
        roundTrip(page, qm::decodeStatus, qm::encodeStatus);
    if (link.ReadExpandTable()) {
        const qm::ExpandTable table = link.expandTable();
        for (int entry = 0; entry < qm::layout::memory::kExpandEntries; ++entry)
            roundTrip(
                table, [entry](std::span<const std::uint8_t> t) { return qm::decodeExpandEntry(t, entry); },
                [entry](const qm::ExpandEntry& e, std::span<std::uint8_t> t) { qm::encodeExpandEntry(e, t, entry); });
    }
    if (link.ReadBoardParameters(board))
        roundTrip(link.boardParameters(), qm::decodeBoardParameters, qm::encodeBoardParameters);
    qm::ChannelOrderRecord order{};
    if (link.ReadChannelOrder(board, order)) {
        roundTrip(order, qm::decodeChannelOrder, qm::encodeChannelOrder);
        const qm::ChannelOrder decoded = qm::decodeChannelOrder(order);
        require(decoded.inForce() || decoded.displayOrder() == qm::ChannelOrder::identityOrder());
    }
    qm::RawValues values{};
    if (link.ReadRawValues(values)) {
        // Raw values are the only big-endian data: high byte first.
        for (std::size_t i = 0; i < values.size(); ++i)
            require(values[i] == (tester.last[2 * i] << 8 | tester.last[2 * i + 1]));
    }
    return 0;
}
