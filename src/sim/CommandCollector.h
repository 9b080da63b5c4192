#pragma once
// The firmware's input stage: a command is a header report (0xAA 0x55 code ...)
// followed by as many further reports as the code needs. The collector gathers them and
// hands over the whole command once the last one has arrived. A report that arrives
// while no command is open and is not a valid header is dropped.
#include <array>
#include <cstdint>
#include <optional>

#include "link/Report.h"

namespace qm::sim {

struct Command {
    std::uint8_t code = 0;
    Report header{};
    std::array<Report, 2> further{};  // in the order written
};

class CommandCollector {
public:
    // Further reports a command code takes, or -1 for a code the firmware does not know.
    static int furtherReports(std::uint8_t code);

    // Takes one written report; returns the command when it is complete.
    std::optional<Command> push(const Report& report);
    void reset() { pending_.reset(); }
    bool collecting() const { return pending_.has_value(); }

private:
    std::optional<Command> pending_;
    int received_ = 0;
};

}  // namespace qm::sim
