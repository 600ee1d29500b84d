// Settings files as people edit them, through kv500cli as its own process: blanks and tabs
// around "=", and kv500-devsim on a pseudo-terminal as the device.
#include "app/Cli.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "tests/support/TransferRig.h"
#include "tests/support/TestSupport.h"
#include "util/Cp932.h"

#include <QProcess>

#include <functional>

#include <gtest/gtest.h>

namespace {

class CliSettingsText : public ::testing::Test {
protected:
    CliRun Cli(const QStringList& args) const { return cli_.Run(args); }
    // The record as the program writes it, and with every key line rewritten by edit.
    QString Write(const QString& name, const SettingsRecord& record,
                  const std::function<QString(const QString& key, const QString& value, bool text)>& edit = {}) const {
        const QString path = cli_.file(name);
        EXPECT_EQ(SaveSettings(path, record, SaveMode::Overwrite).outcome, SettingsSave::Written);
        if (!edit) return path;
        QStringList lines = cp932::Decode(ReadBytes(path)).split(QStringLiteral("\r\n"));
        lines.removeLast();
        SettingsRecord probe = record;
        for (QString& line : lines) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq < 0) continue;
            const QString key = line.left(eq);
            bool text = false;
            for (const SettingsFileKey& k : SettingsFileKeys())
                if (k.key == key) text = std::holds_alternative<QString*>(k.Of(probe));
            line = edit(key, line.mid(eq + 1), text);
        }
        WriteBytes(path, Cp932Lines(lines));
        return path;
    }

    TempProgramFolder program_{false};
    CliFolder cli_;
};

SettingsRecord DTypeSettings() {
    SettingsRecord s = TransferRig::FilledSettings();
    s.Model = DEVICE_TYPE_D;
    s.BlackOut = true;
    s.RedialCount = 3;
    return s;
}

}  // namespace

// Blanks and tabs around "=" as editors leave them: the keys are found, numbers and truth
// values read, the D type stays D; check passes, write puts the file's settings on the device
// and compare finds the device equal to the file.
TEST_F(CliSettingsText, BlanksAroundTheEqualsSignAreTheFileSettings) {
    const SettingsRecord settings = DTypeSettings();
    const QString plain = Write(QStringLiteral("plain.INI"), settings);
    // Texts keep everything after "=": only the key side gets blanks there.
    const QString spaced = Write(QStringLiteral("spaced.INI"), settings, [](const QString& key, const QString& value, bool text) {
        return text ? key + QStringLiteral(" \t=") + value : QStringLiteral("\t") + key + QStringLiteral(" = ") + value + QStringLiteral(" \t");
    });
    ASSERT_TRUE(cp932::Decode(ReadBytes(spaced)).contains(QStringLiteral("\r\n\tKavrin の機種 = 6 \t\r\n")));

    const CliRun check = Cli({QStringLiteral("check"), spaced});
    EXPECT_EQ(check.rc, kCliOk) << check.out.toStdString() << check.err.toStdString();
    EXPECT_TRUE(check.err.isEmpty()) << check.err.toStdString();  // no key missing
    const CliRun diff = Cli({QStringLiteral("diff"), QStringLiteral("--all"), plain, spaced});
    EXPECT_EQ(diff.rc, kCliOk) << diff.out.toStdString() << diff.err.toStdString();

    QProcess simProcess;
    const QString memory = cli_.file(QStringLiteral("memory.bin"));
    const QString sim = StartDevSim(simProcess, {QStringLiteral("--instant"), QStringLiteral("--model"), QStringLiteral("D"),
                                                 QStringLiteral("--power-on-delay"), QStringLiteral("50"),
                                                 QStringLiteral("--save"), memory});
    ASSERT_TRUE(sim.startsWith(QStringLiteral("/dev/"))) << sim.toStdString();
    const CliRun write = Cli({QStringLiteral("write"), spaced, QStringLiteral("--port"), sim});
    EXPECT_EQ(write.rc, kCliOk) << write.err.toStdString();
    for (const QString& file : {spaced, plain}) {
        const CliRun compare = Cli({QStringLiteral("compare"), file, QStringLiteral("--port"), sim});
        EXPECT_EQ(compare.rc, kCliOk) << compare.out.toStdString() << compare.err.toStdString();
    }
    simProcess.terminate();
    simProcess.waitForFinished(5000);
}

// A blank after "=" belongs to a text value: the check names it in the number, as it would be
// sent.
TEST_F(CliSettingsText, ABlankAfterTheEqualsSignStaysInATextValue) {
    SettingsRecord settings = DTypeSettings();
    settings.TelType[1] = 1;  // a voice call: the number is dialled
    ASSERT_EQ(Write(QStringLiteral("plain.INI"), settings).isEmpty(), false);
    ASSERT_EQ(Cli({QStringLiteral("check"), cli_.file(QStringLiteral("plain.INI"))}).rc, kCliOk);
    const QString path = Write(QStringLiteral("blank.INI"), settings, [](const QString& key, const QString& value, bool) {
        return key == QStringLiteral("電話番号1") ? key + QStringLiteral(" = ") + value : key + u'=' + value;
    });
    const CliRun check = Cli({QStringLiteral("check"), path});
    EXPECT_EQ(check.rc, kCliError);
    EXPECT_TRUE(check.out.contains(QStringLiteral("通報先1：電話番号に使用できない文字「 」(1文字目) があります。"))) << check.out.toStdString();
    const CliRun write = Cli({QStringLiteral("write"), path, QStringLiteral("--port"), QStringLiteral("COM9")});
    EXPECT_EQ(write.rc, kCliError);
    EXPECT_FALSE(write.err.contains(QStringLiteral("COM9"))) << write.err.toStdString();
}
