/*
 * Edits one tester cell's settings in a modal dialog. On opening, the cell's settings are loaded
 * on a worker through p_.post and copied into the one-cell grid work_, which the colour bar draws,
 * and into the edits. The user can record rows of live values, average the checked rows into a
 * baseline, derive limits by percentage or by offsets, and save or reload the rows to a file per
 * cell. On Ok every typed number is checked, then a store-and-refresh is posted. Worker results
 * come back to the UI thread as queued calls on qApp, guarded by a QPointer so a deleted dialog
 * ignores them, while setBusy keeps the controls off.
 */
#include "dialogs/CSettingDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "dialogs/CheckPictureButton.h"
#include "display/CColorBar.h"
#include "display/Palette.h"
#include "files/SaveFile.h"

namespace qm::dialogs {
namespace {

// The correlation threshold in percent, one rule whatever the user's locale: "%g" with
// a decimal point (0.975 shows 97.5), read back by thresholdTyped.
QString thresholdText(double threshold)
{
    char number[64];
    // Uses general format with six significant digits and never the locale, so 0.975 becomes 97.5
    // and prints "97.5". If the conversion reports an error, "0" is shown.
    const auto [end, ec] = std::to_chars(number, number + sizeof number, threshold * 100, std::chars_format::general, 6);
    return ec == std::errc() ? QString::fromLatin1(number, static_cast<qsizetype>(end - number)) : QStringLiteral("0");
}

// The typed threshold with a decimal comma taken as the point ("97,5" is 97.5).
std::string thresholdTyped(const QString& typed)
{
    std::string t = typed.toStdString();
    // The comma is swapped only when there is no point and exactly one comma, so "1,000.5" and
    // "1,2,3" are passed on unchanged.
    if (t.find('.') == std::string::npos && std::count(t.begin(), t.end(), ',') == 1)
        std::replace(t.begin(), t.end(), ',', '.');
    return t;
}

QString qstr(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Typed numbers of the edits: a whole number that fits a 16-bit field, signed or not.
constexpr long kTypedMin = -32768;
// The range spans both a signed 16-bit minimum and an unsigned 16-bit maximum, so either reading
// of a field can be typed.
constexpr long kTypedMax = 65535;

std::uint16_t low16(long v)
{
    // Keeps the low 16 bits of the two's-complement value: -1 gives 0xFFFF (65535), -32768 gives
    // 0x8000, and 65535 stays 65535.
    return static_cast<std::uint16_t>(static_cast<unsigned long>(v) & 0xFFFFu);
}

// The masked order field: 32 groups of two digits separated by fixed commas; blank
// positions read as '0'.
QString orderMask()
{
    QStringList groups;
    for (int i = 0; i < kChannels; ++i)
        groups << QStringLiteral("99");
    // In a Qt input mask, '9' is an optional digit and the text after ';' is the blank character.
    return groups.join(QLatin1Char(',')) + QStringLiteral(";0");
}

// A light tile for the dialog's background, in the station's colours.
QPixmap settingBackgroundTile()
{
    // The diagonals end on the tile's edges, for example (11,0) against (12,23) of the tile above,
    // so repeated tiles join into unbroken stripes.
    QPixmap tile(24, 24);
    tile.fill(QColor(236, 242, 250));
    QPainter p(&tile);
    p.setPen(QColor(222, 232, 246));
    p.drawLine(0, 23, 23, 0);
    p.setPen(QColor(244, 248, 253));
    p.drawLine(0, 11, 11, 0);
    p.drawLine(12, 23, 23, 12);
    return tile;
}

QTableWidget* makeRowTable(QWidget* parent, const QString& numberHeader)
{
    // Column 0 holds the row number with its check box, and columns 1 to kChannels hold the
    // channel values headed 0 upward. Items can't be edited, but the check boxes can still be
    // toggled.
    auto* t = new QTableWidget(0, 1 + kChannels, parent);
    QStringList headers{numberHeader};
    for (int c = 0; c < kChannels; ++c)
        headers << QString::number(c);
    t->setHorizontalHeaderLabels(headers);
    t->verticalHeader()->hide();
    t->setShowGrid(true);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->horizontalHeader()->setMinimumSectionSize(20);
    for (int c = 0; c <= kChannels; ++c)
        t->setColumnWidth(c, 50);
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 4);
    return t;
}

}  // namespace

// The one-cell grid is set before buildControls builds the colour bar over it, and setTexts runs
// after the widgets exist because it writes into them.
CSettingDlg::CSettingDlg(Params params, QWidget* parent) : QDialog(parent), p_(std::move(params))
{
    setModal(true);
    QFont f = font();
    f.setPointSize(9);
    setFont(f);
    tile_ = settingBackgroundTile();

    work_.setGrid(1, 1);
    buildControls();
    setTexts();
    // The font is set to 9 points first because dialog units are measured from it.
    const QRect size = dialogUnits(0, 0, 379, 382);
    setFixedSize(size.width(), size.height());

    // The initial mode: whole cell.
    wholeCell_->setChecked(true);
    oneChannel_->setChecked(false);
    channel_->setEnabled(false);
    apply_->setEnabled(false);
    // Loading starts last, once every control it fills exists; its results arrive as queued calls
    // in any case.
    startLoad();
}

CSettingDlg::~CSettingDlg() = default;

QRect CSettingDlg::dialogUnits(int x, int y, int w, int h) const
{
    // Horizontal base unit: the average width of the Latin letters; vertical: the
    // font's height. A dialog unit is a quarter and an eighth of them.
    const QFontMetrics fm(font());
    const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The 52 letters span twice the average width, so dividing by 26 and then halving with +1
    // rounds the average. With 364 px in total: 364/26 = 14, (14+1)/2 = 7.
    const int baseX = (letters / 26 + 1) / 2;
    const int baseY = fm.height();
    auto px = [](int du, int base, int div) { return du * base / div; };
    // Integer division truncates. With baseX 7 and baseY 16, the 379 by 382 units become 379*7/4 =
    // 663 by 382*16/8 = 764 pixels.
    return {px(x, baseX, 4), px(y, baseY, 8), px(w, baseX, 4), px(h, baseY, 8)};
}

QString CSettingDlg::txt(TextId id) const
{
    const std::string_view t = text(p_.language, id);
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

void CSettingDlg::buildControls()
{
    // Everything but Ok, Cancel and the progress bar sits on one plate that is disabled
    // while a transfer runs; controls disabled on their own stay so afterwards.
    content_ = new QWidget(this);
    const QRect all = dialogUnits(0, 0, 379, 382);
    content_->setGeometry(0, 0, all.width(), all.height());
    QWidget* const parent = content_;
    auto place = [this](QWidget* w, int x, int y, int cx, int cy) { w->setGeometry(dialogUnits(x, y, cx, cy)); };
    auto button = [&](const char* name, int x, int y, int cx, int cy) {
        auto* b = new QPushButton(parent);
        b->setObjectName(QLatin1String(name));
        // With auto-default off, a focused button doesn't take Enter, so Enter keeps going to Ok,
        // the default button.
        b->setAutoDefault(false);
        place(b, x, y, cx, cy);
        return b;
    };
    auto edit = [&](const char* name, int x, int y, int cx, int cy) {
        auto* e = new QLineEdit(parent);
        e->setObjectName(QLatin1String(name));
        place(e, x, y, cx, cy);
        return e;
    };
    auto label = [&](TextId id, int x, int y) {
        auto* l = new QLabel(txt(id), parent);
        l->adjustSize();
        // Labels are lifted 2 px so they line up with the edits beside them.
        l->move(dialogUnits(x, y, 0, 0).topLeft() - QPoint(0, 2));
        labels_.push_back(l);
        return l;
    };
    auto group = [&](TextId id, int x, int y, int cx, int cy) {
        auto* g = new QGroupBox(txt(id), parent);
        place(g, x, y, cx, cy);
        // Each group box is sent to the bottom of the stacking order so the controls placed inside
        // its rectangle stay drawn and clickable above it.
        g->lower();
        groups_.push_back(g);
        return g;
    };

    const QString number = txt(TextId::SettingNumberColumn);
    rawTable_ = makeRowTable(parent, number);
    rawTable_->setObjectName(QStringLiteral("rawTable"));
    place(rawTable_, 6, 6, 366, 60);
    readButton_ = button("read", 6, 72, 50, 14);
    saveButton_ = button("save", 270, 72, 50, 14);
    loadButton_ = button("load", 324, 72, 50, 14);
    averageRow_ = makeRowTable(parent, number);
    averageRow_->setObjectName(QStringLiteral("averageRow"));
    place(averageRow_, 6, 90, 366, 42);
    averageButton_ = button("average", 6, 138, 50, 14);

    group(TextId::SettingViewRange, 6, 156, 180, 36);
    label(TextId::SettingUpper, 18, 175);
    viewMax_ = edit("viewMax", 48, 168, 48, 14);
    label(TextId::SettingLower, 102, 174);
    viewMin_ = edit("viewMin", 132, 168, 48, 14);

    group(TextId::SettingPearsonGroup, 6, 192, 180, 30);
    pearson_ = new CheckPictureButton(parent);
    pearson_->setObjectName(QStringLiteral("pearson"));
    place(pearson_, 18, 204, 99, 13);
    threshold_ = edit("threshold", 126, 204, 54, 14);

    group(TextId::SettingThresholdGroup, 192, 156, 180, 84);
    byPercentage_ = new QRadioButton(parent);
    byPercentage_->setObjectName(QStringLiteral("byPercentage"));
    byPercentage_->setAutoExclusive(false);  // the stored mode may check neither
    place(byPercentage_, 204, 171, 52, 10);
    percentage_ = edit("percentage", 252, 168, 114, 14);
    byLimits_ = new QRadioButton(parent);
    byLimits_->setObjectName(QStringLiteral("byLimits"));
    byLimits_->setAutoExclusive(false);
    place(byLimits_, 204, 191, 31, 10);
    label(TextId::SettingLower, 270, 192);
    offsetLower_ = edit("offsetLower", 294, 186, 24, 14);
    label(TextId::SettingUpper, 318, 192);
    offsetUpper_ = edit("offsetUpper", 342, 187, 24, 14);
    wholeCell_ = new QCheckBox(parent);
    wholeCell_->setObjectName(QStringLiteral("wholeCell"));
    place(wholeCell_, 204, 204, 156, 10);
    oneChannel_ = new QCheckBox(parent);
    oneChannel_->setObjectName(QStringLiteral("oneChannel"));
    place(oneChannel_, 204, 222, 78, 10);
    channel_ = new QComboBox(parent);
    channel_->setObjectName(QStringLiteral("channel"));
    for (int c = 0; c < kChannels; ++c)
        channel_->addItem(QString::number(c));
    channel_->setCurrentIndex(-1);  // no channel chosen yet
    place(channel_, 288, 222, 36, 14);
    apply_ = button("apply", 330, 221, 38, 14);
    openAll_ = button("openAll", 6, 228, 84, 14);
    closeAll_ = button("closeAll", 96, 228, 84, 14);

    // The bar draws cell 0 of work_, so each updateCell on work_ is what the user sees change.
    bar_ = new CColorBar(work_, parent, CColorBar::Mode::Baseline);
    bar_->setObjectName(QStringLiteral("bar"));
    bar_->setLanguage(p_.language);
    place(bar_, 6, 246, 366, 96);

    customOrder_ = new QCheckBox(parent);
    customOrder_->setObjectName(QStringLiteral("customOrder"));
    place(customOrder_, 6, 348, 71, 10);
    order_ = edit("order", 75, 348, 297, 14);
    order_->setInputMask(orderMask());
    // The order edit stays off until the custom-order box is checked, through the toggled
    // connection below.
    order_->setEnabled(false);

    // The progress bar, Ok and Cancel are children of the dialog, not of content_, so setBusy can
    // switch them apart from the plate.
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setTextVisible(false);
    place(progress_, 6, 368, 240, 10);
    progress_->hide();
    ok_ = new QPushButton(this);
    ok_->setObjectName(QStringLiteral("ok"));
    place(ok_, 318, 366, 56, 14);
    ok_->setDefault(true);
    cancel_ = new QPushButton(this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setAutoDefault(false);
    place(cancel_, 258, 366, 56, 14);
    // The threshold edit is usable only while the Pearson button is on; the toggled connection
    // below keeps the two in step.
    threshold_->setEnabled(false);

    connect(readButton_, &QPushButton::clicked, this, &CSettingDlg::readRow);
    connect(saveButton_, &QPushButton::clicked, this, &CSettingDlg::saveRows);
    connect(loadButton_, &QPushButton::clicked, this, &CSettingDlg::loadRows);
    connect(averageButton_, &QPushButton::clicked, this, &CSettingDlg::average);
    connect(openAll_, &QPushButton::clicked, this, [this] { openAll(kActive); });
    connect(closeAll_, &QPushButton::clicked, this, [this] { openAll(kMasked); });
    connect(pearson_, &QAbstractButton::toggled, threshold_, &QWidget::setEnabled);
    connect(customOrder_, &QAbstractButton::toggled, order_, &QWidget::setEnabled);
    // These use clicked, which fires only on user clicks, and the handlers re-check their own box.
    // Clicking a checked box to clear it therefore checks it again, and the pair works like radio
    // buttons.
    connect(wholeCell_, &QAbstractButton::clicked, this, &CSettingDlg::wholeCellMode);
    connect(oneChannel_, &QAbstractButton::clicked, this, &CSettingDlg::oneChannelMode);
    connect(apply_, &QPushButton::clicked, this, &CSettingDlg::applyOneChannel);
    // pickMode always leaves exactly one of the two checked after a user click, while applyLoaded
    // may check neither.
    connect(byPercentage_, &QAbstractButton::clicked, this, [this] { pickMode(true); });
    connect(byLimits_, &QAbstractButton::clicked, this, [this] { pickMode(false); });
    connect(ok_, &QPushButton::clicked, this, &CSettingDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &CSettingDlg::reject);
}

void CSettingDlg::setTexts()
{
    // The multi-board title is filled with the cell's row and column.
    if (p_.model == Model::Multi)
        setWindowTitle(qstr(fillText(p_.language, TextId::SettingTitleMulti,
                                     {std::to_string(p_.row), std::to_string(p_.col)})));
    else
        setWindowTitle(txt(TextId::SettingTitleSingle));
    readButton_->setText(txt(TextId::SettingRead));
    saveButton_->setText(txt(TextId::SettingSave));
    loadButton_->setText(txt(TextId::SettingLoad));
    averageButton_->setText(txt(TextId::SettingAverage));
    pearson_->setText(txt(TextId::SettingPearson));
    byPercentage_->setText(txt(TextId::SettingByPercentage));
    byLimits_->setText(txt(TextId::SettingByLimits));
    openAll_->setText(txt(TextId::SettingOpenAll));
    closeAll_->setText(txt(TextId::SettingCloseAll));
    wholeCell_->setText(txt(TextId::SettingWholeCell));
    oneChannel_->setText(txt(TextId::SettingOneChannel));
    apply_->setText(txt(TextId::SettingApply));
    customOrder_->setText(txt(TextId::SettingCustomOrder));
    ok_->setText(txt(TextId::SettingOk));
    cancel_->setText(txt(TextId::SettingCancel));
    // The average row: one row, labelled.
    averageRow_->setRowCount(1);
    auto* label = new QTableWidgetItem(txt(TextId::SettingAverageRow));
    // The label is checkable but not editable; showAverageRow checks it once a baseline is shown.
    label->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    label->setCheckState(Qt::Unchecked);
    averageRow_->setItem(0, 0, label);
}

// ---- loading -------------------------------------------------------------------------

void CSettingDlg::startLoad()
{
    if (p_.model == Model::Unknown || !p_.channel || !p_.mainGrid || !p_.post)
        return;  // neither model: the dialog stays empty and Ok writes nothing
    setBusy(true);
    // The pointers and values are copied into the task so the worker never reads through the
    // dialog; self is only tested back on the UI thread.
    QPointer<CSettingDlg> self(this);
    CUSBChannel* channel = p_.channel;
    const BarGrid* grid = p_.mainGrid;
    const Model model = p_.model;
    const int row = p_.row;
    const int col = p_.col;
    p_.post([self, channel, grid, model, row, col] {
        const CellTarget target = cellTarget(*channel, model, row, col);
        CellSettings settings;
        const CellTransfer result = loadCellSettings(*channel, *grid, target, settings, [self](int done, int total) {
            // The progress callback runs on the worker, so each report is queued to the
            // application's thread before it touches a widget.
            QMetaObject::invokeMethod(qApp, [self, done, total] {
                if (self)
                    self->showProgress(done, total);
            }, Qt::QueuedConnection);
        });
        QMetaObject::invokeMethod(qApp, [self, target, settings, result] {
            if (!self)
                return;
            self->setBusy(false);
            if (!result.ok) {
                // A failed load leaves loaded_ false, so Ok closes without writing; the failure
                // text fills the message.
                self->say(qstr(fillText(self->p_.language, TextId::SettingLoadFailed, {result.failed})));
                emit self->loadFinished(false);
                return;
            }
            self->applyLoaded(target, settings);
            emit self->loadFinished(true);
        }, Qt::QueuedConnection);
    });
}

void CSettingDlg::applyLoaded(const CellTarget& target, const CellSettings& s)
{
    target_ = target;
    // The loaded copy is kept: wholeCellMode restores its mode, and Ok parses the custom order
    // against its order.
    loadedSettings_ = s;
    loaded_ = true;
    work_.updateCell(0, [&s](BarCell& cell) {
        cell.base = s.base;
        cell.upper = s.upper;
        cell.lower = s.lower;
        cell.state = s.state;
        cell.value = s.value;
        cell.viewMax = s.viewMax;
        cell.viewMin = s.viewMin;
    });
    showAverageRow(s.base);
    viewMin_->setText(QString::number(s.viewMin));
    viewMax_->setText(QString::number(s.viewMax));
    percentage_->setText(QString::number(s.percentage));
    offsetLower_->setText(QString::number(s.low));
    offsetUpper_->setText(QString::number(s.high));
    byPercentage_->setChecked(s.mode == 1);
    // Mode 1 checks percentage and 0 checks limits; any other stored value leaves both unchecked.
    byLimits_->setChecked(s.mode == 0);
    pearson_->setChecked(s.pearsonOn);
    // setChecked emits toggled only on a change, so the edit is enabled explicitly for the case
    // where the state was already right.
    threshold_->setEnabled(s.pearsonOn);
    threshold_->setText(thresholdText(s.pearsonThres));
    customOrder_->setChecked(s.orderInForce);
    order_->setEnabled(s.orderInForce);
    order_->setText(QString::fromStdString(FormatChannelOrder(s.order)));
    order_->setCursorPosition(0);  // the first channels in sight
}

void CSettingDlg::setBusy(bool busy)
{
    busy_ = busy;
    content_->setEnabled(!busy);
    ok_->setEnabled(!busy);
    // Cancel stays usable while loading and is disabled only while storing.
    cancel_->setEnabled(!(busy && storing_));
    progress_->setVisible(busy);
    if (busy) {
        // A 0..0 range makes Qt draw an indeterminate busy bar until showProgress sets a real
        // range.
        progress_->setRange(0, 0);  // busy until the first step reports
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
    }
}

void CSettingDlg::showProgress(int done, int total)
{
    progress_->setRange(0, total);
    progress_->setValue(done);
}

void CSettingDlg::say(const QString& text)
{
    // When a sink is set, it receives the text instead of a modal box being shown.
    if (message_) {
        message_(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, this);
    box.exec();
}

// ---- the raw-data table ----------------------------------------------------------------

void CSettingDlg::insertRow(int at, const RawDataRow& row)
{
    rawTable_->insertRow(at);
    auto* label = new QTableWidgetItem(QString::number(row.label));
    label->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    label->setCheckState(row.checked ? Qt::Checked : Qt::Unchecked);
    // Column 0 holds the row's number and check state, and the channel values follow it.
    rawTable_->setItem(at, 0, label);
    for (int c = 0; c < kChannels; ++c)
        rawTable_->setItem(at, c + 1, new QTableWidgetItem(QString::number(row.values[static_cast<std::size_t>(c)])));
}

std::vector<RawDataRow> CSettingDlg::tableRows() const
{
    std::vector<RawDataRow> rows;
    for (int r = 0; r < rawTable_->rowCount(); ++r) {
        RawDataRow row;
        // toInt gives 0 if the label text isn't a number.
        row.label = rawTable_->item(r, 0)->text().toInt();
        row.checked = rawTable_->item(r, 0)->checkState() == Qt::Checked;
        for (int c = 0; c < kChannels; ++c)
            row.values[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(rawTable_->item(r, c + 1)->text().toUInt());
        rows.push_back(row);
    }
    return rows;
}

void CSettingDlg::setTableRows(const std::vector<RawDataRow>& rows)
{
    // Existing rows are cleared first, so the table shows exactly the given rows in their order.
    rawTable_->setRowCount(0);
    for (std::size_t i = 0; i < rows.size(); ++i)
        insertRow(static_cast<int>(i), rows[i]);
}

void CSettingDlg::showAverageRow(const Counts& base)
{
    for (int c = 0; c < kChannels; ++c)
        averageRow_->setItem(0, c + 1, new QTableWidgetItem(QString::number(base[static_cast<std::size_t>(c)])));
    averageRow_->item(0, 0)->setCheckState(Qt::Checked);
}

void CSettingDlg::readRow()
{
    RawDataRow row;
    // Every read takes the next counter number and goes on top, so the newest row is first.
    row.label = readCounter_++;
    row.checked = true;
    // Without a loaded target with a live index, the row keeps its default-constructed values.
    if (p_.mainGrid && target_.liveIndex >= 0)
        row.values = p_.mainGrid->cell(target_.liveIndex).value;
    insertRow(0, row);
}

// The single-board model has one cell: its rows are always those of cell (0, 0),
// whichever cell of the display the dialog was opened from.
std::string CSettingDlg::rawDataFile() const
{
    return p_.model == Model::Multi ? rawDataFileName(p_.row, p_.col) : rawDataFileName(0, 0);
}

void CSettingDlg::saveRows()
{
    const std::string path = rawDataFile();
    // The folder is made relative to the current directory, which is why the message shows its
    // absolute path.
    if (!QDir().mkpath(QString::fromLatin1(kRawDataFolder))) {
        say(qstr(fillText(p_.language, TextId::RawDataFolderFailed,
                          {QDir::current().absoluteFilePath(QString::fromLatin1(kRawDataFolder)).toStdString()})));
        return;
    }
    std::string error;
    if (!saveFile(path, formatRawData(tableRows()), error))
        say(qstr(error));
}

void CSettingDlg::loadRows()
{
    const QString question = txt(TextId::RawDataReloadQuestion);
    const bool yes = ask_ ? ask_(question)
                          : QMessageBox::question(this, QString(), question, QMessageBox::Ok | QMessageBox::Cancel,
                                                  QMessageBox::Cancel) == QMessageBox::Ok;
    if (!yes)
        return;
    const QString path = QString::fromStdString(rawDataFile());
    QFile file(path);
    if (!file.exists()) {
        say(txt(TextId::RawDataFileMissing));  // the recorded rows stay
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        say(qstr(fillText(p_.language, TextId::RawDataUnreadable,
                          {QFileInfo(path).absoluteFilePath().toStdString(), file.errorString().toStdString()})));
        return;
    }
    const QByteArray bytes = file.readAll();
    const RawDataLoad load = parseRawData(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // The table is replaced with every line that parsed, even when some lines didn't; the bad
    // lines are named afterwards.
    setTableRows(load.rows);
    if (!load.badLines.empty())
        say(qstr(fillText(p_.language, TextId::RawDataBadLines,
                          {QFileInfo(path).absoluteFilePath().toStdString(), formatLineNumbers(load.badLines)})));
}

// ---- baseline and limits ---------------------------------------------------------------

bool CSettingDlg::typedInteger(QLineEdit* edit, TextId field, long& out)
{
    // Accepts whole numbers from -32768 to 65535. On failure the field is named, then focused and
    // selected so the user can retype it.
    const auto v = ParseTypedInteger(edit->text().toStdString(), kTypedMin, kTypedMax);
    if (!v) {
        say(qstr(fillText(p_.language, TextId::SettingNotANumber, {std::string(text(p_.language, field))})));
        edit->setFocus();
        edit->selectAll();
        return false;
    }
    out = *v;
    return true;
}

bool CSettingDlg::typedThreshold(double& out)
{
    const auto v = ParseTypedReal(thresholdTyped(threshold_->text()));
    // The typed value is in percent, so "97,5" becomes 97.5 and is stored as 0.975. A value whose
    // division isn't finite is refused like a non-number.
    if (!v || !std::isfinite(*v / 100)) {
        say(qstr(fillText(p_.language, TextId::SettingNotANumber,
                          {std::string(text(p_.language, TextId::SettingFieldThreshold))})));
        threshold_->setFocus();
        threshold_->selectAll();
        return false;
    }
    out = *v / 100;
    return true;
}

void CSettingDlg::average()
{
    long percent = 0, high = 0, low = 0, viewMax = 0, viewMin = 0;
    const bool byPercent = byPercentage_->isChecked();
    // The checks short-circuit, so only the first bad field is reported. Percentage mode skips the
    // offsets, and limits mode skips the percentage.
    if ((byPercent && !typedInteger(percentage_, TextId::SettingFieldPercentage, percent)) ||
        (!byPercent && (!typedInteger(offsetLower_, TextId::SettingFieldOffsetLower, low) ||
                        !typedInteger(offsetUpper_, TextId::SettingFieldOffsetUpper, high))) ||
        !typedInteger(viewMax_, TextId::SettingFieldViewMax, viewMax) ||
        !typedInteger(viewMin_, TextId::SettingFieldViewMin, viewMin))
        return;

    // Each row's counts are handed to AverageCheckedRows as decimal texts.
    std::vector<RecordedRow> rows;
    for (const RawDataRow& r : tableRows()) {
        RecordedRow row;
        row.checked = r.checked;
        for (int c = 0; c < kChannels; ++c)
            row.values[static_cast<std::size_t>(c)] = std::to_string(r.values[static_cast<std::size_t>(c)]);
        rows.push_back(row);
    }
    const AverageResult mean = AverageCheckedRows(rows);
    BarCell cell = work_.cell(0);
    // When no mean is computed, the cell's current baseline is kept, and limits are still
    // recomputed from it.
    if (mean.computed) {
        cell.base = mean.base;
        showAverageRow(cell.base);
    }
    const Limits limits = byPercent ? LimitsByPercentage(cell.base, static_cast<int>(percent))
                                    : LimitsByOffsets(cell.base, static_cast<int>(high), static_cast<int>(low));
    work_.updateCell(0, [&](BarCell& c) {
        c.base = cell.base;
        c.upper = limits.upper;
        c.lower = limits.lower;
        c.viewMax = low16(viewMax);
        c.viewMin = low16(viewMin);
    });
    if (mean.meanErrors > 0)
        say(txt(TextId::SettingMeanError));  // no checked row: no mean could be formed
}

void CSettingDlg::openAll(std::uint8_t state)
{
    // Every channel of the cell gets the same state: kActive for open all, kMasked for close all.
    work_.updateCell(0, [state](BarCell& c) { c.state.fill(state); });
}

void CSettingDlg::pickMode(bool percentage)
{
    byPercentage_->setChecked(percentage);
    byLimits_->setChecked(!percentage);
}

void CSettingDlg::wholeCellMode()
{
    wholeCell_->setChecked(true);
    oneChannel_->setChecked(false);
    channel_->setEnabled(false);
    apply_->setEnabled(false);
    averageButton_->setEnabled(true);
    // The stored mode, not the last choice.
    byPercentage_->setChecked(loadedSettings_.mode == 1);
    byLimits_->setChecked(loadedSettings_.mode == 0);
    byPercentage_->setEnabled(true);
    percentage_->setEnabled(true);
}

void CSettingDlg::oneChannelMode()
{
    wholeCell_->setChecked(false);
    oneChannel_->setChecked(true);
    channel_->setEnabled(true);
    apply_->setEnabled(true);
    averageButton_->setEnabled(false);
    // A single channel takes offsets only.
    byPercentage_->setChecked(false);
    byLimits_->setChecked(true);
    byPercentage_->setEnabled(false);
    percentage_->setEnabled(false);
}

void CSettingDlg::applyOneChannel()
{
    // The list starts with no choice (index -1), so a channel must be picked first.
    if (channel_->currentIndex() < 0) {
        say(txt(TextId::SettingChooseChannel));
        return;
    }
    long high = 0, low = 0;
    if (!typedInteger(offsetLower_, TextId::SettingFieldOffsetLower, low) ||
        !typedInteger(offsetUpper_, TextId::SettingFieldOffsetUpper, high))
        return;
    const int ch = channel_->currentIndex();
    // Only the chosen channel's limits change; the rest of the cell stays as it was.
    work_.updateCell(0, [&](BarCell& c) { SetChannelLimits(c, ch, static_cast<int>(high), static_cast<int>(low)); });
}

// ---- Ok and Cancel ---------------------------------------------------------------------

void CSettingDlg::accept()
{
    // Ok does nothing while a transfer runs, and keyPressEvent also keeps Enter from reaching it.
    if (busy_)
        return;
    if (!loaded_) {
        // Nothing was loaded (neither model, or the load failed): nothing to write.
        QDialog::accept();
        return;
    }
    // Every typed number first: a bad one is named and nothing is written.
    long viewMax = 0, viewMin = 0, percent = 0, high = 0, low = 0;
    double threshold = 0;
    // Unlike average, Ok checks every field in both modes, and the threshold too, before anything
    // is written.
    if (!typedInteger(viewMax_, TextId::SettingFieldViewMax, viewMax) ||
        !typedInteger(viewMin_, TextId::SettingFieldViewMin, viewMin) ||
        !typedInteger(percentage_, TextId::SettingFieldPercentage, percent) ||
        !typedInteger(offsetLower_, TextId::SettingFieldOffsetLower, low) ||
        !typedInteger(offsetUpper_, TextId::SettingFieldOffsetUpper, high) || !typedThreshold(threshold))
        return;

    // Baseline, limits and states come from the work cell as averaged or edited, not from the
    // edits.
    const BarCell cell = work_.cell(0);
    CellEdits e;
    e.base = cell.base;
    e.upper = cell.upper;
    e.lower = cell.lower;
    e.state = cell.state;
    e.viewMax = low16(viewMax);
    e.viewMin = low16(viewMin);
    e.byPercentage = byPercentage_->isChecked();
    e.percentage = low16(percent);
    e.high = low16(high);
    e.low = low16(low);
    e.pearsonOn = pearson_->isChecked();
    e.pearsonThres = threshold;
    if (customOrder_->isChecked()) {
        // Blank mask positions show as '0' in the display text, and the loaded order is passed in
        // alongside the typed text.
        const ParsedOrder parsed = ParseChannelOrder(order_->displayText().toStdString(), loadedSettings_.order);
        for (int i = 0; i < parsed.invalid; ++i)
            say(txt(TextId::SettingOrderInvalid));
        // If the parse isn't valid, the order already in the tester is kept.
        e.orderAction = parsed.valid() ? CellEdits::OrderAction::Store : CellEdits::OrderAction::Keep;
        e.order = parsed.order;
    } else {
        // With the box unchecked, the custom order is switched off.
        e.orderAction = CellEdits::OrderAction::SwitchOff;
    }

    // storing_ is set before setBusy so that setBusy disables Cancel as well.
    storing_ = true;
    setBusy(true);
    QPointer<CSettingDlg> self(this);
    CUSBChannel* channel = p_.channel;
    BarGrid* grid = p_.mainGrid;
    const CellTarget target = target_;
    auto progress = [self](int done, int total) {
        QMetaObject::invokeMethod(qApp, [self, done, total] {
            if (self)
                self->showProgress(done, total);
        }, Qt::QueuedConnection);
    };
    p_.post([self, channel, grid, target, e, progress] {
        const CellTransfer result = storeAndRefresh(*channel, *grid, target, e, progress);
        QMetaObject::invokeMethod(qApp, [self, result] {
            if (!self)
                return;
            // storing_ is cleared before setBusy(false), so Cancel becomes usable again.
            self->storing_ = false;
            self->setBusy(false);
            emit self->storeFinished(result.ok);
            if (result.ok) {
                // The base class accept is called directly, skipping this class's checks. On
                // failure the dialog stays open with the edits intact.
                self->QDialog::accept();
                return;
            }
            self->say(qstr(fillText(self->p_.language, TextId::SettingStoreFailed, {result.failed})));
        }, Qt::QueuedConnection);
    });
}

void CSettingDlg::reject()
{
    if (storing_)
        return;  // the tester is being written: wait for the result
    // Escape and the close box also come through here, so they are held off in the same way while
    // storing.
    QDialog::reject();
}

void CSettingDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter in an edit does not press Ok while a transfer runs.
    if (busy_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter))
        return;
    QDialog::keyPressEvent(event);
}

void CSettingDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The tile's brush repeats over the whole dialog, behind the controls.
    p.fillRect(rect(), QBrush(tile_));
}

}  // namespace qm::dialogs
