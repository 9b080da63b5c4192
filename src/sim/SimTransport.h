#pragma once
// One opening of the virtual tester, seen as a byte pipe like a real HID handle. It goes
// stale when the tester is unplugged: writes fail and reads report an error.
#include <memory>

#include "link/Transport.h"
#include "sim/VirtualTester.h"

namespace qm::sim {

class SimTransport final : public ITransport {
public:
    SimTransport(std::shared_ptr<VirtualTester> tester, VirtualTester::Handle handle);

    [[nodiscard]] bool write(const Report& report) override;
    // Waits at most `timeout`; an answer made late arrives only when its time comes.
    [[nodiscard]] ReadStatus read(Report& report, std::chrono::milliseconds timeout) override;
    void discardPending() override;

private:
    std::shared_ptr<VirtualTester> tester_;
    VirtualTester::Handle handle_;
};

// Opens the tester: null while it is unplugged.
std::unique_ptr<SimTransport> openSimTransport(const std::shared_ptr<VirtualTester>& tester);

}  // namespace qm::sim
