// Stop requests are noted while the object lives and not before; the program's own
// handling comes back afterwards. Raised in-process, which only POSIX signals allow
// (Windows's console events need a console of their own).
#include <gtest/gtest.h>

#include <csignal>

#include "platform/StopSignals.h"

namespace qm::platform {
namespace {

#if defined(__unix__)
volatile std::sig_atomic_t gOwnHandlerRan = 0;
extern "C" void ownHandler(int)
{
    gOwnHandlerRan = 1;
}

TEST(StopSignals, NotesInterruptAndTerminateThenGivesTheHandlersBack)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        const auto previous = std::signal(signal, ownHandler);
        {
            const StopSignals stop;
            EXPECT_FALSE(stop.requested());
            ASSERT_GE(stop.descriptor(), 0);
            std::raise(signal);
            EXPECT_TRUE(stop.requested()) << signal;
            EXPECT_TRUE(stop.requested()) << "asking again gives the same answer";
            EXPECT_EQ(gOwnHandlerRan, 0);
        }
        std::raise(signal);
        EXPECT_EQ(gOwnHandlerRan, 1) << "the handler from before is back";
        gOwnHandlerRan = 0;
        std::signal(signal, previous);
    }
    const StopSignals fresh;
    EXPECT_FALSE(fresh.requested()) << "a new object starts without a request";
}
#else
TEST(StopSignals, StartsWithoutARequest)
{
    const StopSignals stop;
    EXPECT_FALSE(stop.requested());
    EXPECT_EQ(stop.descriptor(), -1);
}
#endif

}  // namespace
}  // namespace qm::platform
