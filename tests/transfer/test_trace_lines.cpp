#include "util/Cp932.h"
#include "tests/support/ScriptedUi.h"
#include "serial/SystemLog.h"
#include "tests/support/TestSupport.h"
#include "transfer/TransferTrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <vector>

namespace {

class RecordingView : public TraceView {
public:
    void AppendTraceLine(const QString& line) override { lines << line; }
    void ClearTrace() override { lines.clear(); }
    void SetVoiceLength(const QByteArray& image) override { images << image; }
    QStringList lines;
    QList<QByteArray> images;
};

class TraceLines : public ::testing::Test {
protected:
    // The view and the reporter, as the trace window and the program's start install them.
    void SetUp() override {
        SetTraceView(&view_);
        SetTransferLogReporter(ReportError);
    }
    void TearDown() override {
        SetTraceView(nullptr);
        SetTransferLogReporter({});
    }
    QString LogText() const { return cp932::Decode(ReadBytes(TransferLogPath())); }

    TempProgramFolder folder_;
    ScriptedUi ui_;
    ScopedUi scoped_{ui_};
    RecordingView view_;
};

TEST_F(TraceLines, LineForms) {
    std::vector<uint8_t> reply(32);
    for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(0xA0 + i);
    const std::vector<uint8_t> one{0x5A};
    ShowTraceLine(QStringLiteral("受信"), QString());
    ShowTraceLine(QStringLiteral("機種コード"), QStringLiteral("C1A"));
    ShowTraceBytes(QStringLiteral("読込データ"), reply);
    ShowTraceBytes(QStringLiteral("送信"), one);

    ASSERT_EQ(view_.lines.size(), 4);
    EXPECT_EQ(view_.lines[0], QStringLiteral("受信"));
    EXPECT_EQ(view_.lines[1], QStringLiteral("機種コード：C1A"));
    const QString hex = view_.lines[2].mid(QStringLiteral("読込データ：").size());
    EXPECT_TRUE(view_.lines[2].startsWith(QStringLiteral("読込データ：")));
    EXPECT_EQ(hex.size(), 64);
    EXPECT_TRUE(hex.startsWith(QStringLiteral("A0A1A2")));
    EXPECT_TRUE(hex.endsWith(QStringLiteral("BEBF")));
    EXPECT_EQ(view_.lines[3], QStringLiteral("送信：5A"));
    // The same lines in the transfer log, CP932 with CR LF.
    EXPECT_EQ(ReadBytes(TransferLogPath()), Cp932Lines(view_.lines));
}

TEST_F(TraceLines, ClearStartsTheLogAfreshAndAMissingLogIsNoError) {
    ShowTraceLine(QStringLiteral("前回"), QString());
    clearComuniStatus();
    EXPECT_TRUE(view_.lines.isEmpty());
    EXPECT_TRUE(ReadBytes(TransferLogPath()).isEmpty());   // emptied in place: its lock stays
    clearComuniStatus();
    ShowTraceLine(QStringLiteral("今回"), QString());
    EXPECT_EQ(LogText(), QStringLiteral("今回\r\n"));
    // Without a view the trace still reaches the file.
    SetTraceView(nullptr);
    ShowTraceLine(QStringLiteral("非表示"), QStringLiteral("OK"));
    EXPECT_EQ(LogText(), QStringLiteral("今回\r\n非表示：OK\r\n"));
    EXPECT_TRUE(ui_.messageBoxes().empty());
}

TEST_F(TraceLines, UnwritableLogIsReportedAndTheLineStaysInTheView) {
    ASSERT_TRUE(QDir().mkpath(TransferLogPath()));  // a folder in the way
    std::vector<QString> entries;
    SetErrorEntryHook([&](const QString& e) { entries.push_back(e); });
    ShowTraceLine(QStringLiteral("受信"), QString());
    SetErrorEntryHook({});
    EXPECT_EQ(view_.lines, QStringList{QStringLiteral("受信")});
    ASSERT_EQ(ui_.messageBoxes().size(), 1u);
    EXPECT_EQ(ui_.messageBoxes()[0].title, QStringLiteral("KV52N設定"));
    EXPECT_TRUE(ui_.messageBoxes()[0].text.contains(QStringLiteral(")frmDontShow.(")));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], ui_.messageBoxes()[0].text);
    // clearComuniStatus deletes files only.
    clearComuniStatus();
    EXPECT_TRUE(QFileInfo(TransferLogPath()).isDir());
}

// The trace tells a log it cannot write only to the reporter its owner installed, with the file,
// the reason and its own source, once a run; without one nothing is shown.
TEST_F(TraceLines, UnwritableLogGoesToTheInstalledReporterOnce) {
    ASSERT_TRUE(QDir().mkpath(TransferLogPath()));
    std::vector<Failure> told;
    SetTransferLogReporter({});
    ShowTraceLine(QStringLiteral("一"), QString());
    EXPECT_TRUE(ui_.calls().empty());
    SetTransferLogReporter([&told](const Failure& f) { told.push_back(f); });
    ShowTraceLine(QStringLiteral("二"), QString());
    ShowTraceLine(QStringLiteral("三"), QString());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], (Failure{FailureKind::File, 75,
                                TransferLogPath() + QStringLiteral(" に記録できません（同じ名前のフォルダーがあります）。記録せずに続けます。"),
                                QStringLiteral("frmDontShow."), 1, QStringLiteral("パス名が無効です。")}));
    EXPECT_EQ(view_.lines.size(), 3);
    EXPECT_TRUE(ui_.calls().empty());
}

}  // namespace

// Bytes from the device are shown as the line monitor shows them: control bytes and bytes that
// form no character as <XX>, so they can neither fake a line nor reach the terminal.
TEST_F(TraceLines, DeviceBytesCannotBreakTheLineOrReachTheTerminal) {
    struct Case { QByteArray bytes; const char* shown; } cases[] = {
        {"C1A", "C1A"},
        {"12\n2024/05/01 偽", nullptr},
        {QByteArray("1\x1b[2J\x07\r\x7f", 8), "1<1B>[2J<07><0D><7F>"},
        {QByteArray("\xb1\xdf\xa0\xe0\xff\x00", 6), "ｱﾟ<A0><E0><FF><00>"},
    };
    for (const Case& c : cases) {
        const QString shown = DeviceBytesText(c.bytes);
        if (c.shown) {
            EXPECT_EQ(shown, QString::fromUtf8(c.shown));
        }
        EXPECT_FALSE(shown.contains(QLatin1Char('\n')) || shown.contains(QLatin1Char('\x1b')));
    }
    // A text that reaches the trace with control characters in it is shown the same way.
    clearComuniStatus();
    ShowTraceLine(QStringLiteral("受信"), QStringLiteral("1\n2\x1b]0;x\x07"));
    EXPECT_EQ(view_.lines, QStringList{QStringLiteral("受信：1<0A>2<1B>]0;x<07>")});
    EXPECT_EQ(LogText(), QStringLiteral("受信：1<0A>2<1B>]0;x<07>\r\n"));
}

// The transfer log holds one transfer and takes no more than its limit: lines past it are left
// out (the view still has them); the next transfer begins it anew.
TEST_F(TraceLines, TransferLogIsCapped) {
    clearComuniStatus();
    WriteBytes(TransferLogPath(), QByteArray(kTransferLogLimit - 8, 'x'));
    ShowTraceLine(QStringLiteral("a"), QString());
    ShowTraceLine(QStringLiteral("長い行"), QStringLiteral("0123456789"));
    ShowTraceLine(QStringLiteral("b"), QString());
    EXPECT_EQ(QFileInfo(TransferLogPath()).size(), kTransferLogLimit - 8 + 3 + 3);
    EXPECT_EQ(view_.lines.size(), 3);
    EXPECT_TRUE(ui_.messageBoxes().empty());
    clearComuniStatus();
    ShowTraceLine(QStringLiteral("次"), QString());
    EXPECT_EQ(LogText(), QStringLiteral("次\r\n"));
}
