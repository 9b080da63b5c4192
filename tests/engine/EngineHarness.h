#pragma once
// A station engine on the virtual tester, with every report, pause and window call
// written to one transcript in the order they happened.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "display/BarGrid.h"
#include "engine/StationView.h"
#include "link/CUSBChannel.h"
#include "link/Clock.h"
#include "link/Transport.h"
#include "sim/VirtualTester.h"

namespace qm::test {

class Transcript {
public:
    void add(std::string line);
    void setRecording(bool on) { recording_ = on; }
    // Lists the data of every page and memory write, 16 bytes a line, each line
    // starting with the index of its first byte ("  +16: ...").
    void setShowWrittenBytes(bool on) { writtenBytes_ = on; }
    bool showWrittenBytes() const { return writtenBytes_; }
    // Page and memory writes list the bytes they change against the last read of the
    // same page or address, as "[index]=value" (the dialogs' golden transcripts).
    void setWriteDetail(bool on) { writeDetail_ = on; }
    bool writeDetail() const { return writeDetail_; }
    // Called with every line as it is added, on the thread that adds it (outside the
    // transcript's lock), to act at a chosen point of an exchange sequence.
    void setHook(std::function<void(const std::string&)> hook);
    void clear();
    // The lines, with each output-byte read-modify-write (pause, read, pause, write)
    // folded into one "SetOutputByte" line.
    std::string text() const;
    std::vector<std::string> lines() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::shared_ptr<const std::function<void(const std::string&)>> hook_;
    std::atomic<bool> recording_{true};
    std::atomic<bool> writtenBytes_{false};
    std::atomic<bool> writeDetail_{false};
};

// Decodes the commands written to the tester into transcript lines.
//
// Which output byte a read-modify-write changed cannot be told from the block it writes
// back when the byte already held the new value. So every output-block answer reaches
// the station with bit 7 of each byte flipped (the status input, byte 2, the only byte
// the station reads from the block, excepted); in the block written back, a byte that
// still carries the flip is one the station left alone and goes to the tester as it
// was, and any other byte is one the station set. The line names those bytes
// ("WriteOutputBlock 6=0: b1=1 ..."), then the resulting block.
class RecordingTransport final : public ITransport {
public:
    RecordingTransport(std::unique_ptr<ITransport> inner, Transcript& transcript);
    bool write(const Report& report) override;
    ReadStatus read(Report& report, std::chrono::milliseconds timeout) override;
    void discardPending() override
    {
        if (inner_)
            inner_->discardPending();
    }

private:
    std::unique_ptr<ITransport> inner_;
    Transcript& transcript_;
    std::vector<Report> command_;  // reports of the command being written
    int expected_ = 0;             // further reports it still needs
    Report fixUpOutputBlock(const Report& data);

    Block64 lastOutputBlock_{};      // the tester's own bytes of the last output-block answer
    bool awaitingOutputBlock_ = false;  // the command just written reads the output block
    bool outputBlockMarked_ = false;    // the station holds a flipped copy of lastOutputBlock_
    std::string setBytes_;              // "6=0 " for the write being recorded
    // Answers of page and memory reads ("page 249", "mem 0x0000"), for the write detail.
    std::string pendingRead_;
    std::map<std::string, Block64> lastRead_;
    std::string writeDetail(const std::vector<Report>& command);
};

// Pauses become transcript lines; nothing sleeps.
class RecordingClock final : public IClock {
public:
    explicit RecordingClock(Transcript& transcript) : transcript_(transcript) {}
    void sleepFor(std::chrono::milliseconds duration) override;

private:
    Transcript& transcript_;
};

// Records what the engine asks of the window and keeps the latest state.
class FakeView final : public IStationView {
public:
    explicit FakeView(Transcript& transcript) : transcript_(transcript) {}

    void setTitle(const std::string& text) override;
    void setMenuLanguage(Language language) override;
    void setTopMenusEnabled(bool enabled) override;
    void setCommandEnabled(int commandId, bool enabled) override;
    void setStatusPane(int pane, const StatusPaneLook& look) override;
    void setProgressVisible(bool visible) override;
    void setProgressRange(int minimum, int maximum) override;
    void setProgressPosition(int position) override;
    void stepProgress() override;
    void invalidateDisplay() override;
    void showMessage(const std::string& text, MessageIcon icon) override;
    bool expandDialogOpen() const override
    {
        if (onExpandDialogQuery)
            onExpandDialogQuery();
        return expandDialogOpen_;
    }
    void refreshExpandDialog() override;

    std::atomic<bool> expandDialogOpen_{false};
    // Called on the acquisition thread in the middle of an expand-board sweep, with no
    // lock held (set it before the engine starts).
    std::function<void()> onExpandDialogQuery;

    std::string title() const;
    bool topMenusEnabled() const;
    StatusPaneLook pane(int index) const;
    std::vector<std::string> messages() const;

private:
    void log(const std::string& line);

    Transcript& transcript_;
    mutable std::mutex mutex_;
    std::string title_;
    bool topMenus_ = false;
    std::map<int, StatusPaneLook> panes_;
    std::vector<std::string> messages_;
};

// The virtual tester, opened through a recording transport, with a link, display
// data and a view around it.
struct Rig {
    explicit Rig(sim::Model model, std::uint64_t seed = 1);
    // Opens the tester again (after a plug), through a new recording transport.
    void reopen();
    std::string control(const std::string& line) { return tester->control(line); }

    std::shared_ptr<sim::VirtualTester> tester;
    Transcript transcript;
    RecordingClock clock{transcript};
    CUSBChannel channel{clock};
    BarGrid grid;
    FakeView view{transcript};
};

}  // namespace qm::test
