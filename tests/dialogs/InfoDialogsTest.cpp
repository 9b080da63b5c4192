// The Help menu's dialogs as the operator sees them: fields, the history list's order
// and columns, the logo table's fallback, the certificate's borderless window.
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "dialogs/Artwork.h"
#include "dialogs/CUserAboutDlg.h"
#include "dialogs/InfoDialogs.h"

using namespace qm;
using namespace qm::dialogs;

namespace {

AboutData sample(bool english, std::string code = {})
{
    AboutData d;
    d.info.fwType = 0x12;
    d.info.fwVersion = 0x0105;
    d.info.mfdYear = 2019;
    d.info.mfdMonth = 3;
    d.info.mfdDay = 5;
    d.info.bootVersion = 0x0001;
    d.englishUi = english;
    d.distributorCode = std::move(code);
    d.program = {1, 0, 0, 31};
    return d;
}

// Sorted so the comparison does not depend on the order findChildren returns buttons.
QStringList buttonTexts(QWidget& dialog)
{
    QStringList texts;
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        texts << b->text();
    texts.sort();
    return texts;
}

}  // namespace

class InfoDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void informationDialogShowsTheFirmwareAndProgramData()
    {
        CUserAboutDlg english(sample(true));
        QCOMPARE(english.windowTitle(), QStringLiteral("About Tessolux"));
        QCOMPARE(english.typeText(), QStringLiteral("1.2"));
        QCOMPARE(english.firmwareVersionText(), QStringLiteral("0.1.0.5"));
        QCOMPARE(english.manufactureDateText(), QStringLiteral("March 05(th),2019"));
        QCOMPARE(english.bootloaderText(), QStringLiteral("0.0.0.1"));
        QCOMPARE(english.softwareVersionText(), QStringLiteral("1.0.0.31"));
        // The ampersands are the buttons' mnemonic markers and are part of the text.
        QCOMPARE(buttonTexts(english), (QStringList{"&Cancel", "&Ok"}));

        CUserAboutDlg chinese(sample(false));
        QCOMPARE(chinese.manufactureDateText(), QStringLiteral("2019-03-05"));
        // The title does not follow the language flag; only the date format changes.
        QCOMPARE(chinese.windowTitle(), QStringLiteral("About Tessolux"));
    }

    void historyListShowsTheNewestRowFirstInEightColumns()
    {
        CUserAboutDlg dialog(sample(true));
        const QTableWidget& list = dialog.history();
        QCOMPARE(list.rowCount(), 30);
        // Expected column widths in pixels, in header order.
        const int widths[] = {60, 100, 100, 200, 100, 200, 120, 200};
        const char* heads[] = {"Num", "Data", "App Ver", "Description", "FW Ver", "Description", "BootLoader Ver",
                               "Description"};
        QCOMPARE(list.columnCount(), 8);
        for (int c = 0; c < 8; ++c) {
            QCOMPARE(list.horizontalHeaderItem(c)->text(), QString::fromLatin1(heads[c]));
            QCOMPARE(list.columnWidth(c), widths[c]);
        }
        // The dialog reverses the history table, so row 0 holds the newest entry, 30, and row 29
        // the first, 1.
        QCOMPARE(list.item(0, 0)->text(), QStringLiteral("30"));
        QCOMPARE(list.item(0, 3)->text(), QStringLiteral("Change Zarvolt logo."));
        QCOMPARE(list.item(29, 0)->text(), QStringLiteral("1"));
        QCOMPARE(list.item(29, 7)->text(), QStringLiteral("Initial release version"));
        QCOMPARE(list.item(7, 0)->text(), QStringLiteral("22"));  // 30..24, then 22
        // Whole rows are selected, not single cells.
        QCOMPARE(list.selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(list.showGrid());
    }

    void unknownAndEmptyDistributorCodesShareTheLogo()
    {
        // The fallback logo is a real image, so the comparisons below cannot pass on two null
        // images.
        const QImage none = CUserAboutDlg(sample(true, "")).logo();
        QVERIFY(!none.isNull());
        QCOMPARE(CUserAboutDlg(sample(true, "NOBODY")).logo(), none);
        // Every other row of the table has a logo of its own.
        for (const LogoRow& row : logoTable()) {
            // The empty-code row is the fallback itself and is checked separately.
            if (row.code.empty())
                continue;
            QVERIFY2(distributorLogo(row.code) != none, row.code.data());
            // Comparing addresses shows the lookup returns a reference to that very table row.
            QCOMPARE(&logoRowFor(row.code), &row);
        }
        // An empty code resolves to the row whose code is empty.
        QCOMPARE(logoRowFor("").code, std::string_view(""));
    }

    void certificateIsBorderlessWithItsPicture()
    {
        CCopyrightDlg dialog;
        QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(buttonTexts(dialog), (QStringList{"取消", "确定"}));
        bool hasPicture = false;
        // Any label whose pixmap matches the certificate image counts.
        for (QLabel* l : dialog.findChildren<QLabel*>())
            hasPicture = hasPicture || l->pixmap().toImage() == certificateImage();
        QVERIFY(hasPicture);
        QVERIFY(dialog.autoFillBackground());
    }

    void smallAboutBoxNamesTheVersion()
    {
        // The dialog takes no data, so its title and version text are fixed inside it.
        CAboutDlg dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("关于 QuillometricsMaxiDlg"));
        bool named = false;
        for (QLabel* l : dialog.findChildren<QLabel*>())
            named = named || l->text() == QStringLiteral("QuillometricsMaxiDlg，1.0.0.31 版");
        QVERIFY(named);
        // The program icon must load.
        QVERIFY(!programIcon().isNull());
    }
};

// Creates the application object that the dialogs need and runs each slot.
QTEST_MAIN(InfoDialogsTest)
#include "InfoDialogsTest.moc"
