#pragma once
// The byte pipe to one tester. Backends: hidapi (real testers), the in-process
// virtual tester and a Unix stream socket. Every transfer is one whole 65-byte report.
#include <chrono>

#include "link/Report.h"

namespace qm {

enum class ReadStatus { Ok, Timeout, Error };

class ITransport {
public:
    virtual ~ITransport() = default;

    // Writes one report. False when the transfer did not happen (unplugged, closed).
    [[nodiscard]] virtual bool write(const Report& report) = 0;

    // Reads one input report, waiting at most `timeout`.
    [[nodiscard]] virtual ReadStatus read(Report& report, std::chrono::milliseconds timeout) = 0;

    // Drops input reports that are already waiting (late answers to earlier commands),
    // without blocking, so the next answer read belongs to the next command.
    virtual void discardPending() = 0;
};

}  // namespace qm
