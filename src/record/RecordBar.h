#pragma once
// The slim bar above the channel display while the station records: the serial-number
// field (a barcode scanner types the serial and Enter), the line with the last result
// or the waiting unit, "N not stored" in red while units wait for the file, a button
// that starts a new lot (its name is typed in the bar itself: no dialog box that could
// take a scan), and a status bar pane with the lot's yield.
//
// Keys in the serial field: Enter or Tab ends a scan (an empty one does nothing, so the
// LF of a scanner's CR LF is harmless); the serial is taken as typed (spaces and control
// characters such as GS kept, at most kMaxSerialLength characters, a longer one refused
// with a message); a second scan while a unit waits replaces it and says so; Escape
// drops the waiting unit; Space is typed (the window's "Space clears the excess marks"
// holds everywhere else); F8 measures the panel in the fixture now (for fixtures that
// cannot show a panel change). Every other key, and Enter elsewhere, keeps the meaning
// the window gives it. The bar sees the keys first because it filters the application's
// events and is created after the window (Qt asks the filter installed last first).
//
// Threads: UI thread only; recorder events arrive through post(), which may be called
// from any thread (it is forwarded to the UI thread).
#include <QTimer>
#include <QWidget>

#include "record/Recorder.h"
#include "resources/Texts.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qm {
class CStatusBarEx;
}

namespace qm::record {

class RecordBar : public QWidget {
    Q_OBJECT
public:
    RecordBar(Recorder& recorder, Language language, QWidget* parent = nullptr);
    ~RecordBar() override;

    // Adds the yield pane to the window's status bar.
    void addYieldPane(CStatusBarEx& statusBar);
    // The interface language changed.
    void setLanguage(Language language);
    // A recorder event (any thread).
    void post(const RecorderEvent& event);
    // A line for the operator in the result line (closing notes).
    void showNote(const QString& text, bool alarm);

    QLineEdit& serialField() { return *serial_; }
    QLineEdit& lotField() { return *lotName_; }
    QString resultText() const;
    // "N not stored", empty while every unit is stored.
    QString unstoredText() const;
    QString yieldText() const { return yield_; }

    // Records the serial typed so far (what Enter or Tab in the field does).
    void recordSerial();
    // Drops the waiting unit (Escape).
    void cancelWaiting();
    // Shows the lot name field; Enter in it starts the lot.
    void askNewLot();

signals:
    void yieldChanged(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handle(const RecorderEvent& event);
    void retranslate();
    void showYield();
    void showUnstored(int count);
    void showWaiting();
    void endLotName(bool start);

    Recorder& recorder_;
    Language language_;
    QLineEdit* serial_ = nullptr;
    QLineEdit* lotName_ = nullptr;
    QLabel* result_ = nullptr;
    QLabel* unstored_ = nullptr;
    QPushButton* newLot_ = nullptr;
    CStatusBarEx* statusBar_ = nullptr;
    int yieldPane_ = -1;
    QString yield_;
    Lot lot_;
    YieldStats stats_;
    int outboxWaiting_ = 0;  // units in the outbox, waiting for the server
    bool haveStats_ = false;
    std::string waiting_;      // the serial the result line shows as waiting
    QString replaced_;         // the serial it replaced, shown with it
    QTimer waitingTimer_;      // follows the waiting unit (panel change seen, taken)
};

}  // namespace qm::record
