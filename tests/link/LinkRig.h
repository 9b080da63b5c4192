#pragma once
// The link on the recording fake tester, as the command and lock tests use it: one
// transcript of every report, read and pause; the link's pauses go to the transcript
// instead of sleeping.
#include <memory>

#include "FakeTester.h"
#include "link/CUSBChannel.h"

namespace qm::test {

struct LinkRig {
    LinkRig()
    {
        auto fake = std::make_unique<FakeTester>(transcript);
        tester = fake.get();
        link.setTransport(std::move(fake));
    }

    Transcript transcript;
    RecordingClock clock{transcript};
    CUSBChannel link{clock};
    FakeTester* tester = nullptr;  // owned by the link
};

}  // namespace qm::test
