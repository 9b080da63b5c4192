#include "record/RecordBar.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "display/CStatusBarEx.h"
#include "record/ResultText.h"

namespace qm::record {

namespace {
constexpr int kYieldPaneWidth = 200;  // until the first yield is known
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
    serial_->setMaxLength(64);
    serial_->setMinimumWidth(320);
    newLot_ = new QPushButton(this);
    newLot_->setObjectName(QStringLiteral("newLot"));
    newLot_->setFocusPolicy(Qt::NoFocus);  // the serial field keeps the keyboard
    row->addWidget(serial_);
    row->addWidget(newLot_);
    row->addStretch(1);
    column->addLayout(row);
    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("recordResult"));
    QFont bold = result_->font();
    bold.setBold(true);
    result_->setFont(bold);
    column->addWidget(result_);
    connect(newLot_, &QPushButton::clicked, this, &RecordBar::askNewLot);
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
    yieldPane_ = statusBar.addPane(kYieldPaneWidth);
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
    newLot_->setText(fillText(language_, TextId::RecordNewLot));
}

QString RecordBar::resultText() const
{
    return result_->text();
}

void RecordBar::post(const RecorderEvent& event)
{
    QMetaObject::invokeMethod(this, [this, event] { handle(event); }, Qt::QueuedConnection);
}

void RecordBar::recordSerial()
{
    const std::string serial = serial_->text().trimmed().toStdString();
    recorder_.arm(serial);
    serial_->clear();
    result_->setStyleSheet({});
    result_->setText(waitingLine(language_, serial));
}

void RecordBar::askNewLot()
{
    auto* dialog = new QInputDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(fillText(language_, TextId::RecordNewLot));
    dialog->setLabelText(fillText(language_, TextId::RecordNewLotPrompt));
    connect(dialog, &QInputDialog::textValueSelected, this, [this](const QString& name) {
        recorder_.startLot(name);
        serial_->setFocus();
    });
    dialog->open();
}

void RecordBar::handle(const RecorderEvent& event)
{
    switch (event.kind) {
    case RecorderEvent::Kind::Stored: {
        const bool pass = event.unit.verdict() == Verdict::Pass;
        const bool fail = event.unit.verdict() == Verdict::Fail;
        result_->setStyleSheet(pass ? QStringLiteral("color: rgb(0,128,0)")
                                    : fail ? QStringLiteral("color: rgb(200,0,0)") : QString());
        result_->setText(resultLine(language_, event.unit, event.stored));
        return;
    }
    case RecorderEvent::Kind::Failed:
        result_->setStyleSheet(QStringLiteral("color: rgb(200,0,0)"));
        result_->setText(fillText(language_, TextId::RecordStoreFailed,
                                  {event.unit.serial.empty() ? fillText(language_, TextId::RecordUnitNumber, {QStringLiteral("?")})
                                                              : QString::fromStdString(event.unit.serial),
                                   event.error}));
        if (messageSink_)
            messageSink_(result_->text());
        return;
    case RecorderEvent::Kind::Error:
        if (messageSink_)
            messageSink_(event.error);
        return;
    case RecorderEvent::Kind::Warning:
        // No modal box: the next scan must reach the serial field.
        result_->setStyleSheet(QStringLiteral("color: rgb(200,0,0)"));
        result_->setText(fillText(language_, TextId::RecordServerAway, {event.error}));
        return;
    case RecorderEvent::Kind::Stats:
        lot_ = event.lot;
        stats_ = event.stats;
        waiting_ = event.waiting;
        haveStats_ = true;
        showYield();
        return;
    }
}

void RecordBar::showYield()
{
    if (!haveStats_)
        return;
    yield_ = yieldLine(language_, lot_, stats_);
    if (!lot_.station.isEmpty())
        yield_ = fillText(language_, TextId::RecordStation, {lot_.station}) + QStringLiteral(" | ") + yield_;
    if (waiting_ > 0)
        yield_ += QStringLiteral(" | ") + fillText(language_, TextId::RecordUnitsWaiting, {QString::number(waiting_)});
    if (statusBar_ != nullptr && yieldPane_ >= 0) {
        statusBar_->SetPaneWidth(yieldPane_, QFontMetrics(statusBar_->font()).horizontalAdvance(yield_) + 8);
        statusBar_->SetPaneText(yieldPane_, yield_);
    }
    emit yieldChanged(yield_);
}

bool RecordBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == serial_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            recordSerial();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace qm::record
