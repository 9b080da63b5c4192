// Renders the Help menu's dialogs to PNG files, for the documentation and for checking
// their look by eye:
//   qm_help_gallery OUTPUT_FOLDER
// writes about-english.png, about-chinese.png, certificate.png and small-about.png.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>

#include "dialogs/CUserAboutDlg.h"
#include "dialogs/InfoDialogs.h"

namespace {

using namespace qm::dialogs;

// A tester as the virtual tester describes itself.
AboutData sample(bool english, const char* distributor)
{
    AboutData d;
    d.info.fwType = 0x21;
    d.info.fwVersion = 0x1305;
    d.info.mfdYear = 2024;
    d.info.mfdMonth = 5;
    d.info.mfdDay = 17;
    d.info.bootVersion = 0x0102;
    d.englishUi = english;
    d.distributorCode = distributor;
    return d;
}

bool save(QWidget& widget, const QDir& folder, const char* name)
{
    widget.show();
    QApplication::processEvents();
    const QString file = folder.filePath(QString::fromLatin1(name));
    if (!widget.grab().save(file, "PNG")) {
        std::fprintf(stderr, "qm_help_gallery: cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qm_help_gallery OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral(".")))
        return 1;
    CUserAboutDlg english(sample(true, "TESSOLUXA"));
    CUserAboutDlg chinese(sample(false, "KAVRIN"));
    CCopyrightDlg certificate;
    CAboutDlg small;
    const bool ok = save(english, folder, "about-english.png") && save(chinese, folder, "about-chinese.png")
                    && save(certificate, folder, "certificate.png") && save(small, folder, "small-about.png");
    return ok ? 0 : 1;
}
