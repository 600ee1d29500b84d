// What scripts read from kv500cli, the real program as its own process: exit codes that say
// "could not compare" apart from "differs", and values and file names whose control characters
// are shown as <XX> so that they neither split a tab-separated field nor reach the terminal.
#include "tests/support/CliProcess.h"
#include "tests/support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

class CliOutput : public ::testing::Test {
protected:
    QString File(const QString& name) const { return cli_.file(name); }
    QString Settings(const QString& name, const QStringList& keys) const {
        const QString path = File(name);
        WriteBytes(path, Cp932Lines(QStringList{QStringLiteral("[設定]"), QStringLiteral("Kavrin の機種=5")} + keys));
        return path;
    }
    CliFolder cli_;
};

bool HasRawControl(const QString& text) {
    for (QChar c : text)
        if ((c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t')) || c.unicode() == 0x7F) return true;
    return false;
}

}  // namespace

TEST_F(CliOutput, CompareWithAPortThatIsNoDeviceCannotCompare) {
    const QString ini = Settings(QStringLiteral("a.INI"), {});
    ASSERT_TRUE(QDir().mkdir(File(QStringLiteral("folder"))));
    for (const QString& port : {QStringLiteral("/nonexistent"), QStringLiteral("/dev/null"), File(QStringLiteral("folder"))}) {
        SCOPED_TRACE(port.toStdString());
        const CliResult r = RunCli(cli_, {QStringLiteral("compare"), ini, QStringLiteral("--port"), port});
        EXPECT_EQ(r.rc, 2) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(port)) << r.err.toStdString();
    }
}

TEST_F(CliOutput, ControlCharactersAreShownNotSent) {
    const QString a = Settings(QStringLiteral("a.INI"), {QStringLiteral("接点メッセージ1=入力\t１")});
    const QString b = Settings(QStringLiteral("b.INI"), {QStringLiteral("接点メッセージ1=入力\x1b[31m２\x07")});
    const CliResult diff = RunCli(cli_, {QStringLiteral("diff"), a, b, QStringLiteral("--all")});
    EXPECT_EQ(diff.rc, 1) << diff.err.toStdString();
    const QStringList lines = diff.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines) EXPECT_EQ(line.count(QLatin1Char('\t')), 2) << line.toStdString();
    EXPECT_TRUE(diff.out.contains(QStringLiteral("入力<09>１\t入力<1B>[31m２<07>"))) << diff.out.toStdString();
    EXPECT_FALSE(HasRawControl(diff.out + diff.err));

    // A file name echoed in a message.
    const QString odd = File(QStringLiteral("x\x1b]0;title\x07.INI"));
    const CliResult check = RunCli(cli_, {QStringLiteral("check"), odd});
    EXPECT_EQ(check.rc, 1);
    EXPECT_TRUE(check.err.contains(QStringLiteral("x<1B>]0;title<07>.INI"))) << check.err.toStdString();
    EXPECT_FALSE(HasRawControl(check.out + check.err));
}

// Logs that cannot be written are told once each, naming the file and the reason, and the write
// goes on to its end.
TEST_F(CliOutput, UnwritableLogsAreToldOnceAndTheWorkGoesOn) {
    const QString ini = Settings(QStringLiteral("a.INI"), {QStringLiteral("電話番号1=0312345678")});
    for (const char* name : {"SYSTEM.LOG", "転送LOG.TXT"}) ASSERT_TRUE(QDir().mkdir(File(QString::fromUtf8(name))));
    DevSim sim(File(QStringLiteral("saved.bin")), {QStringLiteral("--instant")});
    const CliResult r = RunCli(cli_, {QStringLiteral("write"), ini, QStringLiteral("--port"), sim.path, QStringLiteral("--ignore-errors")});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    for (const char* name : {"SYSTEM.LOG", "転送LOG.TXT"}) {
        const QString path = File(QString::fromUtf8(name));
        EXPECT_EQ(r.err.count(path), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(path + QStringLiteral(" に記録できません（同じ名前のフォルダーがあります）。記録せずに続けます。")))
            << r.err.toStdString();
    }
    EXPECT_FALSE(r.err.contains(QStringLiteral("[OK]")));
}
