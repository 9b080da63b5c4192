// The real station program on the virtual tester: `qmtool serve-sim` serves the tester
// on a Unix socket and takes control lines ("fault open 3", "unplug", "outputs") on
// stdin; the station runs offscreen with --device socket:PATH.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <map>
#include <memory>

namespace {

constexpr int kTimeout = 20000;  // ms

// qmtool serve-sim PATH: the virtual tester behind a socket.
class ServeSim {
public:
    ServeSim(const QString& socketPath, const QString& model)
    {
        process_.setProgram(QStringLiteral(QM_TOOL_EXE));
        process_.setArguments({QStringLiteral("serve-sim"), socketPath, QStringLiteral("--model"), model});
        process_.start();
        ok_ = process_.waitForStarted();
    }
    ~ServeSim()
    {
        process_.closeWriteChannel();  // end of stdin ends the server
        if (!process_.waitForFinished(5000))
            process_.kill();
    }
    bool started() const { return ok_; }

    // One control line in, its answer line out.
    QString control(const QString& line)
    {
        process_.write((line + QLatin1Char('\n')).toUtf8());
        QElapsedTimer timer;
        timer.start();
        while (!process_.canReadLine() && timer.elapsed() < 5000)
            process_.waitForReadyRead(100);
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

    // The output bytes 1, 5, 6, 7, 8, 9 of the tester ("ok 1=1 5=0 ...").
    std::map<int, int> outputs()
    {
        std::map<int, int> bytes;
        const QString answer = control(QStringLiteral("outputs"));
        static const QRegularExpression pair(QStringLiteral("(\\d+)=(\\d+)"));
        for (auto it = pair.globalMatch(answer); it.hasNext();) {
            const auto m = it.next();
            bytes[m.captured(1).toInt()] = m.captured(2).toInt();
        }
        return bytes;
    }
    // LED fail, LED pass, buzzer.
    QString verdictLines()
    {
        auto o = outputs();
        return QStringLiteral("fail=%1 pass=%2 buzzer=%3").arg(o[6]).arg(o[7]).arg(o[8]);
    }

private:
    QProcess process_;
    bool ok_ = false;
};

// The station program, offscreen, with its own runtime folder (its instance lock).
std::unique_ptr<QProcess> startStation(const QString& runtimeDir, const QStringList& args, bool messageBoxes = false)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    p->setProcessEnvironment(env);
    p->setProgram(QStringLiteral(QM_STATION_EXE));
    p->setArguments(messageBoxes ? args : QStringList{QStringLiteral("--no-message-boxes")} + args);
    p->start();
    p->waitForStarted();
    return p;
}

bool stopStation(QProcess& p)
{
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    return p.waitForFinished(kTimeout) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString runtimeDir(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("runtime"));
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// The process id in the station's instance lock (first line of the lock file), or 0.
qint64 lockOwner(const QString& runtimeDir)
{
    const QStringList locks = QDir(runtimeDir).entryList({QStringLiteral("*.lock")}, QDir::Files);
    if (locks.isEmpty())
        return 0;
    QFile f(QDir(runtimeDir).filePath(locks.front()));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readLine().trimmed().toLongLong();
}

}  // namespace

class StationProgramTest : public QObject {
    Q_OBJECT
private slots:
    void measuresFollowsFaultsSurvivesUnplugAndClosesAtRest()
    {
        QTemporaryDir dir;
        const QString socket = dir.filePath(QStringLiteral("tester.sock"));
        ServeSim sim(socket, QStringLiteral("single"));
        QVERIFY(sim.started());
        QTRY_VERIFY(QFile::exists(socket));
        auto station = startStation(runtimeDir(dir), {QStringLiteral("--device"), QStringLiteral("socket:") + socket});

        // Connected and judging live values: a good panel lights the pass line only.
        QTRY_COMPARE_WITH_TIMEOUT(sim.verdictLines(), QStringLiteral("fail=0 pass=1 buzzer=0"), kTimeout);
        // An open channel fails the panel: fail line and buzzer.
        QVERIFY(sim.control(QStringLiteral("fault open 3")).startsWith(QStringLiteral("ok")));
        QTRY_COMPARE_WITH_TIMEOUT(sim.verdictLines(), QStringLiteral("fail=1 pass=0 buzzer=1"), kTimeout);
        sim.control(QStringLiteral("fault clear"));
        QTRY_COMPARE_WITH_TIMEOUT(sim.verdictLines(), QStringLiteral("fail=0 pass=1 buzzer=0"), kTimeout);

        // Unplugged (the tester loses power): the station stays up. While it is away the
        // panel goes bad; only a station that reconnected after the re-plug can drive
        // the fail line.
        QCOMPARE(sim.control(QStringLiteral("unplug")), QStringLiteral("ok unplugged"));
        sim.control(QStringLiteral("fault open 3"));
        QTest::qWait(500);
        QCOMPARE(station->state(), QProcess::Running);
        QCOMPARE(sim.control(QStringLiteral("plug")), QStringLiteral("ok plugged"));
        QTRY_COMPARE_WITH_TIMEOUT(sim.verdictLines(), QStringLiteral("fail=1 pass=0 buzzer=1"), kTimeout);
        // The unplug cleared the whole block; control bytes 1 and 9 are written only by
        // the greeting, so the station greeted the tester on the new connection.
        const auto greeted = sim.outputs();
        QCOMPARE(greeted.at(1), 1);
        QCOMPARE(greeted.at(9), 1);

        // Closing: buzzer and both LED lines off, control bytes 1 and 5 cleared, 9 set.
        QVERIFY(stopStation(*station));
        const auto rest = sim.outputs();
        QCOMPARE(rest, (std::map<int, int>{{1, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 1}}));
    }

    void aSecondInstanceIsRefusedAndACrashedOneLocksNobodyOut()
    {
        QTemporaryDir dir;
        const QString runtime = runtimeDir(dir);
        auto first = startStation(runtime, {QStringLiteral("--simulate")});
        QTRY_COMPARE_WITH_TIMEOUT(lockOwner(runtime), first->processId(), kTimeout);

        auto second = startStation(runtime, {QStringLiteral("--simulate")});
        QVERIFY(second->waitForFinished(kTimeout));
        QCOMPARE(second->exitCode(), 1);
        QVERIFY(QString::fromUtf8(second->readAllStandardError()).contains(QStringLiteral("已经运行了一个程序")));
        QCOMPARE(first->state(), QProcess::Running);

        // With its message box up, a refused start ends at once on SIGTERM or SIGINT.
        for (int signal : {SIGTERM, SIGINT}) {
            auto boxed = startStation(runtime, {QStringLiteral("--simulate")}, true);
            QByteArray err;
            QTRY_VERIFY_WITH_TIMEOUT((err += boxed->readAllStandardError()).contains("已经运行了一个程序"), kTimeout);
            ::kill(static_cast<pid_t>(boxed->processId()), signal);
            QVERIFY2(boxed->waitForFinished(3000), signal == SIGTERM ? "SIGTERM" : "SIGINT");
            QCOMPARE(boxed->exitStatus(), QProcess::NormalExit);
            QCOMPARE(boxed->exitCode(), 1);
        }

        // A station that died without cleaning up leaves a stale lock behind.
        first->kill();
        first->waitForFinished();
        auto third = startStation(runtime, {QStringLiteral("--simulate")});
        QTRY_COMPARE_WITH_TIMEOUT(lockOwner(runtime), third->processId(), kTimeout);
        QCOMPARE(third->state(), QProcess::Running);
        QVERIFY(stopStation(*third));
    }

    void helpAndVersionAnswerWithoutADisplay()
    {
        for (const char* option : {"--help", "--version"}) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove(QStringLiteral("DISPLAY"));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(QM_STATION_EXE), {QString::fromLatin1(option)});
            QVERIFY(p.waitForFinished(kTimeout));
            QCOMPARE(p.exitCode(), 0);
            const QByteArray out = p.readAllStandardOutput();
            if (option == std::string("--help"))
                QVERIFY(out.startsWith("usage:"));
            else
                QCOMPARE(out, QByteArray("quillometricsmaxi 1.0.0.31\n"));
        }
    }

    void unknownArgumentsAreReportedAndTheStationStartsAnyway()
    {
        QTemporaryDir dir;
        auto station = startStation(runtimeDir(dir), {QStringLiteral("--simulate"), QStringLiteral("Recover")});
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += station->readAllStandardError()).contains("错误：未知参数命令！"), kTimeout);
        QCOMPARE(station->state(), QProcess::Running);
        QVERIFY(stopStation(*station));
    }
};

QTEST_GUILESS_MAIN(StationProgramTest)
#include "StationProgramTest.moc"
