// A start-up message box ends when the operator dismisses it and at once on SIGINT or
// SIGTERM (the station must never need killing while it only waits for a click).
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <csignal>

#include "app/StartupMessage.h"
#include "app/UnixSignals.h"

using namespace qm::app;

class StartupMessageTest : public QObject {
    Q_OBJECT
private slots:
    void endsWhenDismissed()
    {
        UnixSignals stopSignals;
        QTimer::singleShot(0, this, [] {
            // Runs once the box is up.
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr);
            qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->accept();
        });
        QCOMPARE(showStartupMessage(QStringLiteral("already running"), QMessageBox::Information, &stopSignals),
                 MessageEnd::Dismissed);
    }

    void endsAtOnceOnATerminationSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }
    void endsAtOnceOnATerminationSignal()
    {
        QFETCH(int, signal);
        UnixSignals stopSignals;
        bool boxWasUp = false;
        QTimer::singleShot(0, this, [signal, &boxWasUp] {
            boxWasUp = QApplication::activeModalWidget() != nullptr;
            std::raise(signal);
        });
        // Nobody clicks; should the signal be ignored, the box is dismissed after 10 s so
        // that the test fails instead of hanging.
        QTimer::singleShot(10000, this, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->accept();
        });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(showStartupMessage(QStringLiteral("already running"), QMessageBox::Information, &stopSignals),
                 MessageEnd::Terminated);
        QVERIFY(boxWasUp);
        QVERIFY(clock.elapsed() < 5000);
    }
};

QTEST_MAIN(StartupMessageTest)
#include "StartupMessageTest.moc"
