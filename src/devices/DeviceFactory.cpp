// Builds the device backend named by a device URI.
#include "devices/DeviceFactory.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "link/HidBackend.h"

#if defined(__unix__) || defined(_WIN32)
#include "link/SocketBackend.h"
// Set only where the socket header is included; the socket: branch tests it, so other platforms
// build and answer with a message instead of a backend.
#define QM_HAVE_SOCKET_BACKEND 1
#endif

#include "sim/SimBackend.h"

namespace qm {

namespace {

// Appended to both the unknown-URI and the invalid-sim messages, so either error shows every
// accepted form.
constexpr const char* kUriForms = "hid, sim, sim:single, sim:multi[,state=FILE][,seed=N] or socket:PATH";

// Lets each failure branch report and return null in one statement; a null `error` pointer drops
// the message.
std::unique_ptr<IDeviceBackend> fail(const std::string& message, std::string* error)
{
    if (error)
        *error = message;
    return nullptr;
}

bool startsWith(const std::string& text, const char* prefix)
{
    // rfind starting at position 0 can only match at the very start, so "socket:/a" gives 0 and
    // "xsocket:" does not.
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

std::unique_ptr<IDeviceBackend> makeDeviceBackend(const std::string& uri, std::string* error)
{
    if (uri == "hid") {
        // Any null result from the HID factory is reported as missing HID support.
        if (auto backend = makeHidBackend())
            return backend;
        return fail("device 'hid': this build has no HID support (built without hidapi)", error);
    }
    if (startsWith(uri, "socket:")) {
        // 7 is the length of "socket:", so "socket:/run/q" yields "/run/q".
        const std::string path = uri.substr(7);
        if (path.empty())
            return fail("device 'socket:' needs a socket path (socket:PATH)", error);
        // Paths of 108 characters or more are refused before any backend is built, matching the
        // 107-character limit the message states.
        if (path.size() >= 108)
            return fail("device socket path is too long (at most 107 characters): " + path, error);
#ifdef QM_HAVE_SOCKET_BACKEND
        return std::make_unique<SocketBackend>(path);
#else
        return fail("device '" + uri + "': local sockets are not available on this platform", error);
#endif
    }
    // "sim", "sim:…" and "sim,…" all reach the simulator; a word like "simx" falls through to the
    // unknown-device error.
    if (uri == "sim" || startsWith(uri, "sim:") || startsWith(uri, "sim,")) {
        std::string simError;
        // Dropping the three letters of "sim" passes "", ":multi" or ",seed=4" on; the simulator's
        // own message is preferred, and only an empty one is replaced by the generic line.
        auto backend = sim::makeSimBackend(uri.substr(3), &simError);
        if (!backend)
            return fail(simError.empty() ? "invalid device '" + uri + "' (expected " + kUriForms + ")" : simError,
                        error);
        return backend;
    }
    return fail("unknown device '" + uri + "' (expected " + kUriForms + ")", error);
}

std::string defaultDeviceUri()
{
    const char* env = std::getenv("QM_DEVICE");
    // An empty QM_DEVICE counts as unset, so "QM_DEVICE=" still selects "hid".
    return env && *env ? std::string(env) : std::string("hid");
}

}  // namespace qm
