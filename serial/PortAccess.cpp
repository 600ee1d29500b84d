/*
 * Finds out why a serial device cannot be used and words it for the user. OpenProblemText starts
 * from the errno of a failed open: busy errors go to BusyText, which asks FindPortHolder for the
 * process behind them, and denied ones are explained from the device's group and mode.
 * CheckPortAccess instead tries the device itself and reports a state. Both sort errors with
 * IsBusy and IsDenied, so a new errno added there changes the texts and the check together.
 */
#include "serial/PortAccess.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Falls back to the bare number when the group has no entry. The name is copied at once because
// getgrgid() may reuse its storage on the next call.
QString GroupName(gid_t gid) {
    if (const group* g = ::getgrgid(gid)) return QString::fromLocal8Bit(g->gr_name);
    return QString::number(gid);
}

QString UserName(uid_t uid) {
    if (const passwd* p = ::getpwuid(uid)) return QString::fromLocal8Bit(p->pw_name);
    return QString::number(uid);
}

// An open of a device held exclusively gives EBUSY, while flock() with LOCK_NB gives EWOULDBLOCK;
// both mean that somebody else has it.
bool IsBusy(int err) { return err == EBUSY || err == EWOULDBLOCK; }

bool IsDenied(int err) { return err == EACCES || err == EPERM; }

// The group whose members may read and write the device; empty when membership would not help.
QString UsefulGroup(const struct stat& st) {
    // Both bits are needed: mode 0660 passes, while 0640 or 0620 does not, since a member could
    // then only read or only write. Group 0 is left out below, so nobody is told to join root's
    // group.
    const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    return groupMayUse && st.st_gid != 0 ? GroupName(st.st_gid) : QString();
}

}  // namespace

// Returns the first holder found. An empty result does not prove that the device is free, because
// the descriptors of other users' processes usually cannot be listed.
std::optional<PortHolder> FindPortHolder(const QByteArray& path) {
    struct stat device {};
    if (::stat(path.constData(), &device) != 0 || !S_ISCHR(device.st_mode)) return std::nullopt;
    // Every descriptor of every process this user may look at; one that goes meanwhile is
    // passed over.
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool number = false;
        const pid_t id = static_cast<pid_t>(pid.toInt(&number));
        // Skips the entries of /proc that are not processes, such as "self" and "sys".
        if (!number || id <= 0) continue;
        const QByteArray fdDir = "/proc/" + pid.toLatin1() + "/fd";
        DIR* dir = ::opendir(fdDir.constData());
        if (!dir) continue;
        bool holds = false;
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            struct stat st {};
            // stat() follows the descriptor's link without opening the device. Comparing device
            // numbers instead of names finds the holder even if it opened the port through another
            // link or node.
            if (::stat((fdDir + '/' + e->d_name).constData(), &st) == 0 && S_ISCHR(st.st_mode) &&
                st.st_rdev == device.st_rdev) {
                holds = true;
                break;
            }
        }
        ::closedir(dir);
        if (!holds) continue;
        PortHolder holder;
        holder.pid = id;
        QFile comm(QStringLiteral("/proc/") + pid + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly)) holder.name = QString::fromLocal8Bit(comm.readAll()).trimmed();
        // The process may have ended since its descriptors were read; it is still reported, by
        // number.
        if (holder.name.isEmpty()) holder.name = QStringLiteral("?");
        return holder;
    }
    return std::nullopt;
}

QString BusyText(const QString& shown, const QByteArray& path) {
    const QString busy = shown + QStringLiteral(" は他のプログラムが使っています");
    const std::optional<PortHolder> holder = FindPortHolder(path);
    if (!holder) return busy + QStringLiteral("。そのプログラムを終了してから、もう一度実行してください。");
    const QString who = QStringLiteral("（%1、プロセス番号 %2）。").arg(holder->name).arg(holder->pid);
    if (holder->name.compare(QStringLiteral("ModemManager"), Qt::CaseInsensitive) == 0)
        return busy + who +
               QStringLiteral("ModemManager が装置をモデムと見て開いています。「sudo systemctl stop ModemManager」で止めるか、"
                              "モデムを使わないなら「sudo systemctl mask ModemManager」で止めたままにしてください。");
    if (holder->name.startsWith(QStringLiteral("brltty"), Qt::CaseInsensitive))
        return busy + who +
               QStringLiteral("brltty (点字ディスプレイ用) が装置を開いています。点字ディスプレイを使わないなら"
                              "「sudo apt remove brltty」で削除してください。");
    return busy + who + QStringLiteral("そのプログラムを終了してから、もう一度実行してください。");
}

QString OpenProblemText(int err, const QByteArray& path, const QString& comName) {
    const QString shown = QFile::decodeName(path);
    // With a COM name the text starts like "COM3 (/dev/ttyUSB0)", otherwise with the path alone.
    if (IsBusy(err)) return BusyText(comName.isEmpty() ? shown : comName + QStringLiteral(" (") + shown + QLatin1Char(')'), path);
    if (!IsDenied(err)) return QString();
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
    // Joining a group would not help here, so the owner and mode are shown instead. The mask drops
    // the file type: 020600 becomes 600, padded to "0600".
    return denied + QStringLiteral("（所有者 ") + UserName(st.st_uid) + QStringLiteral("、グループ ") +
           GroupName(st.st_gid) + QStringLiteral("、アクセス権 ") +
           QString::number(st.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')) +
           QStringLiteral("）。装置の管理者に、このユーザーが使えるようにしてもらってください。");
}

PortAccessCheck CheckPortAccess(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    PortAccessCheck out;
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the device from
    // becoming the controlling terminal of this process.
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Kept before stat() below can overwrite errno.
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
        // An error outside the three groups leaves access at its initial Failed.
        return out;
    }
    // The open alone can succeed while another program has the port, so the lock decides. It is
    // only tried, never waited for.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        out.access = IsBusy(errno) ? PortAccess::Busy : PortAccess::Failed;
    } else {
        ::flock(fd, LOCK_UN);
        out.access = PortAccess::Usable;
    }
    ::close(fd);
    return out;
}
