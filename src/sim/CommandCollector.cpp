/*
 * Reassembles multi-report commands. When idle, push checks a report for the header bytes and a
 * known code. It returns the command at once when no further reports are needed; otherwise it
 * opens a pending command and returns it whole once furtherReports(code) reports have been stored.
 */
#include "sim/CommandCollector.h"

#include "link/CUSBHardWare.h"

namespace qm::sim {

int CommandCollector::furtherReports(std::uint8_t code)
{
    switch (code) {
    case cmd::ReadOutputBlock:
    case cmd::ReadRawData:
    case cmd::WriteMaskedByte:
    case cmd::SelectExpandBoard:
    case cmd::RestartTester:
    case cmd::ReadDeviceInfo:
        return 0;
    case cmd::QueryStatus:
    case cmd::ReadPage:
    case cmd::ReadMemory:
    case cmd::WriteOutputBlock:
        return 1;
    case cmd::WritePage:
    case cmd::WriteMemory:
        return 2;
    default:
        return -1;
    }
}

std::optional<Command> CommandCollector::push(const Report& report)
{
    if (!pending_) {
        // Further reports carry no header, so only an idle collector looks for one.
        if (report[1] != 0xAA || report[2] != 0x55)
            return std::nullopt;
        const int further = furtherReports(report[3]);
        if (further < 0)
            return std::nullopt;
        Command command;
        command.code = report[3];
        command.header = report;
        if (further == 0)
            return command;
        pending_ = command;
        received_ = 0;
        return std::nullopt;
    }
    // While a command is open, every report is stored here whatever its bytes. received_ stays
    // within the two slots because no known code needs more than two further reports.
    pending_->further[static_cast<std::size_t>(received_++)] = report;
    if (received_ < furtherReports(pending_->code))
        return std::nullopt;
    // Moving out of an optional leaves it engaged, so the reset is what returns the collector to
    // idle.
    std::optional<Command> done = std::move(pending_);
    pending_.reset();
    return done;
}

}  // namespace qm::sim
