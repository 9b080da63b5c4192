// Platforms without a system menu open to programs (X11, Wayland): nothing to add.
#include "app/SystemMenu.h"

namespace qm::app {

bool addSystemMenuItem(QWidget&, const QString&)
{
    return false;
}

bool isSystemMenuCommand(const QByteArray&, void*)
{
    return false;
}

}  // namespace qm::app
