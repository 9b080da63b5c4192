// qm_dialog_gallery OUT_DIR: pictures of the expand board setting, delay counter and
// quick recovery dialogs, each opened on an in-process multi-board virtual tester
// and grabbed once it has read the tester. For the documentation.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <iostream>

#include "engine/TaskQueue.h"
#include "dialogs/CDelayCounterDlg.h"
#include "dialogs/CExpandDlg.h"
#include "dialogs/CRecoverTools.h"
#include "link/CUSBChannel.h"
#include "devices/DeviceFactory.h"
#include "link/DeviceBackend.h"

namespace {

// Waits (bounded) until `dialog` emits idle(), then saves its picture.
template <typename Dialog>
bool grab(Dialog& dialog, const QString& file)
{
    dialog.show();
    if (dialog.busy()) {
        QEventLoop loop;
        QObject::connect(&dialog, &Dialog::idle, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QApplication::processEvents();
    const bool saved = dialog.grab().save(file);
    std::cout << file.toStdString() << (saved ? "" : " (not written)") << "\n";
    return saved;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: qm_dialog_gallery OUT_DIR\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    std::string error;
    auto backend = qm::makeDeviceBackend("sim:multi", &error);
    if (!backend) {
        std::cerr << error << "\n";
        return 1;
    }
    bool ok = true;
    {
        qm::CUSBChannel channel;
        if (!channel.OpenTester(*backend))
            return 1;
        qm::TaskQueue tasks;
        const auto runner = [&tasks](std::function<void()> t) { tasks.post(std::move(t)); };
        qm::dialogs::CExpandDlg expand(channel, runner);
        ok = grab(expand, out.filePath(QStringLiteral("dialog-expand.png"))) && ok;
        qm::dialogs::CDelayCounterDlg delay(channel, runner);
        ok = grab(delay, out.filePath(QStringLiteral("dialog-delay-counter.png"))) && ok;
        tasks.stop();
    }
    qm::dialogs::CRecoverTools recover(*backend, qm::SystemClock::instance());
    recover.start();
    ok = grab(recover, out.filePath(QStringLiteral("dialog-recover.png"))) && ok;
    return ok ? 0 : 1;
}
