// The text control interface of the virtual tester: fault injection, hotplug, timing
// misbehaviour and a look at the outputs, one line in, one line out.
#include <charconv>
#include <cstdio>
#include <sstream>

#include "config/Layout.h"
#include "config/Records.h"
#include "sim/FactoryDefaults.h"
#include "sim/VirtualTester.h"

namespace qm::sim {

namespace L = qm::layout;

namespace {

// Returned as is by "help"; like every successful answer, it starts with "ok".
constexpr const char* kHelp =
    "ok commands: status | model single|multi | factory | "
    "fault open|short CH [TARGET] | fault drift CH RATE [TARGET] | fault noise CH AMPLITUDE [TARGET] | "
    "fault clear [CH [TARGET]] | "
    "panel out|in | stall [on|off] | noanswer on|off | late on [MS] | late off | unplug | plug | "
    "status input N | outputs | restart | restart pause MS | name readonly on|off | "
    "fail CODE|any N[..M] noanswer|unplug | fail CODE|any N[..M] late [MS] | fail clear   (TARGET: bridge | cell K | board ADDR group G)";

std::vector<std::string> splitWords(const std::string& line)
{
    // Splits on whitespace, so runs of spaces or tabs give no empty words.
    std::istringstream is(line);
    std::vector<std::string> words;
    for (std::string w; is >> w;)
        words.push_back(w);
    return words;
}

// Decimal or 0x-prefixed hexadecimal, optionally signed, the whole word.
bool parseNumber(const std::string& word, long long lo, long long hi, long long& value)
{
    std::string_view s = word;
    bool negative = false;
    // The sign comes off first and then a 0x prefix, so "-0x10" parses as -16.
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // The size test leaves a bare "0x" in base 10, where it fails at the "x".
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // The whole remaining text must be consumed: "12ab" and an empty word fail, and value is left
    // untouched on any failure.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return false;
    v = negative ? -v : v;
    // The range test comes after the sign is applied, so lo may be negative, as for drift rates.
    if (v < lo || v > hi)
        return false;
    value = v;
    return true;
}

// "0x21@17": the code of the command that failed last and its number among all commands.
std::string describeFailure(int code, std::uint64_t at)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%02X@%llu", static_cast<unsigned>(code), static_cast<unsigned long long>(at));
    return text;
}

std::string onOff(bool on)
{
    return on ? "on" : "off";
}

}  // namespace

std::string VirtualTester::control(const std::string& line)
{
    const std::vector<std::string> words = splitWords(line);
    // An empty or blank line is refused before any lock is taken.
    if (words.empty())
        return "error: empty command (try 'help')";
    // eventMutex_ is held across the change and its notification, so plug events from concurrent
    // control calls reach listeners in the order the changes were made.
    std::lock_guard order(eventMutex_);
    Events events;
    std::string answer;
    {
        std::lock_guard lock(mutex_);
        answer = controlLocked(words, events);
    }
    // mutex_ is already released here, so listeners may query the tester.
    notifyEventLocked(events);
    return answer;
}

std::string VirtualTester::controlLocked(const std::vector<std::string>& w, Events& events)
{
    // Each verb is matched together with its word count; a known verb with the wrong count or
    // words falls through to the unknown-command error at the end.
    const std::string& verb = w[0];
    const std::size_t n = w.size();
    long long number = 0;

    if (verb == "help" && n == 1)
        return kHelp;
    if (verb == "status" && n == 1)
        return statusLocked();
    if (verb == "status" && n == 3 && w[1] == "input") {
        if (!parseNumber(w[2], 0, 255, number))
            return "error: status input takes a number 0..255";
        // This is the only way to move the input byte, since WriteOutputBlock and run-state resets
        // preserve it.
        output_[L::output::kStatusInput] = static_cast<std::uint8_t>(number);
        return "ok status input " + std::to_string(number);
    }
    if (verb == "outputs" && n == 1) {
        std::ostringstream os;
        os << "ok";
        // Prints each listed output byte as its index and value, in this order.
        for (int i : {L::output::kControl1, L::output::kControl5, L::output::kLedFail, L::output::kLedPass,
                      L::output::kBuzzer, L::output::kControl9})
            os << " " << i << "=" << static_cast<int>(output_[static_cast<std::size_t>(i)]);
        return os.str();
    }
    if ((verb == "model" && n == 2) || (verb == "factory" && n == 1)) {
        // "factory" keeps the current model; "model" takes the new one from its word and fails on
        // any other word.
        const std::optional<Model> model = verb == "factory" ? config_.model : parseModel(w[1]);
        if (!model)
            return "error: model is 'single' or 'multi'";
        // Replaces pages and board memory with factory settings built from panel_ and clears run
        // state; configChanged lets the config listener see the new configuration.
        config_ = factoryConfig(*model, panel_);
        resetRunStateLocked();
        events.configChanged = true;
        return "ok model " + modelName(*model) + " with factory settings";
    }
    if (verb == "fault")
        return faultCommandLocked(w);
    if (verb == "fail")
        return failCommandLocked(w);
    if (verb == "panel" && n == 2 && (w[1] == "out" || w[1] == "in")) {
        panelOut_ = w[1] == "out";
        return "ok panel " + w[1];
    }
    if (verb == "stall" && (n == 1 || (n == 2 && (w[1] == "on" || w[1] == "off")))) {
        // "stall" with no argument means on.
        stalled_ = n == 1 || w[1] == "on";
        return "ok stall " + onOff(stalled_);
    }
    if (verb == "noanswer" && n == 2 && (w[1] == "on" || w[1] == "off")) {
        noAnswer_ = w[1] == "on";
        return "ok noanswer " + onOff(noAnswer_);
    }
    if (verb == "late" && n == 2 && w[1] == "off") {
        late_ = false;
        return "ok late off";
    }
    if (verb == "late" && (n == 2 || n == 3) && w[1] == "on") {
        // Without a delay, "late on" reuses the current delay: 500 ms until it is first changed.
        if (n == 3) {
            if (!parseNumber(w[2], 1, 60000, number))
                return "error: late on takes a delay of 1..60000 ms";
            lateDelay_ = std::chrono::milliseconds(number);
        }
        late_ = true;
        return "ok late on " + std::to_string(lateDelay_.count()) + " ms";
    }
    if (verb == "name" && n == 3 && w[1] == "readonly" && (w[2] == "on" || w[2] == "off")) {
        nameReadOnly_ = w[2] == "on";
        return "ok name readonly " + onOff(nameReadOnly_);
    }
    if (verb == "unplug" && n == 1) {
        // The handle is bumped, so open handles go stale and waiting reads return Error.
        setPluggedLocked(false, events);
        return "ok unplugged";
    }
    if (verb == "plug" && n == 1) {
        setPluggedLocked(true, events);
        return "ok plugged";
    }
    if (verb == "restart" && n == 1) {
        // Computed before restartLocked, because that call unplugs a tester that leaves the bus.
        const bool leaves = plugged_ && restartPause_.count() > 0;
        // Passing events lets this call tell the removal itself; the arrival comes later from the
        // bus thread.
        restartLocked(&events);
        return leaves ? "ok restarted, back on the bus in " + std::to_string(restartPause_.count()) + " ms"
                      : "ok restarted";
    }
    if (verb == "restart" && n == 3 && w[1] == "pause") {
        if (!parseNumber(w[2], 0, 60000, number))
            return "error: restart pause takes 0..60000 ms (0: a restart stays on the bus)";
        // Only later restarts use the new pause; an absence already under way keeps its arrival
        // time.
        restartPause_ = std::chrono::milliseconds(number);
        return "ok restart pause " + std::to_string(number) + " ms";
    }
    // The answer names only the verb, with " ..." when more words followed.
    return "error: unknown command '" + verb + (n > 1 ? " ..." : "") + "' (try 'help')";
}

std::string VirtualTester::faultCommandLocked(const std::vector<std::string>& w)
{
    const std::size_t n = w.size();
    if (n < 2)
        return "error: fault open|short|drift|noise|clear ...";
    const std::string& kind = w[1];
    // "fault clear" alone clears every fault; with a channel, it clears one channel on one target
    // further down.
    if (kind == "clear" && n == 2) {
        panel_.clearFaults();
        return "ok faults cleared";
    }
    long long channel = 0;
    // The channel is checked before the kind, so "fault bogus" without a channel reports the
    // channel error.
    if (n < 3 || !parseNumber(w[2], 0, kChannels - 1, channel))
        return "error: fault " + kind + " needs a channel 0..31";
    // Index of the first target word: 3 after open, short and clear, and 4 after drift and noise,
    // which take one more number.
    std::size_t at = 3;
    Fault fault;
    if (kind == "open") {
        fault.kind = FaultKind::Open;
    } else if (kind == "short") {
        fault.kind = FaultKind::Short;
    } else if (kind == "drift") {
        long long rate = 0;
        if (n < 4 || !parseNumber(w[3], -1000, 1000, rate))
            return "error: fault drift CH RATE needs a rate of -1000..1000 counts per reading";
        fault.kind = FaultKind::Drift;
        fault.driftPerReading = static_cast<int>(rate);
        at = 4;
    } else if (kind == "noise") {
        long long amplitude = 0;
        if (n < 4 || !parseNumber(w[3], 0, 10000, amplitude))
            return "error: fault noise CH AMPLITUDE needs an amplitude of 0..10000 counts peak-to-peak";
        fault.kind = FaultKind::Noise;
        fault.amplitude = static_cast<int>(amplitude);
        at = 4;
    } else if (kind != "clear") {
        return "error: unknown fault '" + kind + "' (open, short, drift, noise, clear)";
    }
    Source source;
    std::string error;
    // No target words resolve to cell 0.
    if (!resolveTargetLocked(w, at, source, error))
        return "error: " + error;
    const int ch = static_cast<int>(channel);
    if (kind == "clear") {
        panel_.clearFault(source, ch);
        return "ok fault cleared on " + describe(source) + " ch" + std::to_string(ch);
    }
    panel_.setFault(source, ch, fault);
    return "ok " + kind + " on " + describe(source) + " ch" + std::to_string(ch);
}

std::string VirtualTester::failCommandLocked(const std::vector<std::string>& w)
{
    const std::size_t n = w.size();
    // Clears every armed failure and the count of armed unplug failures.
    if (n == 2 && w[1] == "clear") {
        failures_.clear();
        unplugFailures_ = 0;
        return "ok failures cleared";
    }
    constexpr const char* kUsage =
        "error: fail CODE|any N[..M] noanswer|unplug, fail CODE|any N[..M] late [MS] or fail clear";
    if (n < 4)
        return kUsage;
    ArmedFailure failure;
    long long number = 0;
    // "any" leaves failure.code at its default; a number must be a code for which CommandCollector
    // gives a non-negative further-report count.
    if (w[1] != "any") {
        if (!parseNumber(w[1], 0, 255, number) || CommandCollector::furtherReports(static_cast<std::uint8_t>(number)) < 0)
            return "error: fail takes a command code the tester knows (0x1C, 0x20 .. 0x25, 0x30, 0x40, 0x50, 0xFD, "
                   "0xFF) or 'any'";
        failure.code = static_cast<int>(number);
    }
    // "N" arms one failure; "N..M" arms one for each command from the N-th to the M-th, in
    // one step, so that no command slips between them while they are armed.
    long long first = 0;
    long long last = 0;
    const std::string& when = w[2];
    const std::size_t dots = when.find("..");
    // Without "..", the same number is parsed into first and last, arming one failure. With a
    // range, M must be at least N and M - N under 1000: "1..1000" passes and "1..1001" fails.
    if (dots == std::string::npos ? !parseNumber(when, 1, 1000000, first) || !parseNumber(when, 1, 1000000, last)
                                  : !parseNumber(when.substr(0, dots), 1, 1000000, first) ||
                                        !parseNumber(when.substr(dots + 2), first, 1000000, last) ||
                                        last - first >= 1000)
        return "error: fail counts commands 1..1000000 from now (N, or N..M with M - N below 1000)";
    const std::string& mode = w[3];
    // noanswer and unplug take no further word; any extra word gives the usage answer.
    if (mode == "noanswer" && n == 4) {
        failure.mode = FailMode::NoAnswer;
    } else if (mode == "unplug" && n == 4) {
        failure.mode = FailMode::Unplug;
    } else if (mode == "late" && (n == 4 || n == 5)) {
        failure.mode = FailMode::Late;
        // "late" without a delay takes the current late delay.
        failure.delay = lateDelay_;
        if (n == 5) {
            if (!parseNumber(w[4], 1, 60000, number))
                return "error: fail ... late takes a delay of 1..60000 ms";
            failure.delay = std::chrono::milliseconds(number);
        }
    } else {
        return kUsage;
    }
    // "5..7" arms three failures whose remaining counts are 5, 6 and 7; each unplug failure also
    // raises unplugFailures_.
    for (long long k = first; k <= last; ++k) {
        failure.remaining = static_cast<std::uint64_t>(k);
        failures_.push_back(failure);
        if (failure.mode == FailMode::Unplug)
            ++unplugFailures_;
    }
    std::ostringstream os;
    // Echoes the count word as given, saying "numbers" for a range.
    os << "ok command " << w[1] << (last > first ? " numbers " : " number ") << when << " from now: " << mode;
    if (failure.mode == FailMode::Late)
        os << " " << failure.delay.count() << " ms";
    return os.str();
}

bool VirtualTester::resolveTargetLocked(const std::vector<std::string>& w, std::size_t at, Source& source,
                                        std::string& error) const
{
    const bool multi = runsMultiBoardFirmware(config_);
    // left counts the target words after the fault's own words.
    const std::size_t left = w.size() - at;
    long long cell = 0;
    // "bridge" is accepted on either firmware.
    if (left == 1 && w[at] == "bridge") {
        source = Source::bridge();
        return true;
    }
    if (left == 4 && w[at] == "board" && w[at + 2] == "group") {
        long long bus = 0, group = 0;
        // The bus address is taken as given and not checked against the fitted boards.
        if (!parseNumber(w[at + 1], 0, 255, bus) || !parseNumber(w[at + 3], 0, kGroupsPerExpandBoard - 1, group)) {
            error = "board takes a bus address 0..255 and group 0..7";
            return false;
        }
        source = Source{static_cast<int>(bus), static_cast<int>(group)};
        return true;
    }
    // With no target words, cell stays 0.
    if (left == 2 && w[at] == "cell") {
        if (!parseNumber(w[at + 1], 0, 63, cell)) {
            error = "cell takes a number 0..63";
            return false;
        }
    } else if (left != 0) {
        error = "a target is 'bridge', 'cell K' or 'board ADDR group G'";
        return false;
    }
    // Single-board firmware has only cell 0, which maps to the bridge.
    if (!multi) {
        if (cell != 0) {
            error = "the single-board tester has cell 0 only";
            return false;
        }
        source = Source::bridge();
        return true;
    }
    // Which group feeds cell K on screen: the expand table entry placed at row K / C,
    // column K % C.
    const GlobalParameters global = decodeGlobal(*config_.page(L::kPageGlobal));
    const int cols = global.expandBoardCol;
    const int rows = global.expandBoardRow;
    // At most kExpandEntries entries are searched, and none when cols is 0, which ends in the
    // no-entry error.
    const int entries = std::min(rows * cols, L::memory::kExpandEntries);
    const std::span<const std::uint8_t> table(&config_.memory[L::memory::kExpandTable], L::memory::kExpandTableSize);
    for (int i = 0; cols > 0 && i < entries; ++i) {
        const ExpandEntry e = decodeExpandEntry(table, i);
        // For cell 6 with 4 columns, the entry must sit at row 1, column 2; entries past the
        // configured rows are skipped, and the first match wins.
        if (e.row != cell / cols || e.col != cell % cols || e.row >= rows)
            continue;
        // The entry's address indexes expandBoardAddress and its channel is the group; either one
        // above 7 is refused.
        if (e.address > 7 || e.channel > 7) {
            error = "the expand table entry of cell " + std::to_string(cell) + " names no valid board and group";
            return false;
        }
        source = Source{global.expandBoardAddress[e.address], e.channel};
        return true;
    }
    error = "no expand table entry feeds cell " + std::to_string(cell);
    return false;
}

std::string VirtualTester::statusLocked() const
{
    std::ostringstream os;
    // firmware= follows the identity page and may differ from model=; last-failure shows none
    // while lastFailedCode_ is negative.
    os << "ok model=" << modelName(config_.model)
       << " firmware=" << (runsMultiBoardFirmware(config_) ? "multi" : "single")
       << " plugged=" << (plugged_ ? "yes" : "no") << " stalled=" << (stalled_ ? "yes" : "no")
       << " noanswer=" << onOff(noAnswer_) << " late=" << (late_ ? std::to_string(lateDelay_.count()) + "ms" : "off")
       << " selection=" << (selection_ ? describe(*selection_) : "none") << " seed=" << panel_.seed()
       << " commands=" << commands_ << " restarts=" << restarts_ << " swallowed=" << swallowed_
       << " rejected-masked-writes=" << rejectedMaskedWrites_ << " name-readonly=" << onOff(nameReadOnly_)
       << " failed=" << failedCommands_ << " armed-failures=" << failures_.size()
       << " last-failure=" << (lastFailedCode_ < 0 ? std::string("none") : describeFailure(lastFailedCode_, lastFailedAt_))
       << " faults=" << panel_.describeFaults();
    return os.str();
}

}  // namespace qm::sim
