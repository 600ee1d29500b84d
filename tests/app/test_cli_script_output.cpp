// What scripts read from kv500cli, the real program as its own process: exit codes that say
// "could not compare" apart from "differs", and values and file names whose control characters
// are shown as <XX> so that they neither split a tab-separated field nor reach the terminal.
#include "tests/support/CliProcess.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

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
        const CliRun r = cli_.Run({QStringLiteral("compare"), ini, QStringLiteral("--port"), port});
        EXPECT_EQ(r.rc, 2) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(port)) << r.err.toStdString();
    }
}

// The fixed port of the preferences, when it cannot be opened, is refused without first asking
// the user to switch the device on.
TEST_F(CliOutput, UnusableFixedPortAsksNothingFirst) {
    WriteBytes(File(QStringLiteral("kv500.CFG")),
               Cp932Lines({QStringLiteral("[KV500設定]"), QStringLiteral("COMポート=1"), QStringLiteral("COM自動=False"),
                           QStringLiteral("[COMポート割当]"), QStringLiteral("COM1=/nonexistent/tty")}));
    const CliRun r = cli_.Run({QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("-o"),
                                      File(QStringLiteral("x.INI"))});
    EXPECT_EQ(r.rc, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("ポートオープンエラー: 選択されているポートは使用中、もしくは使用できません。")))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("本体の電源スイッチ(POWER)をON"))) << r.err.toStdString();
}

TEST_F(CliOutput, ControlCharactersAreShownNotSent) {
    const QString a = Settings(QStringLiteral("a.INI"), {QStringLiteral("接点メッセージ1=入力\t１")});
    const QString b = Settings(QStringLiteral("b.INI"), {QStringLiteral("接点メッセージ1=入力\x1b[31m２\x07")});
    const CliRun diff = cli_.Run({QStringLiteral("diff"), a, b, QStringLiteral("--all")});
    EXPECT_EQ(diff.rc, 1) << diff.err.toStdString();
    const QStringList lines = diff.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines) EXPECT_EQ(line.count(QLatin1Char('\t')), 2) << line.toStdString();
    EXPECT_TRUE(diff.out.contains(QStringLiteral("入力<09>１\t入力<1B>[31m２<07>"))) << diff.out.toStdString();
    EXPECT_FALSE(HasRawControl(diff.out + diff.err));

    // A file name echoed in a message.
    const QString odd = File(QStringLiteral("x\x1b]0;title\x07.INI"));
    const CliRun check = cli_.Run({QStringLiteral("check"), odd});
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
    const CliRun r = cli_.Run({QStringLiteral("write"), ini, QStringLiteral("--port"), sim.path, QStringLiteral("--ignore-errors")});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    for (const char* name : {"SYSTEM.LOG", "転送LOG.TXT"}) {
        const QString path = File(QString::fromUtf8(name));
        EXPECT_EQ(r.err.count(path), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(path + QStringLiteral(" に記録できません（同じ名前のフォルダーがあります）。記録せずに続けます。")))
            << r.err.toStdString();
    }
    EXPECT_FALSE(r.err.contains(QStringLiteral("[OK]")));
}

namespace {

int TerminalColumns(const QString& text) {
    int columns = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        columns += (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xFF00 && u <= 0xFF60) ? 2 : 1;
    }
    return columns;
}

}  // namespace

// On a terminal the progress is one line drawn again in place, cut to the terminal's width and
// drawn at most ten times a second; elsewhere (a pipe) a plain line every 10 %.
TEST_F(CliOutput, ProgressIsOneLineOnATerminalAndFewLinesElsewhere) {
    const QString ini = Settings(QStringLiteral("a.INI"), {QStringLiteral("電話番号1=0312345678"), QStringLiteral("接点メッセージ3=火災が発生しました")});
    int master = -1, slave = -1;
    winsize size{};
    size.ws_col = 24;
    size.ws_row = 10;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    const QString slavePath = QString::fromLocal8Bit(::ttyname(slave));
    {
        DevSim sim(File(QStringLiteral("saved.bin")), {});   // paced: the write takes a second or two
        QProcess p;
        p.setStandardErrorFile(slavePath);
        QElapsedTimer clock;
        clock.start();
        p.start(cli_.exe(), {QStringLiteral("write"), ini, QStringLiteral("--port"), sim.path, QStringLiteral("--ignore-errors")});
        ASSERT_TRUE(p.waitForStarted(5000));
        QByteArray shown;
        const auto drain = [&] {
            char buffer[4096];
            for (pollfd pf{master, POLLIN, 0}; ::poll(&pf, 1, 0) > 0 && (pf.revents & POLLIN);) {
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n <= 0) break;
                shown.append(buffer, n);
            }
        };
        while (!p.waitForFinished(20)) drain();
        drain();
        const double seconds = clock.elapsed() / 1000.0;
        EXPECT_EQ(p.exitCode(), 0);
        const QString text = QString::fromUtf8(shown).remove(QStringLiteral("\x1b[K"));
        int redraws = 0;
        bool cut = false;
        for (const QString& part : text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
            if (!part.startsWith(QStringLiteral("進行状況"))) continue;
            ++redraws;
            EXPECT_LE(TerminalColumns(part), 23) << part.toStdString();
            if (!part.contains(QLatin1Char('%'))) cut = true;
        }
        EXPECT_TRUE(cut) << text.toStdString();
        EXPECT_GE(redraws, 2) << text.toStdString();
        EXPECT_LE(redraws, int(seconds * 10) + 3) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1Char('\r')));
    }
    ::close(master);
    ::close(slave);

    // Not a terminal: plain lines, at most one each 10 %.
    DevSim sim(File(QStringLiteral("saved2.bin")), {QStringLiteral("--instant")});
    const CliRun r = cli_.Run({QStringLiteral("write"), ini, QStringLiteral("--port"), sim.path, QStringLiteral("--ignore-errors")});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QLatin1Char('\r')));
    const qsizetype lines = r.err.count(QStringLiteral("進行状況 "));
    EXPECT_GE(lines, 2);
    EXPECT_LE(lines, 11);
    EXPECT_TRUE(r.err.contains(QStringLiteral("進行状況 100%（"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
}

// Two files that differ only in what the device does not hold: equal for the device, said so,
// with the option that shows the rest.
TEST_F(CliOutput, DiffSaysWhenOnlyWhatTheDeviceDoesNotHoldDiffers) {
    const QString a = Settings(QStringLiteral("a.INI"), {QStringLiteral("送信最大全角文字数=30")});
    const QString b = Settings(QStringLiteral("b.INI"), {QStringLiteral("送信最大全角文字数=40")});
    const CliRun r = cli_.Run({QStringLiteral("diff"), a, b});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("本体に書き込まれる内容は一致しています"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("--all")));
    const CliRun all = cli_.Run({QStringLiteral("diff"), a, b, QStringLiteral("--all")});
    EXPECT_EQ(all.rc, 1);
    EXPECT_TRUE(all.out.startsWith(QStringLiteral("送信最大全角文字数\t"))) << all.out.toStdString();
}
