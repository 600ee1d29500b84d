/*
 * Follows a failure from report to user: ReportError writes one CP932 line ending in CRLF to
 * SYSTEM.LOG and then shows the same entry in a warning box, while LogError only writes. The tests
 * also cover plain messages, rotation, refused targets and the start-up check of the code page.
 * The fixture points the program folder at a temporary one, records boxes in a ScriptedUi and
 * freezes the clock, so lines compare byte for byte. The clock and the trace-window handler are
 * set through global functions, which is why they are cleared after each test.
 */
#include "serial/SystemLog.h"

#include "platform/AppPaths.h"
#include "serial/SystemErrorTexts.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TestSupport.h"
#include "util/Cp932.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

const QString kSource = QStringLiteral("G_CommOpen()のCreateFile()");

class SysLog : public ::testing::Test {
protected:
    SysLog() : scoped_(ui_) {
        // Seconds other than zero tell the two stamps apart: the line begins with 09:30:15, the
        // entry inside it carries only 09:30.
        SetLogClock([] { return QDateTime(QDate(2024, 5, 1), QTime(9, 30, 15)); });
    }
    ~SysLog() override {
        SetLogClock({});
        // One test's handler captures its locals by reference, so it must be gone before another
        // test refreshes the log box.
        SetShowLogMsgHandler({});
    }
    QByteArray Log() const { return ReadBytes(folder_.file(QStringLiteral("SYSTEM.LOG"))); }

    TempProgramFolder folder_{false};
    ScriptedUi ui_;
    ScopedUi scoped_;
};

}  // namespace

TEST_F(SysLog, FirstReportCreatesTheLogWithOneLineAndWarns) {
    EXPECT_EQ(SysLogPath(), folder_.file(QStringLiteral("SYSTEM.LOG")));
    ASSERT_FALSE(QFile::exists(SysLogPath()));

    ReportError({FailureKind::Serial, 5, SystemErrorText(5), kSource, 0});

    // Without the leading stamp, since the box shows exactly this text and the log line puts its
    // own stamp in front.
    const QString entry = QStringLiteral("5:アクセスは拒否されました。(2024/05/01 09:30)G_CommOpen()のCreateFile()(0)");
    const QByteArray bytes = Log();
    EXPECT_EQ(bytes, Cp932Lines({QStringLiteral("2024/05/01 09:30:15 ") + entry}));
    // Raw bytes check the encoding without relying on the Cp932Lines helper.
    EXPECT_TRUE(bytes.startsWith("2024/05/01 09:30:15 5:\x83\x41\x83\x4e"));  // アク in CP932
    EXPECT_TRUE(bytes.endsWith(")(0)\r\n"));
    EXPECT_EQ(bytes.count('\n'), 1);

    const auto boxes = ui_.messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("KV52N設定"));
    EXPECT_EQ(boxes[0].text, entry);
    EXPECT_EQ(boxes[0].icon, MsgIcon::Exclamation);
    EXPECT_EQ(boxes[0].buttons, MsgButtons::Ok);
}

TEST_F(SysLog, LinesAreAppendedToWhatIsThere) {
    WriteBytes(SysLogPath(), QByteArray("old line\r\n"));
    WriteSysLogMsg(QStringLiteral("COM1 受信"));
    // Program takes the source before the text, the reverse of the braces form below; an empty
    // text leaves "0:" directly before the bracket.
    LogError(Failure::Program(0, QStringLiteral("mdlMain."), QString()));
    LogError({FailureKind::Serial, 27, SystemErrorText(27), kSource, 0});  // a number without a text
    LogError(Failure::Program(13, QStringLiteral("frmKV500."), QStringLiteral("型が一致しません。"), 1234));

    EXPECT_EQ(Log(), QByteArray("old line\r\n") + Cp932Lines({
        QStringLiteral("2024/05/01 09:30:15 COM1 受信"),
        QStringLiteral("2024/05/01 09:30:15 0:(2024/05/01 09:30)mdlMain.(0)"),
        QStringLiteral("2024/05/01 09:30:15 27:(2024/05/01 09:30)G_CommOpen()のCreateFile()(0)"),
        QStringLiteral("2024/05/01 09:30:15 13:型が一致しません。(2024/05/01 09:30)frmKV500.(1234)"),
    }));
    EXPECT_TRUE(ui_.messageBoxes().empty());  // LogError shows nothing
}

TEST_F(SysLog, OneMessageStaysOneLine) {
    // CR and LF each become one blank, so CRLF leaves two; the euro sign has no CP932 code and
    // becomes a question mark.
    WriteSysLogMsg(QStringLiteral("a\r\nb\nc€"));
    EXPECT_EQ(Log(), QByteArray("2024/05/01 09:30:15 a  b c?\r\n"));
}

TEST_F(SysLog, UnwritableLogShowsErrorBoxThenWarning) {
    // A folder blocks the open even for a user whom file permissions would not stop.
    ASSERT_TRUE(QDir(folder_.path()).mkdir(QStringLiteral("SYSTEM.LOG")));  // in the way of the file

    ReportError({FailureKind::Serial, 1121, SystemErrorText(1121), kSource, 0});

    const auto boxes = ui_.messageBoxes();
    // The log is written before the warning is shown, so the write error comes first, and the
    // warning still follows.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("ｴﾗｰ"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("75:パス名が無効です。 (WriteSysLogMsg)"));
    EXPECT_EQ(boxes[0].icon, MsgIcon::None);
    EXPECT_EQ(boxes[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(boxes[1].title, QStringLiteral("KV52N設定"));
    EXPECT_EQ(boxes[1].text,
              QStringLiteral("1121:シリアルI/Oのタイムアウトです。(2024/05/01 09:30)G_CommOpen()のCreateFile()(0)"));
    EXPECT_EQ(boxes[1].icon, MsgIcon::Exclamation);
}

TEST_F(SysLog, MissingFolderIsAPathNotFound) {
    SetProgramFolder(folder_.file(QStringLiteral("gone")));
    WriteSysLogMsg(QStringLiteral("x"));
    SetProgramFolder(folder_.path());
    const auto boxes = ui_.messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("76:パスが見つかりません。 (WriteSysLogMsg)"));
}

TEST_F(SysLog, CaughtErrorIsReportedThenTraceWindowRefreshed) {
    RefreshLogBox();  // no handler: nothing happens

    size_t boxesAtRefresh = 0;
    int refreshes = 0;
    SetShowLogMsgHandler([&] {
        ++refreshes;
        boxesAtRefresh = ui_.messageBoxes().size();
    });
    ReportError(Failure::Program(13, QStringLiteral("frmSendData52."), QStringLiteral("型が一致しません。"), 42));
    RefreshLogBox();

    // ReportError does not refresh by itself; otherwise the count would be 2 here.
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(boxesAtRefresh, 1u);  // after the user closed the warning
    EXPECT_EQ(Log(), Cp932Lines({QStringLiteral(
        "2024/05/01 09:30:15 13:型が一致しません。(2024/05/01 09:30)frmSendData52.(42)")}));
}

TEST_F(SysLog, MissingCodePageConverterStopsTheStartWithLogAndBox) {
    EXPECT_TRUE(CheckCodePageAtStart());
    EXPECT_TRUE(ui_.calls().empty());

    cp932::SetConverterNameForTest("KV-NO-SUCH-CODEPAGE");
    ui_.QueueAnswer(MsgAnswer::Ok);
    const bool started = CheckCodePageAtStart();
    // Restored before the first assertion that could leave the test early, so later tests have
    // their converter again.
    cp932::SetConverterNameForTest({});
    EXPECT_FALSE(started);
    ASSERT_EQ(ui_.messageBoxes().size(), 1u);
    EXPECT_EQ(ui_.messageBoxes()[0].icon, MsgIcon::Critical);
    EXPECT_TRUE(ui_.messageBoxes()[0].text.contains(QStringLiteral("KV-NO-SUCH-CODEPAGE")));
    EXPECT_TRUE(ui_.messageBoxes()[0].text.contains(QStringLiteral("終了します")));
    // Read as UTF-8, not CP932: the line was written while the converter was missing.
    EXPECT_EQ(QString::fromUtf8(Log()), QStringLiteral("2024/05/01 09:30:15 ") + ui_.messageBoxes()[0].text + "\r\n");
}

// Past its limit SYSTEM.LOG becomes SYSTEM.LOG.1 (replacing an older one) and a new log begins.
TEST_F(SysLog, FullLogIsRotatedKeepingOneOld) {
    const QString old = SysLogPath() + QStringLiteral(".1");
    WriteBytes(old, "older\r\n");
    // Ten bytes short of the limit: the stamp and its blank alone add 20, so the length of the new
    // line has to be counted in before the decision to rotate.
    const QByteArray full(kSysLogLimit - 10, 'x');
    WriteBytes(SysLogPath(), full);
    WriteSysLogMsg(QStringLiteral("新しい行"));
    EXPECT_EQ(ReadBytes(old), full);
    EXPECT_EQ(Log(), Cp932Lines({QStringLiteral("2024/05/01 09:30:15 新しい行")}));
    WriteSysLogMsg(QStringLiteral("次"));
    EXPECT_EQ(Log().count('\n'), 2);
    EXPECT_TRUE(ui_.messageBoxes().empty());
}

// A link or pipe in the log's place is refused (nothing reaches what the link names).
TEST_F(SysLog, LinkOrPipeInPlaceOfTheLogIsRefused) {
    const QString theirs = folder_.file(QStringLiteral("theirs.txt"));
    WriteBytes(theirs, "theirs");
    ASSERT_TRUE(QFile::link(theirs, SysLogPath()));
    WriteSysLogMsg(QStringLiteral("x"));
    ASSERT_TRUE(QFile::remove(SysLogPath()));
    // Opening a pipe for writing normally blocks until a reader comes, and there is none here, so
    // the refusal must not wait.
    ASSERT_EQ(::mkfifo(QFile::encodeName(SysLogPath()).constData(), 0666), 0);
    WriteSysLogMsg(QStringLiteral("y"));
    EXPECT_EQ(ReadBytes(theirs), QByteArray("theirs"));
    const auto boxes = ui_.messageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("75:シンボリックリンクには書き込みません。 (WriteSysLogMsg)"));
    EXPECT_EQ(boxes[1].text, QStringLiteral("75:通常のファイルではありません。 (WriteSysLogMsg)"));
}

// Without a clock of the test's the stamp is the local time in the same form.
TEST_F(SysLog, StampOfTheLocalTime) {
    SetLogClock({});
    WriteSysLogMsg(QStringLiteral("今"));
    const QString line = cp932::Decode(Log());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d 今\r\n$")).match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(line.startsWith(QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd"))));
}

// The reason a log cannot be written, in words; a file where its folder should be.
TEST_F(SysLog, WriteFailuresAreToldWithTheirReason) {
    const std::pair<int, const char*> reasons[] = {
        {EROFS, "読み取り専用のファイルシステムです"}, {EACCES, "書き込む権限がありません"},
        {ENOSPC, "ディスクの空き容量が不足しています"}, {EISDIR, "同じ名前のフォルダーがあります"},
        {ENOENT, "フォルダーがありません"},
    };
    for (const auto& [err, text] : reasons) EXPECT_EQ(WriteFailureReason(err), QString::fromUtf8(text)) << err;
    const QString file = folder_.file(QStringLiteral("plain"));
    WriteBytes(file, "x");
    // The errno passed in is ENOENT, but "plain" is a file where a folder is needed, so the answer
    // becomes ENOTDIR; in the next case nothing named "gone" exists and ENOENT stands.
    EXPECT_EQ(WhyNotMade(file + QStringLiteral("/kv500/SYSTEM.LOG"), ENOENT), ENOTDIR);
    EXPECT_EQ(WhyNotMade(folder_.file(QStringLiteral("gone/SYSTEM.LOG")), ENOENT), ENOENT);
}
