// kv500cli new, image -o and the messages that say what is wrong where.
#include "app/Cli.h"

#include "serial/PortMap.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

using Result = CliRun;

// gtest builds a new fixture for each test, so every test starts with its own folder_, while the
// passes of a loop inside one test share it. The program's own files, such as backup.ini and
// SYSTEM.LOG, are looked for in that folder too.
class CliStart : public ::testing::Test {
protected:
    static Result Run(const QStringList& args) { return RunCliCaptured(args); }
    // The name may hold a slash ("plain/x.INI"); nothing here makes the folder it names.
    QString File(const char* name) const { return folder_.file(QString::fromUtf8(name)); }

    TempProgramFolder folder_;
};

// A round trip per type: the settings file made by new is turned into an image, the image is
// decoded again, and the two settings files must agree byte for byte, not only in the values they
// load to.
TEST_F(CliStart, NewThenImageThenDecodeGivesTheSameFile) {
    for (const char* type : {"A", "D"}) {
        SCOPED_TRACE(type);
        // The second pass finds the first one's files, and new and image refuse an existing output
        // without --force.
        QFile::remove(File("new.INI"));
        QFile::remove(File("new.bin"));
        QFile::remove(File("back.INI"));
        Result r = Run({QStringLiteral("new"), QStringLiteral("--type"), QString::fromLatin1(type),
                        QStringLiteral("-o"), File("new.INI")});
        ASSERT_EQ(r.rc, kCliOk) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        // The defaults of the type, as the save writes them.
        const int16_t deviceType = type[0] == 'A' ? DEVICE_TYPE_A : DEVICE_TYPE_D;
        const SettingsRecord defaults = DefaultSetting(deviceType);
        SettingsRecord loaded = defaults;
        // The record starts as a copy of the defaults, so a load that read nothing would still
        // compare equal. With 99 put in, the comparison holds only once the file's own value has
        // replaced it.
        loaded.RedialCount = 99;
        ASSERT_EQ(LoadReported(File("new.INI"), deviceType, loaded), 0);
        EXPECT_EQ(loaded, defaults);
        EXPECT_TRUE(ReadBytes(File("new.INI")).startsWith("[\x90\xdd\x92\xe8]\r\n"));  // "[設定]" in CP932

        r = Run({QStringLiteral("image"), File("new.INI"), QStringLiteral("-o"), File("new.bin")});
        ASSERT_EQ(r.rc, kCliOk) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        const Result listing = Run({QStringLiteral("image"), File("new.INI")});
        // The first line of the listing carries the end address in hex after four leading
        // characters: "01F0" there would mean a file of 496 bytes. Text that is no hex number
        // gives 0, which no image with content matches.
        const int end = listing.out.section(QLatin1Char('\n'), 0, 0).mid(4).toInt(nullptr, 16);
        EXPECT_EQ(ReadBytes(File("new.bin")).size(), end);

        r = Run({QStringLiteral("decode"), File("new.bin"), QStringLiteral("--type"), QString::fromLatin1(type),
                 QStringLiteral("-o"), File("back.INI")});
        ASSERT_EQ(r.rc, kCliOk) << r.err.toStdString();
        EXPECT_EQ(ReadBytes(File("back.INI")), ReadBytes(File("new.INI")));
    }
}

// Each command is run twice with the same arguments, first without and then with --force, so the
// option alone accounts for the different result.
TEST_F(CliStart, ExistingFilesAreKeptWithoutForce) {
    WriteBytes(File("keep.INI"), "keep");
    WriteBytes(File("keep.bin"), "keep");
    const QStringList newArgs{QStringLiteral("new"), QStringLiteral("--type"), QStringLiteral("A"),
                              QStringLiteral("-o"), File("keep.INI")};
    Result r = Run(newArgs);
    EXPECT_EQ(r.rc, kCliError);
    // Said as it is: no question that nobody answers.
    EXPECT_EQ(r.err, QStringLiteral("kv500cli: ") + File("keep.INI") +
                         QStringLiteral(" は既に存在します。上書きするには --force を指定してください。\n"));
    EXPECT_EQ(ReadBytes(File("keep.INI")), QByteArray("keep"));

    // A valid input for image, so that its refusal below can only come from the existing output
    // file.
    ASSERT_EQ(Run({QStringLiteral("new"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("-o"),
                   File("a.INI")}).rc, kCliOk);
    const QStringList imageArgs{QStringLiteral("image"), File("a.INI"), QStringLiteral("-o"), File("keep.bin")};
    r = Run(imageArgs);
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(File("keep.bin") + QStringLiteral(" は既に存在します"))) << r.err.toStdString();
    EXPECT_EQ(ReadBytes(File("keep.bin")), QByteArray("keep"));

    EXPECT_EQ(Run(QStringList(newArgs) << QStringLiteral("--force")).rc, kCliOk);
    // new --force moves the old content to backup.ini; for image --force only the replacement
    // itself is checked.
    EXPECT_EQ(ReadBytes(File("backup.ini")), QByteArray("keep"));  // the old file, kept as the backup
    EXPECT_EQ(Run(QStringList(imageArgs) << QStringLiteral("--force")).rc, kCliOk);
    EXPECT_NE(ReadBytes(File("keep.bin")), QByteArray("keep"));
}

// Three kinds of failure in turn: paths that cannot be opened or created, a backup that cannot be
// made, and a log that cannot be written. Folders are put where the program wants files, which
// fails whatever the user's rights are.
TEST_F(CliStart, FileErrorsNameThePathAndTheReason) {
    WriteBytes(File("plain"), "x");  // a file where a folder is expected: fails for root too
    ASSERT_EQ(Run({QStringLiteral("new"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("-o"),
                   File("a.INI")}).rc, kCliOk);
    // path is the one the message must name: the output for new and image, but the input for
    // decode, whose none.bin does not exist.
    struct Case { QStringList args; QString path; } cases[] = {
        {{QStringLiteral("new"), QStringLiteral("--type"), QStringLiteral("D"), QStringLiteral("-o"), File("plain/x.INI")},
         File("plain/x.INI")},
        {{QStringLiteral("new"), QStringLiteral("--type"), QStringLiteral("D"), QStringLiteral("-o"), File("none/x.INI")},
         File("none/x.INI")},
        {{QStringLiteral("image"), File("a.INI"), QStringLiteral("-o"), File("none/x.bin")}, File("none/x.bin")},
        {{QStringLiteral("decode"), File("none.bin"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("-o"),
          File("x.INI")}, File("none.bin")},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.rc, kCliError) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.path)) << r.err.toStdString();
        // Any one of the four reasons will do; which case gives which wording is not pinned down.
        EXPECT_TRUE(r.err.contains(QStringLiteral("ありません")) || r.err.contains(QStringLiteral("フォルダでない")) ||
                    r.err.contains(QStringLiteral("読めません")) || r.err.contains(QStringLiteral("が見つかりません。")))
            << r.err.toStdString();
    }
    // The backup cannot be made: the settings file is left as it was, and the message says why.
    WriteBytes(File("keep.INI"), "keep");
    QDir().mkpath(File("backup.ini/sub"));  // a folder in the backup's place
    // Without --force the run would end at the "already exists" refusal and never reach the
    // backup.
    const Result r = Run({QStringLiteral("new"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("-o"),
                          File("keep.INI"), QStringLiteral("--force")});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(File("backup.ini"))) << r.err.toStdString();
    EXPECT_EQ(ReadBytes(File("keep.INI")), QByteArray("keep"));

    // A log that cannot be written is named, in place of the bare run-time error.
    QDir().mkpath(File("SYSTEM.LOG/sub"));
    // Ten bytes of 0x01 are too short for an image yet not erased (0xFF), so decode fails with an
    // error meant for the log instead of reporting that there are no settings.
    WriteBytes(File("short.bin"), QByteArray(10, '\x01'));
    const Result logged = Run({QStringLiteral("decode"), File("short.bin"), QStringLiteral("--type"),
                               QStringLiteral("A"), QStringLiteral("-o"), File("x.INI")});
    EXPECT_EQ(logged.rc, kCliError);
    EXPECT_TRUE(logged.err.contains(File("SYSTEM.LOG") + QStringLiteral(" に記録できません"))) << logged.err.toStdString();
    EXPECT_FALSE(logged.err.contains(QStringLiteral("WriteSysLogMsg"))) << logged.err.toStdString();
}

TEST_F(CliStart, ErasedImageHasNoSettings) {
    // A full-size erased memory, a shorter one and an empty file must all end in the same message,
    // with no output file left behind.
    for (const QByteArray& image : {QByteArray(4096, '\xff'), QByteArray(100, '\xff'), QByteArray()}) {
        WriteBytes(File("erased.bin"), image);
        const Result r = Run({QStringLiteral("decode"), File("erased.bin"), QStringLiteral("--type"), QStringLiteral("A"),
                              QStringLiteral("-o"), File("x.INI")});
        EXPECT_EQ(r.rc, kCliError);
        EXPECT_TRUE(r.err.contains(QStringLiteral("には設定がありません"))) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(File("x.INI")));
        EXPECT_FALSE(QFile::exists(File("SYSTEM.LOG")));  // no index error was reported
    }
}

TEST_F(CliStart, EncodeNamesTheCharacterAndTheOption) {
    // Positions count characters from 1, and a surrogate pair is one character: 😀 is number 2,
    // shown as U+1F600. The first two messages go on to the option that would help; the third case
    // already has all three options on, so none is left to offer.
    struct Case { QStringList args; const char* message; } cases[] = {
        {{QStringLiteral("encode"), QStringLiteral("--free"), QStringLiteral("ｱ亜")}, "2 文字目の「亜」(U+4E9C) は使えるコードで符号化できません（その文字は省かれました）。--kuten を付けると"},
        {{QStringLiteral("encode"), QStringLiteral("ｱ")}, "1 文字目の「ｱ」(U+FF71) は使えるコードで符号化できません（その文字は省かれました）。--free"},
        {{QStringLiteral("encode"), QStringLiteral("--free"), QStringLiteral("--ext"), QStringLiteral("--kuten"),
          QStringLiteral("ｱ😀")}, "2 文字目の「😀」(U+1F600) はどのコードでも符号化できません"},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.rc, kCliUnencodable) << c.message;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << c.message << '\n' << r.err.toStdString();
    }
}

TEST_F(CliStart, SetPortRefusesWhatIsNoTerminal) {
    // An empty device list keeps the serial ports of the machine running the test out of the
    // result.
    SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
    // A pseudo-terminal stands in for a serial device. Its terminal side can be opened only after
    // unlockpt, and it lasts only while master is open, hence the close after the loop.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const QString terminal = QString::fromLocal8Bit(::ptsname(master));
    QFile::link(terminal, File("link"));

    // The order matters: the refused paths come first, while COM2 has none of them, and each
    // accepted path then replaces the one before. The missing path appears twice, refused without
    // --force and taken with it.
    struct Case { QString path; bool force; int rc; const char* said; } cases[] = {
        {File("missing"), false, kCliError, "ありません"},
        {QStringLiteral("/dev/null"), false, kCliError, "端末（シリアル装置）ではありません"},
        {File("kv500.CFG.txt"), false, kCliError, "ありません"},
        {folder_.path(), false, kCliError, "端末（シリアル装置）ではありません"},
        {terminal, false, kCliOk, ""},
        {File("link"), false, kCliOk, ""},  // a link to a terminal, as the simulator's --link makes
        {File("missing"), true, kCliOk, ""},
    };
    for (const Case& c : cases) {
        QStringList args{QStringLiteral("set-port"), QStringLiteral("COM2"), c.path};
        if (c.force) args << QStringLiteral("--force");
        const Result r = Run(args);
        EXPECT_EQ(r.rc, c.rc) << c.path.toStdString() << ' ' << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.said))) << r.err.toStdString();
        if (c.rc == kCliOk) {
            // The path is kept as given: for the link, COM2 holds the link's path and not the
            // terminal it leads to.
            EXPECT_EQ(ComPortPath(2), c.path);
            EXPECT_TRUE(r.err.isEmpty());
        } else {
            EXPECT_TRUE(r.err.contains(c.path) && r.err.contains(QStringLiteral("--force"))) << r.err.toStdString();
            EXPECT_NE(ComPortPath(2), c.path);
        }
    }
    ::close(master);
    // The provider is set for the whole process, not the fixture, so it is taken back here; later
    // tests would otherwise still get the empty list.
    SetSerialDeviceProvider({});
}

}  // namespace
