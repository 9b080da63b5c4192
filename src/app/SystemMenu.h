#pragma once
// The window's system menu (its title-bar menu), behind a small platform interface.
// Windows lets a program add an item there; the station adds its small about box
// (command 16). Other platforms offer no such menu to programs: there the item goes at
// the end of the Help menu instead (see CQuillometricsMaxiDlgDlg).
#include <QByteArray>

class QString;
class QWidget;

namespace qm::app {

inline constexpr int kSystemAboutCommand = 16;

// Appends a separator and `text` with command 16 to the window's system menu.
// Returns false where the platform has no system menu for programs.
bool addSystemMenuItem(QWidget& window, const QString& text);

// Whether a native window message is the choice of that item (the command with its
// low four bits cleared equals 16).
bool isSystemMenuCommand(const QByteArray& eventType, void* message);

}  // namespace qm::app
