/*
 * Models the tester firmware behind one mutex_: receive() feeds each report to collector_, and
 * once a command is complete, execute() acts on config_, output_ and panel_, and
 * queueAnswerLocked() stores the answer with the time it becomes readable. takeAnswer() then hands
 * answers out in queue order once they are due. handle_, bumped by every plug or unplug, ties
 * callers to one plugged-in spell, so stale callers get false or Error. Events gathered under
 * mutex_ reach listeners only after it is released, under eventMutex_, which is never taken while
 * mutex_ is held. A restart that leaves the bus hands its return to the bus_ thread.
 */
#include "sim/VirtualTester.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "config/Layout.h"
#include "link/CUSBHardWare.h"
#include "sim/FactoryDefaults.h"

namespace qm::sim {

namespace L = qm::layout;

namespace {

// The host keeps at most this many unread input reports; older ones are lost.
constexpr std::size_t kAnswerQueueLimit = 64;

// Status bits 2..3 of the QueryStatus answer.
constexpr std::uint8_t kStatusMeasuring = 1;
// Shifted into bits 2..3 by the QueryStatus case: a stalled tester answers 0x08 in byte 0, a
// running one 0x04.
constexpr std::uint8_t kStatusStalled = 2;

// Bus address from parameter bytes 1 (high) and 2 (low); for example, bytes 0x12 and 0x34 give
// 0x1234.
int address16(const Report& parameters)
{
    return (parameters[1] << 8) | parameters[2];
}

// Requested lengths above kPayloadSize are cut to it, so no copy runs past one answer block.
int clampLength(int length)
{
    return std::min(length, static_cast<int>(kPayloadSize));
}

}  // namespace

// panel_ is built from the seed before the body runs, because the factory configuration is derived
// from it.
VirtualTester::VirtualTester(Model model, std::uint64_t seed)
    : panel_(seed)
{
    config_ = factoryConfig(model, panel_);
}

VirtualTester::VirtualTester(const TesterConfig& config, std::uint64_t seed)
    : config_(config), panel_(seed)
{
}

// busStop_ is set under mutex_, so busMain cannot miss it between its check and its wait; the join
// only happens if a restart ever started the thread.
VirtualTester::~VirtualTester()
{
    {
        std::lock_guard lock(mutex_);
        busStop_ = true;
    }
    busWake_.notify_all();
    if (bus_.joinable())
        bus_.join();
}

// ---------------------------------------------------------------- USB side

std::optional<VirtualTester::Handle> VirtualTester::open()
{
    // handle_ is not bumped here: every open during one plugged-in spell gets the same handle, and
    // the clearing below affects them all.
    std::lock_guard lock(mutex_);
    if (!plugged_)
        return std::nullopt;
    // A new opening starts clean: no half-received command, no answer meant for an
    // earlier opening.
    collector_.reset();
    answers_.clear();
    return handle_;
}

bool VirtualTester::receive(const Report& report, Handle handle)
{
    Events events;
    {
        std::lock_guard lock(mutex_);
        if (!plugged_ || handle != handle_)
            return false;
        // While noanswer is on, reports are counted and dropped before the collector sees them, so
        // no command is gathered or answered, yet the write still reports success.
        if (noAnswer_) {
            ++swallowed_;
            return true;
        }
        // Only the report that completes a command yields a Command; earlier ones just feed the
        // collector.
        const std::optional<Command> command = collector_.push(report);
        if (!command)
            return true;
        ++commands_;
        const Outcome outcome = execute(*command);
        if (outcome.answer)
            queueAnswerLocked(*outcome.answer);
        events.configChanged = outcome.configChanged;
    }
    // The config listener runs after mutex_ is released, which keeps the lock order and lets the
    // listener query the tester.
    if (events.configChanged) {
        std::lock_guard lock(eventMutex_);
        if (configListener_)
            configListener_();
    }
    return true;
}

ReadStatus VirtualTester::takeAnswer(Report& out, std::chrono::milliseconds timeout, Handle handle)
{
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(mutex_);
    // Loops because a wake may be a new answer, the deadline, an unplug or spurious; each pass
    // checks the handle first, so an unplug turns a waiting read into Error.
    for (;;) {
        if (!plugged_ || handle != handle_)
            return ReadStatus::Error;
        const auto now = Clock::now();
        if (!answers_.empty() && answers_.front().due <= now) {
            out = answers_.front().report;
            answers_.pop_front();
            return ReadStatus::Ok;
        }
        if (now >= deadline)
            return ReadStatus::Timeout;
        // Sleeps until the earlier of the deadline and the front answer's due time: with 100 ms
        // left and an answer due in 30 ms, it wakes after 30 ms and returns that answer.
        const auto wakeAt = answers_.empty() ? deadline : std::min(deadline, answers_.front().due);
        // Counts reads blocked in the wait, for waitingReads().
        ++waitingReads_;
        answerReady_.wait_until(lock, wakeAt);
        --waitingReads_;
    }
}

int VirtualTester::waitingReads() const
{
    std::lock_guard lock(mutex_);
    return waitingReads_;
}

void VirtualTester::discardDelivered(Handle handle)
{
    std::lock_guard lock(mutex_);
    if (handle != handle_)
        return;
    const auto now = Clock::now();
    // Due times never decrease along the queue, so stopping at the first answer still in the
    // future removes exactly the delivered ones.
    while (!answers_.empty() && answers_.front().due <= now)
        answers_.pop_front();
}

std::optional<VirtualTester::Clock::time_point> VirtualTester::nextAnswerDue() const
{
    std::lock_guard lock(mutex_);
    if (answers_.empty())
        return std::nullopt;
    return answers_.front().due;
}

void VirtualTester::queueAnswerLocked(const Block64& answer)
{
    Pending p;
    // Byte 0 of the report stays zero and the answer bytes follow from byte 1.
    p.report[0] = 0;
    std::copy(answer.begin(), answer.end(), p.report.begin() + 1);
    // With late on at 500 ms, an answer queued at time t becomes readable at t + 500 ms.
    p.due = Clock::now() + (late_ ? lateDelay_ : std::chrono::milliseconds(0));
    // Answers leave in the order they were made, even when lateness was switched off
    // in between.
    if (!answers_.empty())
        p.due = std::max(p.due, answers_.back().due);
    answers_.push_back(p);
    // The queue is capped by dropping the oldest answer, so the 65th unread answer pushes out the
    // first.
    if (answers_.size() > kAnswerQueueLimit)
        answers_.pop_front();
    answerReady_.notify_all();
}

// ---------------------------------------------------------------- firmware

VirtualTester::Outcome VirtualTester::execute(const Command& c)
{
    Outcome out;
    const Report& h = c.header;
    // Only QueryStatus, ReadPage, ReadMemory, both output-block commands, ReadRawData and
    // ReadDeviceInfo set an answer; the other commands and unknown codes queue nothing.
    switch (c.code) {
    case cmd::QueryStatus: {
        Block64 a{};
        a[0] = static_cast<std::uint8_t>((stalled_ ? kStatusStalled : kStatusMeasuring) << 2);
        out.answer = a;
        break;
    }
    case cmd::WritePage: {
        // The page number is byte 1 of the first further report, and the page bytes come from the
        // second further report, from byte 1 on; an unknown page number changes nothing.
        const int number = c.further[0][1];
        if (Block64* page = config_.page(number)) {
            const Block64 before = *page;
            std::copy(c.further[1].begin() + 1, c.further[1].end(), page->begin());
            // A tester whose model name cannot be rewritten keeps bytes 48..63 of page 254.
            if (nameReadOnly_ && number == L::kPageIdentity)
                std::copy(before.begin() + L::identity::kDeviceType, before.end(),
                          page->begin() + L::identity::kDeviceType);
            // Set even when the new bytes equal the old ones, so every accepted page write reaches
            // the config listener.
            out.configChanged = true;
        }
        break;
    }
    case cmd::ReadPage: {
        Block64 a{};
        // An unknown page still gets an answer of all zeros; a known page fills the first length
        // bytes, capped, and leaves the rest zero.
        if (const Block64* page = config_.page(c.further[0][1])) {
            const int length = clampLength(c.further[0][2]);
            std::copy_n(page->begin(), length, a.begin());
        }
        out.answer = a;
        break;
    }
    case cmd::WriteMemory: {
        const int address = address16(c.further[0]);
        // Both caps apply: address 0xFFF0 leaves room for 0x10000 - 0xFFF0 = 16 bytes, so a longer
        // request copies 16; a zero length reports no change.
        const int length = std::min(clampLength(c.further[0][3]), kBoardMemorySize - address);
        std::copy_n(c.further[1].begin() + 1, length, config_.memory.begin() + address);
        out.configChanged = length > 0;
        break;
    }
    case cmd::ReadMemory: {
        Block64 a{};
        const int address = address16(c.further[0]);
        // Same caps as WriteMemory; answer bytes past the copied length stay zero.
        const int length = std::min(clampLength(c.further[0][3]), kBoardMemorySize - address);
        std::copy_n(config_.memory.begin() + address, length, a.begin());
        out.answer = a;
        break;
    }
    case cmd::ReadOutputBlock:
        out.answer = output_;
        break;
    case cmd::WriteOutputBlock: {
        const std::uint8_t input = output_[L::output::kStatusInput];
        std::copy(c.further[0].begin() + 1, c.further[0].end(), output_.begin());
        output_[L::output::kStatusInput] = input;  // an input line: writes do not move it
        // The answer echoes the block as it now stands, including the preserved input byte.
        out.answer = output_;
        break;
    }
    case cmd::ReadRawData: {
        const Values32 v = readRawLocked();
        Block64 a{};
        // Each channel becomes two bytes, high byte first: a reading of 0x1234 on channel 3 lands
        // as 0x12 in byte 6 and 0x34 in byte 7.
        for (int i = 0; i < kChannels; ++i) {
            a[static_cast<std::size_t>(2 * i)] = static_cast<std::uint8_t>(v[static_cast<std::size_t>(i)] >> 8);
            a[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::uint8_t>(v[static_cast<std::size_t>(i)] & 0xFF);
        }
        out.answer = a;
        break;
    }
    case cmd::WriteMaskedByte: {
        // Header bytes: 4 is the page number, 5 the offset, 6 the value, 7 the mask, and the
        // signature starts at 8.
        Block64* page = config_.page(h[4]);
        const bool signatureOk = std::equal(kMaskedWriteSignature.begin(), kMaskedWriteSignature.end(), h.begin() + 8,
                                        [](char s, std::uint8_t b) { return static_cast<std::uint8_t>(s) == b; });
        // A wrong signature, an unknown page or an offset at or past kPayloadSize counts as
        // rejected and changes nothing.
        if (!signatureOk || !page || h[5] >= kPayloadSize) {
            ++rejectedMaskedWrites_;
            break;
        }
        // With the name read-only, masked writes into page 254 from the device-type offset on are
        // dropped silently: they are not counted as rejected and cause no config change.
        if (nameReadOnly_ && h[4] == L::kPageIdentity && h[5] >= L::identity::kDeviceType)
            break;
        std::uint8_t& target = (*page)[h[5]];
        // Only masked bits change: old 0xAA, value 0xFF and mask 0x0F give 0xAF.
        target = static_cast<std::uint8_t>((target & ~h[7]) | (h[6] & h[7]));
        out.configChanged = true;
        break;
    }
    case cmd::SelectExpandBoard:
        // Byte 4 is the bus address and byte 5 a group bit mask; zero clears the selection,
        // otherwise the lowest set bit wins, so 0x0C selects group 2.
        if (h[5] == 0)
            selection_.reset();
        else
            selection_ = Source{h[4], std::countr_zero(h[5])};
        break;
    case cmd::RestartTester:
        // No events are passed: receive() cannot tell plug events, so the removal is left to the
        // bus thread.
        restartLocked(nullptr);
        break;
    case cmd::ReadDeviceInfo:
        out.answer = deviceInformation();
        break;
    default:
        break;
    }
    return out;
}

Values32 VirtualTester::readRawLocked()
{
    // A stalled tester reads all zeros on every channel.
    if (stalled_)
        return Values32{};
    // Single-board firmware reads the bridge, or an open reading when the panel is out, and
    // ignores any selection.
    if (!runsMultiBoardFirmware(config_))
        return panelOut_ ? panel_.readDisconnected() : panel_.read(Source::bridge());
    // Multi-board firmware reads open with no selection or an empty panel.
    if (!selection_ || panelOut_)
        return panel_.readDisconnected();
    const std::vector<int> fitted = expandBoardsFitted(config_.model);
    if (std::find(fitted.begin(), fitted.end(), selection_->bus) == fitted.end()) {
        Values32 none{};
        none.fill(0xFFFF);  // nobody drives the bus: it reads all ones
        return none;
    }
    return panel_.read(*selection_);
}

// Clears outputs, selection, stall and any half-gathered command, but keeps the status input byte;
// pages and board memory are left as they are.
void VirtualTester::resetRunStateLocked()
{
    const std::uint8_t input = output_[L::output::kStatusInput];
    output_.fill(0);
    output_[L::output::kStatusInput] = input;
    selection_.reset();
    stalled_ = false;
    collector_.reset();
}

void VirtualTester::restartLocked(Events* events)
{
    ++restarts_;
    resetRunStateLocked();
    // With a zero pause or an unplugged tester, the restart only resets run state and stays on the
    // bus.
    if (restartPause_.count() == 0 || !plugged_)
        return;
    Events removal;
    // When events is null, the removal lands in the throwaway removal and is told later by the bus
    // thread.
    setPluggedLocked(false, events ? *events : removal);
    // Records handle_ after the unplug bumped it, so busMain can tell whether a later plug or
    // unplug has replaced this absence.
    reenumeration_ = Reenumeration{handle_, events == nullptr, Clock::now() + restartPause_};
    // Started on the first restart that leaves the bus; it then runs until the destructor.
    if (!bus_.joinable())
        bus_ = std::thread([this] { busMain(); });
    busWake_.notify_all();
}

void VirtualTester::busMain()
{
    std::unique_lock lock(mutex_);
    while (!busStop_) {
        if (!reenumeration_) {
            busWake_.wait(lock);
            continue;
        }
        const Reenumeration r = *reenumeration_;
        // An untold removal is told at once; only after that does the loop wait for the arrival
        // time.
        if (!r.removalUntold && Clock::now() < r.arriveAt) {
            busWake_.wait_until(lock, r.arriveAt);
            continue;
        }
        // The state is updated before unlocking, so the next pass does not tell the same event
        // twice.
        if (r.removalUntold)
            reenumeration_->removalUntold = false;
        else
            reenumeration_.reset();
        // Plug events are told under the event lock, as control() tells them; a plug or
        // unplug given meanwhile has taken over (its handle differs) and is told by itself.
        lock.unlock();
        {
            // mutex_ was dropped before this lock and is taken again inside, keeping eventMutex_
            // first in the lock order.
            std::lock_guard order(eventMutex_);
            Events events;
            {
                std::lock_guard state(mutex_);
                if (handle_ == r.handle && !plugged_) {
                    if (r.removalUntold) {
                        events.plugChanged = true;
                        events.pluggedNow = false;
                    } else {
                        // The arrival goes through setPluggedLocked, which bumps handle_ again and
                        // resets run state, as a power-up does.
                        setPluggedLocked(true, events);
                    }
                }
            }
            notifyEventLocked(events);
        }
        lock.lock();
    }
}

void VirtualTester::setPluggedLocked(bool plugged, Events& events)
{
    reenumeration_.reset();  // a plug or unplug ends a restart's absence
    // A repeated plug or unplug tells nothing, but it has already cancelled any pending arrival:
    // an unplug during a restart's absence keeps the tester off the bus.
    if (plugged_ == plugged)
        return;
    plugged_ = plugged;
    ++handle_;  // every handle opened before is stale now
    // Earlier answers are dropped and waiting reads are woken so they find the new handle and
    // return Error.
    answers_.clear();
    resetRunStateLocked();  // unplugging removes power: the firmware starts afresh
    answerReady_.notify_all();
    events.plugChanged = true;
    events.pluggedNow = plugged;
}

void VirtualTester::notifyEventLocked(const Events& events)
{
    // Plug listeners run before the config listener, in the order they were added.
    if (events.plugChanged)
        for (auto& [id, listener] : plugListeners_)
            listener(events.pluggedNow);
    if (events.configChanged && configListener_)
        configListener_();
}

// ---------------------------------------------------------------- observation

TesterConfig VirtualTester::config() const
{
    std::lock_guard lock(mutex_);
    return config_;
}

Model VirtualTester::model() const
{
    std::lock_guard lock(mutex_);
    return config_.model;
}

std::uint64_t VirtualTester::seed() const
{
    std::lock_guard lock(mutex_);
    return panel_.seed();
}

bool VirtualTester::plugged() const
{
    std::lock_guard lock(mutex_);
    return plugged_;
}

bool VirtualTester::stalled() const
{
    std::lock_guard lock(mutex_);
    return stalled_;
}

Block64 VirtualTester::outputBlock() const
{
    std::lock_guard lock(mutex_);
    return output_;
}

std::uint16_t VirtualTester::nominalBaseline(const Source& source, int channel) const
{
    std::lock_guard lock(mutex_);
    return panel_.baseline(source, channel);
}

int VirtualTester::addPlugListener(std::function<void(bool)> listener)
{
    std::lock_guard lock(eventMutex_);
    plugListeners_.emplace_back(nextListenerId_, std::move(listener));
    // Ids start at 1 and grow by one per listener; nextListenerId_ never goes back, so ids are not
    // reused.
    return nextListenerId_++;
}

void VirtualTester::removePlugListener(int id)
{
    // Notification also holds eventMutex_, so removal waits for a notification in progress.
    std::lock_guard lock(eventMutex_);
    std::erase_if(plugListeners_, [id](const auto& entry) { return entry.first == id; });
}

void VirtualTester::setConfigListener(std::function<void()> listener)
{
    std::lock_guard lock(eventMutex_);
    configListener_ = std::move(listener);
}

}  // namespace qm::sim
