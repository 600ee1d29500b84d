// A device this user may not open, or one that another program holds: the error report says why
// and what to do, and `kv500cli ports` says it per port. Pseudo-terminals stand in for the
// serial devices; the denied case runs kv500cli as an unprivileged user (needs root).
#include "app/Cli.h"

#include "serial/PortAccess.h"
#include "serial/PortMap.h"
#include "serial/SerialLink.h"
#include "transfer/PortChoice.h"
#include "util/Cp932.h"
#include "serial/SystemErrorTexts.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/types.h>
#include <csignal>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A pseudo-terminal whose slave stands for the serial device.
class Pty {
public:
    // The path stays empty if any step fails, which the tests can check. The slave cannot be
    // opened before unlockpt, and the master stays open for the object's lifetime because closing
    // it would hang up the line.
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) path_ = ::ptsname(master_);
    }
    // Closing held_ also gives up the lock taken in Hold(), since a flock ends with the last
    // descriptor of its open file.
    ~Pty() {
        if (held_ >= 0) ::close(held_);
        if (master_ >= 0) ::close(master_);
    }
    QString path() const { return QString::fromLocal8Bit(path_); }
    QByteArray native() const { return path_; }
    int Master() const { return master_; }
    // Leaves root as the owner, so any other user gets in only through the group or the mode's
    // last digit. Changing the owner needs root, and the result is false without it.
    bool Own(gid_t gid, mode_t mode) const { return ::chown(path_, 0, gid) == 0 && ::chmod(path_, mode) == 0; }
    // Another program's claim, as the port layer takes it.
    bool Hold() {
        // O_CLOEXEC keeps programs started by the test from inheriting the descriptor and with it
        // the claim. LOCK_NB makes a claim held elsewhere fail at once instead of waiting.
        held_ = ::open(path_, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        return held_ >= 0 && ::flock(held_, LOCK_EX | LOCK_NB) == 0;
    }

private:
    int master_ = -1;
    int held_ = -1;
    QByteArray path_;
};

// Gives -1 for an unknown group. Callers must check for it before Own(), because chown takes -1 as
// "leave the group as it is" and would succeed.
gid_t Gid(const char* name) {
    const group* g = ::getgrnam(name);
    return g ? g->gr_gid : static_cast<gid_t>(-1);
}

using Result = CliRun;
constexpr auto Cli = &RunCliCaptured;

// This process's command name, as /proc shows it to others.
QString OwnName() {
    // The file ends in a line break, hence the trim. The name is read instead of written out
    // because the test binary may be called anything, and the kernel shortens long names.
    QFile comm(QStringLiteral("/proc/self/comm"));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
}

// The space after COM1 keeps COM10 and higher from matching. The result is empty if no line fits.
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
        int err;
        bool namesGroup;  // membership would help
    };
    // Joining the group helps only if the device belongs to dialout and the mode lets the group
    // in. With 0600 the group has no rights, and with group 0 the device is root's, so those two
    // cases must show the mode instead of the advice.
    for (const Case& c : {Case{dialout, 0660, EACCES, true}, Case{dialout, 0660, EPERM, true},
                          Case{dialout, 0600, EACCES, false}, Case{0, 0660, EACCES, false}}) {
        ASSERT_TRUE(pty.Own(c.gid, c.mode));
        // The error number is passed in, so the text can be tested as root, for whom the open
        // itself would not be denied.
        const QString text = OpenProblemText(c.err, pty.native());
        EXPECT_TRUE(text.startsWith(denied)) << text.toStdString();
        EXPECT_EQ(text.contains(join), c.namesGroup) << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("ログインし直して")), c.namesGroup) << text.toStdString();
        if (!c.namesGroup) {
            // Four octal digits, so mode 0600 is expected as "0600".
            EXPECT_TRUE(text.contains(QString::asprintf("アクセス権 %04o", c.mode))) << text.toStdString();
        }
    }
    // In use: says so and names no program; other errors add nothing.
    const QString busy = OpenProblemText(EBUSY, pty.native());
    // Nobody holds this pseudo-terminal, so there is no name or process number to give, only the
    // general advice.
    EXPECT_EQ(busy, path + QStringLiteral(" は他のプログラムが使っています。そのプログラムを終了してから、もう一度実行してください。"));
    // A refused flock sets EWOULDBLOCK and a busy device EBUSY; the user must read the same for
    // both.
    EXPECT_EQ(OpenProblemText(EWOULDBLOCK, pty.native()), busy);
    EXPECT_TRUE(OpenProblemText(ENOENT, pty.native()).isEmpty());
    EXPECT_TRUE(OpenProblemText(EIO, pty.native()).isEmpty());
}

// A device held by another program: the open's report and `ports` say so; the explanation goes
// with that one report only.
TEST(PortOpenProblem, DeviceHeldElsewhereIsSaidToBeInUse) {
    TempProgramFolder folder;
    Pty pty;
    ASSERT_TRUE(pty.Hold());
    // Ties COM1 to the pseudo-terminal in the preferences, where the commands that follow find it.
    ASSERT_EQ(Cli({QStringLiteral("set-port"), QStringLiteral("COM1"), pty.path(), QStringLiteral("--force")}).rc,
              kCliOk);
    // The list only says that the port is in use; the holder's name and number come with the
    // failed open below.
    EXPECT_EQ(PortsLine(Cli({QStringLiteral("ports")}).out),
              QStringLiteral("COM1 ") + pty.path() + QStringLiteral(" (環境設定ファイル) 他のプログラムが使用中です"));

    const Result r = Cli({QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("--port"),
                          QStringLiteral("COM1"), QStringLiteral("-o"), folder.file(QStringLiteral("x.INI"))});
    EXPECT_EQ(r.rc, kCliError);
    // The holder is this very test process, through pty.Hold(), so its own name and process number
    // are expected.
    EXPECT_TRUE(r.err.contains(QStringLiteral("アクセスは拒否されました。COM1 (") + pty.path() +
                               QStringLiteral(") は他のプログラムが使っています（%1、プロセス番号 %2）。").arg(OwnName()).arg(::getpid())))
        << r.err.toStdString();
    // The advice to switch the device on belongs to a device that does not answer and would
    // mislead here, as the port was not even opened.
    EXPECT_FALSE(r.err.contains(QStringLiteral("本体の電源スイッチ(POWER)をON"))) << r.err.toStdString();

    // A device this program holds already is refused the same way, to the second link's reporter.
    Pty free;
    QStringList reported;
    // Puts number, text and source into one string, so a single comparison covers the whole
    // report.
    const SerialReporter record = [&reported](const Failure& f) {
        reported << QString::number(f.number) + QLatin1Char(':') + f.text + QLatin1Char('|') + f.source;
    };
    // Both links live in one process and still exclude each other, because a flock belongs to each
    // separate open and not to the process.
    SerialLink first(record), second(record);
    ASSERT_TRUE(first.Open(free.path()));
    EXPECT_FALSE(second.Open(free.path()));
    // Comparing the whole list also proves that there was exactly one report, so the first link's
    // open added none.
    EXPECT_EQ(reported, QStringList(QStringLiteral("5:アクセスは拒否されました。") + free.path() +
                                    QStringLiteral(" は他のプログラムが使っています（%1、プロセス番号 %2）。"
                                                   "そのプログラムを終了してから、もう一度実行してください。|G_CommOpen()のCreateFile()")
                                        .arg(OwnName())
                                        .arg(::getpid())));
}

TEST(PortOpenProblem, FreeDeviceIsUsable) {
    TempProgramFolder folder;
    Pty pty;
    ASSERT_EQ(Cli({QStringLiteral("set-port"), QStringLiteral("COM1"), pty.path(), QStringLiteral("--force")}).rc,
              kCliOk);
    EXPECT_TRUE(PortsLine(Cli({QStringLiteral("ports")}).out).endsWith(QStringLiteral(" (環境設定ファイル) 使用できます")));
    // The same COM1 now points at a path that does not exist, which must read as a missing device
    // and not as one in use.
    ASSERT_EQ(Cli({QStringLiteral("set-port"), QStringLiteral("COM1"), QStringLiteral("/dev/kv500-none"),
                   QStringLiteral("--force")})
                  .rc,
              kCliOk);
    EXPECT_TRUE(PortsLine(Cli({QStringLiteral("ports")}).out).endsWith(QStringLiteral(" 装置がありません")));
}

// kv500cli run by a user outside the device's group, from a copy of the program folder that
// user may write to.
TEST(PortOpenProblem, UserOutsideTheGroupIsToldHowToGetAccess) {
    // An empty reason means that this machine can run the test.
    if (const QString why = NobodyCliFolder::SkipReason(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const NobodyCliFolder dir;
    Pty pty;
    // Owner root, group dialout, nothing for others: the user that runs the commands below is in
    // neither.
    ASSERT_TRUE(pty.Own(dir.dialout, 0660));
    const auto run = [&dir](const QStringList& args) { return dir.Run(args); };
    ASSERT_EQ(run({QStringLiteral("set-port"), QStringLiteral("COM1"), pty.path(), QStringLiteral("--force")}).rc, kCliOk);
    EXPECT_EQ(PortsLine(run({QStringLiteral("ports")}).out),
              QStringLiteral("COM1 ") + pty.path() +
                  QStringLiteral(" (環境設定ファイル) このユーザーには権限がありません（グループ dialout: sudo adduser $USER dialout）"));

    const Result r = run({QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("--port"),
                          pty.path(), QStringLiteral("-o"), dir.file(QStringLiteral("x.INI"))});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(QStringLiteral("kv500cli: アクセスは拒否されました。このユーザーには ") + pty.path() +
                               QStringLiteral(" を使う権限がありません。") + pty.path() +
                               QStringLiteral(" はグループ dialout のメンバーが使えます。Debian では「sudo adduser $USER "
                                              "dialout」でこのユーザーを dialout に加え、ログインし直してください。")))
        << r.err.toStdString();
    // A refused read must not leave an output file behind that could be taken for settings.
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("x.INI"))));
    const QString denied = QStringLiteral("このユーザーには ") + pty.path() + QStringLiteral(" を使う権限がありません。");
    // The denial, not "in use" or the cable, wherever the port is refused.
    auto expectDeniedOnly = [&](const Result& got) {
        EXPECT_TRUE(got.err.contains(denied)) << got.err.toStdString();
        EXPECT_TRUE(got.err.contains(QStringLiteral("sudo adduser $USER dialout"))) << got.err.toStdString();
        EXPECT_FALSE(got.err.contains(QStringLiteral("使用中"))) << got.err.toStdString();
        EXPECT_FALSE(got.err.contains(QStringLiteral("通信ケーブル"))) << got.err.toStdString();
        EXPECT_FALSE(got.err.contains(QStringLiteral("他のパソコン"))) << got.err.toStdString();
    };
    const QString ini = dir.file(QStringLiteral("site.INI"));
    // A valid settings file, so that the writes below can fail only because of the port.
    ASSERT_EQ(run({QStringLiteral("new"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("-o"), ini}).rc, kCliOk);
    {
        SCOPED_TRACE("fixed port");
        const Result fixed = run({QStringLiteral("write"), ini, QStringLiteral("--port"), QStringLiteral("COM1")});
        EXPECT_EQ(fixed.rc, kCliError);
        expectDeniedOnly(fixed);
    }
    {
        SCOPED_TRACE("automatic detection");  // the preference's default; COM1 is the only port of this user
        // Without --port the program looks for a port itself. It must say that this user has no
        // usable one and still give the reason for COM1.
        const Result detected = run({QStringLiteral("write"), ini});
        EXPECT_EQ(detected.rc, kCliError);
        EXPECT_TRUE(detected.err.contains(QStringLiteral("このユーザーが使える通信ポートがありません。"))) << detected.err.toStdString();
        expectDeniedOnly(detected);
    }
    {
        SCOPED_TRACE("line monitor");
        const Result watched = run({QStringLiteral("monitor")});
        EXPECT_EQ(watched.rc, kCliError);
        EXPECT_TRUE(watched.err.contains(QStringLiteral("このユーザーが使える通信ポートがありません。"))) << watched.err.toStdString();
        expectDeniedOnly(watched);
        // With the port named, only the denial is checked, not the sentence about having no usable
        // port.
        const Result chosen = run({QStringLiteral("monitor"), QStringLiteral("--port"), QStringLiteral("COM1")});
        EXPECT_EQ(chosen.rc, kCliError);
        expectDeniedOnly(chosen);
    }
    // Every refusal is in SYSTEM.LOG.
    const QString log = cp932::Decode(ReadBytes(dir.file(QStringLiteral("SYSTEM.LOG"))));
    // The log is kept in CP932, so it is decoded before the denials of the commands above are
    // counted.
    EXPECT_GE(log.count(denied), 4) << log.toStdString();

    // The port dialog's help text, worked out as that user.
    SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
    // Set before the fork, so that the child has the mapping in its copy of the memory.
    SetSessionComPortPath(1, pty.path());
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // Giving up root cannot be undone, so it happens in a child, and the text comes back through
    // the pipe.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The order matters: groups and group id can be changed only while still root, so setuid
        // comes last. Emptying the extra groups keeps a dialout membership of the test's own user
        // from being carried over. The first failure stops the chain.
        int ok = ::setgroups(0, nullptr) == 0 && ::setgid(dir.gid) == 0 && ::setuid(dir.uid) == 0;
        // If a step failed, this text arrives instead of the help, so the checks below fail and
        // show why.
        const QByteArray text = ok ? PortChoiceHelpText(LoadPortChoice()).toUtf8() : QByteArray("no privileges dropped");
        // The child then leaves through _exit, so it does not run the rest of the test or the
        // parent's exit handlers a second time.
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], text.constData(), size_t(text.size()));
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // The parent has closed its own write end just above; with that still open, the reading loop
    // would not see the end of the data.
    QByteArray help;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) help.append(buf, n);
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    // The mapping and the provider are shared by the whole process and must not reach later tests.
    SetSessionComPortPath(1, QString());
    SetSerialDeviceProvider({});
    const QString helpText = QString::fromUtf8(help);
    // COM1 is there but denied, and the ports from COM2 on have no device, so the two reasons must
    // be listed apart.
    EXPECT_TRUE(helpText.startsWith(QStringLiteral("選択できないポート　権限がありません: COM1　装置がありません: COM2、"))) << helpText.toStdString();
    EXPECT_TRUE(helpText.contains(denied + pty.path() + QStringLiteral(" はグループ dialout のメンバーが使えます。"))) << helpText.toStdString();
}

}  // namespace

// Two programs on one pseudo-terminal: the second open fails at once, naming the first by its
// name and process number; the first keeps every byte the device sends. Once the first has
// ended, its claim is gone.
TEST(PortOpenProblem, SecondProgramOnOneDeviceIsRefusedAtOnce) {
    TempProgramFolder folder;
    CliFolder cli;
    Pty pty;
    QProcess monitor;
    // Run as real processes, since the point is one program against another; the monitor gets the
    // path itself, without a COM number.
    monitor.start(cli.exe(), {QStringLiteral("monitor"), QStringLiteral("--port"), pty.path()});
    ASSERT_TRUE(monitor.waitForStarted(5000));
    QByteArray status;
    // Waits up to about ten seconds, 100 times 100 ms, for the monitor to say that it is watching.
    // Only then is the port surely taken; an earlier start of the second program could win the
    // race. The output is collected because it may come in pieces.
    for (int i = 0; i < 100 && !status.contains("を監視しています"); ++i) {
        monitor.waitForReadyRead(100);
        status += monitor.readAllStandardError();
    }
    ASSERT_TRUE(status.contains("を監視しています")) << status.toStdString();

    // The lambda starts the timer and returns it, so that it can be const.
    const QElapsedTimer started = [] { QElapsedTimer t; t.start(); return t; }();
    QProcess second;
    second.start(cli.exe(), {QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("--port"),
                             pty.path(), QStringLiteral("-o"), folder.file(QStringLiteral("x.INI"))});
    ASSERT_TRUE(second.waitForFinished(10000));
    // Tighter than the ten seconds above: a refusal that came only after waiting for the device to
    // answer would be too late.
    EXPECT_LT(started.elapsed(), 5000);
    EXPECT_EQ(second.exitCode(), kCliError);
    const QString err = QString::fromUtf8(second.readAllStandardError());
    // arg() applies only to the last piece, so the path is added as it is.
    EXPECT_TRUE(err.contains(QStringLiteral(" (") + pty.path() + QStringLiteral(") は他のプログラムが使っています（kv500cli、プロセス番号 %1）。")
                                 .arg(monitor.processId())))
        << err.toStdString();

    // Writing to the master is what the device sending looks like. The refused program must not
    // have taken any of these bytes from the monitor.
    ASSERT_EQ(::write(pty.Master(), "!A7\r", 4), 4);
    QByteArray out;
    for (int i = 0; i < 100 && !out.contains("!A7"); ++i) {
        monitor.waitForReadyRead(100);
        out += monitor.readAllStandardOutput();
    }
    EXPECT_EQ(QString::fromUtf8(out), QStringLiteral("!A7 通話中ON\n"));
    // A kill gives the monitor no chance to tidy up, so the port can be free afterwards only
    // because the kernel closes its descriptors, and the claim goes with them.
    monitor.kill();
    monitor.waitForFinished(5000);
    EXPECT_EQ(CheckPortAccess(pty.path()).access, PortAccess::Usable);
}

// A holder that /proc names gets the advice that fits it: ModemManager is stopped or masked,
// brltty removed, any other program ended.
TEST(PortOpenProblem, HolderIsNamedWithTheAdviceThatFitsIt) {
    const struct {
        const char* name;
        const char* advice;
    } holders[] = {
        {"ModemManager", "「sudo systemctl mask ModemManager」"},
        {"brltty", "「sudo apt remove brltty」"},
        {"minicom", "そのプログラムを終了してから、もう一度実行してください。"},
    };
    for (const auto& h : holders) {
        SCOPED_TRACE(h.name);
        Pty pty;
        // The child reports through this pipe once it has its name and the device; looking for the
        // holder before that would be a race.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::prctl(PR_SET_NAME, h.name);
            // Opened without a lock, as a program that knows nothing of these claims would do. The
            // holder must therefore be found by its open descriptor.
            const int fd = ::open(pty.native().constData(), O_RDWR | O_NOCTTY);
            // One byte, y or n, tells whether the open worked. The child then sleeps with the
            // device open until it is killed.
            [[maybe_unused]] const ssize_t n = ::write(ready[1], fd >= 0 ? "y" : "n", 1);
            ::pause();
            ::_exit(0);
        }
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        ASSERT_EQ(c, 'y');
        // The first argument is the label for the message, the second the path by which the holder
        // is looked up.
        const QString text = BusyText(QStringLiteral("COM2 (") + pty.path() + QLatin1Char(')'), pty.native());
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // The path and the name are filled in by one arg() call and the process number by the
        // next, which takes the %3 that is left.
        EXPECT_TRUE(text.startsWith(QStringLiteral("COM2 (%1) は他のプログラムが使っています（%2、プロセス番号 %3）。")
                                        .arg(pty.path(), QLatin1String(h.name))
                                        .arg(child)))
            << text.toStdString();
        // The child has been killed and waited for by now, so its descriptor is closed before the
        // holder is looked up again.
        EXPECT_TRUE(text.endsWith(QString::fromUtf8(h.advice)) || text.contains(QString::fromUtf8(h.advice))) << text.toStdString();
        // Once the holder has gone, nobody is named.
        EXPECT_FALSE(FindPortHolder(pty.native()).has_value());
    }
}
