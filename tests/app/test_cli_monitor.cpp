// kv500cli monitor on a pseudo-terminal, through the real serial path: lines on standard
// output as they come, SYSTEM.LOG, Ctrl+C, a port that goes away.
#include "app/Cli.h"

#include "util/Cp932.h"
#include "serial/PortMap.h"
#include "register/Register.h"
#include "serial/SystemLog.h"
#include "sim/PtyServer.h"
#include "tests/support/ScriptedDevice.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

using Result = CliRun;
// Runs the command inside the test process, which is why the device threads below end a monitor by
// sending SIGINT to their own pid.
constexpr auto RunCommand = &RunCliCaptured;

// Plays the device on a pseudo-terminal: the test holds the master side and writes the bytes,
// while the command opens the slave side as its serial port, by path or through a COM number
// mapped to it.
class CliMonitor : public ::testing::Test {
protected:
    // The provider reports no serial devices, so hardware on the machine running the tests cannot
    // turn up as a port. A test sees only what it maps with SetComPortPath or passes as a path.
    void SetUp() override {
        SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        // grantpt and unlockpt both have to succeed before the slave side can be opened.
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
    }
    void TearDown() override {
        // The descriptor is -1 if opening failed or a test has closed it already. Closing the old
        // number again could hit a descriptor that has since been given to something else.
        if (master_ >= 0) ::close(master_);
        SetSerialDeviceProvider({});
    }
    // ptsname returns a buffer that a later call may overwrite, so the name is copied at once. It
    // needs master_ to be open.
    QString Slave() const { return QString::fromLatin1(ptsname(master_)); }
    // A short write counts as a failure. The assertion leaves only Send, not its caller, so a
    // device thread still goes on to its SIGINT or close and the command does not wait forever. A
    // plain literal passed here ends at its first NUL.
    void Send(const QByteArray& bytes) { ASSERT_EQ(::write(master_, bytes.constData(), size_t(bytes.size())), bytes.size()); }

    TempProgramFolder folder_{false};
    int master_ = -1;
};

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// CR ends a line and LF does not. After "!9C\r" the "\n" therefore belongs to the next line, which
// comes out as "<0A>!22" and gets no explanation because it no longer starts with the code. That
// line also arrives in two writes 100 ms apart and must still be printed as one.
TEST_F(CliMonitor, PrintsExplainedLinesUntilCtrlC) {
    ASSERT_TRUE(SetComPortPath(5, Slave()));
    std::thread device([this] {
        // The thread starts before the command does, so this wait gives the command time to open
        // the port before the first bytes.
        Pause(300);
        Send("!A7\r!9C\r\n!22");
        Pause(100);
        // The length is given because the data holds a NUL; without it the array would stop after
        // 0xFF. 0xB1 is a half-width katakana in CP932 and prints as a character, while 0xFF and
        // 0x00 print as codes.
        Send(QByteArray("\r\xff\x00\xb1\r", 5));
        Pause(300);
        ::kill(::getpid(), SIGINT);
    });
    // Blocks until the thread's SIGINT, so the thread can only be joined afterwards.
    const Result r = RunCommand({QStringLiteral("monitor"), QStringLiteral("--port"), QStringLiteral("COM5")});
    device.join();
    EXPECT_EQ(r.rc, kCliOk) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("!A7 通話中ON\n!9C\n<0A>!22\n<FF><00>ｱ\n"));
    EXPECT_TRUE(r.err.contains(QStringLiteral("COM5 を監視しています"))) << r.err.toStdString();
    // The log is CP932 with CRLF line ends, whereas the captured output has plain LF.
    const QString log = cp932::Decode(ReadBytes(SysLogPath()));
    const QStringList lines = log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << log.toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" !A7 通話中ON")));
    // The received LF is logged as the text <0A>, so it cannot split an entry in two and the count
    // stays at four.
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" <0A>!22")));
    // The port was let go: it can be opened again at once.
    EXPECT_EQ(RunCommand({QStringLiteral("monitor"), QStringLiteral("--port"), QStringLiteral("9")}).rc, kCliError);
}

// Without --port the command finds the port itself, and COM2 is the only one mapped. With --once
// the loss of the port ends the command with an error, unlike Ctrl+C, which ends it with kCliOk.
TEST_F(CliMonitor, ScanTellsWhichPortAndEndsWhenThePortGoesAway) {
    ASSERT_TRUE(SetComPortPath(2, Slave()));
    std::thread device([this] {
        Pause(300);
        Send("!E0\r");
        Pause(300);
        Send("!E1\r");
        Pause(200);
        // These twenty bytes have no CR after them. The expected output ends with the !E1 line, so
        // an unfinished line is dropped when the port goes.
        for (int i = 0; i < 20; ++i) {  // a line that keeps coming ...
            Send("2");
            Pause(1);
        }
        ::close(master_);  // ... when the device's side disappears
        // Keeps TearDown from closing the descriptor a second time. The main thread reads master_
        // again only after the join, so no lock is needed.
        master_ = -1;
    });
    const Result r = RunCommand({QStringLiteral("monitor"), QStringLiteral("--once")});
    device.join();
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_EQ(r.out, QStringLiteral("!E0 発信者番号通知\n!E1 理由値CC\n"));  // the selecting bytes are read too
    EXPECT_TRUE(r.err.contains(QStringLiteral("COM2 でデータを受信しました。"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("COM2 が使えなくなりました。"))) << r.err.toStdString();
}

// A port name that is not accepted is a usage error, while a valid command that finds no port to
// watch is a runtime error. The terminal opened in SetUp is not mapped here, so the scan has
// nothing to try.
TEST_F(CliMonitor, BadPortAndNoPort) {
    Result r = RunCommand({QStringLiteral("monitor"), QStringLiteral("--port"), QStringLiteral("COM10")});
    EXPECT_EQ(r.rc, kCliUsage);
    r = RunCommand({QStringLiteral("monitor")});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(QStringLiteral("ポートは全て使用中、もしくは使用できません")));
}

TEST_F(CliMonitor, PortMayBeADevicePathAndKanjiShowAsCharacters) {
    // 0x81 is a CP932 lead byte, and the CR after it is no valid trail byte. The CR must still end
    // the line instead of being swallowed as half of a character.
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

    // A name that is neither a COM number nor an absolute path is refused as wrong usage. The path
    // in the next case has a valid form, so it fails only when it is opened, with kCliError.
    EXPECT_EQ(RunCommand({QStringLiteral("monitor"), QStringLiteral("--port"), QStringLiteral("ttyS0")}).rc, kCliUsage);
    const Result missing = RunCommand({QStringLiteral("monitor"), QStringLiteral("--port"), QStringLiteral("/nonexistent/tty")});
    EXPECT_EQ(missing.rc, kCliError);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("/nonexistent/tty を開けませんでした。"))) << missing.err.toStdString();
}

// The simulator unplugged and plugged in again under the same link: the monitor says once that
// the device went, waits without a restart and prints the events from both sides of the gap;
// with --once it ends instead.
TEST_F(CliMonitor, DeviceThatComesBackUnderItsLinkIsWatchedAgain) {
    CliFolder cli;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyKV500"));
    // Both passes are the same up to the unplugging: the first expects the monitor to wait for the
    // device, the second expects it to end.
    for (const bool once : {false, true}) {
        SCOPED_TRACE(once ? "--once" : "waits");
        QProcess sim;
        StartDevSim(sim, {QStringLiteral("--instant"), QStringLiteral("--link"), link});
        ASSERT_TRUE(QFileInfo(link).isSymLink());
        // Commands go to the simulator's standard input, one per line, so each needs its newline.
        // No event loop runs here, and the explicit wait is what gets the buffered bytes written.
        auto tell = [&sim](const char* command) {
            sim.write(command);
            sim.waitForBytesWritten(5000);
        };
        tell("on\n");
        QProcess monitor;
        QStringList args{QStringLiteral("monitor"), QStringLiteral("--port"), link};
        if (once) args << QStringLiteral("--once");
        monitor.start(cli.exe(), args);
        ASSERT_TRUE(monitor.waitForStarted(5000));
        QByteArray out, err;
        // Collects both streams in every round, so text that arrives on one while the other is
        // awaited is kept for later checks. As where refers to out or err itself, the loop
        // condition sees the new bytes. It gives up after 100 rounds of up to 100 ms, about ten
        // seconds.
        auto until = [&](const QByteArray& what, QByteArray& where) {
            for (int i = 0; i < 100 && !where.contains(what); ++i) {
                monitor.waitForReadyRead(100);
                out += monitor.readAllStandardOutput();
                err += monitor.readAllStandardError();
            }
            return where.contains(what);
        };
        // This notice shows that the monitor has got as far as watching. An event sent earlier
        // might be missed.
        ASSERT_TRUE(until("Ctrl+C", err)) << err.toStdString();
        tell("event !A7\n");
        // The event must be printed before the unplugging, or it would not prove anything about
        // the lines before the gap.
        ASSERT_TRUE(until("!A7", out)) << out.toStdString();
        tell("unplug\n");
        if (once) {
            ASSERT_TRUE(monitor.waitForFinished(10000));
            EXPECT_EQ(monitor.exitCode(), kCliError);
            // Picks up what was written between the last round of until and the exit; the closing
            // message may be in it.
            err += monitor.readAllStandardError();
            EXPECT_TRUE(QString::fromUtf8(err).contains(QStringLiteral("が使えなくなりました。"))) << err.toStdString();
        } else {
            ASSERT_TRUE(until(QStringLiteral("の装置が外されました。接続されるのを待っています。").toUtf8(), err)) << err.toStdString();
            tell("plug\n");
            ASSERT_TRUE(until(QStringLiteral("の装置が接続されました。").toUtf8(), err)) << err.toStdString();
            tell("on\nevent !22\n");
            ASSERT_TRUE(until("!22", out)) << out.toStdString();
            const QString lines = QString::fromUtf8(out);
            EXPECT_LT(lines.indexOf(QStringLiteral("!A7 通話中ON\n")), lines.indexOf(QStringLiteral("!22 着信音\n"))) << out.toStdString();
            // indexOf gives -1 for missing text, which would satisfy the order check above, so the
            // presence of the first line is checked separately.
            EXPECT_GE(lines.indexOf(QStringLiteral("!A7 通話中ON\n")), 0);
            EXPECT_EQ(QString::fromUtf8(err).count(QStringLiteral("の装置が外されました。")), 1);
            ::kill(static_cast<pid_t>(monitor.processId()), SIGINT);
            ASSERT_TRUE(monitor.waitForFinished(5000));
            EXPECT_EQ(monitor.exitCode(), kCliOk);
        }
        // Ends this simulator before the next pass starts another one under the same link.
        tell("quit\n");
        sim.waitForFinished(5000);
    }
}

// A call runs from !A7 to !A6, and its row follows the line that closed it. The ten lines are six
// events, the first row, two events and the second row. The second call never gets its !A6, so it
// is closed when monitoring ends.
TEST_F(CliMonitor, CallsPrintsEachCallAfterTheLinesThatEndedIt) {
    ASSERT_TRUE(SetComPortPath(5, Slave()));
    std::thread device([this] {
        Pause(300);
        Send("!A7\r!AA\r!22\r");
        // Gives the first call a duration that can be measured; the check below asks for at least
        // 0.1 s and leaves room for a slow machine above it.
        Pause(250);
        Send("!95\r!9B\r!A6\r");
        Pause(200);
        Send("!A7\r!23\r");
        Pause(200);
        ::kill(::getpid(), SIGINT);
    });
    const Result r = RunCommand({QStringLiteral("monitor"), QStringLiteral("--port"), QStringLiteral("COM5"), QStringLiteral("--calls")});
    device.join();
    EXPECT_EQ(r.rc, kCliOk) << r.err.toStdString();
    const QStringList out = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(out.size(), 10) << r.out.toStdString();
    EXPECT_EQ(out.mid(0, 6), (QStringList{QStringLiteral("!A7 通話中ON"), QStringLiteral("!AA ダイヤル終了"), QStringLiteral("!22 着信音"),
                                          QStringLiteral("!95 5"), QStringLiteral("!9B *"), QStringLiteral("!A6 通話中OFF")}));
    const QStringList first = out[6].split(QLatin1Char('\t'));
    ASSERT_EQ(first.size(), 7) << out[6].toStdString();
    EXPECT_EQ(first[0], QStringLiteral("通話"));
    EXPECT_TRUE(QDateTime::fromString(first[1], QStringLiteral("yyyy/MM/dd HH:mm:ss")).isValid());
    EXPECT_GE(first[2].toDouble(), 0.1);  // the lines came a quarter of a second apart
    EXPECT_LT(first[2].toDouble(), 5.0);
    // One !22 gives one ring, no !23 gives なし for the busy tone, and !95 followed by !9B gives the
    // digits 5*.
    EXPECT_EQ(first.mid(3), (QStringList{QStringLiteral("1"), QStringLiteral("なし"), QStringLiteral("5*"), QStringLiteral("通話中OFF")}));
    EXPECT_EQ(out.mid(7, 2), (QStringList{QStringLiteral("!A7 通話中ON"), QStringLiteral("!23 話中音")}));
    const QStringList second = out[9].split(QLatin1Char('\t'));
    ASSERT_EQ(second.size(), 7);
    EXPECT_EQ(second.mid(3), (QStringList{QStringLiteral("0"), QStringLiteral("あり"), QStringLiteral("-"), QStringLiteral("未終了（監視終了）")}));
}

TEST_F(CliMonitor, CallsOfASavedSessionAndTheirTimeline) {
    const QString log = folder_.file(QStringLiteral("SYSTEM.LOG.1"));
    // Times come both in whole seconds and with milliseconds. The first call runs from 09:30:15 to
    // 09:30:26, 11.0 s with two rings. The second has no !A6, so it lasts up to its last line:
    // 0.250 to 1.500 is 1.25 s, shown as 1.3.
    const QString lines = QStringLiteral(
        "2027/01/02 09:30:15 !A7 通話中ON\r\n2027/01/02 09:30:16 !AA ダイヤル終了\r\n2027/01/02 09:30:18 !22 着信音\r\n"
        "2027/01/02 09:30:21 !22 着信音\r\n2027/01/02 09:30:25 !95 5\r\n2027/01/02 09:30:26 !A6 通話中OFF\r\n"
        "2027/01/02 09:31:00.250 !A7 通話中ON\r\n2027/01/02 09:31:01.500 !23 話中音\r\n");
    WriteBytes(log, cp932::Encode(lines));
    const QString svg = folder_.file(QStringLiteral("通話.svg"));
    Result r = RunCommand({QStringLiteral("calls"), log, QStringLiteral("-o"), svg});
    EXPECT_EQ(r.rc, kCliOk) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("開始\t時間\t呼出音の回数\t話中音\t受信した数字\t終了\n"
                                    "2027/01/02 09:30:15\t11.0\t2\tなし\t5\t通話中OFF\n"
                                    "2027/01/02 09:31:00\t1.3\t0\tあり\t-\t未終了（監視終了）\n"));
    const QByteArray picture = ReadBytes(svg);
    EXPECT_TRUE(picture.startsWith("<?xml"));
    // One bar for each of the two calls.
    EXPECT_EQ(picture.count("class=\"bar\""), 2);

    r = RunCommand({QStringLiteral("calls"), log, QStringLiteral("-o"), svg});  // there already
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_EQ(RunCommand({QStringLiteral("calls"), log, QStringLiteral("-o"), svg, QStringLiteral("--force")}).rc, kCliOk);

    r = RunCommand({QStringLiteral("calls"), folder_.file(QStringLiteral("none.log"))});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(QStringLiteral("none.log を読めませんでした"))) << r.err.toStdString();
    // A line without a time is skipped and counted, and a file without calls is still a success,
    // with the notices going to standard error.
    WriteBytes(log, "just text\n");
    r = RunCommand({QStringLiteral("calls"), log});
    EXPECT_EQ(r.rc, kCliOk);
    EXPECT_TRUE(r.err.contains(QStringLiteral("時刻のない 1 行は読み飛ばしました。"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("通話は見つかりませんでした。")));
}

namespace {

// Gives the lines that start with prefix, without it. Cutting off the 通話 column makes the
// monitor's rows comparable with those of the calls command, which do not have it.
QStringList CallRows(const QString& text, const QString& prefix) {
    QStringList rows;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.startsWith(prefix)) rows << line.mid(prefix.size());
    return rows;
}

}  // namespace

// A session is kept in the register; history lists it and history show prints its lines with
// their times, from which kv500cli calls finds the calls the monitor found.
TEST_F(CliMonitor, SessionIsKeptAndReopenedGivesTheSameCalls) {
    TempProgramFolder withData;   // history reads the program data
    QTemporaryDir registerDir;
    ScopedRegister scoped(registerDir.path() + QStringLiteral("/register.sqlite3"));
    std::unique_ptr<PtyDeviceServer> device = StartScriptedDevice(kThreeCallsScript);
    std::thread stopper([] {
        // Has to be long enough for the whole script to be played, as all three calls are expected
        // below.
        Pause(1500);
        ::kill(::getpid(), SIGINT);
    });
    const Result monitored = RunCommand({QStringLiteral("monitor"), QStringLiteral("--port"), device->SlavePath(), QStringLiteral("--calls")});
    stopper.join();
    device->Stop();
    ASSERT_EQ(monitored.rc, kCliOk) << monitored.err.toStdString();
    const QStringList found = CallRows(monitored.out, QStringLiteral("通話\t"));
    ASSERT_EQ(found.size(), 3) << monitored.out.toStdString();
    // The event lines alone: the register keeps these and not the call rows, so both the line
    // count and the lines shown by history are compared with this list.
    QStringList shownLines;
    for (const QString& line : monitored.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.startsWith(QStringLiteral("通話\t"))) shownLines << line;

    const Result listed = RunCommand({QStringLiteral("history")});
    ASSERT_EQ(listed.rc, kCliOk) << listed.err.toStdString();
    const QStringList rows = listed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A title row and the one session, which is why rows[1] is read next. Its first column is the
    // id that history show takes.
    ASSERT_EQ(rows.size(), 2) << listed.out.toStdString();
    const QStringList row = rows[1].split(QLatin1Char('\t'));
    EXPECT_EQ(row.value(2), QStringLiteral("監視"));
    EXPECT_EQ(row.value(3), QStringLiteral("終了　%1 行、通話 3 件").arg(shownLines.size()));
    EXPECT_TRUE(row.value(4).contains(device->SlavePath())) << rows[1].toStdString();

    const Result shown = RunCommand({QStringLiteral("history"), QStringLiteral("show"), row.value(0)});
    ASSERT_EQ(shown.rc, kCliOk) << shown.err.toStdString();
    const QStringList timed = shown.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(timed.size(), shownLines.size()) << shown.out.toStdString();
    for (int i = 0; i < timed.size(); ++i) {
        const std::optional<SessionLine> line = ParseSessionLine(timed[i]);
        ASSERT_TRUE(line) << timed[i].toStdString();
        EXPECT_EQ(line->line, shownLines[i]);
        // A time written yyyy/MM/dd HH:mm:ss fills 19 characters, so index 19 is the point before
        // the milliseconds.
        EXPECT_EQ(timed[i].mid(19, 1), QStringLiteral("."));   // to the millisecond
    }
    const QString saved = withData.file(QStringLiteral("session.log"));
    // Saved as UTF-8, whereas the saved session in the test above is CP932; calls has to read
    // both.
    WriteBytes(saved, shown.out.toUtf8());
    const Result calls = RunCommand({QStringLiteral("calls"), saved});
    ASSERT_EQ(calls.rc, kCliOk) << calls.err.toStdString();
    QStringList reopened = calls.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    reopened.removeFirst();   // the titles
    // Start, duration, rings, busy tone, digits and end must all agree.
    EXPECT_EQ(reopened, found);

    // Listed by kind.
    EXPECT_EQ(RunCommand({QStringLiteral("history"), QStringLiteral("--kind"), QStringLiteral("monitor")}).out.count(QLatin1Char('\n')), 2);
    // Only the title row is left when no record matches, hence one line break here and two above.
    // The kind is given by its English word; the Japanese label shown in the list is refused.
    EXPECT_EQ(RunCommand({QStringLiteral("history"), QStringLiteral("--kind"), QStringLiteral("write")}).out.count(QLatin1Char('\n')), 1);
    EXPECT_EQ(RunCommand({QStringLiteral("history"), QStringLiteral("--kind"), QStringLiteral("監視")}).rc, kCliUsage);

    // A monitor record is no settings file.
    EXPECT_EQ(RunCommand({QStringLiteral("history"), QStringLiteral("show"), row.value(0), QStringLiteral("-o"),
                          withData.file(QStringLiteral("x.ini"))}).rc,
              kCliUsage);
}

// A register that cannot be written: one warning, the monitor shows every line all the same.
TEST_F(CliMonitor, RegisterThatCannotBeWrittenWarnsOnceAndTheMonitorGoesOn) {
    const QString bad = folder_.file(QStringLiteral("register.sqlite3"));
    // Text of 960 bytes where SQLite expects its file header, so the file exists but cannot be
    // used as a database.
    WriteBytes(bad, QByteArray("not a database\n").repeated(64));
    ScopedRegister scoped(bad);
    std::unique_ptr<PtyDeviceServer> device = StartScriptedDevice(kThreeCallsScript);
    std::thread stopper([] {
        Pause(1200);
        ::kill(::getpid(), SIGINT);
    });
    const Result r = RunCommand({QStringLiteral("monitor"), QStringLiteral("--port"), device->SlavePath()});
    stopper.join();
    device->Stop();
    EXPECT_EQ(r.rc, kCliOk) << r.err.toStdString();
    // Several lines arrive that cannot be stored, yet the warning comes once and not for each
    // line.
    EXPECT_EQ(r.err.count(QStringLiteral("監視は記録せずに続けます")), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(bad)) << r.err.toStdString();
    // The script's last lines are there, so the output went on to the end after the warning.
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("!91 1\n!A6 通話中OFF\n"))) << r.out.toStdString();
}

// kv500cli monitor killed: its session stays, interrupted, with the lines written up to then.
TEST_F(CliMonitor, KilledMonitorLeavesAnInterruptedSessionWithItsLines) {
    QTemporaryDir registerDir;
    const QString path = registerDir.path() + QStringLiteral("/register.sqlite3");
    std::unique_ptr<PtyDeviceServer> device = StartScriptedDevice("!A7\n!AA\n!22\n!95\n");
    CliFolder cli;
    // The monitor runs as a process of its own because it is going to be killed, which would
    // otherwise take the test with it. The register's path reaches it through the environment.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KV500_REGISTER"), path);
    process.setProcessEnvironment(env);
    process.start(cli.exe(), {QStringLiteral("monitor"), QStringLiteral("--port"), device->SlavePath()});
    ASSERT_TRUE(process.waitForStarted(5000));
    const RegisterLocation location = *ParseRegisterLocation(path, nullptr);
    // The lines are written within a second of their arrival, while the monitor runs on.
    int64_t id = 0;
    // Polls for up to about ten seconds. A file that is not there yet, or cannot be opened at that
    // moment, just means another round. Five lines are awaited though the script has four, since
    // the session begins with C1A.
    for (int i = 0; i < 100 && id == 0; ++i) {
        Pause(100);
        QString problem;
        if (!QFileInfo::exists(path)) continue;
        std::unique_ptr<Register> reg = Register::Open(location, &problem);
        if (!reg) continue;
        for (const TransferRecord& r : reg->List({}, &problem))
            if (r.sessionLines == 5) id = r.id;
    }
    ASSERT_NE(id, 0);
    // Shows that the lines were stored during the run and not on the way out.
    EXPECT_EQ(process.state(), QProcess::Running);
    // On Unix this is SIGKILL, which a process cannot catch, so the monitor gets no chance to
    // close its record.
    process.kill();
    ASSERT_TRUE(process.waitForFinished(5000));
    device->Stop();

    QString problem;
    std::unique_ptr<Register> reg = Register::Open(location, &problem);
    ASSERT_TRUE(reg) << problem.toStdString();
    const std::optional<TransferRecord> r = reg->Get(id, &problem);
    ASSERT_TRUE(r) << problem.toStdString();
    EXPECT_EQ(r->result, TransferResult::Interrupted);
    EXPECT_TRUE(RecordResultText(*r).startsWith(QStringLiteral("中断　5 行"))) << RecordResultText(*r).toStdString();
    const std::optional<SessionContent> session = reg->Session(id, &problem);
    ASSERT_TRUE(session) << problem.toStdString();
    ASSERT_EQ(session->lines.size(), 5u);
    EXPECT_EQ(session->lines[0].line, QStringLiteral("C1A"));
    EXPECT_EQ(session->lines[4].line, QStringLiteral("!95 5"));
    QSqlQuery check(reg->Database());
    // SQLite answers this check with a single row reading ok if it finds no damage. The query
    // stands before its first row after exec, so next is needed before the value is read.
    ASSERT_TRUE(check.exec(QStringLiteral("PRAGMA integrity_check")) && check.next());
    EXPECT_EQ(check.value(0).toString(), QStringLiteral("ok"));
}
