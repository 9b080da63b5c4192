// The system menu on Windows: the item is appended with the Win32 menu functions and
// chosen through WM_SYSCOMMAND.
#include "app/SystemMenu.h"

#include <QString>
#include <QWidget>

#include <windows.h>

namespace qm::app {

bool addSystemMenuItem(QWidget& window, const QString& text)
{
    HMENU menu = GetSystemMenu(reinterpret_cast<HWND>(window.winId()), FALSE);
    if (menu == nullptr || text.isEmpty())
        return false;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kSystemAboutCommand, reinterpret_cast<LPCWSTR>(text.utf16()));
    return true;
}

bool isSystemMenuCommand(const QByteArray& eventType, void* message)
{
    if (eventType != "windows_generic_MSG")
        return false;
    const MSG* msg = static_cast<const MSG*>(message);
    return msg->message == WM_SYSCOMMAND && (msg->wParam & 0xFFF0) == kSystemAboutCommand;
}

}  // namespace qm::app
