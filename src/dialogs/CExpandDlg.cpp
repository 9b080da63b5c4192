/*
 * Builds the expand board setting dialog at fixed positions and routes every tester exchange
 * through runThen. Each action raises a busy count and runs an ExpandSetup call on the task
 * runner, given only a channel pointer. Its completion callback then updates the fields or the
 * list, reports failures through the message sink and lowers the count. Two flags gate writing:
 * fieldsLoaded_ after a successful global read, and tableLoaded_ after the list was read or filled
 * with a default mapping. updateButtons turns these flags and the busy count into enabled buttons.
 * Construction starts reload(true), so the dialog opens busy.
 */
#include "dialogs/CExpandDlg.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include <optional>

#include "config/ExpandGrid.h"
#include "dialogs/CEditListCtrl.h"
#include "dialogs/ExpandSetup.h"
#include "link/CUSBChannel.h"

namespace qm::dialogs {
namespace {

constexpr Language kLanguage = Language::English;  // this dialog exists in English only
constexpr int kColumns = 5;
constexpr int kColumnWidth = 60;

QString uiText(TextId id)
{
    return qtext(kLanguage, id);
}

// The wiring picture: the bridge board above a chain of expand boards, each with its
// eight ports (channel groups), numbered as the mapping list's "Channel" column.
class WiringPicture : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Paints at the widget's current size: the bridge is centred horizontally and three boards
    // share the height below y = 90. Example with height 300: step = (300 - 90 - 10) / 3 = 66, so
    // the boards start at 90, 156 and 222 and are each 44 tall.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(250, 250, 246));
        p.setPen(QColor(120, 120, 120));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        const int w = width();
        const QRect bridge(w / 2 - 45, 12, 90, 44);
        p.setBrush(QColor(46, 125, 50));
        p.setPen(QPen(QColor(20, 60, 20), 1.5));
        p.drawRoundedRect(bridge, 4, 4);
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(QRect(bridge.center().x() - 10, bridge.top() - 8, 20, 8));  // USB
        const int boards = 3;
        const int top = 90;
        const int step = (height() - top - 10) / boards;
        p.setPen(QPen(QColor(60, 60, 60), 2));
        // The vertical bus line ends at the tap height of the last board, top + 2·step + 20; with
        // step 66 that is 90 + 132 + 20 = 242.
        p.drawLine(bridge.center().x(), bridge.bottom(), bridge.center().x(), top + (boards - 1) * step + 20);
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 0.8);
        p.setFont(f);
        for (int b = 0; b < boards; ++b) {
            const QRect board(18, top + b * step, w - 36, step - 22);
            p.setPen(QPen(QColor(60, 60, 60), 2));
            p.drawLine(bridge.center().x(), board.top() + 20, board.right(), board.top() + 20);
            p.setBrush(QColor(21, 101, 192));
            p.setPen(QPen(QColor(10, 40, 90), 1.5));
            p.drawRoundedRect(board, 4, 4);
            for (int port = 0; port < 8; ++port) {
                // Port width divides the board's inner width, less 9 px on each side, by eight.
                // With a widget width of 200 the board is 164 wide, each port slot 146 / 8 = 18
                // px, and each port is drawn 14 px wide to leave a gap.
                const int pw = (board.width() - 18) / 8;
                const QRect pr(board.left() + 9 + port * pw, board.bottom() - 26, pw - 4, 18);
                p.setBrush(QColor(255, 213, 79));
                p.setPen(QColor(90, 70, 0));
                p.drawRect(pr);
                p.drawText(pr, Qt::AlignCenter, QString::number(port));
            }
        }
    }
};

// Both helpers only create and place a child; the dialog keeps the returned pointer where it needs
// the control later.
QLineEdit* edit(QWidget* parent, QRect r)
{
    auto* e = new QLineEdit(parent);
    e->setGeometry(r);
    return e;
}

QLabel* label(QWidget* parent, TextId id, QRect r)
{
    auto* l = new QLabel(uiText(id), parent);
    l->setGeometry(r);
    return l;
}

QString number(int value)
{
    return QString::number(value);
}

}  // namespace

// messages_ starts as the message box sink; setMessageSink can replace it after construction.
CExpandDlg::CExpandDlg(CUSBChannel& channel, TaskRunner runner, QWidget* parent)
    : QDialog(parent), channel_(channel), runner_(std::move(runner)), messages_(messageBoxSink())
{
    // Other parts of the program know this dialog by its title.
    setWindowTitle(uiText(TextId::ExpandTitle));
    setFixedSize(du(0, 0, 378, 303).size());
    buildControls();
    // The first read starts at once: controls stay disabled until the global read and then the
    // table read have both finished.
    reload(true);
}

void CExpandDlg::buildControls()
{
    auto* picture = new WiringPicture(this);
    picture->setGeometry(du(6, 6, 150, 270));

    (new QGroupBox(uiText(TextId::ExpandGroupBoards), this))->setGeometry(du(162, 6, 210, 72));
    (new QGroupBox(uiText(TextId::ExpandGroupGrid), this))->setGeometry(du(162, 84, 210, 54));
    (new QGroupBox(uiText(TextId::ExpandGroupMapping), this))->setGeometry(du(162, 144, 210, 132));

    label(this, TextId::ExpandNumbers, du(168, 20, 58, 10));
    boardCount_ = edit(this, du(228, 18, 138, 14));
    label(this, TextId::ExpandAddress, du(168, 38, 58, 10));
    // Addresses fill two rows of four: i = 0..3 at y 36 and i = 4..7 at y 54, with x stepping by
    // 36 per column (i % 4).
    for (int i = 0; i < 8; ++i)
        addresses_[static_cast<std::size_t>(i)] = edit(this, du(228 + 36 * (i % 4), i < 4 ? 36 : 54, 30, 14));

    label(this, TextId::ExpandRows, du(165, 98, 69, 10));
    rows_ = edit(this, du(234, 96, 60, 14));
    label(this, TextId::ExpandCols, du(165, 116, 69, 10));
    cols_ = edit(this, du(234, 114, 60, 14));

    // Every button goes through this helper, so buttons_ holds all seven, OK and Cancel included,
    // and updateButtons can disable them together while busy. autoDefault is off so that only OK
    // reacts to Enter.
    const auto button = [this](TextId id, QRect r, void (CExpandDlg::*slot)()) {
        auto* b = new QPushButton(uiText(id), this);
        b->setGeometry(r);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        buttons_.append(b);
        return b;
    };
    readGrid_ = button(TextId::ExpandRead, du(312, 96, 50, 14), &CExpandDlg::readGrid);
    saveApply_ = button(TextId::ExpandSaveApply, du(312, 114, 50, 14), &CExpandDlg::saveAndApplyGrid);

    list_ = new CEditListCtrl(this);
    list_->setGeometry(du(168, 156, 198, 96));
    list_->setColumnCount(kColumns);
    list_->setHorizontalHeaderLabels({uiText(TextId::ExpandColumnNum), uiText(TextId::ExpandColumnRow),
                                      uiText(TextId::ExpandColumnCol), uiText(TextId::ExpandColumnIndex),
                                      uiText(TextId::ExpandColumnChannel)});
    for (int c = 0; c < kColumns; ++c)
        list_->setColumnWidth(c, kColumnWidth);

    initiation_ = button(TextId::ExpandInitiation, du(210, 258, 50, 14), &CExpandDlg::initiateMapping);
    readTable_ = button(TextId::ExpandRead, du(264, 258, 50, 14), &CExpandDlg::readTable);
    saveTable_ = button(TextId::ExpandSave, du(318, 258, 50, 14), &CExpandDlg::saveTable);
    ok_ = button(TextId::ExpandOk, du(270, 282, 50, 14), &CExpandDlg::accept);
    ok_->setDefault(true);
    cancel_ = button(TextId::ExpandCancel, du(324, 282, 50, 14), &CExpandDlg::reject);

    progress_ = new QProgressBar(this);
    progress_->setGeometry(du(6, 283, 258, 12));
    // Hidden until saveTable shows it; saveTable's completion hides it again.
    progress_->setVisible(false);
}

// ---- busy state ------------------------------------------------------------------------

void CExpandDlg::setBusy(bool on)
{
    // A counter, not a flag: reload's completion calls readTable (count 2) before its own
    // setBusy(false) (count 1). So idle is emitted once, after the table read ends, and not
    // between the two reads.
    busy_ += on ? 1 : -1;
    updateButtons();
    if (busy_ == 0)
        emit idle();
}

void CExpandDlg::updateButtons()
{
    const bool idle = busy_ == 0;
    for (QPushButton* b : buttons_)
        b->setEnabled(idle);
    list_->setEnabled(idle);
    // Writing needs what the tester holds: the fields for OK and Save&Apply, the list for Save.
    ok_->setEnabled(idle && fieldsLoaded_);
    saveApply_->setEnabled(idle && fieldsLoaded_);
    saveTable_->setEnabled(idle && tableLoaded_);
    // Initiation needs loaded fields too; it rebuilds the mapping from the tester's stored column
    // count.
    initiation_->setEnabled(idle && fieldsLoaded_);
}

void CExpandDlg::tell(TextId id)
{
    messages_(this, uiText(id));
}

// ---- showing -----------------------------------------------------------------------------

void CExpandDlg::showFields(int count, const std::array<int, 8>& addresses, int rows, int cols)
{
    boardCount_->setText(number(count));
    for (std::size_t i = 0; i < addresses.size(); ++i)
        addresses_[i]->setText(number(addresses[i]));
    rows_->setText(number(rows));
    cols_->setText(number(cols));
}

void CExpandDlg::setListRows(int count)
{
    tableLoaded_ = false;  // blank rows: nothing to store until they are read or filled
    // Clearing to zero rows first drops the old items, so every new row starts blank. Row n's
    // first cell gets its index n and the other cells stay empty.
    list_->setRowCount(0);
    list_->setRowCount(count);
    for (int n = 0; n < count; ++n)
        for (int c = 0; c < kColumns; ++c)
            list_->setCellText(n, c, c == 0 ? number(n) : QString());
}

void CExpandDlg::fillList(const std::vector<ExpandEntry>& entries)
{
    // Only existing rows get values. With 12 rows and 16 entries the last 4 entries are dropped;
    // with 16 rows and 12 entries rows 12..15 keep their text. Column 0 is never written here.
    const int count = std::min(list_->rowCount(), static_cast<int>(entries.size()));
    for (int n = 0; n < count; ++n) {
        const ExpandEntry& e = entries[static_cast<std::size_t>(n)];
        list_->setCellText(n, 1, number(e.row));
        list_->setCellText(n, 2, number(e.col));
        list_->setCellText(n, 3, number(e.address));
        list_->setCellText(n, 4, number(e.channel));
    }
}

std::vector<ExpandEntry> CExpandDlg::listEntries() const
{
    std::vector<ExpandEntry> entries;
    const auto byteAt = [this](int row, int col) {
        // Each cell is parsed as typed text and reduced with lowByte. The number column 0 is not
        // read, so an entry's position is its row index.
        return lowByte(parseTypedNumber(list_->cellText(row, col).toStdString()));
    };
    for (int n = 0; n < list_->rowCount(); ++n)
        entries.push_back({byteAt(n, 1), byteAt(n, 2), byteAt(n, 3), byteAt(n, 4)});
    return entries;
}

// ---- actions -------------------------------------------------------------------------------

void CExpandDlg::reload(bool andTable)
{
    setBusy(true);
    // The task captures only a channel pointer; all widget work happens in the completion
    // callback.
    CUSBChannel* ch = &channel_;
    runThen<std::optional<GlobalParameters>>(
        runner_, this, [ch] { return ExpandSetup(*ch).readGlobal(); },
        [this, andTable](std::optional<GlobalParameters> g) {
            if (!g) {
                // A failure after an earlier success is reported as the tester being lost; before
                // any success it is reported as a read failure.
                tell(fieldsLoaded_ ? TextId::ExpandTesterLost : TextId::ExpandReadFailed);
            } else {
                std::array<int, 8> addresses{};
                // The addresses are copied into a zeroed array, so any slot the copy does not
                // reach shows 0.
                std::copy(g->expandBoardAddress.begin(), g->expandBoardAddress.end(), addresses.begin());
                showFields(g->expandBoardNum, addresses, g->expandBoardRow, g->expandBoardCol);
                fieldsLoaded_ = true;
                // The list gets rows × columns rows, capped at kExpandEntries. For example, 3 rows
                // by 4 columns gives 12 blank rows numbered 0..11, which readTable then fills.
                setListRows(std::min(g->expandBoardRow * g->expandBoardCol, layout::memory::kExpandEntries));
                if (andTable)
                    readTable();
            }
            setBusy(false);
        });
}

void CExpandDlg::refresh(qintptr wParam, qintptr lParam)
{
    if (wParam != 0 || lParam != 0)
        return;
    reload(true);
}

void CExpandDlg::readGrid()
{
    if (!fieldsLoaded_) {
        reload(true);  // nothing was read yet: read everything again
        return;
    }
    setBusy(true);
    CUSBChannel* ch = &channel_;
    runThen<std::optional<GlobalParameters>>(
        runner_, this, [ch] { return ExpandSetup(*ch).readGlobal(); },
        [this](std::optional<GlobalParameters> g) {
            // Only rows and columns are refreshed; the board count and addresses keep whatever the
            // user typed.
            if (g) {
                rows_->setText(number(g->expandBoardRow));
                cols_->setText(number(g->expandBoardCol));
            } else {
                tell(TextId::ExpandTesterLost);
            }
            setBusy(false);
        });
}

void CExpandDlg::saveAndApplyGrid()
{
    if (busy() || !fieldsLoaded_)
        return;
    // Both values are parsed from the typed text and checked by gridFits before anything changes,
    // so a refused grid leaves both the list and the tester untouched.
    const long long rows = parseTypedNumber(rows_->text().toStdString());
    const long long cols = parseTypedNumber(cols_->text().toStdString());
    if (!gridFits(rows, cols)) {
        tell(TextId::ExpandGridRefused);
        return;
    }
    // The list is rebuilt at once from the typed grid with its default mapping, and it counts as
    // loaded before the store finishes. A failed store is only reported; the list stays as filled.
    setListRows(static_cast<int>(rows * cols));
    fillList(defaultExpandMapping(static_cast<int>(rows), static_cast<int>(cols)));
    tableLoaded_ = true;
    setBusy(true);
    CUSBChannel* ch = &channel_;
    runThen<SetupResult>(
        runner_, this, [ch, rows, cols] { return ExpandSetup(*ch).storeGrid(rows, cols); },
        [this](SetupResult r) {
            if (r != SetupResult::Done)
                tell(TextId::ExpandTesterLost);
            setBusy(false);
        });
}

void CExpandDlg::initiateMapping()
{
    if (busy() || !fieldsLoaded_)
        return;
    setBusy(true);
    CUSBChannel* ch = &channel_;
    runThen<std::optional<GlobalParameters>>(
        runner_, this, [ch] { return ExpandSetup(*ch).readGlobal(); },
        [this](std::optional<GlobalParameters> g) {
            if (g) {
                // The existing rows, with the default mapping of the stored column count.
                std::vector<ExpandEntry> entries;
                // The row count stays the same. Each row n gets defaultExpandEntry(n, stored
                // columns), which uses the tester's column count, not the typed one.
                for (int n = 0; n < list_->rowCount(); ++n)
                    entries.push_back(defaultExpandEntry(n, g->expandBoardCol));
                fillList(entries);
                tableLoaded_ = true;
            } else {
                tell(TextId::ExpandTesterLost);
            }
            setBusy(false);
        });
}

void CExpandDlg::readTable()
{
    if (!fieldsLoaded_) {
        reload(true);  // nothing was read yet: read everything again
        return;
    }
    setBusy(true);
    CUSBChannel* ch = &channel_;
    runThen<std::optional<std::vector<ExpandEntry>>>(
        runner_, this, [ch] { return ExpandSetup(*ch).readTable(); },
        [this](std::optional<std::vector<ExpandEntry>> entries) {
            if (entries) {
                fillList(*entries);
                tableLoaded_ = true;
            } else {
                // As in reload: a failure after an earlier successful table read is reported as
                // the tester being lost, otherwise as a read failure.
                tell(tableLoaded_ ? TextId::ExpandTesterLost : TextId::ExpandReadFailed);
            }
            setBusy(false);
        });
}

void CExpandDlg::saveTable()
{
    if (busy() || !tableLoaded_)
        return;
    setBusy(true);
    // A range of 0..1 at value 0 shows an empty bar until the first progress report sets the real
    // range.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setVisible(true);
    CUSBChannel* ch = &channel_;
    QPointer<QProgressBar> bar(progress_);
    const QString format = uiText(TextId::ExpandSavingRow);
    // onProgress is called from the task. It only queues the update to the application object's
    // thread, and the QPointer skips the update if the bar was destroyed meanwhile.
    const auto onProgress = [bar, format](int done, int total) {
        QMetaObject::invokeMethod(
            qApp,
            [bar, format, done, total] {
                if (!bar)
                    return;
                // max(total, 1) keeps the range non-empty, because a 0..0 range makes QProgressBar
                // show a busy indicator. In the format, %1 becomes done and %2 becomes total, for
                // example 5 and 12.
                bar->setRange(0, std::max(total, 1));
                bar->setValue(done);
                bar->setFormat(QString(format).replace(QLatin1String("%1"), number(done)).replace(QLatin1String("%2"), number(total)));
            },
            Qt::QueuedConnection);
    };
    runThen<SetupResult>(
        runner_, this, [ch, list = listEntries(), onProgress] { return ExpandSetup(*ch).saveTable(list, onProgress); },
        [this](SetupResult r) {
            progress_->setVisible(false);
            if (r != SetupResult::Done)
                tell(TextId::ExpandTesterLost);
            setBusy(false);
        });
}

void CExpandDlg::accept()
{
    if (busy() || !fieldsLoaded_)
        return;
    // Every field is parsed, but only rows and columns are checked before storing.
    ExpandFieldsTyped typed;
    const auto typedIn = [](const QLineEdit* e) { return parseTypedNumber(e->text().toStdString()); };
    typed.boardCount = typedIn(boardCount_);
    for (std::size_t i = 0; i < addresses_.size(); ++i)
        typed.addresses[i] = typedIn(addresses_[i]);
    typed.rows = typedIn(rows_);
    typed.cols = typedIn(cols_);
    if (!gridFits(typed.rows, typed.cols)) {
        tell(TextId::ExpandGridRefused);
        return;
    }
    setBusy(true);
    CUSBChannel* ch = &channel_;
    runThen<SetupResult>(
        runner_, this, [ch, typed] { return ExpandSetup(*ch).storeFields(typed); },
        [this](SetupResult r) {
            // Busy is lowered first, so idle is emitted and the count is zero when the dialog
            // closes. On failure the dialog stays open and keeps the typed values.
            setBusy(false);
            if (r == SetupResult::Done)
                QDialog::accept();
            else
                tell(TextId::ExpandTesterLost);
        });
}

void CExpandDlg::reject()
{
    // While OK's writes (or any action) run, the dialog stays: the opener must learn
    // whether the tester took the new configuration.
    if (busy())
        return;
    QDialog::reject();
}

}  // namespace qm::dialogs
