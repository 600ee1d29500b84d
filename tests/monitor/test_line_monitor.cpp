// The line monitor's core: line assembly, event explanations, the log box's trim rule, and the
// port scan and reads on simulated ports.
#include "monitor/LineMonitor.h"

#include "util/Cp932.h"
#include "serial/PortMap.h"
#include "tests/support/ScriptedUi.h"
#include "serial/SimulatedPort.h"
#include "serial/SerialLink.h"
#include "serial/SystemLog.h"
#include "tests/support/LinePorts.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <vector>

namespace {

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values) b.append(static_cast<char>(v));
    return b;
}

// The messages of SYSTEM.LOG, without their time stamps.
QStringList LogMessages() {
    QStringList out;
    const QString text = cp932::Decode(ReadBytes(SysLogPath()));
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) out << line.mid(20);
    return out;
}

class MonitorPorts : public ::testing::Test {
protected:
    std::shared_ptr<LinePeer> Device(int16_t n) { return ports.Device(n); }

    TempProgramFolder folder{false};
    ScriptedUi ui;
    ScopedUi scoped{ui};
    LinePorts ports{QStringLiteral("sim:line")};  // closed first, before the folder goes
    const MonitorReporter report{ReportError, ShowSysLogError};  // as the window and kv500cli give it
};

}  // namespace

TEST(LineMonitorLines, EventTable) {
    const std::pair<const char*, const char*> rows[] = {
        {"!A7", " 通話中ON"}, {"!22", " 着信音"}, {"!23", " 話中音"}, {"!2A", " 着信音"}, {"!9B", " *"},
        {"!9A", " 0"}, {"!91", " 1"}, {"!95", " 5"}, {"!99", " 9"}, {"!A5", " 着信"}, {"!A6", " 通話中OFF"},
        {"!AA", " ダイヤル終了"}, {"!E0", " 発信者番号通知"}, {"!E1", " 理由値CC"}, {"!E2", " 料金通知"},
        {"!E7", " 理由値RT"},
        // Only an exact match is explained.
        {"!9C", ""}, {"!90", ""}, {"", ""}, {"!a7", ""}, {"!A7 ", ""}, {" !A7", ""}, {"\n!22", ""}, {"!A", ""},
    };
    for (const auto& [line, text] : rows) {
        EXPECT_EQ(EventExplanation(QByteArray(line)), QString::fromUtf8(text)) << line;
        EXPECT_EQ(ExplainedLine(QByteArray(line)), LineText(QByteArray(line)) + QString::fromUtf8(text)) << line;
    }
    EXPECT_EQ(ExplainedLine("!A7"), QStringLiteral("!A7 通話中ON"));
    EXPECT_EQ(ExplainedLine("!9C"), QStringLiteral("!9C"));
}

TEST(LineMonitorLines, EveryByteValueShowsAsOneVisibleCharacterOrItsCode) {
    for (int b = 0; b < 256; ++b) {
        const QString text = LineText(Bytes({b}));
        if (b >= 0x20 && b <= 0x7E) EXPECT_EQ(text, QString(QLatin1Char(char(b)))) << b;
        else if (b >= 0xA1 && b <= 0xDF) EXPECT_EQ(text, cp932::Decode(Bytes({b}))) << b;  // half-width katakana
        else EXPECT_EQ(text, QStringLiteral("<%1>").arg(b, 2, 16, QLatin1Char('0')).toUpper()) << b;
        // Nothing that could break a line or fail in CP932.
        EXPECT_FALSE(text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) || text.contains(QChar(0)));
        EXPECT_EQ(cp932::Decode(cp932::Encode(text)), text) << b;
    }
    EXPECT_EQ(LineText(Bytes({'\n', '!', '2', '2'})), QStringLiteral("<0A>!22"));
}

TEST(LineMonitorLines, DoubleByteCharactersShowAsCharactersBrokenOnesAsCodes) {
    const std::pair<QByteArray, QString> rows[] = {
        {cp932::Encode(QStringLiteral("着信ｱﾘ ０１２")), QStringLiteral("着信ｱﾘ ０１２")},  // kanji, full-width digits
        {Bytes({0x81, 0x40, 0xB1}), QStringLiteral("　ｱ")},                        // full-width blank
        {Bytes({'A', 0x81}), QStringLiteral("A<81>")},                            // a lead byte at the end
        {Bytes({0x81, 0x0A, '!'}), QStringLiteral("<81><0A>!")},                  // no trail: each byte alone
        {Bytes({0x81, 0x7F}), QStringLiteral("<81><7F>")},
        {Bytes({0x85, 0x40}), QStringLiteral("<85>@")},                           // a pair without a character
        {Bytes({0xFD, 0x40, 0x80, 0xA0}), QStringLiteral("<FD>@<80><A0>")},      // never lead bytes
        {Bytes({0x8A, 0xBF, 0x8E, 0x9A, 0x9A}), QStringLiteral("漢字<9A>")},       // pairs taken from the left
    };
    for (const auto& [bytes, text] : rows) {
        EXPECT_EQ(LineText(bytes), text) << bytes.toHex().constData();
        EXPECT_EQ(cp932::Decode(cp932::Encode(LineText(bytes))), LineText(bytes));  // loggable as it is
    }
    EXPECT_EQ(ExplainedLine(cp932::Encode(QStringLiteral("発信者"))), QStringLiteral("発信者"));
}

TEST(LineMonitorLines, AssemblyCrEndsLineLfBelongsToIt) {
    LineAssembler a;
    auto lines = a.Feed(QByteArray("!A7\r"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "!A7");
    EXPECT_TRUE(a.Pending().isEmpty());

    a.Clear();
    lines = a.Feed(QByteArray("!A7\r\n!22\r\n"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "!A7");
    EXPECT_EQ(lines[1], "\n!22");  // matches no code
    EXPECT_EQ(a.Pending(), "\n");

    a.Clear();
    EXPECT_TRUE(a.Feed(QByteArray("!A")).empty());  // split over two reads
    lines = a.Feed(QByteArray("7\r\r"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "!A7");
    EXPECT_EQ(lines[1], "");  // an empty line is a line

    // Every byte value but CR goes into the line.
    a.Clear();
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        if (b != '\r') all.append(char(b));
    lines = a.Feed(all + '\r');
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], all);
}

TEST(LineMonitorLines, LongLineWithoutCrIsCutIntoBoundedLines) {
    LineAssembler a;
    const QByteArray data(2 * kMaxPendingLine + 100, 'x');
    auto lines = a.Feed(data);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), kMaxPendingLine);
    EXPECT_EQ(lines[1].size(), kMaxPendingLine);
    EXPECT_EQ(a.Pending().size(), 100);
    lines = a.Feed(QByteArray("\r"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 100);  // nothing lost
}

TEST(LineMonitorLines, LogBoxTrim) {
    QString text(kLogBoxLimit - 5, QLatin1Char('a'));  // 16378
    EXPECT_FALSE(AppendToLogBox(text, QStringLiteral("bcd")));  // 16383: not more than the limit
    EXPECT_EQ(text.size(), kLogBoxLimit);
    QString before = text + QStringLiteral("e\r\n");
    EXPECT_TRUE(AppendToLogBox(text, QStringLiteral("e")));
    EXPECT_EQ(text.size(), kLogBoxKeep);
    EXPECT_EQ(text, before.right(kLogBoxKeep));
    EXPECT_TRUE(text.endsWith(QStringLiteral("bcd\r\ne\r\n")));
}

TEST_F(MonitorPorts, ScanSelectsLowestPortWithDataAndClosesTheOthers) {
    auto com2 = Device(2);
    auto com4 = Device(4);
    auto com7 = Device(7);
    LineMonitor m(report);
    EXPECT_EQ(m.OpenAll(), 3);
    EXPECT_TRUE(ui.messageBoxes().empty());  // the missing ports are skipped silently
    EXPECT_EQ(m.CurrentState(), LineMonitor::State::Scanning);
    EXPECT_TRUE(m.IsOpened(2) && m.IsOpened(4) && m.IsOpened(7));

    MonitorPoll p = m.Poll(5);  // nothing yet
    EXPECT_EQ(p.selected, 0);
    EXPECT_EQ(m.CurrentState(), LineMonitor::State::Scanning);

    com4->Send("!22\r");
    com2->Send("!A7\r");
    p = m.Poll(5);
    EXPECT_EQ(p.selected, 2);
    EXPECT_TRUE(p.lines.isEmpty());  // read from the next poll on
    EXPECT_EQ(m.Selected(), 2);
    EXPECT_EQ(m.CurrentState(), LineMonitor::State::Monitoring);
    EXPECT_EQ(com4->closed, 1);
    EXPECT_EQ(com7->closed, 1);
    EXPECT_EQ(com2->closed, 0);
    EXPECT_NE(ProbeLink(4).access, PortAccess::Busy);
    EXPECT_EQ(ProbeLink(2).access, PortAccess::Busy);
    EXPECT_FALSE(m.IsOpened(4));

    p = m.Poll(5);
    EXPECT_EQ(p.lines, QStringList{QStringLiteral("!A7 通話中ON")});
    EXPECT_EQ(LogMessages(), QStringList{QStringLiteral("!A7 通話中ON")});

    // CR LF: the next line starts with the LF and is logged on one line, unexplained.
    com2->Send("!9C\r\n!22\r\n");
    p = m.Poll(5);
    EXPECT_EQ(p.lines, (QStringList{QStringLiteral("!9C"), QStringLiteral("<0A>!22")}));
    EXPECT_EQ(m.Pending(), "\n");
    // A line split over two polls is joined before it is matched.
    com2->Send("\r!E");
    p = m.Poll(5);
    EXPECT_EQ(p.lines, QStringList{QStringLiteral("<0A>")});
    com2->Send("2\r");
    p = m.Poll(5);
    EXPECT_EQ(p.lines, QStringList{QStringLiteral("!E2 料金通知")});
    EXPECT_EQ(LogMessages().size(), 5);
    EXPECT_EQ(LogMessages().last(), QStringLiteral("!E2 料金通知"));

    m.CloseAll();
    EXPECT_EQ(com2->closed, 1);
    EXPECT_EQ(m.CurrentState(), LineMonitor::State::Idle);
}

TEST_F(MonitorPorts, MenuChoiceAndAPortHeldByAnotherProgram) {
    auto com3 = Device(3);
    auto com5 = Device(5);
    LineMonitor m(report);
    ASSERT_EQ(m.OpenAll(), 2);
    EXPECT_FALSE(m.MenuItem(3).checked);
    EXPECT_TRUE(m.MenuItem(3).enabled);   // open in this program
    EXPECT_FALSE(m.MenuItem(1).enabled);  // no device
    ASSERT_TRUE(m.Choose(5));
    EXPECT_EQ(com3->closed, 1);  // the scan's ports are closed
    EXPECT_TRUE(m.MenuItem(5).checked);
    EXPECT_FALSE(m.MenuItem(3).checked);

    // COM3 is taken by someone else: choosing it leaves no port monitored.
    SerialLink other(ReportError);
    ASSERT_TRUE(other.Open(QStringLiteral("sim:line3")));
    EXPECT_FALSE(m.MenuItem(3).enabled);
    ui.clear();
    EXPECT_FALSE(m.Choose(3));
    EXPECT_EQ(m.Selected(), 0);
    EXPECT_EQ(m.CurrentState(), LineMonitor::State::Idle);
    EXPECT_EQ(com5->closed, 2);  // closed by the scan's end, reopened, closed again
    EXPECT_NE(ProbeLink(5).access, PortAccess::Busy);
    ASSERT_EQ(ui.messageBoxes().size(), 1u);  // the serial layer's report of the refused open
    EXPECT_TRUE(ui.messageBoxes()[0].text.contains(QStringLiteral("G_CommOpen()のCreateFile()")));
    EXPECT_TRUE(m.Poll(5).lines.isEmpty());
    other.Close();
    EXPECT_TRUE(m.Choose(3));
}

TEST_F(MonitorPorts, PortThatGoesAwayIsClosedWithOneReport) {
    auto com1 = Device(1);
    LineMonitor m(report);
    ASSERT_TRUE(m.Choose(1));
    com1->Send("!A");
    EXPECT_TRUE(m.Poll(5).lines.isEmpty());
    com1->vanished = true;
    ui.clear();
    const MonitorPoll p = m.Poll(5);
    EXPECT_EQ(p.lost, 1);
    EXPECT_EQ(m.CurrentState(), LineMonitor::State::Idle);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(m.Poll(5).lost, 0);
    EXPECT_LE(ui.messageBoxes().size(), 2u);  // the failed queue count and the close, once each
}

TEST_F(MonitorPorts, UnwritableLogIsToldOnceNotPerLine) {
    auto com1 = Device(1);
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("SYSTEM.LOG")));
    LineMonitor m(report);
    ASSERT_TRUE(m.Choose(1));
    QByteArray many;
    for (int i = 0; i < 20; ++i) many += "!A7\r";
    com1->Send(many);
    EXPECT_EQ(m.Poll(5).lines.size(), 20);
    ASSERT_EQ(ui.messageBoxes().size(), 1u);
    EXPECT_EQ(ui.messageBoxes()[0].title, QStringLiteral("ｴﾗｰ"));
    EXPECT_EQ(ui.messageBoxes()[0].text, QStringLiteral("75:パス名が無効です。 (WriteSysLogMsg)"));
}

// The log's failure goes to the reporter for the log (not the serial one), once until a line gets
// through again.
TEST_F(MonitorPorts, LogFailureGoesToItsReporterUntilALineGetsThrough) {
    auto com1 = Device(1);
    std::vector<Failure> logged, serial;
    LineMonitor m({[&serial](const Failure& f) { serial.push_back(f); }, [&logged](const Failure& f) { logged.push_back(f); }});
    ASSERT_TRUE(m.Choose(1));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("SYSTEM.LOG")));
    const auto poll = [&] {
        com1->Send("!A7\r");
        return m.Poll(5).lines.size();
    };
    EXPECT_EQ(poll(), 1u);
    EXPECT_EQ(poll(), 1u);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].kind, FailureKind::File);
    EXPECT_EQ(logged[0].number, 75);
    EXPECT_EQ(logged[0].text, SysLogPath() + QStringLiteral(" に記録できません（同じ名前のフォルダーがあります）。記録せずに続けます。"));
    ASSERT_TRUE(QDir(folder.path()).rmdir(QStringLiteral("SYSTEM.LOG")));
    EXPECT_EQ(poll(), 1u);
    ASSERT_TRUE(QFile::remove(SysLogPath()));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("SYSTEM.LOG")));
    CloseLogFiles();  // kept open between lines, the removed file would still take them
    EXPECT_EQ(poll(), 1u);
    EXPECT_EQ(logged.size(), 2u);
    EXPECT_TRUE(serial.empty());
    EXPECT_TRUE(ui.calls().empty());
}

// Waiting for the device: a port whose device goes is told once and opened again when the
// device is back; lines that follow are read as before.
TEST_F(MonitorPorts, DeviceThatGoesIsWaitedForAndWatchedAgain) {
    auto com1 = Device(1);
    LineMonitor m(report);
    m.SetWaitForDevice(true);
    ASSERT_TRUE(m.Choose(1));
    com1->vanished = true;
    const MonitorPoll gone = m.Poll(5);
    EXPECT_EQ(gone.lost, 1);
    EXPECT_EQ(m.CurrentState(), LineMonitor::State::Waiting);
    EXPECT_TRUE(m.InProcessPorts());  // no folder to watch: looked at now and then
    for (int i = 0; i < 5; ++i) {
        const MonitorPoll p = m.Poll(5);
        EXPECT_EQ(p.lost, 0);
        EXPECT_EQ(p.resumed, 0);
    }
    ui.clear();
    com1->vanished = false;
    EXPECT_EQ(m.Poll(5).resumed, 1);
    EXPECT_EQ(m.CurrentState(), LineMonitor::State::Monitoring);
    EXPECT_EQ(m.Selected(), 1);
    com1->Send("!A7\r");
    EXPECT_EQ(m.Poll(5).lines, QStringList(QStringLiteral("!A7 通話中ON")));
    EXPECT_TRUE(ui.messageBoxes().empty());
    EXPECT_EQ(DeviceGoneText(1), QStringLiteral("COM1 の装置が外されました。接続されるのを待っています。"));
    m.CloseAll();
    EXPECT_EQ(m.CurrentState(), LineMonitor::State::Idle);
}
