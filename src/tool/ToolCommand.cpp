#include "tool/ToolCommand.h"

#include <ostream>

namespace qm::tool {

int fail(Context& ctx, const std::string& message)
{
    ctx.err << "qmtool: " << message << "\n";
    return 1;
}

std::unique_ptr<IDeviceBackend> openBackend(Context& ctx)
{
    std::string error;
    auto backend = makeDeviceBackend(ctx.deviceUri, &error);
    if (!backend)
        fail(ctx, error);
    return backend;
}

std::string noTesterMessage(const IDeviceBackend& backend, const CUSBChannel& link)
{
    const std::string detail = link.searchDetail();
    return "no tester on " + backend.name() + (detail.empty() ? "" : ": " + detail);
}

bool openTester(Context& ctx, TesterSession& session)
{
    session.backend = openBackend(ctx);
    if (!session.backend)
        return false;
    if (!session.link.OpenTester(*session.backend)) {
        fail(ctx, noTesterMessage(*session.backend, session.link));
        return false;
    }
    return true;
}

}  // namespace qm::tool
