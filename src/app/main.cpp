// quillometricsmaxi: the station program. This file wires the whole station in one
// place: who owns what, which thread starts where, and how it stops.
#include <QApplication>
#include <QMessageBox>

#include <iostream>
#include <memory>

#include "app/CQuillometricsMaxiDlgDlg.h"
#include "app/CommandLine.h"
#include "app/Recording.h"
#include "app/Screenshot.h"
#include "app/SingleInstance.h"
#include "app/StartupMessage.h"
#include "app/DeviceNotifications.h"
#include "app/UnixSignals.h"
#include "camera/CameraCatalog.h"
#include "camera/CameraWindows.h"
#include "dialogs/CRecoverTools.h"
#include "display/BarGrid.h"
#include "engine/Station.h"
#include "link/CUSBChannel.h"
#include "devices/DeviceFactory.h"
#include "link/DeviceBackend.h"
#include "resources/ProgramVersion.h"

namespace {

// A start-up message: a message box without owner, or one line on stderr. Returns false
// when SIGINT or SIGTERM ended the box: the program then ends at once.
bool tell(const QString& text, QMessageBox::Icon icon, bool onStderr, qm::app::UnixSignals& stopSignals,
          bool topmost = false)
{
    std::cerr << "quillometricsmaxi: " << text.toStdString() << std::endl;
    if (onStderr)
        return true;
    return qm::app::showStartupMessage(text, icon, &stopSignals, topmost) == qm::app::MessageEnd::Dismissed;
}

// The window that receives the system's device notifications; without them no arrival
// or removal is seen, which the station survives (it connects at start).
void watchDevices(qm::app::DeviceNotifications& notifications, QWidget& window)
{
    if (std::string why; !notifications.watch(window, &why))
        std::cerr << "quillometricsmaxi: " << why << std::endl;
}

// The exit status of a station stopped by SIGINT or SIGTERM before its window ran.
constexpr int kStoppedAtStart = 0;

QString startupText(qm::TextId id)
{
    // No tester has told the language yet: the text in both languages when they differ.
    const std::string_view zh = qm::text(qm::Language::Chinese, id);
    const std::string_view en = qm::text(qm::Language::English, id);
    QString t = QString::fromUtf8(zh.data(), static_cast<qsizetype>(zh.size()));
    if (zh != en)
        t += QLatin1Char('\n') + QString::fromUtf8(en.data(), static_cast<qsizetype>(en.size()));
    return t;
}

// Whether arrivals and removals are watched; if not, the operator is told and may go
// on without them (false: stopped by a signal meanwhile).
bool watchingOrAccepted(const qm::IDeviceBackend& backend, bool quiet, qm::app::UnixSignals& unixSignals)
{
    const std::string why = backend.watchError();
    if (why.empty())
        return true;
    std::cerr << "quillometricsmaxi: arrivals and removals cannot be watched: " << why << std::endl;
    return tell(startupText(qm::TextId::AppDeviceWatchFailed), QMessageBox::Warning, quiet, unixSignals);
}

}  // namespace

int main(int argc, char** argv)
{
    // --help and --version answer without a display.
    const qm::app::CommandLine early = qm::app::parseCommandLine({argv + 1, argv + argc});
    if (early.help) {
        std::cout << qm::app::usageText();
        return 0;
    }
    if (early.version) {
        std::cout << "quillometricsmaxi " << qm::kProgramVersionText << "\n";
        return 0;
    }

    QApplication app(argc, argv);  // takes Qt's own options (-platform ...) off the list
    QApplication::setApplicationName(QStringLiteral("quillometricsmaxi"));
    QApplication::setApplicationVersion(QString::fromLatin1(qm::kProgramVersionText.data(), qm::kProgramVersionText.size()));
    // From here on SIGINT and SIGTERM are taken on the UI thread (they close the window).
    qm::app::UnixSignals unixSignals;
    // Windows tells a window of HID arrivals and removals (elsewhere the backend watches).
    qm::app::DeviceNotifications deviceNotifications;

    std::vector<std::string> args;
    for (const QString& a : QApplication::arguments().mid(1))
        args.push_back(a.toStdString());
    const qm::app::CommandLine cl = qm::app::parseCommandLine(args);
    if (!cl.error.empty()) {
        std::cerr << "quillometricsmaxi: " << cl.error << "\n" << qm::app::usageText();
        return 2;
    }
    const bool quiet = cl.messagesOnStderr;

    // 1. One station per session; a crashed one leaves no lock behind.
    qm::app::SingleInstance instance;
    if (!instance.acquire()) {
        // Ends when the message is dismissed or a termination signal arrives.
        (void)tell(startupText(qm::TextId::AppAlreadyRunning), QMessageBox::Information, quiet, unixSignals);
        return 1;
    }

    // 2. Unknown arguments: say so, then start.
    if (!cl.unknownArgument.empty() &&
        !tell(startupText(qm::TextId::AppUnknownArgument), QMessageBox::Critical, quiet, unixSignals, true))
        return kStoppedAtStart;

    // 3. Where the tester comes from (hid, sim, socket:PATH).
    std::string error;
    const std::string uri = cl.deviceUri.empty() ? qm::defaultDeviceUri() : cl.deviceUri;
    std::unique_ptr<qm::IDeviceBackend> backend = qm::makeDeviceBackend(uri, &error);
    if (!backend) {
        (void)tell(QString::fromStdString(error), QMessageBox::Critical, quiet, unixSignals);
        return 2;
    }

    // 3a. "recover": the quick recovery tool runs first, with a link of its own and the
    //     backend's arrivals and removals; the station starts once it is closed.
    if (cl.recover) {
        qm::dialogs::CRecoverTools tool(*backend, qm::SystemClock::instance());
        if (quiet)
            tool.setMessageSink([](QWidget*, const QString& text) {
                std::cerr << "quillometricsmaxi: " << text.toStdString() << std::endl;
            });
        watchDevices(deviceNotifications, tool);
        backend->startWatching([&tool](const qm::DeviceEvent& event) { tool.deviceEvent(event); });
        // Without arrivals and removals the tool cannot follow the tester: said as the
        // main window says it.
        if (!watchingOrAccepted(*backend, quiet, unixSignals)) {
            backend->stopWatching();
            return kStoppedAtStart;
        }
        QObject::connect(&unixSignals, &qm::app::UnixSignals::terminationRequested, &tool, &QDialog::reject);
        tool.start();
        tool.exec();
        backend->stopWatching();
    }

    // 4. The station's objects, each outliving the ones after it: the link (device
    //    handle, locks, copies of tester data), the display data, the window (channel
    //    display, status bar, menus, its task queue thread) and the engine (session and
    //    one-key threads), which talks to the window only as its view.
    qm::CUSBChannel channel;
    qm::BarGrid grid;
    qm::app::CQuillometricsMaxiDlgDlg window(channel, grid, *backend);
    window.setMessagesOnStderr(quiet);
    // The production record, when turned on: between the window (which shows its bar)
    // and the engine (whose acquisition thread feeds it), so that it outlives the one
    // and goes before the other.
    const std::unique_ptr<qm::app::Recording> recording = qm::app::startRecording(cl, window, channel, grid);
    qm::Station station(channel, grid, window, qm::SystemClock::instance());
    window.attach(station);
    if (recording)
        recording->attach(station);

    // 5. Arrivals and removals come on the backend's watch thread; the window takes
    //    them on the UI thread.
    watchDevices(deviceNotifications, window);
    backend->startWatching([&window](const qm::DeviceEvent& event) { window.deviceEvent(event); });
    if (!watchingOrAccepted(*backend, quiet, unixSignals)) {
        backend->stopWatching();
        return kStoppedAtStart;
    }

    // 6. Edit > Camera opens camera windows beside the station (UI thread only). They
    //    share the camera list and the snapshot folder, and close when the station does.
    qm::camera::CameraWindows cameras(
        std::make_unique<qm::camera::CameraCatalog>(qm::app::listsVirtualCamera(cl, uri)),
        qm::camera::SnapshotStore::besideProgram());
    cameras.setMessagesOnStderr(quiet);
    // The media framework's first scan (up to a second) runs now, beside the start-up,
    // not when the operator first opens a camera window.
    cameras.prepareInBackground();
    QObject::connect(&window, &qm::app::CQuillometricsMaxiDlgDlg::cameraRequested, &cameras,
                     [&cameras](qm::Language language) { cameras.openWindow(language); });
    QObject::connect(&window, &qm::app::CQuillometricsMaxiDlgDlg::closed, &cameras,
                     &qm::camera::CameraWindows::closeAll);

    // SIGINT and SIGTERM close the window like its close button.
    // A signal (a service manager, a shutdown) is not asked twice: a unit waiting for its
    // panel is dropped, units being written are still waited for.
    QObject::connect(&unixSignals, &qm::app::UnixSignals::terminationRequested, &window, [&window, &recording] {
        if (recording)
            recording->closeWithoutNotes();
        window.close();
    });

    if (!cl.screenshotFile.empty())
        qm::app::scheduleScreenshot(window, station, QString::fromStdString(cl.screenshotFile));
    if (!cl.cameraScreenshotFile.empty())
        qm::app::scheduleCameraScreenshot(window, station, cameras, QString::fromStdString(cl.cameraScreenshotFile));

    // 7. Run: the window searches the tester and connects on its task queue.
    window.start();
    const int rc = QApplication::exec();

    // 8. Ordered stop. Closing the window has already stopped and joined the engine's
    //    threads and left the outputs at rest. Now: no more device events, no more
    //    window tasks; then the engine, the window, the display data, the link and the
    //    backend go, in reverse order of construction.
    backend->stopWatching();
    window.stopTasks();
    return rc;
}
