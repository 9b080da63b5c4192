#pragma once
// The slim bar above the channel display while the station records: the serial-number
// field (a barcode scanner types the serial and Enter), the line with the last result,
// a button that starts a new lot, and a status bar pane with the lot's yield.
//
// Enter in the serial field arms the recorder; every other key, and Enter elsewhere,
// keeps the meaning the window gives it. The bar sees the keys first because it filters
// the application's events and is created after the window (Qt asks the filter
// installed last first).
//
// Threads: UI thread only; recorder events arrive through showEvent(), which may be
// called from any thread (it is forwarded to the UI thread).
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
    // A message for the operator that the bar cannot show itself.
    void setMessageSink(std::function<void(const QString&)> sink) { messageSink_ = std::move(sink); }

    QLineEdit& serialField() { return *serial_; }
    QString resultText() const;
    QString yieldText() const { return yield_; }

    // Records the serial typed so far (what Enter in the field does).
    void recordSerial();
    // Asks for a name and starts a new lot.
    void askNewLot();

signals:
    void yieldChanged(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handle(const RecorderEvent& event);
    void retranslate();
    void showYield();

    Recorder& recorder_;
    Language language_;
    QLineEdit* serial_ = nullptr;
    QLabel* result_ = nullptr;
    QPushButton* newLot_ = nullptr;
    CStatusBarEx* statusBar_ = nullptr;
    int yieldPane_ = -1;
    QString yield_;
    Lot lot_;
    YieldStats stats_;
    int waiting_ = 0;
    bool haveStats_ = false;
    std::function<void(const QString&)> messageSink_;
};

}  // namespace qm::record
