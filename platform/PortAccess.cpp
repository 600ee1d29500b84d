/*
 * Turns the errno of a failed device open into Japanese advice, and probes a device by opening and
 * briefly locking it. Both paths sort errors with the same busy and denied tests, and both use
 * stat to find a group worth joining. They share no state, so either can be called alone.
 */
#include "platform/PortAccess.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString GroupName(gid_t gid) {
    if (const group* g = ::getgrgid(gid)) return QString::fromLocal8Bit(g->gr_name);
    return QString::number(gid);
}

QString UserName(uid_t uid) {
    if (const passwd* p = ::getpwuid(uid)) return QString::fromLocal8Bit(p->pw_name);
    return QString::number(uid);
}

bool IsBusy(int err) { return err == EBUSY || err == EWOULDBLOCK; }

bool IsDenied(int err) { return err == EACCES || err == EPERM; }

// The group whose members may read and write the device; empty when membership would not help.
QString UsefulGroup(const struct stat& st) {
    // Both group bits must be set: mode 0660 passes, 0640 does not. Group 0 is left out even then,
    // so nobody is told to join it.
    const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    return groupMayUse && st.st_gid != 0 ? GroupName(st.st_gid) : QString();
}

}  // namespace

QString OpenProblemText(int err, const QByteArray& path) {
    const QString shown = QFile::decodeName(path);
    if (IsBusy(err))
        return shown + QStringLiteral(" は他のプログラムが使用中です。そのプログラムを終了してから、もう一度実行してください。");
    if (!IsDenied(err)) return QString();
    // From here each text starts with this phrase; how it continues depends on whether stat works
    // and a useful group exists.
    const QString denied = QStringLiteral("このユーザーには ") + shown + QStringLiteral(" を使う権限がありません");
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) return denied + QStringLiteral("。");
    const QString group = UsefulGroup(st);
    if (!group.isEmpty()) {
        return denied + QStringLiteral("。") + shown + QStringLiteral(" はグループ ") + group +
               QStringLiteral(" のメンバーが使えます。Debian では「sudo adduser $USER ") + group +
               QStringLiteral("」でこのユーザーを ") + group +
               QStringLiteral(" に加え、ログインし直してください。");
    }
    return denied + QStringLiteral("（所有者 ") + UserName(st.st_uid) + QStringLiteral("、グループ ") +
           GroupName(st.st_gid) + QStringLiteral("、アクセス権 ") +
           QString::number(st.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')) +
           QStringLiteral("）。装置の管理者に、このユーザーが使えるようにしてもらってください。");
}

PortAccessCheck CheckPortAccess(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    PortAccessCheck out;
    // O_NONBLOCK keeps the open from waiting for carrier; O_NOCTTY keeps the device from becoming
    // the controlling terminal.
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, because the stat below may overwrite errno.
        const int err = errno;
        struct stat st {};
        if (err == ENOENT || err == ENXIO || err == ENODEV || err == ENOTDIR) {
            out.access = PortAccess::Missing;
        } else if (IsDenied(err)) {
            out.access = PortAccess::NoPermission;
            if (::stat(native.constData(), &st) == 0) out.group = UsefulGroup(st);
        } else if (IsBusy(err)) {
            out.access = PortAccess::Busy;
        }
        // Any other error leaves the default, Failed.
        return out;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        out.access = IsBusy(errno) ? PortAccess::Busy : PortAccess::Failed;
    } else {
        ::flock(fd, LOCK_UN);
        out.access = PortAccess::Usable;
    }
    ::close(fd);
    return out;
}
