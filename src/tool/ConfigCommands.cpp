// qmtool commands for the tester's configuration: info, save-profile, load-profile,
// save-old-format.
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

#include "engine/ProfileTransfer.h"
#include "config/Records.h"
#include "link/CUSBChannel.h"
#include "link/DeviceBackend.h"
#include "tool/ToolCommand.h"

namespace qm::tool {

namespace {

// Messages of this tool are for engineers and scripts: English.
constexpr Language kToolLanguage = Language::English;

// The backend named by --device and a link with the tester open on it; the link's copies
// are read as the station's connection sequence reads them.
struct ConfigSession : TesterSession {
    // Decoded from the identity page by openConfigSession.
    Identity identity;
    // Decoded from the link's page 249 copy by openConfigSession.
    GlobalParameters global;

    Model model() const { return modelOf(identity.deviceType); }
    // The display grid the station would show for this tester.
    GridSize grid() const
    {
        // A single-board tester is 1x1, and a multi-board tester takes its size from the global
        // parameters. An unknown model gives 0x0.
        switch (model()) {
        case Model::Single: return {1, 1};
        case Model::Multi: return {global.expandBoardRow, global.expandBoardCol};
        case Model::Unknown: break;
        }
        return {0, 0};
    }
};

// Opens the tester, then reads the identity page, the page 249 copy and the expand table. If any
// read fails, it reports the failure and returns nullptr. The copy must be read before
// page249Copy() is decoded.
std::unique_ptr<ConfigSession> openConfigSession(Context& ctx)
{
    auto session = std::make_unique<ConfigSession>();
    if (!openTester(ctx, *session))
        return nullptr;
    Block64 identity{};
    if (!session->link.ReadPageLocked(layout::kPageIdentity, identity) || !session->link.ReadPage249Copy() ||
        !session->link.ReadExpandTable()) {
        fail(ctx, "the tester did not answer while its configuration was read");
        return nullptr;
    }
    session->identity = decodeIdentity(identity);
    session->global = decodeGlobal(session->link.page249Copy());
    return session;
}

bool oneFileArgument(Context& ctx, const char* command)
{
    // Exactly one argument, and it must not be empty.
    if (ctx.args.size() == 1 && !ctx.args[0].empty())
        return true;
    usageError(ctx, std::string(command) + " needs exactly one FILE argument");
    return false;
}

// Progress as one line on stderr, rewritten in place; ended before any other output.
class ProgressLine {
public:
    // The callback captures `this`, so the ProgressLine must outlive every call of it. The
    // destructor ends a shown line on every return path.
    ProgressLine(Context& ctx, bool enabled) : ctx_(ctx), enabled_(enabled) {}
    ~ProgressLine() { finish(); }

    ProfileProgress callback()
    {
        // When disabled, the callback is empty and no progress is written.
        if (!enabled_)
            return {};
        return [this](int done, int total) {
            // The leading '\r' rewrites the same line, for example "cells 3/16".
            ctx_.err << "\rcells " << done << "/" << total << std::flush;
            shown_ = true;
        };
    }
    void finish()
    {
        if (shown_)
            ctx_.err << "\n";
        // Reset so that a second finish, such as the destructor's, adds no extra newline.
        shown_ = false;
    }

private:
    Context& ctx_;
    bool enabled_;
    bool shown_ = false;
};

int report(Context& ctx, ProgressLine& progress, const ProfileResult& result, const std::string& success)
{
    // The line is ended before any message so the message does not continue the progress line.
    progress.finish();
    if (!result.ok)
        return fail(ctx, result.message);
    // A non-empty result message wins over the success text. With both empty, an empty line is
    // printed.
    ctx.out << (result.message.empty() ? success : result.message) << "\n";
    return 0;
}

std::string languageName(Language language)
{
    // Every language other than English is named Chinese.
    return language == Language::English ? "English" : "Chinese";
}

std::string modelText(Model model)
{
    switch (model) {
    case Model::Single: return "single-board";
    case Model::Multi: return "multi-board";
    case Model::Unknown: break;
    }
    return "unknown";
}

int info(Context& ctx)
{
    if (!ctx.args.empty())
        return usageError(ctx, "info takes no arguments");
    auto session = openConfigSession(ctx);
    if (!session)
        return kExitFailure;
    // Only info reads the device information block. The other commands use just the session's
    // identity and global parameters.
    if (!session->link.ReadDeviceInfo())
        return fail(ctx, "the tester did not answer the device information request");
    const DeviceInfo d = decodeDeviceInfo(session->link.deviceInfo());
    const Model model = session->model();
    char date[32];
    // Year, month and day as zero-padded 4-, 2- and 2-digit fields.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", d.mfdYear, d.mfdMonth, d.mfdDay);
    ctx.out << "fw_type: " << formatFwType(d.fwType) << "\n"
            << "fw_version: " << formatVersion(d.fwVersion) << "\n"
            << "mfd_date: " << date << "\n"
            << "boot_version: " << formatVersion(d.bootVersion) << "\n"
            << "device_type: " << session->identity.deviceType << "\n"
            << "distributor_code: " << session->identity.distributorCode << "\n"
            << "model: " << modelText(model) << "\n"
            << "language: " << languageName(languageOf(session->global.flags)) << "\n";
    if (model == Model::Multi)
        ctx.out << "grid: " << int(session->global.expandBoardRow) << "x" << int(session->global.expandBoardCol)
                << "\n";
    return 0;
}

int saveProfileCommand(Context& ctx)
{
    if (!oneFileArgument(ctx, "save-profile"))
        return kExitUsage;
    auto session = openConfigSession(ctx);
    if (!session)
        return kExitFailure;
    // Progress is shown only for multi-board testers.
    ProgressLine progress(ctx, session->model() == Model::Multi);
    const auto result =
        saveProfile(session->link, ctx.args[0], session->grid(), kToolLanguage, progress.callback());
    return report(ctx, progress, result, "");
}

int loadProfileCommand(Context& ctx)
{
    if (!oneFileArgument(ctx, "load-profile"))
        return kExitUsage;
    auto session = openConfigSession(ctx);
    if (!session)
        return kExitFailure;
    ProgressLine progress(ctx, session->model() == Model::Multi);
    const auto result = loadProfile(session->link, ctx.args[0], kToolLanguage, progress.callback());
    return report(ctx, progress, result, "");
}

int saveOldFormatCommand(Context& ctx)
{
    if (!oneFileArgument(ctx, "save-old-format"))
        return kExitUsage;
    auto session = openConfigSession(ctx);
    if (!session)
        return kExitFailure;
    ProgressLine progress(ctx, session->model() == Model::Multi);
    // The old format also takes the guiOverd value from the global parameters.
    const auto result = saveOldFormat(session->link, ctx.args[0], session->grid(), session->global.guiOverd,
                                      kToolLanguage, progress.callback());
    // The success text names the file written.
    return report(ctx, progress, result, "saved " + ctx.args[0]);
}

}  // namespace

void addConfigCommands(CommandList& commands)
{
    // Each entry holds the command name, usage text, description and handler.
    commands.push_back({"info", "info", "prints the device information block, model and language", info});
    commands.push_back({"save-profile", "save-profile FILE",
                        "saves the tester's whole configuration as a profile (keys updated in place)",
                        saveProfileCommand});
    commands.push_back({"load-profile", "load-profile FILE",
                        "checks a profile of the tester's model, writes it and restarts the tester",
                        loadProfileCommand});
    commands.push_back({"save-old-format", "save-old-format FILE",
                        "saves the per-cell configuration in the old key layout", saveOldFormatCommand});
}

}  // namespace qm::tool
