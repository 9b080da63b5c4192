// The camera window with fake and synthetic sources: device list, Open, snapshots and
// their files. No camera is needed.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <future>

#include "camera/CVideoDialog.h"
#include "camera/CameraCatalog.h"
#include "camera/CameraWindows.h"
#include "camera/PreviewWidget.h"
#include "camera/QtCameraSource.h"
#include "camera/SnapshotStore.h"
#include "camera/SyntheticSource.h"

using namespace qm;
using namespace qm::camera;

namespace {

// A source that delivers exactly the frames the test hands it, and records what the
// window does with it.
class FakeSource : public IFrameSource {
public:
    // The log is held by reference and must outlive the source. The destructor logs too, so a test
    // can see when the window destroys a source.
    FakeSource(QStringList& log, int number) : log_(log), number_(number) {}
    ~FakeSource() override { log_ << QStringLiteral("destroy %1").arg(number_); }
    void start() override { log_ << QStringLiteral("start %1").arg(number_); }
    void stop() override { log_ << QStringLiteral("stop %1").arg(number_); }
    // The tests check the results right after deliver, without running the event loop.
    void deliver(const QImage& frame) { emit frameReady(frame); }

private:
    QStringList& log_;
    int number_;
};

// Entries and sources as the test wants them; `make` builds the source of an entry.
class FakeCatalog : public ICameraCatalog {
public:
    QList<CameraEntry> entries;
    // make may return nullptr to stand for a camera that cannot be opened.
    std::function<std::unique_ptr<IFrameSource>(const CameraEntry&)> make;
    // opens counts the calls to open, so a test can show that the window never asked for a source.
    int opens = 0;

    QList<CameraEntry> devices(Language) const override { return entries; }
    std::unique_ptr<IFrameSource> open(const CameraEntry& entry, Language, QString&) override
    {
        ++opens;
        return make(entry);
    }
};

// A catalog whose preparation (the media framework's first scan) waits for the test.
class SlowCatalog : public FakeCatalog {
public:
    std::promise<void> release;
    // prepare blocks until the test fulfils release. A promise hands out its future only once, so
    // prepare may run at most once per instance.
    void prepare() override { release.get_future().wait(); }
};

QImage solid(QSize size, QRgb colour)
{
    // Format_RGB888 matches the format readSnapshot converts to, so QImage comparisons compare
    // images of the same format.
    QImage image(size, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

// The 32-bit little-endian number at `offset` of a file.
quint32 field32(const QByteArray& file, int offset)
{
    quint32 v = 0;
    // The bytes are read from the highest to the lowest, shifting left each time: bytes 4E 00 00
    // 00 give 0x4E, which is 78.
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<quint8>(file[offset + i]);
    return v;
}

// The file as written, read back: size field, header sizes, and the picture.
QImage readSnapshot(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    // A file must hold both headers (14 + 40 bytes); its size field must equal its real length,
    // its pixel offset must be 54 and its information header size 40. Any mismatch gives a null
    // image, so the comparison that follows fails.
    if (bytes.size() < 54 || field32(bytes, 2) != static_cast<quint32>(bytes.size()) || field32(bytes, 10) != 54
        || field32(bytes, 14) != 40)
        return {};
    // The conversion makes the result comparable with images made by solid().
    return QImage::fromData(bytes, "BMP").convertToFormat(QImage::Format_RGB888);
}

}  // namespace

class CameraWindowTest : public QObject {
    Q_OBJECT
private slots:
    void noCameraGivesEmptyListAndOpenDoesNothing();
    void snapshotRequestedBeforeOpenIsTakenFromTheFirstFrame();
    void openWhileRunningStopsThePreviewFirst();
    void previewFillsTheWindowAsItIsResized();
    void twoWindowsWriteTheirOwnFrameSizes();
    void numberingContinuesAcrossRuns();
    void unwritableProgramFolderFallsBackAndSaysWhere();
    void failedSaveIsToldAndNotRetried();
    void stationCatalogListsTheTestPatternLast();
    void cameraSourceWithoutDeviceSaysSo();
    void readOnlyProgramFolderFallsBackToPictures();
    void windowAskedForDuringThePreparationOpensAfterIt();
};

void CameraWindowTest::noCameraGivesEmptyListAndOpenDoesNothing()
{
    QTemporaryDir dir;
    SnapshotStore store(dir.path(), dir.filePath(QStringLiteral("fallback")));
    FakeCatalog catalog;
    catalog.make = [](const CameraEntry&) { return nullptr; };
    CVideoDialog window(catalog, store, Language::English);
    window.setMessagesOnStderr(true);
    QSignalSpy messages(&window, &CVideoDialog::messageShown);

    // The catalog has no entries, so the list stays empty.
    QCOMPARE(window.deviceList().count(), 0);
    // With nothing selected, open neither asks the catalog for a source nor shows a message.
    window.open();
    QCOMPARE(catalog.opens, 0);
    QVERIFY(!window.previewRunning());
    QCOMPARE(messages.count(), 0);
}

void CameraWindowTest::snapshotRequestedBeforeOpenIsTakenFromTheFirstFrame()
{
    QTemporaryDir dir;
    SnapshotStore store(dir.path(), dir.filePath(QStringLiteral("fallback")));
    QStringList log;
    QPointer<FakeSource> source;
    FakeCatalog catalog;
    catalog.entries = {{QStringLiteral("Camera A"), "a"}};
    catalog.make = [&](const CameraEntry&) {
        auto s = std::make_unique<FakeSource>(log, 1);
        source = s.get();
        return s;
    };
    CVideoDialog window(catalog, store, Language::English);
    window.setMessagesOnStderr(true);
    QCOMPARE(window.deviceList().count(), 1);
    QCOMPARE(window.deviceList().currentIndex(), 0);

    // A snapshot asked for before any preview stays pending. Only the first frame delivered
    // afterwards is saved; the second is only shown.
    window.snapshot();
    window.open();
    QVERIFY(source);
    const QImage first = solid({5, 3}, qRgb(200, 10, 60));
    source->deliver(first);
    source->deliver(solid({5, 3}, qRgb(0, 0, 255)));

    // Numbering starts at grab0 in an empty folder, and the two frames still give just one file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("grab0.bmp")});
    QCOMPARE(readSnapshot(dir.filePath(QStringLiteral("grab0.bmp"))), first);
    // The status text shows the path with native separators.
    QVERIFY(window.statusText().contains(QDir::toNativeSeparators(dir.filePath(QStringLiteral("grab0.bmp")))));
    QVERIFY(!window.snapshotPending());
    // The preview shows the latest frame, while the file holds the first.
    QCOMPARE(window.preview().frame(), solid({5, 3}, qRgb(0, 0, 255)));
}

void CameraWindowTest::openWhileRunningStopsThePreviewFirst()
{
    QTemporaryDir dir;
    SnapshotStore store(dir.path(), dir.filePath(QStringLiteral("fallback")));
    QStringList log;
    int made = 0;
    FakeCatalog catalog;
    catalog.entries = {{QStringLiteral("Camera A"), "a"}, {QStringLiteral("Camera B"), "b"}};
    // Each source made gets the next number, so the log tells the two sources apart.
    catalog.make = [&](const CameraEntry&) { return std::make_unique<FakeSource>(log, ++made); };
    {
        CVideoDialog window(catalog, store, Language::English);
        window.open();
        window.deviceList().setCurrentIndex(1);
        // The second open comes while source 1 is still running; the log shows that source 1 is
        // stopped and destroyed before source 2 starts.
        window.open();
        QVERIFY(window.previewRunning());
        QCOMPARE(log, (QStringList{"start 1", "stop 1", "destroy 1", "start 2"}));
    }
    // Closing the window stops its preview too.
    QCOMPARE(log.mid(4), (QStringList{"stop 2", "destroy 2"}));
}

void CameraWindowTest::previewFillsTheWindowAsItIsResized()
{
    QTemporaryDir dir;
    SnapshotStore store(dir.path(), dir.path());
    FakeCatalog catalog;
    CVideoDialog window(catalog, store, Language::English);
    // Only the change in size is compared, so margins and layout spacing do not matter: the
    // preview must take all of the window's growth.
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSize before = window.preview().size();
    window.resize(900, 700);
    QTRY_COMPARE(window.preview().size(), before + QSize(500, 400));
}

void CameraWindowTest::twoWindowsWriteTheirOwnFrameSizes()
{
    QTemporaryDir dir;
    SnapshotStore store(dir.path(), dir.filePath(QStringLiteral("fallback")));
    // Each entry's id is its frame size; the sources are the synthetic test pattern.
    FakeCatalog catalog;
    // Each id is split at 'x' into width and height, so "7x5" gives a 7 × 5 pattern.
    catalog.entries = {{QStringLiteral("small"), "7x5"}, {QStringLiteral("large"), "64x48"}};
    catalog.make = [](const CameraEntry& e) {
        const QList<QByteArray> wh = e.id.split('x');
        return std::make_unique<SyntheticSource>(QSize(wh[0].toInt(), wh[1].toInt()), std::chrono::milliseconds(5));
    };
    CVideoDialog small(catalog, store, Language::English);
    CVideoDialog large(catalog, store, Language::English);
    small.setMessagesOnStderr(true);
    large.setMessagesOnStderr(true);
    // The large window selects the second entry before opening.
    large.deviceList().setCurrentIndex(1);
    QSignalSpy smallSaved(&small, &CVideoDialog::snapshotSaved);
    QSignalSpy largeSaved(&large, &CVideoDialog::snapshotSaved);

    small.open();
    large.open();
    // Snapshots are asked for in the opposite order to the opens, and each file must still match
    // its own window's source.
    large.snapshot();
    small.snapshot();
    QTRY_VERIFY_WITH_TIMEOUT(smallSaved.count() == 1 && largeSaved.count() == 1, 10000);

    // The first argument of snapshotSaved is the saved file's path.
    const QImage smallFile = readSnapshot(smallSaved.front().front().toString());
    const QImage largeFile = readSnapshot(largeSaved.front().front().toString());
    QCOMPARE(smallFile.size(), QSize(7, 5));
    QCOMPARE(largeFile.size(), QSize(64, 48));
    // Each file holds a frame of its own pattern (whichever frame number came next).
    auto isPatternFrame = [](const QImage& file) {
        // The synthetic source runs on a timer, so the frame number it had reached is unknown; the
        // first 200 frames of the pattern are tried.
        for (int n = 0; n < 200; ++n)
            if (SyntheticSource::pattern(file.size(), n).convertToFormat(QImage::Format_RGB888) == file)
                return true;
        return false;
    };
    QVERIFY(isPatternFrame(smallFile));
    QVERIFY(isPatternFrame(largeFile));
    // Both windows share one store and one folder, so two files means that each snapshot got its
    // own number.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

void CameraWindowTest::numberingContinuesAcrossRuns()
{
    QTemporaryDir dir;
    // Only names of the form grab<number>.bmp count: grab0, grab3 and grab10 make 10 the highest,
    // so the next is 11. grabx.bmp, grab99.bmp.txt and mygrab50.bmp are passed over.
    for (const char* name : {"grab0.bmp", "grab10.bmp", "grab3.bmp", "grabx.bmp", "grab99.bmp.txt", "mygrab50.bmp"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    auto run = [&dir] {
        // A new store in each run scans the folder again, so the second run goes on from grab12 to
        // grab13.
        SnapshotStore store(dir.path(), dir.filePath(QStringLiteral("fallback")));
        QStringList names;
        for (int i = 0; i < 2; ++i)
            names << QFileInfo(store.save("new", Language::English).path).fileName();
        return names;
    };
    QCOMPARE(run(), (QStringList{"grab11.bmp", "grab12.bmp"}));
    QCOMPARE(run(), (QStringList{"grab13.bmp", "grab14.bmp"}));
    QFile old(dir.filePath(QStringLiteral("grab0.bmp")));
    QVERIFY(old.open(QIODevice::ReadOnly));
    // The existing files keep their contents; new snapshots only take free numbers.
    QCOMPARE(old.readAll(), QByteArray("old"));
}

void CameraWindowTest::unwritableProgramFolderFallsBackAndSaysWhere()
{
    QTemporaryDir dir;
    const QString fallback = dir.filePath(QStringLiteral("Pictures/quillometricsmaxi"));
    // The program folder does not exist, so the save goes to the fallback folder, whose missing
    // levels the store creates.
    SnapshotStore store(dir.filePath(QStringLiteral("no-such-folder")), fallback);
    const SnapshotStore::Result r = store.save("x", Language::English);
    QVERIFY(r.ok);
    QCOMPARE(r.path, fallback + QStringLiteral("/grab0.bmp"));
    QVERIFY(QFile::exists(r.path));

    // Neither folder usable: the message names both.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The fallback path lies beneath a plain file, so it cannot be created either.
    SnapshotStore nowhere(dir.filePath(QStringLiteral("no-such-folder")), blocker.fileName() + QStringLiteral("/sub"));
    const SnapshotStore::Result failed = nowhere.save("x", Language::English);
    QVERIFY(!failed.ok);
    QVERIFY2(failed.error.contains(QStringLiteral("no-such-folder")) && failed.error.contains(QStringLiteral("/sub")),
             qPrintable(failed.error));
}

void CameraWindowTest::failedSaveIsToldAndNotRetried()
{
    QTemporaryDir dir;
    int attempts = 0;
    // The third argument takes the place of writing the file; here it always fails with "disk
    // full" and counts its calls.
    SnapshotStore store(dir.path(), dir.path(), [&attempts](const std::string&, std::string_view, std::string& error) {
        ++attempts;
        error = "disk full";
        return false;
    });
    QStringList log;
    QPointer<FakeSource> source;
    FakeCatalog catalog;
    catalog.entries = {{QStringLiteral("Camera A"), "a"}};
    catalog.make = [&](const CameraEntry&) {
        auto s = std::make_unique<FakeSource>(log, 1);
        source = s.get();
        return s;
    };
    CVideoDialog window(catalog, store, Language::English);
    window.setMessagesOnStderr(true);
    QSignalSpy messages(&window, &CVideoDialog::messageShown);
    window.open();
    window.snapshot();
    source->deliver(solid({2, 2}, qRgb(1, 2, 3)));
    // The second frame brings no new attempt: a failed save still ends the pending snapshot.
    source->deliver(solid({2, 2}, qRgb(1, 2, 3)));

    QCOMPARE(attempts, 1);
    QCOMPARE(messages.count(), 1);
    // The message is the fixed prefix followed by the writer's error text, and the status line
    // shows the same text.
    QCOMPARE(messages.front().front().toString(), QStringLiteral("Snapshot not saved: disk full"));
    QCOMPARE(window.statusText(), QStringLiteral("Snapshot not saved: disk full"));
}

void CameraWindowTest::stationCatalogListsTheTestPatternLast()
{
    // The flag decides whether the synthetic pattern is added to the real devices.
    CameraCatalog withPattern(true);
    CameraCatalog without(false);
    const QList<CameraEntry> listed = withPattern.devices(Language::English);
    QCOMPARE(listed.size(), without.devices(Language::English).size() + 1);
    QCOMPARE(listed.back().description, QStringLiteral("Virtual camera (test pattern 640 \u00d7 480)"));

    QString error;
    std::unique_ptr<IFrameSource> source = withPattern.open(listed.back(), Language::English, error);
    QVERIFY(source);
    QSignalSpy frames(source.get(), &IFrameSource::frameReady);
    source->start();
    // wait runs the event loop for up to 5 s until a frame arrives.
    QVERIFY(frames.wait(5000));
    QCOMPARE(frames.front().front().value<QImage>().size(), QSize(640, 480));

    // A device that has gone since the list was made.
    QVERIFY(!without.open(listed.back(), Language::English, error));
    // The pattern entry is unknown to a catalog built without the pattern, and this error text is
    // what the operator is shown.
    QCOMPARE(error, QStringLiteral("Can\u2019t build the graph"));
}

void CameraWindowTest::cameraSourceWithoutDeviceSaysSo()
{
    // A default-constructed QCameraDevice is null and refers to no camera.
    QtCameraSource source(QCameraDevice{}, Language::English);
    QSignalSpy failed(&source, &IFrameSource::failed);
    QSignalSpy frames(&source, &IFrameSource::frameReady);
    source.start();
    // The failure is reported within start itself, with no event loop in between.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.front().front().toString(), QStringLiteral("Failed to get video interfaces!"));
    source.start();  // still one message
    QCOMPARE(failed.count(), 1);
    QCOMPARE(frames.count(), 0);
}


// The installed case: the program's folder exists but may not be written.
void CameraWindowTest::readOnlyProgramFolderFallsBackToPictures()
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(program));
    // Only read and execute are allowed, so the folder can be listed but not written.
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    if (QFileInfo(program).isWritable()) {
        // Write permission is given back before skipping, so the temporary folder can still be
        // removed.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSKIP("this user (root) may write into a read-only folder");
    }
    const QString pictures = dir.filePath(QStringLiteral("Pictures/quillometricsmaxi"));
    SnapshotStore store(program, pictures);
    const SnapshotStore::Result r = store.save("x", Language::English);
    // Permissions are restored before any check, because a failing QVERIFY returns at once and
    // would leave a folder that cannot be removed.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.path, pictures + QStringLiteral("/grab0.bmp"));
    // The failed first attempt left nothing behind in the program folder.
    QVERIFY(QDir(program).isEmpty());
}

// Edit > Camera while the catalog's first scan runs: nothing waits on the UI thread;
// the window opens once the scan is over.
void CameraWindowTest::windowAskedForDuringThePreparationOpensAfterIt()
{
    QTemporaryDir dir;
    // CameraWindows takes ownership of the catalog; the raw pointer stays valid only as long as
    // windows exists and is used to release the scan.
    auto catalog = std::make_unique<SlowCatalog>();
    catalog->make = [](const CameraEntry&) { return nullptr; };
    SlowCatalog* slow = catalog.get();
    CameraWindows windows(std::move(catalog), SnapshotStore(dir.path(), dir.path()));
    windows.setMessagesOnStderr(true);
    QSignalSpy opened(&windows, &CameraWindows::windowOpened);
    // prepare runs in the background and blocks until release is set.
    windows.prepareInBackground();
    QVERIFY(!windows.prepared());
    // While preparing, openWindow gives nullptr and keeps the request.
    QCOMPARE(windows.openWindow(Language::English), nullptr);  // returns at once
    // The short wait shows that no window opens while the scan is blocked.
    QTest::qWait(20);
    QVERIFY(opened.isEmpty());
    // Releasing the scan lets the kept request open exactly one window.
    slow->release.set_value();
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 5000);
    QVERIFY(windows.prepared());
    // Once prepared, openWindow returns the window directly and emits windowOpened at once, so the
    // count is 2 without waiting.
    QVERIFY(windows.openWindow(Language::English) != nullptr);  // at once from now on
    QCOMPARE(opened.size(), 2);
    windows.closeAll();
}

// QTEST_MAIN creates the QApplication that the windows and widgets need.
QTEST_MAIN(CameraWindowTest)
#include "CameraWindowTest.moc"
