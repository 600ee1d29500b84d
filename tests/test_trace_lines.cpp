/*
 * Checks that a trace line reaches both the installed view and the transfer log, and what happens
 * when the log is absent or cannot be written. The tests call the trace functions, then compare
 * the lines kept by the recording view with the bytes read back from the log. The view is
 * installed globally for each test, while message boxes land in the scripted user interface, where
 * they can be counted.
 */
#include "util/Cp932.h"
#include "platform/ScriptedUi.h"
#include "serial/mdlLog.h"
#include "tests/support/TestSupport.h"
#include "transfer/ComuniTrace.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <vector>

namespace {

class RecordingView : public TraceView {
public:
    void AppendTraceLine(const QString& line) override { lines << line; }
    // Only the lines are dropped; recorded images stay.
    void ClearTrace() override { lines.clear(); }
    void SetVoiceLength(const QByteArray& image) override { images << image; }
    QStringList lines;
    QList<QByteArray> images;
};

class TraceLines : public ::testing::Test {
protected:
    void SetUp() override { SetTraceView(&view_); }
    // The trace holds a pointer to view_, so it has to be taken back before the fixture and its
    // view are destroyed.
    void TearDown() override { SetTraceView(nullptr); }
    QString LogText() const { return cp932::Decode(ReadBytes(TransferLogPath())); }

    TempProgramFolder folder_;
    ScriptedUi ui_;
    ScopedUi scoped_{ui_};
    RecordingView view_;
};

TEST_F(TraceLines, LineForms) {
    // The bytes run from A0 to C0. With the last one left out, 32 remain, which gives 64 hex
    // digits ending in BEBF.
    std::vector<uint8_t> reply(33);
    for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(0xA0 + i);
    const std::vector<uint8_t> one{0x5A};
    G_viewComuniStatus(QStringLiteral("受信"), QString());
    G_viewComuniStatus(QStringLiteral("機種コード"), QStringLiteral("C1A"));
    G_viewComuniStatusBytes(QStringLiteral("読込データ"), reply);
    G_viewComuniStatusBytes(QStringLiteral("送信"), one);  // the last element is never shown

    // A failed ASSERT leaves the test here, before the indexing below could run past the end of
    // the list.
    ASSERT_EQ(view_.lines.size(), 4);
    EXPECT_EQ(view_.lines[0], QStringLiteral("受信"));
    EXPECT_EQ(view_.lines[1], QStringLiteral("機種コード：C1A"));
    const QString hex = view_.lines[2].mid(QStringLiteral("読込データ：").size());
    EXPECT_TRUE(view_.lines[2].startsWith(QStringLiteral("読込データ：")));
    EXPECT_EQ(hex.size(), 64);
    EXPECT_TRUE(hex.startsWith(QStringLiteral("A0A1A2")));
    EXPECT_TRUE(hex.endsWith(QStringLiteral("BEBF")));
    EXPECT_EQ(view_.lines[3], QStringLiteral("送信："));
    // The same lines in the transfer log, CP932 with CR LF.
    EXPECT_EQ(ReadBytes(TransferLogPath()), Cp932Lines(view_.lines));
}

TEST_F(TraceLines, ClearStartsTheLogAfreshAndAMissingLogIsNoError) {
    G_viewComuniStatus(QStringLiteral("前回"), QString());
    clearComuniStatus();
    EXPECT_TRUE(view_.lines.isEmpty());
    EXPECT_FALSE(QFile::exists(TransferLogPath()));
    // The log is already gone at this point, so this second call covers the missing file; the
    // empty message box list at the end shows it stayed quiet.
    clearComuniStatus();
    G_viewComuniStatus(QStringLiteral("今回"), QString());
    EXPECT_EQ(LogText(), QStringLiteral("今回\r\n"));
    // Without a view the trace still reaches the file.
    SetTraceView(nullptr);
    G_viewComuniStatus(QStringLiteral("非表示"), QStringLiteral("OK"));
    // The second line is appended: the earlier one is still in front of it.
    EXPECT_EQ(LogText(), QStringLiteral("今回\r\n非表示：OK\r\n"));
    EXPECT_TRUE(ui_.messageBoxes().empty());
}

TEST_F(TraceLines, UnwritableLogIsReportedAndTheLineStaysInTheView) {
    ASSERT_TRUE(QDir().mkpath(TransferLogPath()));  // a folder in the way
    std::vector<QString> entries;
    SetErrorEntryHook([&](const QString& e) { entries.push_back(e); });
    G_viewComuniStatus(QStringLiteral("受信"), QString());
    // The hook refers to the local entries, so it is removed before any ASSERT can end the test
    // early and leave it dangling.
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

}  // namespace
