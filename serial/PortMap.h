#pragma once
// Which device stands behind COM1 ... COM9.
//
// The preferences file (ProgramFile(ProgramBaseName() + ".CFG")) may name a device for a number
// in its section "COMポート割当": key "COM" + n, value a device path ("/dev/ttyUSB0",
// "/dev/serial/by-id/usb-FTDI_...", "/dev/pts/3") or the name of a simulated device; blanks
// around it are dropped and an empty value counts as no entry. COM0 is taken from the file only.
// Numbers without an entry get the serial devices that are present, in a stable order:
// USB adapters first (/dev/serial/by-id/* sorted by name, then USB ports without such a link),
// then the other ports (on-board /dev/ttyS* that have a UART), each sorted by name with numbers
// compared as numbers; a device already named in the file (the same device under another name
// included) is skipped. So a single USB adapter is COM1 when COM1 has no entry.
// The automatic numbers are worked out on first use and then kept for the life of the program:
// a device that appears later gets a free number, one that disappears keeps its number (opening
// it then fails) until the program restarts, so a number never moves to another adapter. An
// entry in the preferences file takes its number and its device from the automatic assignment.
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

inline const QString kPortMapSection = QStringLiteral("COMポート割当");

enum class PortSource { Preferences, Automatic, None };

struct PortMapEntry {
    int number = 0;     // 1-9
    QString path;       // empty when none
    PortSource source = PortSource::None;
};

struct PresentSerialDevices {
    QStringList usb;      // stable names of USB adapters, in assignment order
    QStringList onboard;  // other serial ports, in assignment order
};

// The devices present now: the device root's serial/by-id and the ports libserialport lists.
PresentSerialDevices ScanSerialDevices();

// A serial device as the system presents it.
struct SerialDevice {
    QString node;         // "/dev/ttyUSB0"; for a persistent link that leads nowhere, the link
    QStringList links;    // its persistent names under serial/by-id and serial/by-path
    bool present = true;  // false: a persistent link whose device is not plugged in
    bool console = false; // the system console: never given a COM number automatically
    QString description;  // what the system says of it ("FT232R USB UART"), maker, serial number
    QString maker;
    QString serial;
};
// The serial devices under the device root: ttyS ports that have a UART, ttyUSB and ttyACM
// adapters, and the links under serial/by-id and serial/by-path (each with the device it leads
// to), sorted by name with numbers compared as numbers.
std::vector<SerialDevice> ListSerialDevices();
// What the system says of the device: "FT232R USB UART（FTDI、シリアル番号 A1B2C3）"; empty
// when it says nothing.
QString SerialDeviceInfo(const SerialDevice& device);
// The COM numbers of map that name the device, under any of its names.
std::vector<int> ComNumbersOf(const SerialDevice& device, const std::vector<PortMapEntry>& map);
// Where the devices are looked for: "/dev", or a folder of a test's own (an empty text restores
// /dev).
QString DeviceRoot();
void SetDeviceRoot(const QString& root);
// Replaces the scan (tests); an empty function restores it. Either forgets the automatic numbers.
void SetSerialDeviceProvider(std::function<PresentSerialDevices()> provider);
// Forgets the automatic numbers, as a restart does (tests).
void ForgetAutomaticPorts();

// COM1 ... COM9 with their devices and where each came from.
std::vector<PortMapEntry> ListPortMap();
// Device path of COMn (0-9), empty when it has none.
QString ComPortPath(int number);
// Stores (or, with an empty path, removes) the entry of COMn (0-9) in the preferences file,
// keeping everything else in it. False when n is out of range or the file could not be written.
bool SetComPortPath(int number, const QString& path);
// Names a device for COMn (0-9) for the rest of this run only, ahead of the preferences file;
// an empty path removes it. The file is not touched.
void SetSessionComPortPath(int number, const QString& path);
