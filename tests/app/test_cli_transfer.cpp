// kv500cli write and read against kv500-devsim on a pseudo-terminal.
#include "app/Cli.h"

#include "app/ProgramDataOfRun.h"
#include "encoding/CodeTables.h"
#include "serial/PortMap.h"
#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "tests/support/CliProcess.h"
#include "tests/support/DevicePty.h"
#include "tests/support/TransferRig.h"
#include "tests/support/TestSupport.h"
#include "transfer/TransferTrace.h"
#include "util/Cp932.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Interrupts the process (as Ctrl+C does) after ms, unless cancelled first.
class Interrupter {
public:
    // The thread starts inside the constructor, so the time runs from the declaration. The tests
    // use it in two ways: as a short Ctrl+C after 500 ms, and as a 15 second watchdog that keeps a
    // hung command from blocking the whole test run.
    explicit Interrupter(int ms)
        : thread_([this, ms] {
              const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
              // Waiting in 5 ms steps instead of one long sleep lets the destructor end the thread
              // almost at once when the command finishes early.
              while (!done_ && std::chrono::steady_clock::now() < until)
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              // The signal goes to the whole test process, because RunCliCaptured runs the command
              // inside it. A command stopped this way gives kCliInterrupted, so a fired watchdog
              // shows up as a wrong exit code.
              if (!done_) kill(getpid(), SIGINT);
          }) {}
    // Cancels and then joins. Without the join, destroying a thread that is still joinable would
    // call std::terminate.
    ~Interrupter()
    {
        done_ = true;
        thread_.join();
    }

private:
    // Must stay declared above thread_: members are initialised in declaration order, and the new
    // thread reads this flag straight away. It is atomic because the destructor sets it from
    // another thread.
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace

TEST(CliTransfer, WriteAndReadAgainstTheSimulatorOnAPseudoTerminal)
{
    TempProgramFolder folder;
    // An empty device list keeps the result independent of the serial ports this machine really
    // has. The simulator is reached by its path instead.
    SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
    LoadProgramData();
    const SettingsRecord settings = TransferRig::FilledSettings();
    QString ini = folder.file(QStringLiteral("row.ini"));
    ASSERT_EQ(SaveSettings(ini, settings, SaveMode::Overwrite).outcome, SettingsSave::Written);
    const QString memory = folder.file(QStringLiteral("memory.bin"));

    // One simulator serves both the write and the read, so the read gets back what the write
    // stored. The --save file is checked at the end of the test.
    DevSim sim({QStringLiteral("--instant"), QStringLiteral("--power-on-delay"), QStringLiteral("100"),
                QStringLiteral("--save"), memory});
    ASSERT_TRUE(sim.path.startsWith(QStringLiteral("/dev/"))) << sim.path.toStdString();

    {
        // The block limits the watchdog to this one command. The read further down gets its own 15
        // seconds.
        Interrupter watchdog(15000);
        // Quiet: nothing on the output, no trace on the terminal; the trace in the transfer log.
        const CliRun w = RunCliCaptured({QStringLiteral("write"), ini, QStringLiteral("--port"), sim.path});
        EXPECT_EQ(w.rc, kCliOk) << w.err.toStdString();
        EXPECT_TRUE(w.out.isEmpty()) << w.out.toStdString();
        EXPECT_TRUE(w.err.contains(QStringLiteral("本体の電源スイッチ(POWER)をONにして下さい。\n")));
        EXPECT_FALSE(w.err.contains(QStringLiteral("送信：")));
        EXPECT_TRUE(w.err.contains(QStringLiteral("進行状況 100%"))) << w.err.toStdString();
        // The log file is CP932 with CRLF line ends, so it is decoded before the comparison. The
        // same kind of trace line on the error stream ends in a bare LF.
        const QString log = cp932::Decode(ReadBytes(TransferLogPath()));
        EXPECT_TRUE(log.contains(QStringLiteral("送信：WO0020\r\n"))) << log.toStdString();
        // The closing $ ties the match to the end of the log: after a good verification and the
        // port's close, nothing more may be recorded. The port number may be any single digit from
        // 1 to 9.
        EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("照合：正常\r\nポートクローズ：[1-9]\r\nポートクローズ：成功\r\n$"))));
    }
    // The write's session has to be over before the read opens the same pseudo-terminal.
    sim.WaitForClose();

    const QString back = folder.file(QStringLiteral("back.ini"));
    {
        Interrupter watchdog(15000);
        const CliRun r = RunCliCaptured({QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"),
                              QStringLiteral("--port"), sim.path, QStringLiteral("-o"), back, QStringLiteral("--trace")});
        EXPECT_EQ(r.rc, kCliOk) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("送信：RO0000\n")));   // --trace: on the error stream
    }
    SettingsRecord readBack;
    ASSERT_EQ(LoadReported(back, DEVICE_TYPE_A, readBack), 0);
    // Compares the whole record, so a field lost or changed on the way to the device and back
    // fails here.
    EXPECT_EQ(readBack, settings);

    // No overwriting without --force, before the device is touched.
    const CliRun again = RunCliCaptured({QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"),
                              QStringLiteral("--port"), sim.path, QStringLiteral("-o"), back});
    // back.ini exists from the read above, which is what makes this second read fail.
    EXPECT_EQ(again.rc, kCliError);
    EXPECT_TRUE(again.out.isEmpty());
    // COM12 is turned down as a usage error (kCliUsage), not as a failed transfer (kCliError).
    EXPECT_EQ(RunCliCaptured({QStringLiteral("write"), ini, QStringLiteral("--port"), QStringLiteral("COM12")}).rc, kCliUsage);

    sim.WaitForClose();
    // The simulator is ended before its saved memory is read.
    sim.Finish();
    const QByteArray saved = ReadBytes(memory);
    const QByteArray image = TransferRig::SettingsImage();
    // The end offset is stored low byte first at 0x20 and 0x21: bytes 0x34 0x02 give 52 + 256 * 2
    // = 564. The casts matter because at() returns char, which may be signed, and a byte such as
    // 0xF0 would then count as -16.
    const int end = uint8_t(image.at(0x20)) + 256 * uint8_t(image.at(0x21));
    ASSERT_EQ(saved.size(), 4096);
    // 32 is 0x20, the address in the WO0020 line of the log: the write starts there and leaves the
    // bytes before it erased.
    EXPECT_EQ(saved.left(32), QByteArray(32, '\xFF'));   // block 0000 untouched
    // Compares only up to the end offset; what lies after it in the device is not checked.
    EXPECT_EQ(saved.mid(32, end - 32), image.mid(32, end - 32));
}

TEST(CliTransfer, CtrlCEndsAWaitingTransferAndAnErasedDeviceGivesNoFile)
{
    TempProgramFolder folder;
    SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
    LoadProgramData();
    const QString out = folder.file(QStringLiteral("out.ini"));
    {
        DevSim silent({QStringLiteral("--instant"), QStringLiteral("--power-on-delay"), QStringLiteral("50"),
                       QStringLiteral("--fault"), QStringLiteral("silent")});
        // No --reply-timeout is given, so it is the signal after half a second that ends the wait.
        Interrupter ctrlC(500);
        const CliRun r = RunCliCaptured({QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"),
                              QStringLiteral("--port"), silent.path, QStringLiteral("-o"), out, QStringLiteral("--trace")});
        EXPECT_EQ(r.rc, kCliInterrupted);
        // The lines must follow each other directly: V is sent, no answer is traced, and the port
        // is still closed properly after the interrupt.
        EXPECT_TRUE(r.err.contains(QRegularExpression(QStringLiteral("送信：V\nポートクローズ：[1-9]\nポートクローズ：成功\n"))))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("中断しました。")));
    }
    {
        // Started without --memory, the simulator has no settings to give, and the read must say
        // so.
        DevSim erased({QStringLiteral("--instant"), QStringLiteral("--power-on-delay"), QStringLiteral("50")});
        Interrupter watchdog(15000);
        const CliRun r = RunCliCaptured({QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"),
                              QStringLiteral("--port"), erased.path, QStringLiteral("-o"), out});
        EXPECT_EQ(r.rc, kCliError);
        EXPECT_TRUE(r.err.contains(QStringLiteral("本体のメモリに設定内容がありません"))) << r.err.toStdString();
    }
    // Checked after both blocks, so neither the interrupted read nor the erased device may have
    // left a file.
    EXPECT_FALSE(QFileInfo::exists(out));
}

// A device that answers the power-on and then nothing: write, read and compare end after the
// reply limit with the silent-device text (write and read exit 1, compare 2: it could not
// compare); no file is made. A limit that is no number of seconds is a usage error.
TEST(CliTransfer, SilentDeviceEndsTheCommandAfterTheReplyTimeout)
{
    TempProgramFolder folder;
    SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
    LoadProgramData();
    const QString ini = folder.file(QStringLiteral("site.ini"));
    ASSERT_EQ(SaveSettings(ini, TransferRig::FilledSettings(), SaveMode::Overwrite).outcome, SettingsSave::Written);
    const QString out = folder.file(QStringLiteral("out.ini"));
    const QString silentText = QStringLiteral("本体から応答がありません。本体の電源、通信ケーブル、通信ポートを確認して下さい。");
    // The arguments common to the three commands, with the port, are added in the loop, since each
    // run has a simulator and path of its own.
    const struct {
        const char* name;
        QStringList args;
        int rc;
    } cases[] = {
        {"write", {QStringLiteral("write"), ini}, kCliError},
        {"read", {QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("-o"), out}, kCliError},
        {"compare", {QStringLiteral("compare"), ini}, kCliUsage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DevSim silent({QStringLiteral("--instant"), QStringLiteral("--power-on-delay"), QStringLiteral("50"),
                       QStringLiteral("--fault"), QStringLiteral("silent")});
        Interrupter watchdog(15000);
        const auto start = std::chrono::steady_clock::now();
        const CliRun r = RunCliCaptured(c.args + QStringList{QStringLiteral("--port"), silent.path, QStringLiteral("--reply-timeout"),
                                                  QStringLiteral("0.5"), QStringLiteral("--trace")});
        // A loose bound: the reply limit is 0.5 seconds, and 10 leaves room for a slow machine
        // while staying below the watchdog's 15.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(r.rc, c.rc) << r.err.toStdString();
        // The limit appears in the trace as it was given, which shows that the option's value was
        // the one used.
        EXPECT_TRUE(r.err.contains(QStringLiteral("送信：V\n受信：応答なし（0.5秒で終了）\n"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("設定内容の転送が失敗しました。\n") + silentText)) << r.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(out));
    for (const char* bad : {"0", "-3", "soon", ""})
        EXPECT_EQ(RunCliCaptured({QStringLiteral("write"), ini, QStringLiteral("--reply-timeout"), QLatin1String(bad)}).rc, kCliUsage) << bad;
}

// kv500cli run by a user outside the group of the fixed port's device: the refused open says why
// and what to do before anything else of the transfer; no prompt to switch the device on comes
// first. Runs kv500cli as nobody from a folder that user may write to (needs root).
TEST(CliTransfer, ADeniedFixedPortIsToldBeforeAnyPrompt)
{
    // An empty reason means the test can run; otherwise it is skipped with that reason.
    if (const QString why = NobodyCliFolder::SkipReason(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const NobodyCliFolder dir;
    DevicePty pty;
    const QByteArray device = pty.Path().toLocal8Bit();
    // Owner root, the dialout group and mode 0660 leave other users no access, so the open by
    // nobody is refused.
    ASSERT_EQ(::chown(device.constData(), 0, dir.dialout), 0);
    ASSERT_EQ(::chmod(device.constData(), 0660), 0);
    const QString ini = dir.file(QStringLiteral("site.INI"));
    // Made through dir.Run as well, so the file comes from the same user who later runs the write.
    ASSERT_EQ(dir.Run({QStringLiteral("new"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("-o"), ini}).rc, kCliOk);

    const QString denied = QStringLiteral("kv500cli: アクセスは拒否されました。このユーザーには ") + pty.Path() +
                           QStringLiteral(" を使う権限がありません。");
    const struct {
        const char* name;
        QStringList args;
        QString before;   // what the command says before the transfer starts
    } cases[] = {
        {"read",
         {QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("--port"), pty.Path(),
          QStringLiteral("-o"), dir.file(QStringLiteral("x.INI"))},
         QString()},
        // The settings' warning is said before the transfer.
        {"write", {QStringLiteral("write"), ini, QStringLiteral("--port"), pty.Path()},
         QStringLiteral("警告: 通報先が1件も設定されていません。本体は通報しません。\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = dir.Run(c.args);
        EXPECT_EQ(r.rc, kCliError);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        // Matching from the very start of the error text proves the order: only the text in before
        // may precede the refusal. For read that text is empty.
        EXPECT_TRUE(r.err.startsWith(c.before + denied)) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("本体の電源スイッチ(POWER)をON"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.endsWith(QStringLiteral("設定内容の転送が失敗しました。\nこのユーザーには通信ポートを使う権限がありません。\n")))
            << r.err.toStdString();
    }
    // The refused read must not leave an output file behind.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("x.INI"))));
}
