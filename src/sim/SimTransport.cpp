/*
 * Wraps one tester handle as an ITransport: writing, reading and discarding each forward to the
 * shared VirtualTester with that handle.
 */
#include "sim/SimTransport.h"

namespace qm::sim {

SimTransport::SimTransport(std::shared_ptr<VirtualTester> tester, VirtualTester::Handle handle)
    : tester_(std::move(tester)), handle_(handle)
{
}

bool SimTransport::write(const Report& report)
{
    return tester_->receive(report, handle_);
}

ReadStatus SimTransport::read(Report& report, std::chrono::milliseconds timeout)
{
    return tester_->takeAnswer(report, timeout, handle_);
}

void SimTransport::discardPending()
{
    tester_->discardDelivered(handle_);
}

std::unique_ptr<SimTransport> openSimTransport(const std::shared_ptr<VirtualTester>& tester)
{
    // An empty handle from open() yields null rather than a transport without a handle, so the
    // socket server closes the new connection at once.
    const std::optional<VirtualTester::Handle> handle = tester->open();
    if (!handle)
        return nullptr;
    return std::make_unique<SimTransport>(tester, *handle);
}

}  // namespace qm::sim
