// One raw-data exchange through CUSBChannel::ReadRawValues, without protocol pauses:
// against a trivial in-process echo tester (the link's own cost) and against the
// virtual tester (link + virtual tester).
#include <benchmark/benchmark.h>

#include <optional>

#include "link/CUSBChannel.h"
#include "sim/SimBackend.h"

namespace {

// Answers every raw-data request at once with fixed values.
class EchoTransport final : public qm::ITransport {
public:
    // When byte 3 of the report is the raw-data command, an answer is queued whose bytes 1 to
    // size−1 each hold their own index and whose byte 0 stays zero. Any other report is accepted,
    // returns true and queues nothing.
    bool write(const qm::Report& r) override
    {
        if (r[3] == qm::cmd::ReadRawData) {
            qm::Report a{};
            for (std::size_t i = 1; i < a.size(); ++i)
                a[i] = static_cast<std::uint8_t>(i);
            answer_ = a;
        }
        return true;
    }
    // Hands out the queued answer exactly once and clears it. With nothing queued it returns
    // Timeout at once and never waits the given duration.
    qm::ReadStatus read(qm::Report& r, std::chrono::milliseconds) override
    {
        if (!answer_)
            return qm::ReadStatus::Timeout;
        r = *answer_;
        answer_.reset();
        return qm::ReadStatus::Ok;
    }
    // discardPending drops any queued answer, so a later read times out.
    void discardPending() override { answer_.reset(); }

private:
    // At most one answer is pending; a second raw-data write before a read replaces the first.
    std::optional<qm::Report> answer_;
};

void BM_ReadRawValues_Echo(benchmark::State& state)
{
    qm::CUSBChannel link(qm::NoPauseClock::instance());
    link.setTransport(std::make_unique<EchoTransport>());
    qm::RawValues values{};
    for (auto _ : state) {
        // A failed exchange skips the benchmark with an error; DoNotOptimize still runs for that
        // iteration.
        if (!link.ReadRawValues(values))
            state.SkipWithError("no answer");
        benchmark::DoNotOptimize(values);
    }
}
BENCHMARK(BM_ReadRawValues_Echo);

void BM_ReadRawValues_VirtualTester(benchmark::State& state)
{
    std::string error;
    auto backend = qm::sim::makeSimBackend("", &error);
    qm::CUSBChannel link(qm::NoPauseClock::instance());
    // Either failure skips the benchmark before any iteration runs; when only OpenTester fails,
    // the message carries whatever `error` holds.
    if (!backend || !link.OpenTester(*backend)) {
        state.SkipWithError(("no virtual tester: " + error).c_str());
        return;
    }
    qm::RawValues values{};
    for (auto _ : state) {
        // Each iteration is one full request and answer through the channel and the in-process
        // virtual tester.
        if (!link.ReadRawValues(values))
            state.SkipWithError("no answer");
        benchmark::DoNotOptimize(values);
    }
}
BENCHMARK(BM_ReadRawValues_VirtualTester);

}  // namespace

BENCHMARK_MAIN();
