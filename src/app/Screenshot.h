#pragma once
// The hidden --screenshot FILE option: once the station has measured for a moment (or
// after a time limit, in whatever state it is), the window is grabbed into a PNG file
// and closed. Used for the documentation pictures and to check the look by eye.
#include <QString>

namespace qm {
class Station;
}

namespace qm::app {

class CQuillometricsMaxiDlgDlg;

void scheduleScreenshot(CQuillometricsMaxiDlgDlg& window, const Station& station, const QString& file);

}  // namespace qm::app
