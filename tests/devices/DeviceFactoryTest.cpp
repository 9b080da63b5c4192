// Device URIs: every form builds its backend; a malformed one gives one clear line.
#include <gtest/gtest.h>

#include "devices/DeviceFactory.h"

namespace qm::test {
namespace {

#if QM_TEST_HAVE_HID && QM_TEST_HAVE_SOCKET  // else: BackendsTheBuildLacksGiveOneClearLine
TEST(DeviceFactory, BuildsEachBackendByName)
{
    // A socket path takes at most 107 bytes (108 with its terminating zero).
    const std::string longest = "socket:/tmp/" + std::string(107 - 5, 'x');
    for (const std::string& uri : {std::string("hid"), std::string("sim"), std::string("sim:multi"),
                                   std::string("socket:/tmp/qm-test.sock"), longest}) {
        std::string error;
        auto backend = makeDeviceBackend(uri, &error);
        ASSERT_TRUE(backend) << uri << ": " << error;
        EXPECT_EQ(backend->name().rfind(uri, 0), 0u) << backend->name();  // "sim" names its model
    }
}
#endif

std::string longest108()
{
    return "socket:/tmp/" + std::string(108 - 5, 'x');
}

TEST(DeviceFactory, MalformedUriGivesOneClearLine)
{
    const std::string longPath = "socket:/tmp/" + std::string(120, 'x');
    const struct {
        std::string uri;
        const char* mentions;
    } cases[] = {
        {"", "unknown device"},
        {"usb", "'usb'"},
        {"hid:0", "'hid:0'"},
        {"socket:", "socket path"},
        {longPath, "too long"},
        {longest108(), "too long"},
        {"sim:triple", "triple"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(makeDeviceBackend(c.uri, &error)) << c.uri;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.uri << " gave: " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

// A build without hidapi (the Windows cross-build) has no "hid", a system without Unix
// sockets no "socket:": asking for them says so in one line; the others still build.
TEST(DeviceFactory, BackendsTheBuildLacksGiveOneClearLine)
{
    const struct {
        const char* uri;
        bool built;
    } forms[] = {{"hid", QM_TEST_HAVE_HID}, {"socket:/tmp/qm-test.sock", QM_TEST_HAVE_SOCKET}, {"sim", true}};
    for (const auto& form : forms) {
        std::string error;
        const auto backend = makeDeviceBackend(form.uri, &error);
        EXPECT_EQ(backend != nullptr, form.built) << form.uri << ": " << error;
        if (!form.built) {
            EXPECT_NE(error.find(std::string(form.uri).substr(0, 4)), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace qm::test
