/*
 * Learns limits from a production record and shows them one cell at a time; it can write one
 * cell's proposal to the tester. The constructor builds the layout and starts learn(), which opens
 * and reads the record in a task and, on success, fills the cell chooser. showCell redraws the
 * summary and strips from limits_ whenever the cell or K changes. apply posts applyCellLimits with
 * progress reporting. busy_ and learned_ gate the controls through setBusy.
 */
#include "dialogs/CLimitsDlg.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/LimitStrips.h"
#include "record/LimitSource.h"

namespace qm::dialogs {

namespace {

// Carries a task's result back: empty limits mean failure, and error then holds the reason set by
// open or learnLimits.
struct LearnOutcome {
    std::optional<record::LearnedLimits> limits;
    QString error;
};

// Replaces each %n placeholder with the n-th argument. The arg call turns %%1 into %1 for i = 0
// and %2 for i = 1, so the arguments {12, 30} fill %1 and %2 in turn.
QString fill(QString text, const QStringList& args)
{
    for (int i = 0; i < args.size(); ++i)
        text.replace(QStringLiteral("%%1").arg(i + 1), args[i]);
    return text;
}

}  // namespace

CLimitsDlg::CLimitsDlg(Params params, QWidget* parent) : QDialog(parent), p_(std::move(params))
{
    setObjectName(QStringLiteral("limitsDialog"));
    setWindowTitle(txt(TextId::LimitsTitle));
    messages_ = messageBoxSink();

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(txt(TextId::LimitsCell), this));
    cell_ = new QComboBox(this);
    cell_->setObjectName(QStringLiteral("cell"));
    top->addWidget(cell_);
    top->addSpacing(16);
    top->addWidget(new QLabel(txt(TextId::LimitsK), this));
    k_ = new QDoubleSpinBox(this);
    k_->setObjectName(QStringLiteral("k"));
    k_->setRange(1.0, 12.0);
    k_->setSingleStep(0.5);
    k_->setDecimals(1);
    k_->setValue(6.0);
    top->addWidget(k_);
    top->addStretch(1);

    summary_ = new QLabel(txt(TextId::LimitsReading), this);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setWordWrap(true);
    strips_ = new LimitStripsView(this);
    auto* legend = new QLabel(txt(TextId::LimitsLegend), this);
    legend->setWordWrap(true);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setVisible(false);
    apply_ = new QPushButton(txt(TextId::LimitsApply), this);
    apply_->setObjectName(QStringLiteral("apply"));
    apply_->setEnabled(false);
    close_ = new QPushButton(txt(TextId::LimitsClose), this);
    close_->setObjectName(QStringLiteral("close"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(progress_, 1);
    bottom->addStretch(0);
    bottom->addWidget(apply_);
    bottom->addWidget(close_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(summary_);
    layout->addWidget(strips_, 1);
    layout->addWidget(legend);
    layout->addLayout(bottom);

    // Until learning succeeds, showCell returns at once, so these connections do nothing while the
    // chooser is empty.
    connect(cell_, &QComboBox::currentIndexChanged, this, [this] { showCell(); });
    connect(k_, &QDoubleSpinBox::valueChanged, this, [this](double k) {
        limits_.setK(k);
        showCell();
    });
    connect(apply_, &QPushButton::clicked, this, &CLimitsDlg::apply);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    learn();
}

void CLimitsDlg::setBusy(bool on)
{
    busy_ = on;
    // Apply needs a successful learn and at least one cell. The chooser, K and Close are all
    // frozen while a task runs.
    apply_->setEnabled(!on && learned_ && cell_->count() > 0);
    cell_->setEnabled(!on);
    k_->setEnabled(!on);
    close_->setEnabled(!on);
}

void CLimitsDlg::learn()
{
    setBusy(true);
    const QString file = p_.recordFile;
    const double k = k_->value();
    runThen<LearnOutcome>(p_.post, this, [file, k] {
        // The store belongs to the thread that opened it: open, read and close here.
        LearnOutcome out;
        record::RecordStore store;
        // A failed open skips learning and leaves the limits empty, with open's error text.
        if (store.open(file, true, out.error))
            out.limits = record::learnLimits(store, {}, k, out.error);
        return out;
    }, [this](LearnOutcome out) {
        if (!out.limits) {
            summary_->setText(fill(txt(TextId::LimitsNoRecord), {out.error}));
            setBusy(false);
            emit learnFinished(false);
            return;
        }
        limits_ = std::move(*out.limits);
        limits_.setK(k_->value());  // K may have been changed meanwhile
        // A record with fewer passing units than minUnits is refused and shows both counts, for
        // example 12 and 30; learned_ stays false.
        if (limits_.units < p_.minUnits) {
            summary_->setText(fill(txt(TextId::LimitsTooFew),
                                   {QString::number(limits_.units), QString::number(p_.minUnits)}));
            setBusy(false);
            emit learnFinished(false);
            return;
        }
        learned_ = true;
        // Blocking signals keeps addItem from calling showCell for every added cell; showCell runs
        // once, after setBusy.
        const QSignalBlocker quiet(cell_);
        for (const record::LearnedCell& c : limits_.cells)
            cell_->addItem(QStringLiteral("%1,%2").arg(c.row).arg(c.col));
        setBusy(false);
        showCell();
        emit learnFinished(true);
    });
}

const record::LearnedCell& CLimitsDlg::shownCell() const
{
    return strips_->cell();
}

void CLimitsDlg::showCell()
{
    const int i = cell_->currentIndex();
    if (!learned_ || i < 0 || i >= static_cast<int>(limits_.cells.size()))
        return;
    record::LearnedCell cell = limits_.cells[static_cast<std::size_t>(i)];
    // The limits in force are the ones the tester holds now, as the display shows them.
    if (p_.mainGrid) {
        const BarCell shown = p_.mainGrid->cell(BarGrid::storageIndex(cell.row, cell.col));
        cell.setCurrent(shown.lower, shown.upper);
    }
    const QString noise = limits_.noiseLimit ? QString::number(*limits_.noiseLimit) : txt(TextId::LimitsNoNoise);
    summary_->setText(fill(txt(TextId::LimitsSummary),
                           {QString::number(limits_.units), QString::number(limits_.k, 'f', 1), noise}));
    strips_->setCell(cell, limits_.k);
}

void CLimitsDlg::apply()
{
    const int i = cell_->currentIndex();
    if (busy_ || !learned_ || i < 0)
        return;
    const record::LearnedCell& cell = limits_.cells[static_cast<std::size_t>(i)];
    // The proposal is computed from all of limits_ at its present K, and the chosen index picks
    // this cell's values.
    const auto proposal = record::proposedLimits(limits_);
    const ChannelLimits values = proposal[static_cast<std::size_t>(i)].values;
    setBusy(true);
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setVisible(true);
    // The progress callback runs from the task and queues its update; the QPointer drops the
    // update if the dialog is gone.
    QPointer<CLimitsDlg> self(this);
    auto progress = [self](int done, int total) {
        QMetaObject::invokeMethod(qApp, [self, done, total] {
            if (!self)
                return;
            self->progress_->setRange(0, total);
            self->progress_->setValue(done);
        }, Qt::QueuedConnection);
    };
    CUSBChannel* channel = p_.channel;
    BarGrid* grid = p_.mainGrid;
    const Model model = p_.model;
    const int row = cell.row, col = cell.col;
    // The task gets copies of every value it needs and reads no widget; it resolves the cell
    // target on its own side from model, row and column.
    runThen<CellTransfer>(p_.post, this, [channel, grid, model, row, col, values, progress] {
        const CellTarget target = cellTarget(*channel, model, row, col);
        return applyCellLimits(*channel, *grid, target, values, progress);
    }, [this, row, col](CellTransfer result) {
        progress_->setVisible(false);
        setBusy(false);
        const QString where = QStringLiteral("%1,%2").arg(row).arg(col);
        messages_(this, result.ok ? fill(txt(TextId::LimitsApplied), {where})
                                  : fill(txt(TextId::LimitsApplyFailed), {QString::fromStdString(result.failed)}));
        showCell();  // the limits in force are the new ones now
        emit applyFinished(result.ok);
    });
}

}  // namespace qm::dialogs
