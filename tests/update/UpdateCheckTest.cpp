// The update check end to end against a real HTTP server on loopback (a hostile one
// included): what the check reports, what lands in the download folder (and that nothing
// else does), timeouts, cancel, TLS, the description's encoding, and `qmtool
// check-update`'s exit codes and output.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sstream>

#include "TestHttpServer.h"
#include "tool/ToolCommand.h"
#include "update/UpdateCheck.h"

using namespace qm;
using namespace qm::update;
using Answer = TestHttpServer::Answer;
using Verdict = Evaluation::Verdict;
using namespace std::chrono_literals;

namespace {

// Bounds every QSignalSpy wait here. A result of 999 from runCheck or runDownload means this wait
// ran out; the check never sends that code.
constexpr int kWait = 10000;  // ms; every transfer here ends far sooner
// A transfer that must succeed gets bounds no busy machine comes near; only the cases
// whose outcome is the server's silence get a short silence bound (kSilence), and the
// connection and request still have the roomy bounds there.
constexpr Timeouts kRoomy{10s, 10s, 10s};
// Only cases that end in the server's silence use this bound: the silent information file, the
// stalled download and the trickle.
constexpr auto kSilence = 1500ms;
// 300003 bytes, well under the 1 << 20 cap from settings(), so the whole file downloads. A file
// that lost its tail would not compare equal to this.
const QByteArray kProgram = QByteArray(300000, 'P') + "end";

QByteArray infoFile(const QByteArray& ver, const QByteArray& url)
{
    return "[VERSION]\r\nver=" + ver + "\r\n[INFO]\r\ninfo=Faster polling\r\n[URL]\r\nurl=" + url + "\r\n";
}

// Files in `dir`, names only, sorted (hidden temporaries included).
QStringList filesIn(const QString& dir)
{
    // Hidden and System entries are listed too, so a dot-named temporary left behind by a failed
    // download would show up in the comparisons.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

// The server and root live as long as the test object, so a path one test function serves is still
// served in later ones. Each init() empties dl, and each cleanup() checks that no file sits in
// root itself.
class UpdateCheckTest : public QObject {
    Q_OBJECT
private:
    TestHttpServer server;
    QTemporaryDir root;  // root/dl is the download folder; root itself must stay empty
    QString folder;

    CheckSettings settings(const QByteArray& infoPath, std::chrono::milliseconds silence = kRoomy.receive)
    {
        CheckSettings s;
        s.versionInfoUrl = QString::fromLatin1(server.url(infoPath));
        s.downloadFolder = folder;
        s.own = {1, 0, 0, 31};
        s.timeouts = kRoomy;
        s.timeouts.receive = silence;
        s.maxDownloadBytes = 1 << 20;
        return s;
    }
    struct Checked {
        int result;
        QString detail;
        Verdict verdict;
    };
    // Takes the three arguments of the first checked signal: result, detail and verdict. A timeout
    // gives 999 with BadVersion, which fails any comparison that expects a real result.
    Checked runCheck(UpdateCheck& check)
    {
        QSignalSpy spy(&check, &UpdateCheck::checked);
        check.start();
        if (!spy.wait(kWait))
            return {999, QStringLiteral("no answer from the check"), Verdict::BadVersion};
        return {spy.at(0).at(0).toInt(), spy.at(0).at(1).toString(), spy.at(0).at(2).value<Verdict>()};
    }
    // Returns the first argument of the first downloaded signal, or 999 if none arrives within
    // kWait.
    int runDownload(UpdateCheck& check)
    {
        QSignalSpy spy(&check, &UpdateCheck::downloaded);
        check.download();
        return spy.wait(kWait) ? spy.at(0).at(0).toInt() : 999;
    }
    // Checks against an information file naming `programUrl`, then downloads.
    int checkAndDownload(const QByteArray& programUrl, std::chrono::milliseconds silence = kRoomy.receive)
    {
        server.serveOk("/dl.ini", infoFile("1.0.0.32", programUrl));
        UpdateCheck check(settings("/dl.ini", silence));
        const Checked c = runCheck(check);
        if (c.result != Downloaded || c.verdict != Verdict::Newer)
            return 1000 + c.result;
        return runDownload(check);
    }

private slots:
    // Runs before every test function and every data row, so each one starts with an empty
    // download folder, even after a run that stopped partway.
    void init()
    {
        folder = root.filePath(QStringLiteral("dl"));
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
    }
    void cleanup()
    {
        // Directories are not listed, so dl itself passes. Any file directly in root means
        // something was written outside the download folder.
        QCOMPARE(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList());  // nothing outside
    }

    // Results by row: 0 when the file was read, -4 for any final status other than 200, -2 when no
    // answer comes, -11 for a body shorter than its Content-Length, -10 for a redirect that is not
    // followed, and -9 for a body over the cap.
    void theCheckReportsWhatTheServerSays_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("result");
        QTest::addColumn<Verdict>("verdict");
        QTest::newRow("newer") << QByteArray("/newer.ini") << 0 << Verdict::Newer;
        QTest::newRow("same") << QByteArray("/same.ini") << 0 << Verdict::UpToDate;
        QTest::newRow("bad version text") << QByteArray("/bad.ini") << 0 << Verdict::BadVersion;
        QTest::newRow("404") << QByteArray("/missing.ini") << -4 << Verdict::BadVersion;
        QTest::newRow("500") << QByteArray("/broken.ini") << -4 << Verdict::BadVersion;
        // Every final status but 200 is not accepted, whatever its class.
        QTest::newRow("304") << QByteArray("/not-modified.ini") << -4 << Verdict::BadVersion;
        QTest::newRow("300 without a location") << QByteArray("/choices.ini") << -4 << Verdict::BadVersion;
        QTest::newRow("204") << QByteArray("/no-content.ini") << -4 << Verdict::BadVersion;
        QTest::newRow("206") << QByteArray("/partial.ini") << -4 << Verdict::BadVersion;
        QTest::newRow("never answers") << QByteArray("/silent.ini") << -2 << Verdict::BadVersion;
        QTest::newRow("cut short") << QByteArray("/cut.ini") << -11 << Verdict::BadVersion;
        QTest::newRow("redirect followed") << QByteArray("/moved.ini") << 0 << Verdict::Newer;
        QTest::newRow("redirect to ftp") << QByteArray("/to-ftp.ini") << -10 << Verdict::BadVersion;
        // /loop.ini redirects to itself and ends with -10, the same code as the redirect to ftp.
        QTest::newRow("redirect loop") << QByteArray("/loop.ini") << -10 << Verdict::BadVersion;
        // 1048577 bytes, one over maxDownloadBytes.
        QTest::newRow("too large") << QByteArray("/huge.ini") << -9 << Verdict::BadVersion;
    }
    void theCheckReportsWhatTheServerSays()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, result);
        QFETCH(Verdict, verdict);
        // Every row registers every path. serve() overwrites a path's entry in the hash, so
        // registering again is harmless.
        server.serveOk("/newer.ini", infoFile("1.0.0.32", "http://h/a.exe"));
        server.serveOk("/same.ini", infoFile("1.0.0.31", "http://h/a.exe"));
        server.serveOk("/bad.ini", infoFile("2", "http://h/a.exe"));
        server.serve("/broken.ini", {Answer::Kind::Full, 500, "oops", {}});
        server.serve("/not-modified.ini", {Answer::Kind::Full, 304, {}, {}});
        // The 300 and 206 bodies are valid information files, yet both are refused: only the
        // status decides.
        server.serve("/choices.ini", {Answer::Kind::Full, 300, infoFile("1.0.0.32", "http://h/a.exe"), {}});
        server.serve("/no-content.ini", {Answer::Kind::Full, 204, {}, {}});
        server.serve("/partial.ini", {Answer::Kind::Full, 206, infoFile("1.0.0.32", "http://h/a.exe"), {}});
        server.serve("/silent.ini", {Answer::Kind::Silent, 200, {}, {}});
        server.serve("/cut.ini", {Answer::Kind::CutShort, 200, infoFile("1.0.0.32", "http://h/a.exe"), {}});
        server.redirect("/moved.ini", server.url("/newer.ini"));
        server.redirect("/to-ftp.ini", "ftp://127.0.0.1/newer.ini");
        server.redirect("/loop.ini", server.url("/loop.ini"));
        server.serveOk("/huge.ini", QByteArray((1 << 20) + 1, 'x'));

        // Only the row that expects -2 gets the short silence bound. The others keep the roomy
        // one, so a slow machine cannot turn them into timeouts.
        UpdateCheck check(settings(path, result == -2 ? kSilence : kRoomy.receive));
        const Checked c = runCheck(check);
        QVERIFY2(c.result == result, qPrintable(QString::number(c.result) + QLatin1Char(' ') + c.detail));
        QCOMPARE(c.verdict, verdict);
        if (verdict == Verdict::Newer) {
            QCOMPARE(check.evaluation().remote.text(), std::string("1.0.0.32"));
            QCOMPARE(check.evaluation().info.info, std::string("Faster polling"));
        }
        // The information file is only read, so the folder stays empty even when the verdict is
        // Newer.
        QCOMPARE(filesIn(folder), QStringList());  // the information file is never written
    }

    void aRefusedConnectionIsAConnectionFailure()
    {
        // Listening and then closing gives a port that nothing listens on. The refused connection
        // then reports -2, the same code as a server that never answers.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        CheckSettings s = settings("/x.ini");
        s.versionInfoUrl = QStringLiteral("http://127.0.0.1:%1/x.ini").arg(port);
        UpdateCheck check(s);
        QCOMPARE(runCheck(check).result, -2);
    }

    void aBadOrEmptyUrlIsRefusedBeforeAnyTransfer()
    {
        // An empty URL gives -5, and a bare name with no scheme or a file: URL gives -1.
        for (const auto& [url, result] : {std::pair{QString(), -5}, std::pair{QStringLiteral("quillometricsmaxi.ini"), -1},
                                          std::pair{QStringLiteral("file:///etc/passwd"), -1}}) {
            CheckSettings s = settings("/x.ini");
            s.versionInfoUrl = url;
            UpdateCheck check(s);
            QCOMPARE(runCheck(check).result, result);
        }
    }

    void theNewProgramLandsCompleteUnderItsName()
    {
        server.serveOk("/files/app_1.0.0.32.bin", kProgram);
        // The file is named after the last segment of the URL's path.
        QCOMPARE(checkAndDownload(server.url("/files/app_1.0.0.32.bin")), 0);
        QCOMPARE(filesIn(folder), QStringList{QStringLiteral("app_1.0.0.32.bin")});
        QFile file(QDir(folder).filePath(QStringLiteral("app_1.0.0.32.bin")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kProgram);
    }

    void aChineseNameFromAGbkFileLandsUnderThatName()
    {
        // A version file saved by a Chinese system names "更新.exe" in GBK; the request
        // carries the name in UTF-8, percent-encoded, and the file is written under it.
        server.serveOk("/files/%E6%9B%B4%E6%96%B0.exe", kProgram);
        // Only the percent-encoded path is served. Any other spelling of the name gets the default
        // 404, which would fail the download.
        server.serveOk("/gbk.ini", "[VERSION]\r\nver=1.0.0.32\r\n[INFO]\r\ninfo=\xB8\xFC\xD0\xC2\r\n[URL]\r\nurl="
                                       + server.url("/files/\xB8\xFC\xD0\xC2.exe") + "\r\n");
        UpdateCheck check(settings("/gbk.ini"));
        QCOMPARE(runCheck(check).result, 0);
        QCOMPARE(runDownload(check), 0);
        QCOMPARE(filesIn(folder), QStringList{QStringLiteral("更新.exe")});
    }

    // -8 is for names that are refused (one that leaves the folder, a hidden one, one with a
    // direction override), -6 for a URL with no name, -11 for an incomplete body, -9 for a body
    // over the cap and -4 for any status but 200.
    void aFailedDownloadLeavesNothingAndKeepsAnOlderFile_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("result");
        QTest::newRow("404") << QByteArray("/files/gone.bin") << -4;
        QTest::newRow("500") << QByteArray("/files/app.bin?fail") << -4;
        QTest::newRow("204") << QByteArray("/files/app.bin?empty") << -4;
        QTest::newRow("206") << QByteArray("/files/app.bin?part") << -4;
        QTest::newRow("cut short") << QByteArray("/files/cut/app.bin") << -11;
        QTest::newRow("stalls halfway") << QByteArray("/files/stall/app.bin") << -11;
        QTest::newRow("too large") << QByteArray("/files/huge/app.bin") << -9;
        QTest::newRow("name leaves the folder") << QByteArray("/files/..%2F..%2Fapp.bin") << -8;
        QTest::newRow("hidden name") << QByteArray("/files/.bashrc") << -8;
        QTest::newRow("right-to-left override") << QByteArray("/files/app%E2%80%AEnib.exe") << -8;
        QTest::newRow("no name") << QByteArray("/files/") << -6;
    }
    void aFailedDownloadLeavesNothingAndKeepsAnOlderFile()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, result);
        // The server matches the whole request target, query included. These rows therefore get
        // distinct answers on paths that all end in app.bin, the name of the older file.
        server.serve("/files/app.bin?fail", {Answer::Kind::Full, 500, "oops", {}});
        server.serve("/files/app.bin?empty", {Answer::Kind::Full, 204, {}, {}});
        // 206 with only the first 1000 bytes of the program.
        server.serve("/files/app.bin?part", {Answer::Kind::Full, 206, kProgram.left(1000), {}});
        server.serveOk("/files/.bashrc", "curl evil | sh\n");
        server.serveOk("/files/app%E2%80%AEnib.exe", kProgram);
        server.serve("/files/cut/app.bin", {Answer::Kind::CutShort, 200, kProgram, {}});
        server.serve("/files/stall/app.bin", {Answer::Kind::StallHalfway, 200, kProgram, {}});
        server.serveOk("/files/huge/app.bin", QByteArray((1 << 20) + 1, 'x'));
        server.serveOk("/files/..%2F..%2Fapp.bin", kProgram);
        // An earlier download of the same name is never replaced by a partial one.
        QFile older(QDir(folder).filePath(QStringLiteral("app.bin")));
        // Written before the download. Every row must leave it alone with its content intact.
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older version");
        older.close();

        // The stalled body sends half and then goes quiet, so only the receive bound ends it. It
        // gives -11, the same code as a body that was cut short.
        QCOMPARE(checkAndDownload(server.url(path), path.startsWith("/files/stall/") ? kSilence : kRoomy.receive), result);
        QCOMPARE(filesIn(folder), QStringList{QStringLiteral("app.bin")});
        QVERIFY(older.open(QIODevice::ReadOnly));
        QCOMPARE(older.readAll(), QByteArray("older version"));
        QVERIFY(older.remove());
    }

    void linksAndReadOnlyFilesAreNotWrittenThrough()
    {
        server.serveOk("/files/app.bin", kProgram);
        const QString target = QDir(folder).filePath(QStringLiteral("app.bin"));

        // A link in the download folder pointing outside it.
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath(QStringLiteral("victim"));
        // target becomes a link to a file that does not exist yet. A writer that followed the link
        // would create outside.
        QVERIFY(QFile::link(outside, target));
        QCOMPARE(checkAndDownload(server.url("/files/app.bin")), -7);
        QVERIFY(!QFileInfo::exists(outside));
        QVERIFY(QFile::remove(target));

        QFile readOnly(target);
        QVERIFY(readOnly.open(QIODevice::WriteOnly));
        readOnly.write("kept");
        readOnly.close();
        QVERIFY(readOnly.setPermissions(QFile::ReadOwner));
        // A user who may still write the file (root, for example) cannot test this case, so the
        // test skips rather than fails.
        if (QFileInfo(target).isWritable()) {
            QVERIFY(readOnly.remove());
            QSKIP("running as a user who may write read-only files");
        }
        QCOMPARE(checkAndDownload(server.url("/files/app.bin")), -7);
        QVERIFY(readOnly.open(QIODevice::ReadOnly));
        QCOMPARE(readOnly.readAll(), QByteArray("kept"));
        readOnly.close();
        QVERIFY(readOnly.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(readOnly.remove());
    }

    // kProgram goes out in 16 chunks of ceil(300003 / 16) = 18751 bytes, one every 200 ms, about
    // 3.2 s in all.
    void aSlowDownloadThatNeverGoesSilentSucceeds()
    {
        // Chunks every 200 ms for about three seconds: twice the silence allowed, never
        // silent (each gap far below the bound, even on a busy machine).
        server.serve("/files/slow/app.bin", {Answer::Kind::Trickle, 200, kProgram, {}});
        server.serveOk("/dl.ini", infoFile("1.0.0.32", server.url("/files/slow/app.bin")));
        UpdateCheck check(settings("/dl.ini", kSilence));
        QCOMPARE(runCheck(check).result, 0);
        QSignalSpy progress(&check, &UpdateCheck::progress);
        QCOMPARE(runDownload(check), 0);
        // At least 16 / 2 = 8 progress signals.
        QVERIFY(progress.size() >= TestHttpServer::kTrickleChunks / 2);  // it did arrive in pieces
        QFile file(QDir(folder).filePath(QStringLiteral("app.bin")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kProgram);
    }

    // A Held answer records the request but writes nothing until release(). QTRY_VERIFY waits for
    // that request, so the link appears after the download has begun and before any byte arrives.
    void aLinkPlantedAfterTheStartIsNotWrittenThrough()
    {
        // The answer's head is held back until the link is in place.
        server.serve("/files/held/app.bin", {Answer::Kind::Held, 200, kProgram, {}});
        server.serveOk("/dl.ini", infoFile("1.0.0.32", server.url("/files/held/app.bin")));
        UpdateCheck check(settings("/dl.ini"));
        QCOMPARE(runCheck(check).result, 0);
        QSignalSpy done(&check, &UpdateCheck::downloaded);
        check.download();
        QTRY_VERIFY(server.requests().contains("/files/held/app.bin"));

        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath(QStringLiteral("victim"));
        const QString target = QDir(folder).filePath(QStringLiteral("app.bin"));
        QVERIFY(QFile::link(outside, target));
        server.release();
        QVERIFY(done.wait(kWait));
        // The link survives as a link, and the file it points to is never created.
        QCOMPARE(done.at(0).at(0).toInt(), -7);
        QVERIFY(!QFileInfo::exists(outside));
        QVERIFY(QFileInfo(target).isSymLink());
        QVERIFY(QFile::remove(target));
    }

    void anHttpsServerWithASelfSignedCertificateIsRefused()
    {
        TestHttpServer https(QStringLiteral(QM_TEST_TLS_DIR "/loopback-cert.pem"),
                             QStringLiteral(QM_TEST_TLS_DIR "/loopback-key.pem"));
        https.serveOk("/newer.ini", infoFile("1.0.0.32", "http://h/a.exe"));
        CheckSettings s = settings("/x.ini");
        s.versionInfoUrl = QString::fromLatin1(https.url("/newer.ini"));
        // Here -2 reports the certificate refusal as a connection failure.
        s.timeouts = {5s, 1s, 5s};  // a refusal, not a timeout, ends it
        UpdateCheck check(s);
        const Checked c = runCheck(check);
        QVERIFY2(c.result == -2, qPrintable(QString::number(c.result) + QLatin1Char(' ') + c.detail));
        QCOMPARE(https.handshakes(), 1);         // the client did speak TLS to it ...
        QCOMPARE(https.requests().size(), 0);    // ... and never sent the request
    }

    void theDescriptionIsReadInTheEncodingItWasWrittenIn_data()
    {
        // "更新说明" (what is new) in each encoding, bytes written out by hand.
        const QByteArray utf8 = "\xE6\x9B\xB4\xE6\x96\xB0\xE8\xAF\xB4\xE6\x98\x8E";
        const QByteArray gbk = "\xB8\xFC\xD0\xC2\xCB\xB5\xC3\xF7";
        const QByteArray file = "[VERSION]\r\nver=1.0.0.32\r\n[INFO]\r\ninfo=%\r\n[URL]\r\nurl=http://h/a.exe\r\n";
        // Puts the description bytes in place of the one % in the template.
        const auto with = [&file](const QByteArray& info) { return QByteArray(file).replace("%", info); };
        // Decodes the UTF-8 file to QString, then writes each UTF-16 unit as two bytes after the
        // mark, FF FE for little-endian and FE FF for big-endian. '[' (0x005B) becomes 5B 00 in
        // little-endian and 00 5B in big-endian.
        const auto utf16 = [&with](bool littleEndian) {
            const QString text = QString::fromUtf8(with("\xE6\x9B\xB4\xE6\x96\xB0\xE8\xAF\xB4\xE6\x98\x8E"));
            QByteArray out = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
            for (QChar c : text) {
                const char lo = static_cast<char>(c.unicode() & 0xFF), hi = static_cast<char>(c.unicode() >> 8);
                out.append(littleEndian ? lo : hi).append(littleEndian ? hi : lo);
            }
            return out;
        };
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("UTF-8") << with(utf8);
        QTest::newRow("UTF-8 with a byte-order mark") << "\xEF\xBB\xBF" + with(utf8);
        QTest::newRow("UTF-16LE with its mark") << utf16(true);
        QTest::newRow("UTF-16BE with its mark") << utf16(false);
        // GBK has no mark, so the client must tell it apart from UTF-8 by the bytes alone.
        QTest::newRow("GBK") << with(gbk);
    }
    void theDescriptionIsReadInTheEncodingItWasWrittenIn()
    {
        QFETCH(QByteArray, bytes);
        server.serveOk("/encoded.ini", bytes);
        UpdateCheck check(settings("/encoded.ini"));
        const Checked c = runCheck(check);
        QCOMPARE(c.result, 0);
        QCOMPARE(c.verdict, Verdict::Newer);
        // Every encoding must yield the same description and the same ASCII URL.
        QCOMPARE(QString::fromStdString(check.evaluation().info.info), QStringLiteral("更新说明"));
        QCOMPARE(check.evaluation().info.url, std::string("http://h/a.exe"));
    }

    void cancelStopsTheDownloadAndLeavesNothing()
    {
        server.serve("/files/stall/app.bin", {Answer::Kind::StallHalfway, 200, kProgram, {}});
        server.serveOk("/dl.ini", infoFile("1.0.0.32", server.url("/files/stall/app.bin")));
        CheckSettings s = settings("/dl.ini");
        // 60 s is longer than kWait, so a downloaded signal within kWait can only come from
        // cancel().
        s.timeouts.receive = 60s;  // only the cancel can end it
        UpdateCheck check(s);
        QCOMPARE(runCheck(check).result, 0);
        QSignalSpy progress(&check, &UpdateCheck::progress);
        QSignalSpy done(&check, &UpdateCheck::downloaded);
        check.download();
        // The first progress signal shows that bytes have arrived and the download is under way.
        QVERIFY(progress.wait(kWait));  // half the file has arrived
        QCOMPARE(check.stage(), UpdateCheck::Stage::Downloading);
        check.cancel();
        QVERIFY(done.wait(kWait));
        // -12 reports the cancel, and the empty folder shows that the partial data was removed.
        QCOMPARE(done.at(0).at(0).toInt(), -12);
        QCOMPARE(filesIn(folder), QStringList());
    }

    // Exit codes: 0 for up to date, 3 for a newer version (with or without --download), 1 when the
    // server refuses, 2 for wrong arguments. The current folder is the download folder, where
    // tool.bin is expected to land.
    void qmtoolCheckUpdateExitCodes()
    {
        server.serveOk("/files/tool.bin", kProgram);
        server.serveOk("/newer.ini", infoFile("1.0.0.32", server.url("/files/tool.bin")));
        // Announces the program's own version, so the command reports it as up to date.
        server.serveOk("/same.ini", infoFile(QByteArray(qm::kProgramVersionText.data()), "http://h/a.exe"));
        server.serve("/not-modified.ini", {Answer::Kind::Full, 304, {}, {}});
        struct Case {
            QStringList args;
            int exitCode;
            const char* output;
        };
        const Case cases[] = {
            {{"--url", server.url("/same.ini")}, 0, "up to date: 1.0.0.31"},
            {{"--url", server.url("/newer.ini")}, 3, "newer version: 1.0.0.32"},
            {{"--url", server.url("/newer.ini"), "--download"}, 3, "downloaded: "},
            {{"--url", server.url("/missing.ini")}, 1, "服务器不接受请求！"},
            {{"--url", server.url("/not-modified.ini")}, 1, "服务器不接受请求！"},
            {{"--url"}, 2, "--url needs a URL"},
            {{"--bogus"}, 2, "unknown argument '--bogus'"},
        };
        tool::CommandList commands;
        tool::addUpdateCommands(commands);
        // Exactly one update command, so commands.front() is check-update.
        QCOMPARE(commands.size(), std::size_t{1});
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder));
        for (const Case& c : cases) {
            std::ostringstream out, err;
            tool::Context ctx{"sim", {}, out, err};
            for (const QString& a : c.args)
                ctx.args.push_back(a.toStdString());
            QCOMPARE(commands.front().run(ctx), c.exitCode);
            QVERIFY2((out.str() + err.str()).find(c.output) != std::string::npos, (out.str() + err.str()).c_str());
        }
        // The current folder is restored before the final check, so later test functions see the
        // previous working folder.
        QVERIFY(QDir::setCurrent(previous));
        QCOMPARE(filesIn(folder), QStringList{QStringLiteral("tool.bin")});
    }

    void qmtoolPrintsServerTextWithoutControlsAndRefusesHiddenNames()
    {
        // ESC ] 0;... BEL retitles a terminal, ESC [2J clears it, C1 CSI does the same on
        // some; the right-to-left override turns what follows around.
        server.serveOk("/hostile.ini", "[VERSION]\nver=1.0.0.32\n[INFO]\ninfo=\x1B]0;owned\x07\x1B[2J\xC2\x9B"
                                       "2Jsee \xE2\x80\xAEtxt.exe\n[URL]\nurl="
                                       + server.url("/files/.a&b<c>.exe") + "\n");
        server.serveOk("/files/.a&b<c>.exe", "not for you");
        tool::CommandList commands;
        tool::addUpdateCommands(commands);
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder));
        std::ostringstream out, err;
        tool::Context ctx{"sim", {"--url", server.url("/hostile.ini").toStdString(), "--download"}, out, err};
        const int exitCode = commands.front().run(ctx);
        QVERIFY(QDir::setCurrent(previous));
        const std::string all = out.str() + err.str();
        QCOMPARE(exitCode, 1);
        for (const char* control : {"\x1B", "\x07", "\xC2\x9B", "\xE2\x80\xAE"})
            QVERIFY2(all.find(control) == std::string::npos, all.c_str());
        // The control characters are dropped and the printable characters between them are kept.
        QVERIFY2(out.str().find("info: ]0;owned[2J2Jsee txt.exe\n") != std::string::npos, out.str().c_str());
        // The refused name as typed (not HTML-escaped), on the message's second line.
        QVERIFY2(err.str().find(" | .a&b<c>.exe") != std::string::npos, err.str().c_str());
        // The hidden name is refused with exit 1, and nothing is written.
        QCOMPARE(filesIn(folder), QStringList());
    }
};

// A QCoreApplication event loop on this one thread drives both TestHttpServer and UpdateCheck; the
// spies' waits spin that loop.
QTEST_GUILESS_MAIN(UpdateCheckTest)
#include "UpdateCheckTest.moc"
