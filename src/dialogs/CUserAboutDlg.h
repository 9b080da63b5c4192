#pragma once
// The information dialog (Help > About): the connected tester's firmware data, the
// program's version, the version history and the distributor's logo. It only shows
// what it is given; the caller reads the tester (page 254 and the device information
// block of the current connection) beforehand, off the UI thread.
#include <QDialog>

#include <string>

#include "config/Records.h"
#include "resources/ProgramVersion.h"

class QLineEdit;
class QLabel;
class QTableWidget;

namespace qm::dialogs {

struct AboutData {
    DeviceInfo info;
    bool englishUi = false;       // selects the manufacture date format
    std::string distributorCode;  // upper case
    ProgramVersion program = kProgramVersion;
};

class CUserAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CUserAboutDlg(const AboutData& data, QWidget* parent = nullptr);

    // For tests and screenshots.
    QString typeText() const;
    QString firmwareVersionText() const;
    QString manufactureDateText() const;
    QString bootloaderText() const;
    QString softwareVersionText() const;
    QTableWidget& history() const { return *history_; }
    QImage logo() const;

private:
    QLineEdit* type_ = nullptr;
    QLineEdit* firmware_ = nullptr;
    QLineEdit* mfd_ = nullptr;
    QLineEdit* boot_ = nullptr;
    QLineEdit* software_ = nullptr;
    QTableWidget* history_ = nullptr;
    QLabel* logo_ = nullptr;
};

}  // namespace qm::dialogs
