/*
 * Holds the window's shared state and reports no unsaved change unless the device type is A or D.
 */
#include "settings/ui/MainWindowState.h"

int16_t G_DeviceType = 0;
QString G_FileName;
bool G_Closing = false;
QString G_FirmVersion;
SettingsRecord G_Setting;
SettingsRecord G_SavedSetting;

bool MainSettingsChanged() {
    if (G_DeviceType != DEVICE_TYPE_A && G_DeviceType != DEVICE_TYPE_D) return false;
    return SettingChanged(G_Setting, G_SavedSetting);
}
