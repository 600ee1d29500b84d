/*
 * Gathers the state of COM1 to COM9 into a PortChoice, turns it into text for the user and writes
 * the confirmed choice back to the preferences. LoadPortChoice takes the snapshot;
 * PortChoiceHelpText and PortOptionDescription read access and device data from it, so these are
 * as old as the load. Links to device nodes, however, are resolved anew each time a name or
 * description is made.
 */
#include "transfer/PortChoice.h"

#include "serial/PortMap.h"
#include "serial/SerialLink.h"
#include "settings/ProgramData.h"
#include "settings/SettingsRecord.h"

#include <QFileInfo>
#include <QStringList>

namespace {

const QString kDevPrefix = QStringLiteral("/dev/");

// The device node a link (e.g. /dev/serial/by-id/...) stands for; the path itself otherwise.
QString Resolved(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink()) return path;
    // Empty when the link leads nowhere; the link's own path is then returned, which
    // PortDeviceShortName relies on.
    const QString target = info.canonicalFilePath();
    return target.isEmpty() ? path : target;
}

}  // namespace

PortChoice LoadPortChoice() {
    PortChoice choice;
    choice.autoDetect = GetComAuto();
    const int16_t port = GetComPort();
    // A stored 12 becomes 0, and StorePortChoice writes no port for 0, so confirming without a new
    // selection keeps the stored number.
    choice.selected = (port >= kFirstChoicePort && port <= kLastChoicePort) ? port : 0;
    // The arrays are indexed by COM number, so slot 0 keeps its initial value.
    for (int16_t n = kFirstChoicePort; n <= kLastChoicePort; ++n) choice.access[n] = ProbeLink(n).access;
    const std::vector<PortMapEntry> map = ListPortMap();
    // The range test keeps the index inside the ten slots; of two entries with the same number the
    // later wins.
    for (const PortMapEntry& e : map)
        if (e.number >= kFirstChoicePort && e.number <= kLastChoicePort) choice.device[e.number] = e.path;
    for (const SerialDevice& d : ListSerialDevices()) {
        if (!d.present) continue;
        const std::vector<int> numbers = ComNumbersOf(d, map);
        for (const int n : numbers)
            if (n >= kFirstChoicePort && n <= kLastChoicePort) choice.info[n] = SerialDeviceInfo(d);
        // Tests for no COM number at all: a device mapped only to COM12 gets no info slot, yet is
        // not listed as unassigned either.
        if (numbers.empty()) {
            const QString info = SerialDeviceInfo(d);
            choice.unassigned << (info.isEmpty() ? d.node : d.node + QLatin1Char(' ') + info);
        }
    }
    return choice;
}

bool StorePortChoice(int16_t selected, bool autoDetect, int16_t deviceType) {
    // Stays true when the port is skipped: not storing one is no failure.
    bool ok = true;
    if (selected >= kFirstChoicePort && selected <= kLastChoicePort &&
        (deviceType == DEVICE_TYPE_A || deviceType == DEVICE_TYPE_D))
        ok = SetComPort(selected);
    // SetComAuto stands left of && so that the flag is written even after the port write failed.
    return SetComAuto(autoDetect) && ok;
}

QString PortDeviceShortName(const QString& path) {
    if (path.isEmpty()) return {};
    const QString node = Resolved(path);
    // A link under /dev/serial that leads nowhere (the adapter is out) is named by its link.
    if (node.startsWith(QStringLiteral("/dev/serial/"))) return QFileInfo(node).fileName();
    if (node.startsWith(kDevPrefix)) return node.mid(kDevPrefix.size());
    return node;
}

QString PortDeviceDescription(int16_t n, const QString& path) {
    const QString com = QStringLiteral("COM") + QString::number(n) + QLatin1Char(' ');
    if (path.isEmpty()) return com + QStringLiteral("デバイスなし");
    const QString node = Resolved(path);
    // Differs only for a link that resolves; a dangling link is shown without a target in
    // brackets.
    if (node != path) return com + path + QStringLiteral(" (") + node + QLatin1Char(')');
    return com + path;
}

QString PortChoiceHelpText(const PortChoice& choice) {
    QStringList reasons;
    int16_t firstDenied = 0;
    // This order is the order of the reasons in the text; usable ports match none of the four.
    for (const PortAccess access : {PortAccess::NoPermission, PortAccess::Busy, PortAccess::Missing, PortAccess::Failed}) {
        QStringList ports;
        for (int16_t n = kFirstChoicePort; n <= kLastChoicePort; ++n) {
            if (choice.access[n] != access) continue;
            ports << QStringLiteral("COM") + QString::number(n);
            // Only the lowest denied port gets the long explanation, though all denied ones are
            // listed.
            if (access == PortAccess::NoPermission && firstDenied == 0) firstDenied = n;
        }
        if (!ports.isEmpty()) reasons << PortAccessWord(access) + QStringLiteral(": ") + ports.join(QStringLiteral("、"));
    }
    QStringList lines;
    if (!reasons.isEmpty()) lines << QStringLiteral("選択できないポート　") + reasons.join(QStringLiteral("　"));
    if (firstDenied != 0) lines << DeniedPortText(firstDenied);
    if (!choice.unassigned.isEmpty())
        lines << QStringLiteral("COM の割り当てのない装置: ") + choice.unassigned.join(QStringLiteral("、")) +
                     QStringLiteral("（kv500cli set-port で割り当てられます）");
    if (lines.isEmpty()) return QStringLiteral("選択できないポートは他で使用されているか、無い場合です。");
    return lines.join(QLatin1Char('\n'));
}

QString PortOptionDescription(const PortChoice& choice, int16_t n) {
    QString description = PortDeviceDescription(n, choice.device[n]);
    if (!choice.info[n].isEmpty()) description += QLatin1Char(' ') + choice.info[n];
    // The state word is added only for a port that cannot be chosen.
    if (choice.Free(n)) return description;
    return description + QStringLiteral("（") + PortAccessWord(choice.access[n]) + QStringLiteral("）");
}
