// A device this user may not open, or one that another program holds: the error report says why
// and what to do, and `kv500cli ports` says it per port. Pseudo-terminals stand in for the
// serial devices; the denied case runs kv500cli as an unprivileged user (needs root).
#include "app/Cli.h"

#include "platform/CommPort.h"
#include "platform/PortAccess.h"
#include "serial/mdlAPIErr.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A pseudo-terminal whose slave stands for the serial device.
class Pty {
public:
    // The path stays empty if any of the three steps fails, so a test can check native() before
    // relying on it. ptsname() returns a buffer that its next call may overwrite, and the
    // assignment to path_ copies it, so two Pty objects can live side by side.
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) path_ = ::ptsname(master_);
    }
    ~Pty() {
        // Closing this descriptor also releases the lock taken in Hold(), because flock() locks go
        // with the open file.
        if (held_ >= 0) ::close(held_);
        if (master_ >= 0) ::close(master_);
    }
    QString path() const { return QString::fromLocal8Bit(path_); }
    QByteArray native() const { return path_; }
    // The owner becomes uid 0, so an ordinary user can reach the device only through the group or
    // other bits. Changing the owner like this needs root.
    bool Own(gid_t gid, mode_t mode) const { return ::chown(path_, 0, gid) == 0 && ::chmod(path_, mode) == 0; }
    // Another program's claim, as the port layer takes it.
    bool Hold() {
        // flock() treats two separate opens as rivals even within one process, so this descriptor
        // can play the other program. LOCK_NB makes a lock already taken fail at once instead of
        // blocking the test.
        held_ = ::open(path_, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        return held_ >= 0 && ::flock(held_, LOCK_EX | LOCK_NB) == 0;
    }

private:
    // -1 means not open; 0 would not do, as it is a valid descriptor.
    int master_ = -1;
    int held_ = -1;
    QByteArray path_;
};

// Check for the -1 result before passing it on: chown() reads a group of -1 as "leave unchanged",
// so Own() would succeed without setting the group.
gid_t Gid(const char* name) {
    const group* g = ::getgrnam(name);
    return g ? g->gr_gid : static_cast<gid_t>(-1);
}

using Result = CliRun;
constexpr auto Cli = &RunCliCaptured;

// The space after COM1 keeps COM10 and the like from matching. Without a match the result is a
// null string, which fails the callers' comparisons.
QString PortsLine(const QString& out) {
    for (const QString& line : out.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("COM1 "))) return line;
    return QString();
}

TEST(PortOpenProblem, DeniedDeviceNamesTheGroupToJoin) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the device to a group";
    Pty pty;
    ASSERT_FALSE(pty.native().isEmpty());
    const gid_t dialout = Gid("dialout");
    if (dialout == static_cast<gid_t>(-1)) GTEST_SKIP() << "no group dialout";
    const QString path = pty.path();
    const QString denied = QStringLiteral("このユーザーには ") + path + QStringLiteral(" を使う権限がありません");
    const QString join = QStringLiteral("sudo adduser $USER dialout");
    struct Case {
        gid_t gid;
        mode_t mode;
        // Handed straight to OpenProblemText. A real open would not produce it here, since the
        // test runs as root, which the mode bits do not stop.
        int err;
        bool namesGroup;  // membership would help
    };
    // With 0660 and dialout the group bits grant access, so joining helps. With 0600 they grant
    // nothing, and with gid 0 the group is root's, which the text must not suggest joining.
    for (const Case& c : {Case{dialout, 0660, EACCES, true}, Case{dialout, 0660, EPERM, true},
                          Case{dialout, 0600, EACCES, false}, Case{0, 0660, EACCES, false}}) {
        // Set anew for each case, because the text depends on the device's current group and mode:
        // EACCES alone gives the advice at 0660 and none at 0600.
        ASSERT_TRUE(pty.Own(c.gid, c.mode));
        const QString text = win::OpenProblemText(c.err, pty.native());
        EXPECT_TRUE(text.startsWith(denied)) << text.toStdString();
        EXPECT_EQ(text.contains(join), c.namesGroup) << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("ログインし直して")), c.namesGroup) << text.toStdString();
        if (!c.namesGroup) {
            // %04o prints the mode as four octal digits, so the third case looks for 0600 and the
            // fourth for 0660.
            EXPECT_TRUE(text.contains(QString::asprintf("アクセス権 %04o", c.mode))) << text.toStdString();
        }
    }
    // In use: says so and names no program; other errors add nothing.
    const QString busy = win::OpenProblemText(EBUSY, pty.native());
    EXPECT_EQ(busy, path + QStringLiteral(" は他のプログラムが使用中です。そのプログラムを終了してから、もう一度実行してください。"));
    // EWOULDBLOCK is what flock() with LOCK_NB reports for a lock held elsewhere, so it must read
    // the same as EBUSY.
    EXPECT_EQ(win::OpenProblemText(EWOULDBLOCK, pty.native()), busy);
    EXPECT_TRUE(win::OpenProblemText(ENOENT, pty.native()).isEmpty());
    EXPECT_TRUE(win::OpenProblemText(EIO, pty.native()).isEmpty());
}

// A device held by another program: the open's report and `ports` say so; the explanation goes
// with that one report only.
TEST(PortOpenProblem, DeviceHeldElsewhereIsSaidToBeInUse) {
    TempProgramFolder folder;
    Pty pty;
    ASSERT_TRUE(pty.Hold());
    ASSERT_EQ(Cli({QStringLiteral("set-port"), QStringLiteral("COM1"), pty.path(), QStringLiteral("--force")}).rc,
              kCliOk);
    EXPECT_EQ(PortsLine(Cli({QStringLiteral("ports")}).out),
              QStringLiteral("COM1 ") + pty.path() + QStringLiteral(" (環境設定ファイル) 他のプログラムが使用中です"));

    // The port is given as COM1, yet the report must name the device path behind it.
    const Result r = Cli({QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("--port"),
                          QStringLiteral("COM1"), QStringLiteral("-o"), folder.file(QStringLiteral("x.INI"))});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(QStringLiteral("アクセスは拒否されました。") + pty.path() +
                               QStringLiteral(" は他のプログラムが使用中です。")))
        << r.err.toStdString();

    // The same error code set by hand, with no open behind it, must give the bare sentence without
    // the explanation reported above.
    win::SetLastError(win::ERROR_ACCESS_DENIED);
    FetchLastAPIError();
    EXPECT_EQ(LastAPIErrorText(), QStringLiteral("アクセスは拒否されました。"));

    // A probe's failure that nobody reported does not explain a later open: here one refused
    // because this program holds the device already.
    Pty free;
    using namespace win;
    // pty is still locked by Hold(), so this open fails. Its error is deliberately not fetched, to
    // see whether its explanation leaks into the next report.
    EXPECT_EQ(CreateFile(pty.path(), 0, 0, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
    // h must stay open until the checks are done, since it is what makes the second open of the
    // same device fail.
    const HANDLE h = CreateFile(free.path(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFile(free.path(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
    FetchLastAPIError();
    // 5 is the Windows code ERROR_ACCESS_DENIED.
    EXPECT_EQ(LastAPIErrorNumber(), 5);
    EXPECT_EQ(LastAPIErrorText(), QStringLiteral("アクセスは拒否されました。"));
    CloseHandle(h);
}

TEST(PortOpenProblem, FreeDeviceIsUsable) {
    TempProgramFolder folder;
    Pty pty;
    ASSERT_EQ(Cli({QStringLiteral("set-port"), QStringLiteral("COM1"), pty.path(), QStringLiteral("--force")}).rc,
              kCliOk);
    EXPECT_TRUE(PortsLine(Cli({QStringLiteral("ports")}).out).endsWith(QStringLiteral(" (環境設定ファイル) 使用できます")));
    // Points COM1 at a path that does not exist, replacing the pseudo-terminal set above.
    ASSERT_EQ(Cli({QStringLiteral("set-port"), QStringLiteral("COM1"), QStringLiteral("/dev/kv500-none"),
                   QStringLiteral("--force")})
                  .rc,
              kCliOk);
    // The leading space matters: a longer phrase such as 権限がありません also ends in these characters,
    // but has no space before them.
    EXPECT_TRUE(PortsLine(Cli({QStringLiteral("ports")}).out).endsWith(QStringLiteral(" ありません")));
}

// kv500cli run by a user outside the device's group, from a copy of the program folder that
// user may write to.
TEST(PortOpenProblem, UserOutsideTheGroupIsToldHowToGetAccess) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run kv500cli as another user";
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) GTEST_SKIP() << "no setpriv";
    const passwd* nobody = ::getpwnam("nobody");
    const gid_t dialout = Gid("dialout");
    if (!nobody || dialout == static_cast<gid_t>(-1)) GTEST_SKIP() << "no user nobody or group dialout";

    Pty pty;
    ASSERT_TRUE(pty.Own(dialout, 0660));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // QTemporaryDir creates a folder only its owner can enter, so nobody needs these bits to run
    // the program and write there.
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0777), 0);
    for (const char* name : {"kv500cli", "DEFAULT.CFG", "Step1.bmp", "Step2.bmp", "Step3.bmp"}) {
        const QString to = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KV_BIN_DIR "/") + QString::fromLatin1(name), to)) << name;
        QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::ReadOther | QFileDevice::ExeOther);
    }
    auto run = [&](const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        // Clearing the supplementary groups keeps any dialout membership of the calling process
        // from carrying over and opening the device. The -- ends setpriv's own options, so the
        // rest goes to kv500cli.
        p.start(setpriv, QStringList{QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                                     QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups"),
                                     QStringLiteral("--"), dir.filePath(QStringLiteral("kv500cli"))} +
                             args);
        // An rc of -1 marks a run that did not start or did not end within 20 seconds.
        Result r{-1, {}, {}};
        if (!p.waitForFinished(20000)) return r;
        return Result{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    };
    ASSERT_EQ(run({QStringLiteral("set-port"), QStringLiteral("COM1"), pty.path(), QStringLiteral("--force")}).rc, kCliOk);
    EXPECT_EQ(PortsLine(run({QStringLiteral("ports")}).out),
              QStringLiteral("COM1 ") + pty.path() +
                  QStringLiteral(" (環境設定ファイル) このユーザーには権限がありません（グループ dialout: sudo adduser $USER dialout）"));

    const Result r = run({QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("--port"),
                          pty.path(), QStringLiteral("-o"), dir.filePath(QStringLiteral("x.INI"))});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(QStringLiteral("kv500cli: アクセスは拒否されました。このユーザーには ") + pty.path() +
                               QStringLiteral(" を使う権限がありません。") + pty.path() +
                               QStringLiteral(" はグループ dialout のメンバーが使えます。Debian では「sudo adduser $USER "
                                              "dialout」でこのユーザーを dialout に加え、ログインし直してください。")))
        << r.err.toStdString();
    // A refused open must not leave an output file behind.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.INI"))));
}

}  // namespace
