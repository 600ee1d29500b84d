/*
 * Runs kv500cli command lines through RunCliCaptured and checks the exit code, standard output and
 * standard error of each kind of command. The fixture gives every CliTest a temporary program
 * folder with a small DEFAULT.CFG, and the tests write their settings files and device images
 * there. Where a command produces an image or a settings file, the expected result is built or
 * read back with the library's own functions and compared. Failing runs are also checked for what
 * they leave on disk. The last test needs no folder, as it looks at help texts alone.
 */
#include "app/Cli.h"

#include "app/ProgramDataOfRun.h"
#include "encoding/CodeTables.h"
#include "serial/PortMap.h"
#include "settings/DeviceImage.h"
#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using Result = CliRun;

class CliTest : public ::testing::Test {
protected:
    // DEFAULT.CFG has to be written before LoadProgramData reads it. Its few codes are the ones
    // the expected strings below rest on: 11 and 12 for ｱ and ｲ in the free message table.
    // Changing an entry changes those results.
    void SetUp() override {
        WriteBytes(folder_.file(QStringLiteral("DEFAULT.CFG")),
                   Cp932Lines({QStringLiteral("[フリーメッセージコード]"), QStringLiteral("11=ｱ ｱ"),
                               QStringLiteral("12=ｲ ｲ"), QStringLiteral("20=) )"),
                               QStringLiteral("[拡張フリーメッセージコード]"), QStringLiteral("01=漢 漢")}));
        LoadProgramData();  // for images built by the tests themselves
    }

    static Result Run(const QStringList& args) { return RunCliCaptured(args); }
    // Names are taken as UTF-8 because one test uses a Japanese folder name.
    QString File(const char* name) const { return folder_.file(QString::fromUtf8(name)); }

    TempProgramFolder folder_;
};

TEST_F(CliTest, HelpAndVersionGoToStandardOutput) {
    const QStringList cases[] = {
        {QStringLiteral("--help")}, {QStringLiteral("-h")}, {QStringLiteral("--version")},
        {QStringLiteral("decode"), QStringLiteral("--help")}, {QStringLiteral("new"), QStringLiteral("-h")},
    };
    for (const QStringList& args : cases) {
        const Result r = Run(args);
        EXPECT_EQ(r.rc, kCliOk) << args.join(' ').toStdString();
        // Help that was asked for is a success, so nothing may reach standard error; UsageErrors
        // below checks the reverse, with standard output empty.
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        EXPECT_FALSE(r.out.isEmpty()) << args.join(' ').toStdString();
    }
    // KV_VERSION is a string literal joined to its neighbours at compile time, so the whole output
    // is compared, final newline included.
    EXPECT_EQ(Run({QStringLiteral("--version")}).out, QStringLiteral("kv500cli " KV_VERSION "\n"));
    EXPECT_TRUE(Run({QStringLiteral("--help")}).out.contains(QStringLiteral("  new --type A|D -o FILE.INI")));
    EXPECT_TRUE(Run({QStringLiteral("decode"), QStringLiteral("--help")})
                    .out.startsWith(QStringLiteral("使い方: kv500cli decode IMAGE.BIN --type A|D")));
}

TEST_F(CliTest, UsageErrors) {
    // In order: no command, an unknown command, a missing file argument, new without --type, an
    // unknown option, decode without --type, and a type other than A or D. The files named here
    // are not created, so the arguments have to be refused before a missing file is reported.
    const QStringList cases[] = {
        {}, {QStringLiteral("frobnicate")}, {QStringLiteral("image")}, {QStringLiteral("new"), QStringLiteral("-o"), QStringLiteral("x.INI")},
        {QStringLiteral("encode"), QStringLiteral("--bold"), QStringLiteral("x")},
        {QStringLiteral("decode"), QStringLiteral("a.bin"), QStringLiteral("-o"), QStringLiteral("x.ini")},
        {QStringLiteral("decode"), QStringLiteral("a.bin"), QStringLiteral("--type"), QStringLiteral("X"),
         QStringLiteral("-o"), QStringLiteral("x.ini")},
    };
    for (const QStringList& args : cases) {
        const Result r = Run(args);
        EXPECT_EQ(r.rc, kCliUsage) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains(QStringLiteral("使い方: kv500cli"))) << args.join(' ').toStdString();
        EXPECT_LE(r.err.count(QLatin1Char('\n')), 2) << "a short hint, not the whole usage";
    }
}

TEST_F(CliTest, ImagePrintsEndAndRowsOf32Bytes) {
    // No model key: an A-type file. No identification code, no messages: 170 bytes.
    QStringList lines{QStringLiteral("[設定]"), QStringLiteral("識別コード=")};
    for (int n = 1; n <= 12; ++n) lines << QStringLiteral("接点メッセージ%1=").arg(n);
    WriteBytes(File("a.INI"), Cp932Lines(lines));
    Result r = Run({QStringLiteral("image"), File("a.INI")});
    ASSERT_EQ(r.rc, kCliOk) << r.err.toStdString();
    QStringList rows = r.out.split(QLatin1Char('\n'));
    // 170 bytes are 0x00AA, and 170 = 5 * 32 + 10: five full rows and a last one of 10 bytes at
    // 0x00A0, which is rows[6]. With END and the empty string after the final newline that makes
    // 8.
    ASSERT_EQ(rows.size(), 8);  // END, six rows, empty after the last newline
    EXPECT_EQ(rows[0], QStringLiteral("END 00AA"));
    EXPECT_EQ(rows[1], QStringLiteral("0000 ") + QString(64, QLatin1Char('0')));
    EXPECT_EQ(rows[6], QStringLiteral("00A0 230023003200FF180000"));

    // A file's own model replaces the A type; the rows carry exactly the built image.
    lines = QStringList{QStringLiteral("[設定]"), QStringLiteral("Kavrin の機種=6"),
                        QStringLiteral("電話番号1=0312345678"), QStringLiteral("センター番号1=D9D8")};
    WriteBytes(File("d.INI"), Cp932Lines(lines));
    r = Run({QStringLiteral("image"), File("d.INI")});
    ASSERT_EQ(r.rc, kCliOk) << r.err.toStdString();
    SettingsRecord record;
    // Type A is passed on purpose: the model 6 in the file has to win over the argument, or the
    // image built below would be of the wrong type.
    ASSERT_EQ(LoadSettings(File("d.INI"), DEVICE_TYPE_A, record), SettingsLoad::Loaded);
    EXPECT_EQ(record.Model, DEVICE_TYPE_D);
    QByteArray image(kImageBufferSize, '\0');
    const int end = BuildDeviceImage(record, TheProgramData().Codec(), image).end;
    rows = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // arg() writes hexadecimal digits in lower case, so the whole string is raised afterwards; 170
    // would go from "END 00aa" to "END 00AA".
    EXPECT_EQ(rows[0], QStringLiteral("END %1").arg(end, 4, 16, QLatin1Char('0')).toUpper());
    QByteArray printed;
    const QRegularExpression row(QStringLiteral("^([0-9A-F]{4}) ([0-9A-F]{2,64})$"));
    for (int i = 1; i < rows.size(); ++i) {
        const auto m = row.match(rows[i]);
        ASSERT_TRUE(m.hasMatch()) << rows[i].toStdString();
        // Row i must start at 32 * (i - 1), so the third row printed is at 0040. Together with the
        // comparison of the joined bytes this rules out gaps, repeats and rows out of order.
        EXPECT_EQ(m.captured(1).toInt(nullptr, 16), 32 * (i - 1));
        printed += QByteArray::fromHex(m.captured(2).toLatin1());
    }
    EXPECT_EQ(printed, image.left(end));

    r = Run({QStringLiteral("image"), File("missing.INI")});
    EXPECT_EQ(r.rc, kCliError);
    // Said once, in Japanese, without the system's English text.
    EXPECT_EQ(r.err, QStringLiteral("kv500cli: ") + File("missing.INI") + QStringLiteral(" が見つかりません。\n"));
    // A missing folder on the way must give the same message as a missing file.
    r = Run({QStringLiteral("image"), File("ない/missing.INI")});
    EXPECT_EQ(r.err, QStringLiteral("kv500cli: ") + File("ない/missing.INI") + QStringLiteral(" が見つかりません。\n"));
    // A value that does not convert is named with its key.
    WriteBytes(File("bad.INI"), Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("通報種別2=abc")}));
    r = Run({QStringLiteral("image"), File("bad.INI")});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(QStringLiteral("bad.INIは開けませんでした（指定されたファイルに、読み込めない値があります"
                                              "（通報種別2=abc）。）")))
        << r.err.toStdString();
}

TEST_F(CliTest, DecodeWritesSettingsFileAndRefusesToOverwrite) {
    SettingsRecord record = DefaultSetting(DEVICE_TYPE_D);
    record.TelNum[3] = QStringLiteral("09012345678");
    record.TelType[3] = 2;
    record.Message[1] = QStringLiteral("ｱ停電");
    record.FreeMessage = true;
    record.RedialCount = 3;
    record.RecNumber[1] = QStringLiteral("0312345678");
    QByteArray image(kImageBufferSize, '\0');
    const int end = BuildReported(record, image);
    // A copy of the intact image. The buffer itself is damaged further down, while the truncation
    // test still needs the good bytes.
    const QByteArray built = image.left(end);
    WriteBytes(File("dev.bin"), built);
    SettingsRecord expected = record;
    expected.FreeMessage = false;  // not carried by the image

    const QStringList args{QStringLiteral("decode"), File("dev.bin"), QStringLiteral("--type"), QStringLiteral("D"),
                           QStringLiteral("-o"), File("out.INI")};
    Result r = Run(args);
    ASSERT_EQ(r.rc, kCliOk) << r.err.toStdString();
    // Reset to the defaults before loading, so that the values compared come from out.INI and not
    // from the record the image was built from.
    record = DefaultSetting(DEVICE_TYPE_D);
    ASSERT_EQ(LoadReported(File("out.INI"), DEVICE_TYPE_D, record), 0);
    EXPECT_EQ(record, expected);

    WriteBytes(File("out.INI"), "keep");
    r = Run(args);
    EXPECT_EQ(r.rc, kCliError);
    // Said as it is, without a question nobody answers.
    EXPECT_TRUE(r.err.endsWith(QStringLiteral("kv500cli: ") + File("out.INI") +
                               QStringLiteral(" は既に存在します。上書きするには --force を指定してください。\n")))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("上書きしますか"))) << r.err.toStdString();
    // The refusal must leave the existing file untouched, not merely return an error.
    EXPECT_EQ(ReadBytes(File("out.INI")), QByteArray("keep"));
    r = Run(QStringList(args) << QStringLiteral("--force"));
    EXPECT_EQ(r.rc, kCliOk) << r.err.toStdString();
    EXPECT_NE(ReadBytes(File("out.INI")), QByteArray("keep"));

    // Too large, and a pointer that leads outside.
    WriteBytes(File("big.bin"), QByteArray(4097, '\0'));
    // 4097 bytes is one more than the 4096 bytes of device memory.
    r = Run({QStringLiteral("decode"), File("big.bin"), QStringLiteral("--type"), QStringLiteral("A"),
             QStringLiteral("-o"), File("x.INI")});
    EXPECT_EQ(r.rc, kCliError);
    // Overwrites the two bytes at offset 36. Read low byte first they are 0x1388 = 5000, and in
    // either byte order the value lies beyond the 4096 bytes of memory.
    image.replace(36, 2, QByteArray::fromHex("8813"));
    WriteBytes(File("bad.bin"), image.left(end));
    r = Run({QStringLiteral("decode"), File("bad.bin"), QStringLiteral("--type"), QStringLiteral("A"),
             QStringLiteral("-o"), File("x.INI")});
    EXPECT_EQ(r.rc, kCliError);
    // The reported error: its plain text on the terminal, the full entry in SYSTEM.LOG and,
    // with --verbose, on the terminal too.
    EXPECT_FALSE(r.err.contains(QStringLiteral("mdlKV400FileIO."))) << r.err.toStdString();
    EXPECT_TRUE(ReadBytes(File("SYSTEM.LOG")).contains("mdlKV400FileIO."));
    // Kept before r is replaced by the verbose run, whose output must begin with the same first
    // line; --verbose adds to the plain message and does not replace it.
    const QString plain = r.err;
    r = Run({QStringLiteral("--verbose"), QStringLiteral("decode"), File("bad.bin"), QStringLiteral("--type"),
             QStringLiteral("A"), QStringLiteral("-o"), File("x.INI")});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(QStringLiteral("mdlKV400FileIO."))) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith(plain.section(QLatin1Char('\n'), 0, 0))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(File("x.INI")));
    // A truncated image (the last permitted number cut off) is not decoded as if erased.
    WriteBytes(File("short.bin"), built.left(end - 13));
    // The file is cut from the intact copy, so the failure comes from the missing 13 bytes and not
    // from the pointer damaged above.
    r = Run({QStringLiteral("decode"), File("short.bin"), QStringLiteral("--type"), QStringLiteral("A"),
             QStringLiteral("-o"), File("x.INI")});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_FALSE(QFile::exists(File("x.INI")));
}

TEST_F(CliTest, TextCommands) {
    // For ｱあｲ the output splits into *2*2 and 11, then #0402 for あ, then *2*2 again before 12,
    // because the kuten code ends the free message run. ｱ? keeps what could be encoded but returns
    // kCliUnencodable. After "--" a lone "-" is text, not an option; with no code for it, an empty
    // line remains.
    struct Case { QStringList args; int rc; const char* out; } cases[] = {
        {{QStringLiteral("encode"), QStringLiteral("--free"), QStringLiteral("ｱｲ")}, kCliOk, "*2*21112\n"},
        {{QStringLiteral("encode"), QStringLiteral("--free"), QStringLiteral("--kuten"), QStringLiteral("ｱあｲ")},
         kCliOk, "*2*211#0402*2*212\n"},
        {{QStringLiteral("encode"), QStringLiteral("--free"), QStringLiteral("ｱ?")}, kCliUnencodable, "*2*211\n"},
        {{QStringLiteral("encode"), QStringLiteral("--"), QStringLiteral("-")}, kCliUnencodable, "\n"},
        {{QStringLiteral("decode-message"), QStringLiteral("*2*21112#0402*2")}, kCliOk, "ｱｲあ-\n"},
        {{QStringLiteral("procedure"), QStringLiteral("123,,D8D7")}, kCliOk, "A123,,\nM\nF\n"},
        {{QStringLiteral("procedure"), QStringLiteral("D0D1D2")}, kCliOk, "T16\n"},
        {{QStringLiteral("procedure"), QStringLiteral("--explain"), QStringLiteral("123,,D8D7")}, kCliOk,
         "123,,をダイヤル\nメッセージ送信\n強制切断\n"},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.rc, c.rc) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.out, QString::fromUtf8(c.out)) << c.args.join(' ').toStdString();
    }
}

TEST_F(CliTest, MissingDataFile) {
    // Removed after SetUp has already loaded the tables, so the command has to miss the file
    // itself and may not fall back on what an earlier load left in memory.
    QFile::remove(File("DEFAULT.CFG"));
    const Result r = Run({QStringLiteral("decode-message"), QStringLiteral("1")});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(QStringLiteral("DEFAULT.CFG が見つかりません")));
}

}  // namespace

TEST_F(CliTest, PortsAreListedAndAssigned) {
    // A fixed device list replaces the machine's own, so COM1 is assigned the same path whatever
    // hardware is attached.
    SetSerialDeviceProvider([] { return PresentSerialDevices{{QStringLiteral("/dev/serial/by-id/usb-A")}, {}}; });
    EXPECT_EQ(Run({QStringLiteral("set-port"), QStringLiteral("com3"), QStringLiteral("/tmp/kv500-sim"),
                   QStringLiteral("--force")}).rc, kCliOk);
    const Result listed = Run({QStringLiteral("ports")});
    EXPECT_EQ(listed.rc, kCliOk);
    // The numbers first, then the serial devices there are.
    const QStringList lines = listed.out.section(QStringLiteral("\n\n"), 0, 0).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One line for each of COM1 to COM9; the device list after the blank line is cut off. COM10 is
    // a usage error below for the same reason.
    ASSERT_EQ(lines.size(), 9);
    // Each device with whether it can be opened now.
    EXPECT_EQ(lines[0], QStringLiteral("COM1 /dev/serial/by-id/usb-A (自動割当) 装置がありません"));
    EXPECT_EQ(lines[1], QStringLiteral("COM2 - (なし)"));
    // Compared up to the state at the end of the line, which depends on whether that path can be
    // opened on the machine. The name was given as com3 and is listed and stored as COM3.
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("COM3 /tmp/kv500-sim (環境設定ファイル) "))) << lines[2].toStdString();
    // Stored in the shared preferences file, in its own section.
    EXPECT_TRUE(ReadBytes(File("kv500.CFG")).contains(Cp932Lines({QStringLiteral("[COMポート割当]"),
                                                                   QStringLiteral("COM3=/tmp/kv500-sim")})));

    // A path of "-" takes the assignment away again, and the port is then listed like one that
    // never had a device.
    EXPECT_EQ(Run({QStringLiteral("set-port"), QStringLiteral("COM3"), QStringLiteral("-")}).rc, kCliOk);
    EXPECT_TRUE(Run({QStringLiteral("ports")}).out.contains(QStringLiteral("COM3 - (なし)")));
    EXPECT_EQ(Run({QStringLiteral("set-port"), QStringLiteral("COM10"), QStringLiteral("/dev/x")}).rc, kCliUsage);
    // The provider is set by a free function and outlives the fixture, so it is cleared here to
    // keep the made-up device out of later tests.
    SetSerialDeviceProvider({});
}

// "設定ファイル" is a settings file (*.INI) only; the preferences kv500.CFG are the
// 環境設定ファイル wherever the help names them.
TEST(CliWords, PreferencesAreTheEnvironmentFile) {
    // No program folder is prepared for this test, so help has to answer without the fixture's
    // DEFAULT.CFG.
    for (const char* command : {"set-port", "write", "ports"}) {
        const CliRun r = RunCliCaptured({QString::fromLatin1(command), QStringLiteral("--help")});
        EXPECT_EQ(r.rc, kCliOk) << command;
        EXPECT_TRUE(r.out.contains(QStringLiteral("環境設定ファイル"))) << command << ": " << r.out.toStdString();
        // The search is for a substring, so 環境設定ファイルのポート is rejected too. Help texts must avoid
        // that phrase even with the right file name in it.
        EXPECT_FALSE(r.out.contains(QStringLiteral("設定ファイルのポート"))) << command << ": " << r.out.toStdString();
    }
    const CliRun all = RunCliCaptured({QStringLiteral("--help")});
    EXPECT_FALSE(all.out.contains(QStringLiteral("設定ファイルのポート"))) << all.out.toStdString();
}
