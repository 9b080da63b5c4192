#pragma once
// The hidden --screenshot FILE option: once the station has measured for a moment (or
// after a time limit, in whatever state it is), the window is grabbed into a PNG file
// and closed. Used for the documentation pictures and to check the look by eye.
#include <QString>

namespace qm {
class Station;
}
namespace qm::camera {
class CameraWindows;
}

namespace qm::app {

class CQuillometricsMaxiDlgDlg;

void scheduleScreenshot(CQuillometricsMaxiDlgDlg& window, const Station& station, const QString& file);

// The hidden --camera-screenshot FILE option: once the station has connected (or after
// a time limit), Edit > Camera opens a camera window, which opens the last device of its
// list (the test pattern when it is listed) and takes one snapshot; a moment after the
// snapshot the camera window is grabbed into a PNG file and the station closes.
void scheduleCameraScreenshot(CQuillometricsMaxiDlgDlg& window, const Station& station,
                              camera::CameraWindows& cameras, const QString& file);

}  // namespace qm::app
