/*
 * Registers a window for device-interface change messages of the HID class and forwards each
 * arrival and removal path to notifyDeviceInterface. The forwarding goes through a native event
 * filter that is installed on the application for the object's whole life. The filter sees these
 * messages only after watch has registered a window. Filter holds the registration handle, which
 * is released when a new window is registered or when the filter is destroyed.
 */
#include "app/DeviceNotifications.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWidget>

#include <windows.h>
#include <dbt.h>

#include "link/DeviceNotificationHotplug.h"

namespace qm::app {

namespace {

// The device interface class of HID devices (what HidD_GetHidGuid returns).
constexpr GUID kHidInterfaceClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// A character at or above 0x80 becomes '?', so the result has as many characters as the wide
// string.
std::string narrowPath(const wchar_t* name)
{
    // Device interface paths are ASCII.
    std::string out;
    for (; *name; ++name)
        out += static_cast<char>(*name < 0x80 ? *name : '?');
    return out;
}

}  // namespace

struct DeviceNotifications::Filter final : QAbstractNativeEventFilter {
    HDEVNOTIFY registration = nullptr;

    ~Filter() override
    {
        if (registration)
            ::UnregisterDeviceNotification(registration);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        // Qt gives Windows MSG events this type name. Other native events pass through untouched.
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        // Other device-change codes pass through without a notification.
        if (msg->message != WM_DEVICECHANGE || (msg->wParam != DBT_DEVICEARRIVAL && msg->wParam != DBT_DEVICEREMOVECOMPLETE))
            return false;
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(msg->lParam);
        // The type check keeps the cast below limited to headers that really carry an interface
        // path.
        if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
            return false;
        const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
        notifyDeviceInterface(msg->wParam == DBT_DEVICEARRIVAL ? HotplugEvent::Kind::Arrival : HotplugEvent::Kind::Removal,
                              narrowPath(device->dbcc_name));
        return false;  // the window may see it too
    }
};

DeviceNotifications::DeviceNotifications() : filter_(std::make_unique<Filter>())
{
    QCoreApplication::instance()->installNativeEventFilter(filter_.get());
}

DeviceNotifications::~DeviceNotifications()
{
    QCoreApplication::instance()->removeNativeEventFilter(filter_.get());
}

bool DeviceNotifications::watch(QWidget& window, std::string* error)
{
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kHidInterfaceClass;
    // The new registration is made before the old one is released, so on failure the previous
    // window keeps receiving notifications.
    const HDEVNOTIFY registration = ::RegisterDeviceNotificationW(reinterpret_cast<HWND>(window.winId()), &filter,
                                                                  DEVICE_NOTIFY_WINDOW_HANDLE);
    if (!registration) {
        if (error)
            *error = "RegisterDeviceNotification failed (error " + std::to_string(::GetLastError()) + ")";
        return false;
    }
    if (filter_->registration)
        ::UnregisterDeviceNotification(filter_->registration);
    filter_->registration = registration;
    return true;
}

}  // namespace qm::app
