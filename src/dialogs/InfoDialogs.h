#pragma once
// The two small information dialogs of the Help menu and the system menu.
#include <QDialog>

class QLabel;

namespace qm::dialogs {

// The software copyright certificate (Help > Copyright): a borderless window filled
// with the certificate picture, on the tiled background, with 确定 and 取消.
class CCopyrightDlg : public QDialog {
    Q_OBJECT
public:
    explicit CCopyrightDlg(QWidget* parent = nullptr);
};

// The small about box of the window's system menu: program icon, name and version.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// A dialog's background: `tile` repeated.
void setTiledBackground(QWidget& widget, const QImage& tile);

}  // namespace qm::dialogs
