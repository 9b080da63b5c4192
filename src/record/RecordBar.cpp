#include "record/RecordBar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "display/CStatusBarEx.h"
#include "record/ResultText.h"

namespace qm::record {

namespace {
constexpr int kWaitingPollMs = 100;
const QString kRed = QStringLiteral("color: rgb(200,0,0)");
const QString kGreen = QStringLiteral("color: rgb(0,128,0)");

// A key that ends a scan: Enter, Return, Tab, or a bare CR / LF.
bool endsScan(const QKeyEvent& key)
{
    const int k = key.key();
    return k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Tab ||
           key.text() == QLatin1String("\r") || key.text() == QLatin1String("\n") ||
           key.text() == QLatin1String("\t");
}

// A key whose text is a control character the line edit would drop (GS and friends).
bool controlText(const QKeyEvent& key)
{
    const QString t = key.text();
    return t.size() == 1 && (t[0].unicode() < 0x20 || t[0].unicode() == 0x7F) && key.key() != Qt::Key_Escape &&
           key.key() != Qt::Key_Backspace && key.key() != Qt::Key_Delete;
}
}  // namespace

RecordBar::RecordBar(Recorder& recorder, Language language, QWidget* parent)
    : QWidget(parent), recorder_(recorder), language_(language)
{
    setObjectName(QStringLiteral("recordBar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // the display keeps the rest
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(3, 0, 3, 2);
    column->setSpacing(1);
    auto* row = new QHBoxLayout;
    serial_ = new QLineEdit(this);
    serial_->setObjectName(QStringLiteral("serial"));
    serial_->setMinimumWidth(320);  // no length limit: a long scan is refused whole, not cut
    lotName_ = new QLineEdit(this);
    lotName_->setObjectName(QStringLiteral("lotName"));
    lotName_->setMinimumWidth(320);
    lotName_->hide();
    newLot_ = new QPushButton(this);
    newLot_->setObjectName(QStringLiteral("newLot"));
    newLot_->setFocusPolicy(Qt::NoFocus);  // the serial field keeps the keyboard
    unstored_ = new QLabel(this);
    unstored_->setObjectName(QStringLiteral("unstored"));
    unstored_->setStyleSheet(kRed);
    QFont bold = unstored_->font();
    bold.setBold(true);
    unstored_->setFont(bold);
    unstored_->hide();
    row->addWidget(serial_);
    row->addWidget(lotName_);
    row->addWidget(newLot_);
    row->addWidget(unstored_);
    row->addStretch(1);
    column->addLayout(row);
    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("recordResult"));
    result_->setFont(bold);
    // A long line (the panel-change note, the closing notes) wraps in a narrow window
    // instead of holding the window wider than the screen or running under its edge.
    result_->setWordWrap(true);
    QSizePolicy wrapping(QSizePolicy::Ignored, QSizePolicy::Preferred);
    wrapping.setHeightForWidth(true);
    result_->setSizePolicy(wrapping);
    column->addWidget(result_);
    connect(newLot_, &QPushButton::clicked, this, &RecordBar::askNewLot);
    waitingTimer_.setInterval(kWaitingPollMs);
    connect(&waitingTimer_, &QTimer::timeout, this, &RecordBar::showWaiting);
    retranslate();
    setFocusProxy(serial_);
    serial_->setFocus();
    qApp->installEventFilter(this);
}

RecordBar::~RecordBar()
{
    qApp->removeEventFilter(this);
}

void RecordBar::addYieldPane(CStatusBarEx& statusBar)
{
    statusBar_ = &statusBar;
    yieldPane_ = statusBar.addFittingPane();
    showYield();
}

void RecordBar::setLanguage(Language language)
{
    language_ = language;
    retranslate();
    showYield();
}

void RecordBar::retranslate()
{
    serial_->setPlaceholderText(fillText(language_, TextId::RecordSerialPlaceholder));
    lotName_->setPlaceholderText(fillText(language_, TextId::RecordLotNamePlaceholder));
    newLot_->setText(fillText(language_, TextId::RecordNewLot));
    showUnstored(recorder_.unstored());
}

QString RecordBar::resultText() const
{
    return result_->text();
}

QString RecordBar::unstoredText() const
{
    return unstored_->isHidden() ? QString() : unstored_->text();
}

void RecordBar::post(const RecorderEvent& event)
{
    QMetaObject::invokeMethod(this, [this, event] { handle(event); }, Qt::QueuedConnection);
}

void RecordBar::showNote(const QString& text, bool alarm)
{
    waitingTimer_.stop();  // the note stays until the next scan or result
    result_->setStyleSheet(alarm ? kRed : QString());
    result_->setText(text);
}

void RecordBar::recordSerial()
{
    const QString text = serial_->text();
    if (text.isEmpty())
        return;  // an Enter alone, or the LF after a scanner's CR
    serial_->clear();
    const std::string serial = text.toStdString();
    if (serialLength(serial) > kMaxSerialLength) {
        showNote(fillText(language_, TextId::RecordSerialTooLong,
                          {QString::number(serialLength(serial)), QString::number(kMaxSerialLength)}),
                 true);
        return;
    }
    replaced_.clear();
    if (recorder_.pending()) {
        const std::string before = recorder_.pendingSerial();
        if (before != serial)
            replaced_ = unitName(language_, before, 0);
    }
    recorder_.arm(serial);
    waiting_ = serial;
    waitingTimer_.start();
    showWaiting();
}

void RecordBar::showWaiting()
{
    if (!recorder_.pending() || recorder_.pendingSerial() != waiting_) {
        waitingTimer_.stop();  // taken (its result follows) or dropped
        return;
    }
    QString line = recorder_.awaitingChange() ? fillText(language_, TextId::RecordWaitingChange, {unitName(language_, waiting_, 0)})
                                              : waitingLine(language_, waiting_);
    if (!replaced_.isEmpty())
        line += fillText(language_, TextId::RecordReplaces, {replaced_});
    result_->setStyleSheet({});
    result_->setText(line);
}

void RecordBar::cancelWaiting()
{
    if (!recorder_.pending())
        return;
    const std::string serial = recorder_.pendingSerial();
    recorder_.disarm();
    waitingTimer_.stop();
    showNote(fillText(language_, TextId::RecordCancelled, {unitName(language_, serial, 0)}), false);
}

void RecordBar::askNewLot()
{
    lotName_->clear();
    lotName_->show();
    lotName_->setFocus();
}

void RecordBar::endLotName(bool start)
{
    const QString name = lotName_->text();
    lotName_->hide();
    lotName_->clear();
    serial_->setFocus();
    if (start)
        recorder_.startLot(name);
}

void RecordBar::showUnstored(int count)
{
    unstored_->setText(fillText(language_, TextId::RecordNotStored, {QString::number(count)}));
    unstored_->setVisible(count > 0);
}

void RecordBar::handle(const RecorderEvent& event)
{
    switch (event.kind) {
    case RecorderEvent::Kind::Stored: {
        showUnstored(event.unstored);
        if (recorder_.pending())
            return;  // the next unit waits: its line stays
        const bool pass = event.unit.verdict() == Verdict::Pass;
        const bool fail = event.unit.verdict() == Verdict::Fail;
        result_->setStyleSheet(pass ? kGreen : fail ? kRed : QString());
        result_->setText(resultLine(language_, event.unit, event.stored));
        return;
    }
    case RecorderEvent::Kind::Failed:
        // No message box: it would take the next scan's characters and its Enter.
        showUnstored(event.unstored);
        if (!recorder_.pending())
            showNote(fillText(language_, TextId::RecordStoreFailed,
                              {unitName(language_, event.unit.serial, 0), event.error}),
                     true);
        return;
    case RecorderEvent::Kind::Error:
        showNote(event.error, true);
        return;
    case RecorderEvent::Kind::Warning:
        // No modal box: the next scan must reach the serial field.
        result_->setStyleSheet(QStringLiteral("color: rgb(200,0,0)"));
        result_->setText(fillText(language_, TextId::RecordServerAway, {event.error}));
        return;
    case RecorderEvent::Kind::Stats:
        lot_ = event.lot;
        stats_ = event.stats;
        outboxWaiting_ = event.waiting;
        haveStats_ = true;
        showYield();
        return;
    }
}

void RecordBar::showYield()
{
    if (!haveStats_)
        return;
    // The status bar shows the longest form its width leaves room for, the full one in
    // the pane's tool tip.
    const QStringList forms = yieldForms(language_, lot_, stats_, outboxWaiting_);
    yield_ = forms.first();
    if (statusBar_ != nullptr && yieldPane_ >= 0)
        statusBar_->setPaneForms(yieldPane_, forms);
    emit yieldChanged(yield_);
}

bool RecordBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || (watched != serial_ && watched != lotName_))
        return QWidget::eventFilter(watched, event);
    const auto& key = *static_cast<QKeyEvent*>(event);
    if (watched == lotName_) {
        if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
            endLotName(true);
            return true;
        }
        if (key.key() == Qt::Key_Escape) {
            endLotName(false);
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (endsScan(key)) {
        recordSerial();
        return true;
    }
    if (key.key() == Qt::Key_Escape) {
        cancelWaiting();
        return true;
    }
    if (key.key() == Qt::Key_F8) {
        recorder_.measureNow();
        showWaiting();
        return true;
    }
    if (key.key() == Qt::Key_Space && key.text() == QLatin1String(" ")) {
        // Part of a serial here; the window would take it to clear the excess marks.
        serial_->insert(key.text());
        return true;
    }
    if (controlText(key)) {
        serial_->insert(key.text());  // the line edit drops control characters itself
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace qm::record
