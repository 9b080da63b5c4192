/*
 * Turns the virtual tester's traffic into transcript lines. RecordingTransport gathers each
 * command's reports until furtherReports says the command is complete, then writes one line for
 * it, and it also logs reads that fail. Page and memory reads are remembered so that a later write
 * can list only the bytes it changes. Output-block answers are passed on with bit 7 flipped, so
 * the write that follows shows which bytes the station set. RecordingClock and FakeView add pauses
 * and window calls to the same Transcript, and Rig opens the tester through all of them.
 */
#include "EngineHarness.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <utility>

#include "link/CUSBHardWare.h"
#include "sim/SimTransport.h"

namespace qm::test {
namespace {

// Counts the reports that follow a command's header. Page and memory writes carry two (address,
// then data), the next four codes carry one, and any other code is complete with its header alone.
int furtherReports(std::uint8_t code)
{
    switch (code) {
    case cmd::WritePage:
    case cmd::WriteMemory:
        return 2;
    case cmd::QueryStatus:
    case cmd::ReadPage:
    case cmd::ReadMemory:
    case cmd::WriteOutputBlock:
        return 1;
    default:
        return 0;
    }
}

// Output longer than the 128-byte buffer is cut short, and numbers the pattern does not use are
// ignored.
std::string format(const char* pattern, int a = 0, int b = 0, int c = 0, int d = 0)
{
    char line[128];
    std::snprintf(line, sizeof line, pattern, a, b, c, d);
    return line;
}

// The bytes of the output block the station writes; block byte k travels in report byte k + 1.
std::string outputBytes(const Report& data)
{
    // Split into two calls because format takes at most four numbers.
    return format("b1=%d b5=%d b6=%d ", data[2], data[6], data[7]) + format("b7=%d b8=%d b9=%d", data[8], data[9], data[10]);
}

std::string describe(const std::vector<Report>& r, const std::string& setBytes)
{
    // The header holds the command code at byte 3. The next report holds a page at byte 1, or an
    // address high byte first at bytes 1 and 2 (0x12, 0x34 gives 0x1234), with the length at byte
    // 3.
    const Report& h = r[0];
    switch (h[3]) {
    case cmd::QueryStatus:
        return "QueryStatus";
    case cmd::WritePage:
        return format("WritePage %d", r[1][1]);
    case cmd::ReadPage:
        return format("ReadPage %d", r[1][1]);
    case cmd::WriteMemory:
        return format("WriteMemory 0x%04X %d", r[1][1] * 256 + r[1][2], r[1][3]);
    case cmd::ReadMemory:
        return format("ReadMemory 0x%04X %d", r[1][1] * 256 + r[1][2], r[1][3]);
    case cmd::ReadOutputBlock:
        return "ReadOutputBlock";
    case cmd::WriteOutputBlock:
        return "WriteOutputBlock " + setBytes + outputBytes(r[1]);
    case cmd::ReadRawData:
        return "ReadRawData";
    case cmd::WriteMaskedByte:
        // This command carries its page, byte, value and mask in the header alone.
        return format("WriteMaskedByte page %d byte %d value %d mask %d", h[4], h[5], h[6], h[7]);
    case cmd::SelectExpandBoard:
        return format("SelectExpandBoard 0x%02X 0x%02X", h[4], h[5]);
    case cmd::RestartTester:
        return "RestartTester";
    case cmd::ReadDeviceInfo:
        return "ReadDeviceInfo";
    default:
        return format("command 0x%02X", h[3]);
    }
}

// The data of a page or memory write: the bytes the command carries, 16 a line.
std::string writtenBytes(const std::vector<Report>& r)
{
    const Report& h = r[0];
    // Only page and memory writes have data. A memory write's length comes from its address
    // report, capped at the payload size; other commands give an empty string.
    int length = 0;
    if (h[3] == cmd::WritePage)
        length = static_cast<int>(kPayloadSize);
    else if (h[3] == cmd::WriteMemory)
        length = r[1][3];
    std::string out;
    for (int i = 0; i < length && i < static_cast<int>(kPayloadSize); ++i) {
        // Payload byte i is data-report byte i + 1. A length of 20 gives a "+00:" line of 16 bytes
        // and a "+16:" line of 4.
        if (i % 16 == 0)
            out += format("\n  +%02d:", i);
        out += format(" %02x", r[2][static_cast<std::size_t>(i) + 1]);
    }
    return out;
}

const char* onOff(bool on)
{
    return on ? "on" : "off";
}

}  // namespace

// ---- Transcript -------------------------------------------------------------------------

void Transcript::add(std::string line)
{
    // The hook is copied under the lock but called after it is released, so a hook that adds lines
    // does not re-lock the non-recursive mutex. The shared_ptr keeps the copy alive if setHook
    // replaces it in the meantime. Hooks run even while recording is off.
    std::shared_ptr<const std::function<void(const std::string&)>> hook;
    {
        std::lock_guard lock(mutex_);
        hook = hook_;
        if (recording_)
            lines_.push_back(line);
    }
    if (hook)
        (*hook)(line);
}

void Transcript::setHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard lock(mutex_);
    hook_ = hook ? std::make_shared<const std::function<void(const std::string&)>>(std::move(hook)) : nullptr;
}

void Transcript::clear()
{
    std::lock_guard lock(mutex_);
    lines_.clear();
}

std::vector<std::string> Transcript::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

std::string Transcript::text() const
{
    const std::vector<std::string> l = lines();
    std::string out;
    const std::string write = "WriteOutputBlock ";
    // Folds pause 10, ReadOutputBlock, pause 10, WriteOutputBlock into one "SetOutputByte" line
    // that carries the rest of the write line. The i += 3 plus the loop's ++ skips all four lines.
    // Only pauses of exactly 10 ms match.
    for (std::size_t i = 0; i < l.size(); ++i) {
        if (i + 3 < l.size() && l[i] == "pause 10" && l[i + 1] == "ReadOutputBlock" && l[i + 2] == "pause 10" &&
            l[i + 3].rfind(write, 0) == 0) {
            out += "SetOutputByte " + l[i + 3].substr(write.size()) + "\n";
            i += 3;
            continue;
        }
        out += l[i] + "\n";
    }
    return out;
}

// ---- RecordingTransport -----------------------------------------------------------------

RecordingTransport::RecordingTransport(std::unique_ptr<ITransport> inner, Transcript& transcript)
    : inner_(std::move(inner)), transcript_(transcript)
{
}

namespace {
constexpr std::uint8_t kMark = 0x80;
constexpr std::size_t kStatusInputByte = 2;  // block byte; the station reads it, so it stays true
}  // namespace

Report RecordingTransport::fixUpOutputBlock(const Report& data)
{
    // Block byte i is report byte i + 1. A byte still equal to the flipped answer was left alone
    // and gets the tester's own value back; any other byte is listed. Example: the last answer had
    // byte 6 = 1 (handed on as 0x81) and the station sends 0, so setBytes_ becomes "6=0 ", then
    // "6=0:", then "6=0: ".
    Report fixed = data;
    setBytes_.clear();
    for (std::size_t i = 0; i < lastOutputBlock_.size(); ++i) {
        if (i == kStatusInputByte)
            continue;
        const auto untouched = static_cast<std::uint8_t>(lastOutputBlock_[i] ^ kMark);
        if (data[i + 1] == untouched)
            fixed[i + 1] = lastOutputBlock_[i];
        else
            setBytes_ += std::to_string(i) + "=" + std::to_string(data[i + 1]) + " ";
    }
    if (!setBytes_.empty())
        setBytes_.back() = ':';
    setBytes_ += setBytes_.empty() ? "" : " ";
    return fixed;
}

bool RecordingTransport::write(const Report& report)
{
    const bool firstReport = expected_ == 0;
    Report sent = report;
    // Only the data report of an output-block write is fixed up, and only while the station holds
    // the flipped answer; the header goes out unchanged.
    if (!firstReport && expected_ == 1 && command_[0][3] == cmd::WriteOutputBlock && outputBlockMarked_)
        sent = fixUpOutputBlock(report);
    else if (firstReport)
        setBytes_.clear();
    // The mark survives a new header only if that header starts an output-block write, so any
    // other command between the read and the write drops it.
    if (firstReport)
        outputBlockMarked_ = outputBlockMarked_ && report[3] == cmd::WriteOutputBlock;
    const bool ok = inner_ && inner_->write(sent);
    if (firstReport) {
        command_.assign(1, sent);
        expected_ = furtherReports(report[3]);
    } else {
        command_.push_back(sent);
        --expected_;
    }
    // The command is complete. This step flags an output-block read for flipping, drops the mark,
    // and keys a page or memory read so that read() stores its answer for writeDetail.
    if (expected_ == 0) {
        awaitingOutputBlock_ = command_[0][3] == cmd::ReadOutputBlock;
        outputBlockMarked_ = false;
        const std::uint8_t code = command_[0][3];
        pendingRead_.clear();
        if (code == cmd::ReadPage)
            pendingRead_ = format("page %d", command_[1][1]);
        else if (code == cmd::ReadMemory)
            pendingRead_ = format("mem 0x%04X", command_[1][1] * 256 + command_[1][2]);
        const std::string detail = ok && transcript_.writeDetail() ? writeDetail(command_) : "";
        transcript_.add(describe(command_, setBytes_) + detail + (ok ? "" : " (not sent)") +
                        (transcript_.showWrittenBytes() ? writtenBytes(command_) : ""));
    } else if (!ok) {
        transcript_.add(describe({command_[0], Report{}, Report{}}, "") + " (not sent)");
        expected_ = 0;
    }
    return ok;
}

ReadStatus RecordingTransport::read(Report& report, std::chrono::milliseconds timeout)
{
    // A failed read returns before the flags below are touched, so the next good answer is taken
    // as the reply.
    const ReadStatus status = inner_ ? inner_->read(report, timeout) : ReadStatus::Error;
    if (status != ReadStatus::Ok) {
        transcript_.add("  (no answer)");
        return status;
    }
    // std::exchange clears the flag, so only the first answer after ReadOutputBlock is stored and
    // flipped.
    if (std::exchange(awaitingOutputBlock_, false)) {
        std::copy(report.begin() + 1, report.end(), lastOutputBlock_.begin());
        for (std::size_t i = 0; i < lastOutputBlock_.size(); ++i)
            if (i != kStatusInputByte)
                report[i + 1] = static_cast<std::uint8_t>(report[i + 1] ^ kMark);
        outputBlockMarked_ = true;
    }
    if (!pendingRead_.empty()) {
        // Stored under the key set in write(), such as "page 249", replacing any earlier answer
        // for that key.
        Block64& answer = lastRead_[pendingRead_];
        std::copy(report.begin() + 1, report.end(), answer.begin());
        pendingRead_.clear();
    }
    return status;
}

std::string RecordingTransport::writeDetail(const std::vector<Report>& command)
{
    std::string key;
    int length = 64;
    if (command[0][3] == cmd::WritePage) {
        key = format("page %d", command[1][1]);
    } else if (command[0][3] == cmd::WriteMemory) {
        key = format("mem 0x%04X", command[1][1] * 256 + command[1][2]);
        length = std::min<int>(command[1][3], 64);
    } else {
        return {};
    }
    const auto before = lastRead_.find(key);
    std::string changed;
    for (int i = 0; i < length; ++i) {
        const std::uint8_t now = command[2][static_cast<std::size_t>(i + 1)];
        // Without an earlier read of the key, every byte counts as changed. Example: page 249 read
        // with byte 3 = 0 and written with byte 3 = 1 gives " [3]=1"; identical data gives " (no
        // change)".
        if (before == lastRead_.end() || before->second[static_cast<std::size_t>(i)] != now)
            changed += format(" [%d]=%d", i, now);
    }
    return changed.empty() ? " (no change)" : changed;
}

// ---- RecordingClock ---------------------------------------------------------------------

void RecordingClock::sleepFor(std::chrono::milliseconds duration)
{
    // A 10 ms pause becomes "pause 10", the form that text() folds.
    transcript_.add("pause " + std::to_string(duration.count()));
}

// ---- FakeView ---------------------------------------------------------------------------

void FakeView::log(const std::string& line)
{
    transcript_.add("view: " + line);
}

void FakeView::setTitle(const std::string& text)
{
    {
        // State is updated under mutex_ and logged after the lock is released, so a transcript
        // hook may call the getters.
        std::lock_guard lock(mutex_);
        title_ = text;
    }
    log("title \"" + text + "\"");
}

void FakeView::setMenuLanguage(Language language)
{
    log(std::string("menu ") + (language == Language::English ? "English" : "Chinese"));
}

void FakeView::setTopMenusEnabled(bool enabled)
{
    {
        std::lock_guard lock(mutex_);
        topMenus_ = enabled;
    }
    log(std::string("top menus ") + onOff(enabled));
}

void FakeView::setCommandEnabled(int commandId, bool enabled)
{
    log("command " + std::to_string(commandId) + " " + onOff(enabled));
}

void FakeView::setStatusPane(int pane, const StatusPaneLook& look)
{
    {
        std::lock_guard lock(mutex_);
        panes_[pane] = look;
    }
    std::ostringstream os;
    os << "pane " << pane << " \"" << look.text << "\"";
    // keepColors wins over hatched. Only when neither is set are the colours written, with the
    // background named "system colour" when systemBackground is set.
    if (look.keepColors)
        os << " colours kept";
    else if (look.hatched)
        os << " hatched";
    else
        os << " text " << int(look.textColor.r) << "," << int(look.textColor.g) << "," << int(look.textColor.b)
           << (look.systemBackground ? " on system colour"
                                     : " on " + std::to_string(look.background.r) + "," +
                                           std::to_string(look.background.g) + "," + std::to_string(look.background.b));
    if (look.alignRight)
        os << " right";
    log(os.str());
}

void FakeView::setProgressVisible(bool visible)
{
    log(std::string("progress ") + (visible ? "shown" : "hidden"));
}

void FakeView::setProgressRange(int minimum, int maximum)
{
    log("progress range " + std::to_string(minimum) + ".." + std::to_string(maximum));
}

void FakeView::setProgressPosition(int position)
{
    log("progress position " + std::to_string(position));
}

void FakeView::stepProgress()
{
    log("progress step");
}

void FakeView::invalidateDisplay()
{
    log("invalidate display");
}

void FakeView::showMessage(const std::string& text, MessageIcon)
{
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(text);
    }
    log("message \"" + text + "\"");
}

void FakeView::refreshExpandDialog()
{
    log("refresh expand dialog");
}

std::string FakeView::title() const
{
    std::lock_guard lock(mutex_);
    return title_;
}

bool FakeView::topMenusEnabled() const
{
    std::lock_guard lock(mutex_);
    return topMenus_;
}

StatusPaneLook FakeView::pane(int index) const
{
    std::lock_guard lock(mutex_);
    const auto it = panes_.find(index);
    return it == panes_.end() ? StatusPaneLook{} : it->second;
}

std::vector<std::string> FakeView::messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}

// ---- Rig ----------------------------------------------------------------------------------

Rig::Rig(sim::Model model, std::uint64_t seed) : tester(std::make_shared<sim::VirtualTester>(model, seed))
{
    channel.setReadTimeout(std::chrono::milliseconds(50));
    reopen();
}

void Rig::reopen()
{
    // Each reopen starts a new RecordingTransport with no remembered reads or output-block mark,
    // while the rig's transcript carries on.
    channel.setTransport(std::make_unique<RecordingTransport>(sim::openSimTransport(tester), transcript));
}

}  // namespace qm::test
