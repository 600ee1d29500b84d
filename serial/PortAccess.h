#pragma once
// Why a serial device cannot be opened by this user, in Japanese: no access (and the group that
// gives it), or held by another program. Used where an open fails and by `kv500cli ports`.
#include <QByteArray>
#include <QString>

#include <optional>

// The explanation of an open of path (under comName, e.g. "COM3", when it has one) that failed
// with errno err; empty for errors that have nothing to add to the system's text. EACCES/EPERM
// names the group that owns the device and how to join it; EBUSY/EWOULDBLOCK says that another
// program holds it (BusyText).
QString OpenProblemText(int err, const QByteArray& path, const QString& comName = {});

// A process that holds the device open, as /proc lets this user see it.
struct PortHolder {
    int pid = 0;
    QString name;  // its command name ("ModemManager", "brltty", "kv500cli")
};
std::optional<PortHolder> FindPortHolder(const QByteArray& path);
// shown + " は他のプログラムが使っています" with the holder's name and process number where
// they are known, and what to do: stop or mask ModemManager, remove brltty, or end the program.
QString BusyText(const QString& shown, const QByteArray& path);

// Whether this user can open the device now.
enum class PortAccess { Usable, Missing, NoPermission, Busy, Failed };
struct PortAccessCheck {
    PortAccess access = PortAccess::Failed;
    QString group;  // NoPermission: the group that owns the device
};
// Opens the device and takes it exclusively for a moment, as a transfer would, without setting
// up the line.
PortAccessCheck CheckPortAccess(const QString& path);
