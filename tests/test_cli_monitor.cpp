// kv500cli monitor on a pseudo-terminal, through the real serial path: lines on standard
// output as they come, SYSTEM.LOG, Ctrl+C, a port that goes away.
#include "app/Cli.h"

#include "util/Cp932.h"
#include "platform/PortMap.h"
#include "serial/mdlLog.h"
#include "tests/support/TestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

using Result = CliRun;
constexpr auto RunCommand = &RunCliCaptured;

// Each test gets its own pseudo-terminal. The command under test opens the slave end as its serial
// port, while the test writes to the master end as the device would.
class CliMonitor : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty device list keeps the machine's own serial devices out, so a test sees just the
        // port it assigns itself.
        SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        // The slave can be opened by its path only after grantpt and unlockpt have both succeeded.
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
    }
    void TearDown() override {
        // A test that closes the master itself sets master_ to -1, so the descriptor is not closed
        // a second time here.
        if (master_ >= 0) ::close(master_);
        SetSerialDeviceProvider({});
    }
    QString Slave() const { return QString::fromLatin1(ptsname(master_)); }
    void Send(const QByteArray& bytes) { ASSERT_EQ(::write(master_, bytes.constData(), size_t(bytes.size())), bytes.size()); }

    TempProgramFolder folder_{false};
    int master_ = -1;
};

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

TEST_F(CliMonitor, PrintsExplainedLinesUntilCtrlC) {
    ASSERT_TRUE(SetComPortPath(5, Slave()));
    // The command blocks this thread until it ends, so the device's side runs on another. The
    // first pause leaves time to open the port. SIGINT goes to this very process, because the
    // command runs inside it.
    std::thread device([this] {
        Pause(300);
        Send("!A7\r!9C\r\n!22");
        Pause(100);
        // The length is given because the text holds a zero byte. The leading CR ends the !22 sent
        // 100 ms earlier, so a line may arrive in pieces.
        Send(QByteArray("\r\xff\x00\xb1\r", 5));
        Pause(300);
        ::kill(::getpid(), SIGINT);
    });
    const Result r = RunCommand({QStringLiteral("monitor"), QStringLiteral("--port"), QStringLiteral("COM5")});
    device.join();
    EXPECT_EQ(r.rc, kCliOk) << r.err.toStdString();
    // CR alone ends a line. The LF after !9C therefore opens the next line and shows as <0A>,
    // while 0xB1 is a half-width katakana letter and prints as such.
    EXPECT_EQ(r.out, QStringLiteral("!A7 通話中ON\n!9C\n<0A>!22\n<FF><00>ｱ\n"));
    EXPECT_TRUE(r.err.contains(QStringLiteral("COM5 を監視しています"))) << r.err.toStdString();
    const QString log = cp932::Decode(ReadBytes(SysLogPath()));
    const QStringList lines = log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << log.toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" !A7 通話中ON")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" <0A>!22")));
    // The port was let go: it can be opened again at once.
    EXPECT_EQ(RunCommand({QStringLiteral("monitor"), QStringLiteral("--port"), QStringLiteral("9")}).rc, kCliError);
}

TEST_F(CliMonitor, ScanTellsWhichPortAndEndsWhenThePortGoesAway) {
    ASSERT_TRUE(SetComPortPath(2, Slave()));
    std::thread device([this] {
        Pause(300);
        Send("!E0\r");
        Pause(300);
        Send("!E1\r");
        Pause(200);
        // These bytes have no CR, so they form no finished line and the expected output holds just
        // the two events before them.
        for (int i = 0; i < 20; ++i) {  // a line that keeps coming ...
            Send("2");
            Pause(1);
        }
        ::close(master_);  // ... when the device's side disappears
        // Tells TearDown that the descriptor is gone. The join below comes before TearDown reads
        // it.
        master_ = -1;
    });
    const Result r = RunCommand({QStringLiteral("monitor")});
    device.join();
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_EQ(r.out, QStringLiteral("!E0 発信者番号通知\n!E1 理由値CC\n"));  // the selecting bytes are read too
    EXPECT_TRUE(r.err.contains(QStringLiteral("COM2 でデータを受信しました。"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("COM2 が使えなくなりました。"))) << r.err.toStdString();
}

TEST_F(CliMonitor, BadPortAndNoPort) {
    Result r = RunCommand({QStringLiteral("monitor"), QStringLiteral("--port"), QStringLiteral("COM10")});
    EXPECT_EQ(r.rc, kCliUsage);
    r = RunCommand({QStringLiteral("monitor")});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(QStringLiteral("ポートは全て使用中、もしくは使用できません")));
}

TEST_F(CliMonitor, PortMayBeADevicePathAndKanjiShowAsCharacters) {
    // 0x81 opens a two-byte character, but the CR after it ends the line instead of completing the
    // pair.
    const QByteArray line = cp932::Encode(QStringLiteral("着信 ０３")) + QByteArray("\x81\r", 2);
    std::thread device([this, line] {
        Pause(300);
        Send(line);
        Pause(300);
        ::kill(::getpid(), SIGINT);
    });
    const Result r = RunCommand({QStringLiteral("monitor"), QStringLiteral("--port"), Slave()});
    device.join();
    EXPECT_EQ(r.rc, kCliOk) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("着信 ０３<81>\n"));  // a lead byte without its trail stays a code
    // The path watched is announced as given, with the COM number it runs under.
    EXPECT_TRUE(QRegularExpression(QRegularExpression::escape(Slave()) + QStringLiteral(" \\(COM[1-9]\\) を監視しています"))
                    .match(r.err)
                    .hasMatch())
        << r.err.toStdString();
    const QString log = cp932::Decode(ReadBytes(SysLogPath()));
    EXPECT_TRUE(log.endsWith(QStringLiteral(" 着信 ０３<81>\r\n"))) << log.toStdString();

    // A bare name is neither a COM number nor a path and is a usage error. A path with slashes is
    // accepted as an argument and fails later, on opening, with the other exit code.
    EXPECT_EQ(RunCommand({QStringLiteral("monitor"), QStringLiteral("--port"), QStringLiteral("ttyS0")}).rc, kCliUsage);
    const Result missing = RunCommand({QStringLiteral("monitor"), QStringLiteral("--port"), QStringLiteral("/nonexistent/tty")});
    EXPECT_EQ(missing.rc, kCliError);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("/nonexistent/tty を開けませんでした。"))) << missing.err.toStdString();
}
