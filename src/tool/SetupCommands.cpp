// qmtool commands for the multi-board set-up and the recovery switch: expand show,
// expand set-grid, delay, switch. They run the same tester work as the dialogs, with
// the same refusals and messages.
#include <charconv>
#include <cstdio>
#include <ostream>
#include <string>

#include "config/ExpandGrid.h"
#include "dialogs/DelayCounter.h"
#include "dialogs/ExpandSetup.h"
#include "dialogs/RecoverySwitch.h"
#include "link/Clock.h"
#include "tool/ToolCommand.h"

namespace qm::tool {

namespace {

// Messages of this tool are for engineers and scripts: English (the recovery
// switch's own messages are the same in both languages).
std::string message(TextId id)
{
    // Every message goes through the English text table, whatever language the station's window
    // uses.
    return std::string(text(Language::English, id));
}

// A whole word as a signed decimal number.
bool parseWhole(const std::string& word, long long& value)
{
    // A leading plus is skipped because from_chars does not accept one. "+5" gives 5, while "",
    // "+" and "5x" are refused by the emptiness and end checks.
    const char* first = word.data();
    const char* last = first + word.size();
    if (first != last && *first == '+')
        ++first;
    // from_chars also reports a number outside long long's range through ec, which refuses the
    // word.
    const auto [end, ec] = std::from_chars(first, last, value);
    return first != last && ec == std::errc() && end == last;
}

std::string hex(int value)
{
    // Two upper-case hex digits after 0x; for example 10 prints as "0x0A".
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", value);
    return buffer;
}

int expandShow(Context& ctx)
{
    TesterSession session;
    if (!openTester(ctx, session))
        return 1;
    ExpandSetup setup(session.link);
    // Nothing more is asked of a tester that lost an answer.
    const auto g = setup.readGlobal();
    // The table is read only when the global settings answered, so a silent tester gets one
    // question and no more.
    const auto entries = g ? setup.readTable() : std::nullopt;
    if (!g || !entries)
        return fail(ctx, message(TextId::ExpandTesterLost));
    // The casts to int make the byte fields print as numbers rather than as characters.
    ctx.out << "boards: " << int(g->expandBoardNum) << "\naddresses:";
    for (std::uint8_t a : g->expandBoardAddress)
        ctx.out << " " << hex(a);
    ctx.out << "\ngrid: " << int(g->expandBoardRow) << " rows x " << int(g->expandBoardCol) << " cols\n"
            << "entry row col index channel\n";
    for (std::size_t n = 0; n < entries->size(); ++n) {
        const ExpandEntry& e = (*entries)[n];
        char line[64];
        // Each line gives the entry's index in the table, then its row, column, address and
        // channel, in fixed-width columns.
        std::snprintf(line, sizeof line, "%5zu %3d %3d %5d %7d\n", n, e.row, e.col, e.address, e.channel);
        ctx.out << line;
    }
    return 0;
}

int expandSetGrid(Context& ctx)
{
    // --default-map is accepted only as the fourth word, after both numbers.
    const bool defaultMap = ctx.args.size() == 4 && ctx.args[3] == "--default-map";
    long long rows = 0;
    long long cols = 0;
    if ((ctx.args.size() != 3 && !defaultMap) || !parseWhole(ctx.args[1], rows) || !parseWhole(ctx.args[2], cols))
        return usageError(ctx, "expand set-grid takes two whole numbers and optionally --default-map");
    // The grid is checked before the tester is opened, so a refused size never touches the tester.
    if (!gridFits(rows, cols))
        return fail(ctx, message(TextId::ExpandGridRefused));
    TesterSession session;
    if (!openTester(ctx, session))
        return 1;
    ExpandSetup setup(session.link);
    if (setup.storeGrid(rows, cols) != SetupResult::Done)
        return fail(ctx, message(TextId::ExpandTesterLost));
    ctx.out << "grid: " << rows << " rows x " << cols << " cols\n";
    if (!defaultMap)
        return 0;
    // Progress goes to standard error with a carriage return, so it rewrites one line and leaves
    // standard output for the results.
    const auto progress = [&ctx](int done, int total) { ctx.err << "\rentries " << done << "/" << total << std::flush; };
    // The table written is the default mapping for the grid just stored, one entry per cell.
    const SetupResult saved = setup.saveTable(defaultExpandMapping(int(rows), int(cols)), progress);
    ctx.err << "\n";
    if (saved != SetupResult::Done)
        return fail(ctx, message(TextId::ExpandTesterLost));
    // The entry count is rows times columns; for example a 3 x 4 grid gives 12 entries.
    ctx.out << "expand table: default mapping, " << rows * cols << " entries\n";
    return 0;
}

int expandCommand(Context& ctx)
{
    // show takes no further word. set-grid leaves the checks on its arguments to expandSetGrid.
    if (ctx.args.size() == 1 && ctx.args[0] == "show")
        return expandShow(ctx);
    if (!ctx.args.empty() && ctx.args[0] == "set-grid")
        return expandSetGrid(ctx);
    return usageError(ctx, "expand takes 'show' or 'set-grid ROWS COLS [--default-map]'");
}

void printDelay(Context& ctx, const StatusPage& s)
{
    ctx.out << "delay " << (s.delayOn() ? "on" : "off") << ", count " << int(s.delayCount) << "\n";
}

int delayCommand(Context& ctx)
{
    long long count = 0;
    const bool show = ctx.args.empty();
    // on needs exactly one whole number after it. Its range is not checked here, because the usage
    // text says only its low byte is stored.
    const bool on = ctx.args.size() == 2 && ctx.args[0] == "on" && parseWhole(ctx.args[1], count);
    const bool off = ctx.args.size() == 1 && ctx.args[0] == "off";
    if (!show && !on && !off)
        return usageError(ctx, "delay takes nothing, 'on N' or 'off'");
    TesterSession session;
    if (!openTester(ctx, session))
        return 1;
    // The setting is read before any write. This checks that the tester answers and gives off the
    // stored count to write back.
    auto current = readDelaySetting(session.link);
    if (!current)
        return fail(ctx, message(TextId::DelayTesterLost));
    if (!show) {
        // Off keeps the stored count, as the dialog writes back the count it shows.
        if (!writeDelaySetting(session.link, on, on ? count : current->delayCount))
            return fail(ctx, message(TextId::DelayTesterLost));
        // After the write the setting is read again, so what is printed is the tester's state, not
        // what was sent.
        current = readDelaySetting(session.link);
        if (!current)
            return fail(ctx, message(TextId::DelayTesterLost));
    }
    printDelay(ctx, *current);
    return 0;
}

int switchCommand(Context& ctx)
{
    long long cells = 0;
    // N is checked against 1..kRecoveryMaxCells before the tester is opened, so an out-of-range N
    // never reaches it.
    if (ctx.args.size() != 1 || !parseWhole(ctx.args[0], cells) || cells < 1 || cells > kRecoveryMaxCells)
        return usageError(ctx, "switch takes N = 1 (one to one) or 2 to 8 (one to N)");
    TesterSession session;
    if (!openTester(ctx, session))
        return 1;
    RecoverySwitch recovery(session.link, SystemClock::instance());
    if (!recovery.prepare())
        return fail(ctx, message(TextId::RecoverTesterLost));
    // The notice and the outcome go to standard error, and the exit status is 0 only when the
    // switch succeeded.
    ctx.err << message(RecoverySwitch::notice(int(cells))) << "\n";
    const SwitchOutcome outcome = recovery.run(int(cells));
    ctx.err << message(RecoverySwitch::outcomeText(outcome)) << "\n";
    return outcome == SwitchOutcome::Succeeded ? 0 : 1;
}

}  // namespace

void addSetupCommands(CommandList& commands)
{
    commands.push_back({"expand", "expand show | expand set-grid ROWS COLS [--default-map]",
                        "shows the expand boards, the grid and the expand table; stores a grid of 0..8 x 0..8 "
                        "(and writes the default mapping)",
                        expandCommand});
    commands.push_back({"delay", "delay [on N | off]",
                        "shows or sets the delay counter (N is stored as its low byte)", delayCommand});
    commands.push_back({"switch", "switch N",
                        "recovery switch: 1 = one to one, 2..8 = one to N (model name, defaults, expand table)",
                        switchCommand});
}

}  // namespace qm::tool
