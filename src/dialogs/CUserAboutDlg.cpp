/*
 * Builds the information dialog once, in the constructor, from an AboutData snapshot. It has a
 * header with the icon and the solution name, a firmware group of read-only fields, the
 * distributor logo, and a software group with the program version and the version history table.
 * Nothing is read from the tester here. The accessors at the end return what the constructor put
 * into the fields and the logo label, so tests can check the formatting without walking the
 * widgets.
 */
#include "dialogs/CUserAboutDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "dialogs/AboutFormat.h"
#include "dialogs/Artwork.h"
#include "dialogs/DialogSupport.h"
#include "dialogs/InfoDialogs.h"
#include "resources/Texts.h"

namespace qm::dialogs {
namespace {

// Read-only, so the operator can select and copy the value but cannot change it.
QLineEdit* readOnlyField(const std::string& value)
{
    auto* field = new QLineEdit(qs(value));
    field->setReadOnly(true);
    return field;
}

// The history columns in order, with their widths in pixels.
constexpr std::pair<TextId, int> kHistoryColumns[] = {
    {TextId::AboutColNum, 60},         {TextId::AboutColDate, 100},  {TextId::AboutColAppVer, 100},
    {TextId::AboutColDescription, 200}, {TextId::AboutColFwVer, 100}, {TextId::AboutColDescription, 200},
    {TextId::AboutColBootVer, 120},    {TextId::AboutColDescription, 200},
};

}  // namespace

CUserAboutDlg::CUserAboutDlg(const AboutData& data, QWidget* parent) : QDialog(parent)
{
    // englishUi selects both the text language here and the manufacture date format below; false
    // gives Chinese.
    const Language lang = data.englishUi ? Language::English : Language::Chinese;
    auto t = [lang](TextId id) { return qs(text(lang, id)); };
    setWindowTitle(t(TextId::AboutTitle));
    setTiledBackground(*this, backgroundTile());

    // Top left: the program icon and the solution's name.
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(programIcon());
    auto* solution = new QLabel(t(TextId::AboutSolution));
    QFont big = solution->font();
    // The font is 1.5 times the default point size, so a 9-point font becomes 13.5 points.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    solution->setFont(big);
    header->addWidget(icon);
    header->addWidget(solution);
    header->addStretch();

    // Firmware Information.
    type_ = readOnlyField(formatFwType(data.info.fwType));
    firmware_ = readOnlyField(formatVersion(data.info.fwVersion));
    mfd_ = readOnlyField(formatManufactureDate(data.info, data.englishUi));
    boot_ = readOnlyField(formatVersion(data.info.bootVersion));
    auto* firmwareBox = new QGroupBox(t(TextId::AboutFirmwareGroup));
    auto* firmwareForm = new QFormLayout(firmwareBox);
    firmwareForm->addRow(t(TextId::AboutType), type_);
    firmwareForm->addRow(t(TextId::AboutVersion), firmware_);
    firmwareForm->addRow(t(TextId::AboutMfd), mfd_);
    firmwareForm->addRow(t(TextId::AboutBootloader), boot_);

    // LOGO: the distributor's logo, centred.
    auto* logoBox = new QGroupBox(t(TextId::AboutLogoGroup));
    auto* logoLayout = new QVBoxLayout(logoBox);
    logo_ = new QLabel;
    logo_->setAlignment(Qt::AlignCenter);
    logo_->setPixmap(QPixmap::fromImage(distributorLogo(data.distributorCode)));
    logoLayout->addWidget(logo_);

    auto* top = new QHBoxLayout;
    // Equal stretch factors of 1 give the firmware group and the logo group half of the row's
    // width each.
    top->addWidget(firmwareBox, 1);
    top->addWidget(logoBox, 1);

    // Software Information: the version and the history, newest row first.
    software_ = readOnlyField(formatProgramVersion(data.program));
    // The column count comes from kHistoryColumns, so adding an entry there adds a column. Every
    // history row must then hold at least that many strings, because row[c] is indexed up to the
    // column count.
    history_ = new QTableWidget(0, static_cast<int>(std::size(kHistoryColumns)));
    history_->setSelectionBehavior(QAbstractItemView::SelectRows);
    history_->setShowGrid(true);
    history_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    history_->verticalHeader()->hide();
    // Each row is the font's height plus 6 pixels of padding.
    history_->verticalHeader()->setDefaultSectionSize(history_->fontMetrics().height() + 6);
    history_->setWordWrap(false);
    for (int c = 0; c < history_->columnCount(); ++c) {
        auto* head = new QTableWidgetItem(t(kHistoryColumns[c].first));
        head->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        history_->setHorizontalHeaderItem(c, head);
        history_->setColumnWidth(c, kHistoryColumns[c].second);
    }
    // Each row is inserted at index 0, so the table ends up in the reverse of versionHistory's
    // order: entries A, B, C show with C on top.
    for (const HistoryRow& row : versionHistory()) {
        history_->insertRow(0);
        for (int c = 0; c < history_->columnCount(); ++c) {
            auto* item = new QTableWidgetItem(qs(row[static_cast<std::size_t>(c)]));
            // Word wrap is off and the column widths are fixed, so a long description is cut; the
            // tooltip shows the full text.
            item->setToolTip(item->text());
            history_->setItem(0, c, item);
        }
    }
    auto* softwareBox = new QGroupBox(t(TextId::AboutSoftwareGroup));
    auto* softwareLayout = new QVBoxLayout(softwareBox);
    auto* versionRow = new QFormLayout;
    versionRow->addRow(t(TextId::AboutVersion), software_);
    softwareLayout->addLayout(versionRow);
    softwareLayout->addWidget(history_);

    auto* buttons = new QDialogButtonBox;
    // Both buttons only close the dialog, and nothing is stored either way. Ok is the default
    // button, so Enter accepts.
    buttons->addButton(t(TextId::AboutOk), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(t(TextId::AboutCancel), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addLayout(top);
    // Only the software group has a stretch factor, so any extra height goes to the history table.
    layout->addWidget(softwareBox, 1);
    layout->addWidget(buttons);
    resize(1120, 640);
}

QString CUserAboutDlg::typeText() const { return type_->text(); }
QString CUserAboutDlg::firmwareVersionText() const { return firmware_->text(); }
QString CUserAboutDlg::manufactureDateText() const { return mfd_->text(); }
QString CUserAboutDlg::bootloaderText() const { return boot_->text(); }
QString CUserAboutDlg::softwareVersionText() const { return software_->text(); }
// Converts the label's pixmap back to an image, giving the logo as it was set from
// distributorLogo.
QImage CUserAboutDlg::logo() const { return logo_->pixmap().toImage(); }

}  // namespace qm::dialogs
