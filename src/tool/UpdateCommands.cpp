// qmtool check-update: the station's update check from a shell.
//   exit 0: up to date; 3: a newer version exists (and was downloaded with --download);
//   1: the check or the download failed; 2: usage error.
// Everything the server chose (version text, description, address, status line, file
// name) is printed without control and format characters: an ESC sequence in a
// description must not rewrite the operator's terminal.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>

#include <memory>
#include <ostream>

#include "tool/ToolCommand.h"
#include "update/UpdateCheck.h"

namespace qm::tool {
namespace {

constexpr int kNewer = 3;

// Server text as one printable line.
std::string shown(std::string_view utf8)
{
    return update::withoutControls(utf8);
}

std::string line(const QString& text)
{
    QString oneLine = text;
    oneLine.replace(QLatin1String("\r\n"), QLatin1String(" | ")).replace(QLatin1Char('\n'), QLatin1String(" | "));
    return shown(oneLine.toStdString());
}

int checkUpdate(Context& ctx)
{
    QString url;
    bool download = false;
    for (std::size_t i = 0; i < ctx.args.size(); ++i) {
        const std::string& a = ctx.args[i];
        if (a == "--download") {
            download = true;
        } else if (a == "--url") {
            if (i + 1 >= ctx.args.size())
                return usageError(ctx, "--url needs a URL");
            url = QString::fromStdString(ctx.args[++i]);
        } else {
            return usageError(ctx, "unknown argument '" + a + "'");
        }
    }

    // Qt Network needs an application object and an event loop; a caller that has one
    // (a test) keeps it.
    std::unique_ptr<QCoreApplication> ownApp;
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "qmtool";
        static char* argv[] = {name, nullptr};
        ownApp = std::make_unique<QCoreApplication>(argc, argv);
    }

    update::CheckSettings settings;
    settings.versionInfoUrl = update::versionInfoUrl(url);
    settings.downloadFolder = QDir::currentPath();
    update::UpdateCheck check(settings);
    QEventLoop loop;
    int exitCode = 1;
    const Language lang = Language::English;

    QObject::connect(&check, &update::UpdateCheck::checked, &loop,
                     [&](int result, const QString& detail, update::Evaluation::Verdict verdict) {
        const update::Evaluation& e = check.evaluation();
        if (result != update::Downloaded) {
            fail(ctx, line(update::resultMessage(lang, result, detail)) + " (" + shown(settings.versionInfoUrl.toStdString()) + ")");
        } else if (verdict == update::Evaluation::Verdict::BadVersion) {
            fail(ctx, std::string(text(lang, TextId::UpdateBadVersion)) + " (ver=" + shown(e.info.version) + ")");
        } else if (verdict == update::Evaluation::Verdict::UpToDate) {
            ctx.out << "up to date: " << kProgramVersionText << " (server: " << e.remote.text() << ")\n";
            exitCode = 0;
        } else {
            ctx.out << "newer version: " << e.remote.text() << " (this is " << kProgramVersionText << ")\n"
                    << "info: " << shown(e.info.info) << "\nurl: " << shown(e.info.url) << "\n";
            exitCode = kNewer;
            if (download) {
                check.download();
                return;
            }
        }
        loop.quit();
    });
    QObject::connect(&check, &update::UpdateCheck::downloaded, &loop,
                     [&](int result, const QString& detail, const QString& path) {
        if (result == update::Downloaded) {
            ctx.out << "downloaded: " << shown(path.toStdString()) << "\n";
        } else {
            fail(ctx, line(update::resultMessage(lang, result, detail)));
            exitCode = 1;
        }
        loop.quit();
    });
    check.start();
    loop.exec();
    return exitCode;
}

}  // namespace

void addUpdateCommands(CommandList& commands)
{
    commands.push_back({"check-update", "check-update [--url URL] [--download]",
                        "asks the update server for a newer version (exit 0 up to date, 3 newer, 1 failed); "
                        "--download fetches it into the current folder",
                        checkUpdate});
}

}  // namespace qm::tool
