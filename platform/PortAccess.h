#pragma once
// Why a serial device cannot be opened by this user, in Japanese: no access (and the group that
// gives it), or held by another program. Used where an open fails and by `kv500cli ports`.
#include <QByteArray>
#include <QString>

// The explanation of an open of path that failed with errno err; empty for errors that have
// nothing to add to the system's text. EACCES/EPERM names the group that owns the device and how
// to join it; EBUSY/EWOULDBLOCK says that another program holds it.
QString OpenProblemText(int err, const QByteArray& path);

// Whether this user can open the device now.
enum class PortAccess { Usable, Missing, NoPermission, Busy, Failed };
struct PortAccessCheck {
    PortAccess access = PortAccess::Failed;
    QString group;  // NoPermission: the group that owns the device
};
// Opens the device and takes it exclusively for a moment, as a transfer would, without setting
// up the line.
PortAccessCheck CheckPortAccess(const QString& path);
