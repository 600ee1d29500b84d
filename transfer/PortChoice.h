#pragma once
// The port choice for transfers: automatic detection or one fixed port COM1 ... COM9, which
// ports can be chosen, and what is stored when the choice is confirmed.
#include "serial/PortAccess.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

inline constexpr int16_t kFirstChoicePort = 1;
inline constexpr int16_t kLastChoicePort = 9;

struct PortChoice {
    bool Free(int n) const { return access[static_cast<size_t>(n)] == PortAccess::Usable; }
    bool autoDetect = true;
    int16_t selected = 0;          // 1-9 from the preferences; 0 when they hold another number
    std::array<PortAccess, 10> access{};  // [n]: whether COMn can be opened now (not even open in this program)
    std::array<QString, 10> device{};  // [n]: device path of COMn from the port map, may be empty
    std::array<QString, 10> info{};    // [n]: what the system says of that device (SerialDeviceInfo)
    QStringList unassigned;            // serial devices no COM names: "/dev/ttyUSB1 FT232R USB UART"
};

// Reads the preferences, probes COM1 ... COM9 silently and takes the port map.
PortChoice LoadPortChoice();

// Enabling: the port options are usable only without automatic detection; a free option shows
// grey text while automatic detection is on; an option that is not free stays disabled.
inline bool PortOptionsEnabled(bool autoDetect) { return !autoDetect; }
inline bool PortOptionGrey(bool free, bool autoDetect) { return free && autoDetect; }

// OK: stores selected (1-9; 0 stores nothing) as the port when a device type has been chosen
// (deviceType is one), then the detection flag. False when a preference could not be written.
bool StorePortChoice(int16_t selected, bool autoDetect, int16_t deviceType);

// The dialog's help text: which ports cannot be chosen and why (権限がありません, 使用中,
// 装置がありません), with the explanation for a port this user may not open (the group and how
// to join it), and the serial devices that no COM names; the old hint when every port can be
// chosen and every device has a COM.
QString PortChoiceHelpText(const PortChoice& choice);
// A port option's description: PortDeviceDescription, what the system says of the device, and
// why it cannot be chosen.
QString PortOptionDescription(const PortChoice& choice, int16_t n);

// What stands behind a COM number, for the user: "ttyUSB0" for /dev/ttyUSB0 or a
// /dev/serial/by-id link to it, the link's own name for a /dev/serial link that leads nowhere,
// "pts/3" for /dev/pts/3, other names as they are; empty without a device.
QString PortDeviceShortName(const QString& path);
// "COM3 /dev/ttyUSB0", "COM3 /dev/serial/by-id/usb-FTDI_... (/dev/ttyUSB0)", or
// "COM3 デバイスなし".
QString PortDeviceDescription(int16_t n, const QString& path);
