/*
 * Ties the numbers COM0 to COM9 to serial devices and lists those devices for display. ListPortMap
 * works out the map on each call: session entries first, then the preferences file, then automatic
 * numbers for what the provider or ScanSerialDevices finds; ComPortPath looks the numbers 1 to 9
 * up in it. Devices are compared by canonical path, so a by-id link and the node behind it count
 * as one. The session entries, automatic numbers, provider and device root are file-level
 * variables without a mutex, so callers must not use them from several threads at once.
 */
#include "serial/PortMap.h"

#include "platform/AppPaths.h"
#include "util/IniFile.h"
#include "util/FsPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <libserialport.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include <sys/stat.h>

namespace {

// When empty, ListPortMap scans the real devices.
std::function<PresentSerialDevices()> g_provider;
// The automatic assignment of this run: number -> device. Worked out on first use and only
// extended afterwards, so a number never moves to another device while the program runs.
std::map<int, QString> g_automatic;
std::array<QString, 10> g_session;   // entries of this run only, before the file's
QString g_deviceRoot;                // empty: /dev

QString PrefPath() { return UserFile(UserFileKind::Config, ProgramBaseName() + QStringLiteral(".CFG")); }

QString KeyOf(int number) { return QStringLiteral("COM") + QString::number(number); }

// The same device under any of its names.
QString Canonical(const QString& path) {
    // canonicalFilePath() is empty for a path that does not exist, so a device that is unplugged
    // is compared by its name as written.
    QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
}

// "ttyS2" before "ttyS10".
bool NaturalLess(const QString& a, const QString& b) {
    int i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            int si = i, sj = j;
            while (i < a.size() && a[i].isDigit()) ++i;
            while (j < b.size() && b[j].isDigit()) ++j;
            // Digit runs are compared as text, so no length can overflow: leading zeros go, then
            // the shorter run is the smaller number, and equal lengths compare digit by digit. For
            // "ttyS2" and "ttyS10" the runs "2" and "10" differ in length, so "ttyS2" comes first.
            QString na = a.mid(si, i - si), nb = b.mid(sj, j - sj);
            while (na.size() > 1 && na.startsWith(QLatin1Char('0'))) na.remove(0, 1);
            while (nb.size() > 1 && nb.startsWith(QLatin1Char('0'))) nb.remove(0, 1);
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // One name is used up, so the one with less left sorts first. Names that differ only in
    // leading zeros count as equal.
    return a.size() - i < b.size() - j;
}

void SortNaturally(QStringList& list) { std::sort(list.begin(), list.end(), NaturalLess); }

// The path a user has set for number, empty when there is none. number must be 0 to 9, as it
// indexes g_session unchecked.
QString ExplicitPath(const IniFile& ini, int number) {
    if (!g_session[static_cast<size_t>(number)].isEmpty()) return g_session[static_cast<size_t>(number)];
    return ini.GetValue(kPortMapSection, KeyOf(number), QString()).trimmed();
}

// Read afresh for each lookup, so a change saved by another run is seen without a restart.
IniFile ReadPreferences() {
    IniFile ini;
    ini.SetPath(PrefPath());
    ini.Read();
    return ini;
}

}  // namespace

// Terminals the kernel writes its console to ("ttyS0" on many servers and virtual machines).
static std::set<QString> ConsoleTerminals() {
    std::set<QString> names;
    QFile f(QStringLiteral("/sys/class/tty/console/active"));
    // The names stand on one line, such as "tty0 ttyS0", and trimming takes the newline off the
    // last. If the file cannot be opened the set is empty and no port is held back as a console.
    if (f.open(QIODevice::ReadOnly))
        for (const QString& n : QString::fromLocal8Bit(f.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            names.insert(QStringLiteral("/dev/") + n.trimmed());
    return names;
}

// The order of the result decides the automatic numbers: by-id links first, then USB ports without
// a link, then the other ports. Links come first because their names stay with the adapter, while
// a ttyUSB number depends on the order of plugging in.
PresentSerialDevices ScanSerialDevices() {
    PresentSerialDevices d;
    // The system console is never handed out automatically: raw mode would disturb it.
    const std::set<QString> consoles = ConsoleTerminals();
    QDir byId(DeviceRoot() + QStringLiteral("/serial/by-id"));
    std::set<QString> usbDevices;
    // QDir::System is needed because the links lead to device nodes, which QDir otherwise leaves
    // out.
    const QStringList links = byId.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : links) {
        QString path = byId.filePath(name);
        d.usb << path;
        usbDevices.insert(Canonical(path));
    }
    QStringList usbWithoutLink;
    sp_port** ports = nullptr;
    if (sp_list_ports(&ports) == SP_OK) {
        for (int i = 0; ports[i]; ++i) {
            QString path = QString::fromLocal8Bit(sp_get_port_name(ports[i]));
            // A port already listed through its by-id link is skipped, or the same adapter would
            // take two numbers.
            if (usbDevices.count(Canonical(path)) || consoles.count(path)) continue;
            if (sp_get_port_transport(ports[i]) == SP_TRANSPORT_USB)
                usbWithoutLink << path;
            else
                d.onboard << path;
        }
        sp_free_port_list(ports);
    }
    SortNaturally(usbWithoutLink);
    SortNaturally(d.onboard);
    d.usb << usbWithoutLink;
    return d;
}

QString DeviceRoot() { return g_deviceRoot.isEmpty() ? QStringLiteral("/dev") : g_deviceRoot; }

void SetDeviceRoot(const QString& root) { g_deviceRoot = root; }

namespace {

bool IsCharDevice(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

// What libserialport knows of the device: its description, and for a USB adapter its maker and
// serial number.
void DescribeDevice(SerialDevice& d, const QString& canonical) {
    sp_port* port = nullptr;
    if (sp_get_port_by_name(QFile::encodeName(canonical).constData(), &port) != SP_OK) return;
    // Copies each string, since they belong to port and go with sp_free_port(). libserialport
    // gives null for what it does not know, which becomes an empty string.
    auto text = [](const char* t) { return t ? QString::fromLocal8Bit(t).trimmed() : QString(); };
    d.description = text(sp_get_port_description(port));
    if (sp_get_port_transport(port) == SP_TRANSPORT_USB) {
        d.maker = text(sp_get_port_usb_manufacturer(port));
        d.serial = text(sp_get_port_usb_serial(port));
        const QString product = text(sp_get_port_usb_product(port));
        if (!product.isEmpty()) d.description = product;
    }
    sp_free_port(port);
    if (d.description == QFileInfo(canonical).fileName()) d.description.clear();  // says nothing more
}

}  // namespace

// Works in two passes: the device nodes first, then the links of by-id and by-path, each added to
// the device it leads to. Unlike ScanSerialDevices it keeps console terminals, marked as such, and
// links whose device has gone.
std::vector<SerialDevice> ListSerialDevices() {
    const QString root = DeviceRoot();
    const bool systemRoot = root == QStringLiteral("/dev");
    // On-board ports: only those with a UART behind them, as libserialport tells (in a folder of
    // a test's own, every one).
    std::set<QString> uarts;
    if (systemRoot) {
        sp_port** ports = nullptr;
        if (sp_list_ports(&ports) == SP_OK) {
            for (int i = 0; ports[i]; ++i) uarts.insert(QString::fromLocal8Bit(sp_get_port_name(ports[i])));
            sp_free_port_list(ports);
        }
    }
    const std::set<QString> consoles = ConsoleTerminals();
    std::vector<SerialDevice> devices;
    // Holds indexes, not pointers, because devices may move its elements as it grows.
    std::map<QString, size_t> byCanonical;
    static const QRegularExpression nodeName(QStringLiteral("^tty(S|USB|ACM)[0-9]+$"));
    QStringList nodes = QDir(root).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    SortNaturally(nodes);
    for (const QString& name : nodes) {
        const QRegularExpressionMatch m = nodeName.match(name);
        if (!m.hasMatch()) continue;
        const QString path = root + QLatin1Char('/') + name;
        if (!IsCharDevice(path)) continue;
        // The kernel may make ttyS nodes without hardware behind them; only those that
        // libserialport lists are kept.
        if (systemRoot && m.captured(1) == QStringLiteral("S") && !uarts.count(path)) continue;
        SerialDevice d;
        d.node = path;
        d.console = systemRoot && consoles.count(path) != 0;
        DescribeDevice(d, Canonical(path));
        byCanonical[Canonical(path)] = devices.size();
        devices.push_back(d);
    }
    for (const char* folder : {"/serial/by-id", "/serial/by-path"}) {
        const QDir dir(root + QLatin1String(folder));
        QStringList links = dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        SortNaturally(links);
        for (const QString& name : links) {
            const QString link = dir.filePath(name);
            const QString target = QFileInfo(link).canonicalFilePath();
            // A link that leads nowhere, or not to a character device, becomes an entry of its own
            // with present off, so it can still be shown.
            if (target.isEmpty() || !IsCharDevice(target)) {
                SerialDevice gone;
                gone.node = link;
                gone.present = false;
                devices.push_back(gone);
                continue;
            }
            auto it = byCanonical.find(target);
            // The first pass took only ttyS, ttyUSB and ttyACM nodes that passed its checks; a
            // device reached just by a link is added here, and a second link to it then finds this
            // entry.
            if (it == byCanonical.end()) {
                SerialDevice d;
                d.node = target;
                DescribeDevice(d, target);
                it = byCanonical.emplace(target, devices.size()).first;
                devices.push_back(d);
            }
            devices[it->second].links << link;
        }
    }
    return devices;
}

QString SerialDeviceInfo(const SerialDevice& d) {
    QStringList extra;
    if (!d.maker.isEmpty()) extra << d.maker;
    if (!d.serial.isEmpty()) extra << QStringLiteral("シリアル番号 ") + d.serial;
    QString text = d.description;
    // Gives "description（maker、シリアル番号 serial）"; without maker and serial number there are no
    // brackets.
    if (!extra.isEmpty()) text += QStringLiteral("（") + extra.join(QStringLiteral("、")) + QStringLiteral("）");
    return text;
}

// A device can have several numbers, because entries set by the user may name it more than once,
// by different links.
std::vector<int> ComNumbersOf(const SerialDevice& d, const std::vector<PortMapEntry>& map) {
    QStringList names{d.node};
    names << d.links;
    std::vector<int> numbers;
    for (const PortMapEntry& e : map) {
        if (e.path.isEmpty()) continue;
        const QString mapped = Canonical(e.path);
        for (const QString& name : names) {
            // The path as written also matches a device that has gone; resolved paths are compared
            // only while it is present. The break below keeps a number from being added twice.
            if (e.path == name || (d.present && mapped == Canonical(name))) {
                numbers.push_back(e.number);
                break;
            }
        }
    }
    return numbers;
}

void SetSerialDeviceProvider(std::function<PresentSerialDevices()> provider) {
    g_provider = std::move(provider);
    // The numbers given so far belong to devices of the former source.
    g_automatic.clear();
}

// The next ListPortMap numbers the present devices from the start, so a device may get another
// number than before.
void ForgetAutomaticPorts() { g_automatic.clear(); }

std::vector<PortMapEntry> ListPortMap() {
    const IniFile ini = ReadPreferences();
    std::vector<PortMapEntry> map;
    std::set<QString> taken;
    QString explicitPath[10];
    // COM0 is read too, though the result starts at COM1: a device set there is taken and gets no
    // automatic number.
    for (int n = 0; n <= 9; ++n) {
        explicitPath[n] = ExplicitPath(ini, n);
        if (!explicitPath[n].isEmpty()) taken.insert(Canonical(explicitPath[n]));
    }
    // An entry of the preferences wins over the automatic number of its own number or device.
    for (auto it = g_automatic.begin(); it != g_automatic.end();) {
        // If COM1 had /dev/ttyUSB0 automatically and the user now sets COM4 to it, COM1 is dropped
        // here and can take another device below. Entries that stay are marked as taken, so they
        // are not handed out twice.
        if (!explicitPath[it->first].isEmpty() || taken.count(Canonical(it->second)))
            it = g_automatic.erase(it);
        else
            taken.insert(Canonical((it++)->second));
    }
    // Devices seen for the first time get the free numbers; a device that has gone keeps its own.
    PresentSerialDevices present = g_provider ? g_provider() : ScanSerialDevices();
    QStringList candidates = present.usb + present.onboard;
    int next = 0;
    // With COM2 set to ttyUSB0 and the candidates ttyUSB0, ttyUSB1 and ttyS0, COM1 passes over
    // ttyUSB0 and takes ttyUSB1, COM2 keeps its entry, COM3 takes ttyS0, and COM4 to COM9 stay
    // empty.
    for (int n = 1; n <= 9; ++n) {
        PortMapEntry e;
        e.number = n;
        e.path = explicitPath[n];
        if (!e.path.isEmpty()) {
            e.source = PortSource::Preferences;
        } else if (const auto known = g_automatic.find(n); known != g_automatic.end()) {
            e.path = known->second;
            e.source = PortSource::Automatic;
        } else {
            while (next < candidates.size() && taken.count(Canonical(candidates[next]))) ++next;
            if (next < candidates.size()) {
                e.path = candidates[next++];
                e.source = PortSource::Automatic;
                taken.insert(Canonical(e.path));
                g_automatic[n] = e.path;
            }
        }
        // Numbers without a device are added as well, so entry n - 1 always belongs to COMn;
        // ComPortPath relies on this.
        map.push_back(e);
    }
    return map;
}

QString ComPortPath(int number) {
    // COM0 has a path only when one was set; it never gets an automatic one.
    if (number == 0) return ExplicitPath(ReadPreferences(), 0);
    if (number < 1 || number > 9) return QString();
    return ListPortMap()[static_cast<size_t>(number - 1)].path;
}

void SetSessionComPortPath(int number, const QString& path) {
    // An empty path lifts the session entry, and the one in the preferences file counts again.
    // Numbers outside 0 to 9 are ignored.
    if (number >= 0 && number <= 9) g_session[static_cast<size_t>(number)] = path.trimmed();
}

// Changes only the file: a session entry for the same number still goes first. An empty path
// removes the entry, which hands the number back to the automatic assignment.
bool SetComPortPath(int number, const QString& path) {
    if (number < 0 || number > 9) return false;
    if (path.contains(u'\r') || path.contains(u'\n')) return false;  // would break the file's lines
    // Held until the function returns, so reading, changing and saving are one step for other runs
    // that take the same lock.
    const fspath::FileLock lock(PrefPath());  // another run's change is read, not lost
    if (!lock.ok()) return false;
    IniFile ini;
    ini.SetPath(PrefPath());
    if (ini.Read().status == IniRead::Unreadable) return false;  // leave it alone
    if (path.isEmpty()) {
        if (!ini.Delete(kPortMapSection, KeyOf(number))) return true;  // nothing to remove
    } else {
        if (!ini.SetValue(kPortMapSection, KeyOf(number), path)) return false;
    }
    return ini.Save();
}
