#pragma once
// The state of the main window: the settings being edited, the snapshot they are compared with,
// the file they came from, the device type chosen and the firmware version last read. The
// windows alone read and write it; the logic below them is handed the values it needs.
#include "settings/SettingsRecord.h"

#include <QString>
#include <cstdint>

// User-interface thread only.
extern int16_t G_DeviceType;    // 0 until a type is chosen
extern QString G_FileName;      // empty = untitled
extern bool G_Closing;
extern QString G_FirmVersion;   // "1.23"
extern SettingsRecord G_Setting;       // working record
extern SettingsRecord G_SavedSetting;  // snapshot of the last open, save or read

// True when G_Setting differs from G_SavedSetting in any field but Model; false while no type is
// chosen.
bool MainSettingsChanged();
