// The register from kv500cli: transfers recorded as they happen (each parallel child too), a
// killed transfer, a register that cannot be used, history, restore and diff of records; the
// list of sites and changing many settings files at once.
#include "app/Cli.h"
#include "register/Register.h"
#include "register/TransferRecording.h"
#include "settings/DeviceImage.h"
#include "app/ProgramDataOfRun.h"
#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "tests/support/TransferRig.h"
#include "tests/support/CliProcess.h"
#include "tests/support/TestSupport.h"
#include "util/Cp932.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs kv500cli against simulated devices with the register kept in a temporary folder, then
// checks what was recorded, both through the program's own output and by opening the database
// directly. SetUp saves a filled settings file and points KV500_REGISTER at the temporary path
// before a test starts a process, because the processes take the location from their environment.
// Transfers and history go through Run, which starts the executable, while sites and set go
// through RunCliCaptured. Records and Get then open the register from the test's side, so they see
// what the finished processes stored.
class CliRegister : public ::testing::Test {
protected:
    void SetUp() override {
        LoadProgramData();
        ini_ = cli_.file(QStringLiteral("row.ini"));
        ASSERT_EQ(SaveSettings(ini_, TransferRig::FilledSettings(), SaveMode::Overwrite).outcome, SettingsSave::Written);
        registerPath_ = dir_.path() + QStringLiteral("/register.sqlite3");
        // The environment belongs to the whole test process and outlives one test, so the former
        // value is kept here for TearDown to put back.
        previous_ = qgetenv("KV500_REGISTER");
        // QProcess hands the parent's environment to its children unless told otherwise, so
        // setting the variable here is enough for every kv500cli started later in the test.
        qputenv("KV500_REGISTER", registerPath_.toLocal8Bit());
    }
    void TearDown() override { qputenv("KV500_REGISTER", previous_); }

    // Waits for the process to end before collecting both outputs. A process that crashed or was
    // killed gives -1, which none of the expected exit codes equals, so a crash cannot pass for an
    // ordinary failure with exit 1 or 2.
    CliRun Run(const QStringList& args, int ms = 25000) {
        QProcess p;
        p.start(cli_.exe(), args);
        EXPECT_TRUE(p.waitForFinished(ms));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    // Opens the register afresh on each call and lists it with an empty filter. The tests count on
    // the newest record coming first. If the register cannot be opened, the failure is noted and
    // an empty list returned, so the caller must check the size before indexing.
    std::vector<TransferRecord> Records() {
        QString problem;
        std::unique_ptr<Register> reg = Register::Open(*ParseRegisterLocation(registerPath_, nullptr), &problem);
        EXPECT_TRUE(reg) << problem.toStdString();
        if (!reg) return {};
        return reg->List({}, &problem);
    }
    // Fetches one record by id, for tests that need its image. It does not report a register that
    // fails to open but returns nullopt, so the caller has to assert on the result before using
    // it.
    std::optional<TransferRecord> Get(int64_t id) {
        QString problem;
        std::unique_ptr<Register> reg = Register::Open(*ParseRegisterLocation(registerPath_, nullptr), &problem);
        if (!reg) return std::nullopt;
        return reg->Get(id, &problem);
    }
    // Builds the image a device would be sent for these settings, in a zeroed buffer of the full
    // size, and cuts it at the end the builder reports. The cut matters for the hashes compared
    // with imageSha256: unused bytes left at the tail would give a different SHA-256.
    static QByteArray BuiltImage(const SettingsRecord& record) {
        QByteArray image(kImageBufferSize, '\0');
        const ImageBuild built = BuildDeviceImage(record, TheProgramData().Codec(), image);
        return image.left(built.end);
    }

    TempProgramFolder program_;
    CliFolder cli_;
    QTemporaryDir dir_;
    QString ini_;
    QString registerPath_;
    QByteArray previous_;
};

}  // namespace

// A write, then a read of the same device, then a write of other settings: each recorded with
// its port, model, version, image and result; history lists them, diff tells the two writes
// apart, and a restored record gives a file whose image is the one recorded.
TEST_F(CliRegister, WriteAndReadAreRecordedThenComparedAndRestored) {
    // This file carries the device's memory from one simulator to the next: the first saves to it,
    // the second starts from it, so the read finds what the first write left.
    const QString memory = cli_.file(QStringLiteral("memory.bin"));
    const SettingsRecord first = TransferRig::FilledSettings();
    SettingsRecord second = first;
    // The only difference between the two settings, so both share one IdCode and the diff further
    // down has a known number to show.
    second.TelNum[2] = QStringLiteral("0459998888");
    const QString other = cli_.file(QStringLiteral("other.ini"));
    ASSERT_EQ(SaveSettings(other, second, SaveMode::Overwrite).outcome, SettingsSave::Written);
    {
        // The inner block ends this simulator before the next one is started from the same memory
        // file.
        DevSim sim({QStringLiteral("--instant"), QStringLiteral("--save"), memory});
        ASSERT_EQ(Run({QStringLiteral("write"), ini_, QStringLiteral("--port"), sim.path}).rc, 0);
    }
    QString simPath;
    {
        DevSim sim({QStringLiteral("--instant"), QStringLiteral("--memory"), memory, QStringLiteral("--save"), memory});
        // The simulator is gone by the time the records are examined, so its path is kept for
        // comparison with the port recorded for the read.
        simPath = sim.path;
        const CliRun read = Run({QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("--port"), sim.path,
                                    QStringLiteral("-o"), cli_.file(QStringLiteral("read.ini"))});
        ASSERT_EQ(read.rc, 0) << read.err.toStdString();
        ASSERT_EQ(Run({QStringLiteral("write"), other, QStringLiteral("--port"), sim.path}).rc, 0);
    }
    const std::vector<TransferRecord> records = Records();
    ASSERT_EQ(records.size(), 3u);
    // Newest first: index 0 is the write of other.ini, 1 the read, 2 the write of row.ini.
    const TransferRecord& write = records[2];
    const TransferRecord& read = records[1];
    EXPECT_EQ(write.kind, TransferKind::Write);
    EXPECT_EQ(write.result, TransferResult::Success);
    EXPECT_EQ(write.filePath, ini_);
    // Two separate hashes: this one covers the settings file's bytes as they stand on disk, the
    // next one the image built from those settings.
    EXPECT_EQ(write.fileSha256, Sha256Hex(ReadBytes(ini_)));
    EXPECT_EQ(write.imageSha256, Sha256Hex(BuiltImage(first)));
    EXPECT_EQ(write.deviceModel, DEVICE_TYPE_A);
    EXPECT_EQ(write.firmwareVersion, QStringLiteral("1.23"));
    EXPECT_GT(write.blocksWritten, 0);
    EXPECT_EQ(read.kind, TransferKind::Read);
    EXPECT_EQ(read.result, TransferResult::Success);
    EXPECT_EQ(read.portPath, simPath);
    EXPECT_GT(read.portNumber, 0);
    // The count covers blocks sent to the device, so a successful read leaves it at 0.
    EXPECT_EQ(read.blocksWritten, 0);
    EXPECT_EQ(read.idCode, first.IdCode);
    // What was read is what was written.
    const std::optional<TransferRecord> readImage = Get(read.id), writeImage = Get(write.id);
    ASSERT_TRUE(readImage && writeImage);
    // Only the bytes from offset 32 on have to agree; the first 32 are left out of the comparison.
    EXPECT_EQ(readImage->image.mid(32), writeImage->image.mid(32));

    // history, by code and as CSV.
    const CliRun listed = Run({QStringLiteral("history"), QStringLiteral("--code"), first.IdCode, QStringLiteral("--csv")});
    EXPECT_EQ(listed.rc, 0);
    // One heading line and three records make 4 line ends. All three match the code, since the
    // second settings are a copy of the first and the read returned the first.
    EXPECT_EQ(listed.out.count(QLatin1Char('\n')), 4) << listed.out.toStdString();
    EXPECT_TRUE(listed.out.contains(QStringLiteral("書込,成功"))) << listed.out.toStdString();
    const CliRun byFile = Run({QStringLiteral("history"), QStringLiteral("--file"), other, QStringLiteral("--json")});
    EXPECT_EQ(byFile.rc, 0);
    // Only the second write used other.ini, so a single JSON object is expected although the
    // register holds three records.
    EXPECT_EQ(byFile.out.count(QStringLiteral("\"id\"")), 1);

    // --since: a date or a date and time, local; anything else is a usage error.
    EXPECT_EQ(Run({QStringLiteral("history"), QStringLiteral("--since"), QStringLiteral("2000-01-01")}).out.count(QLatin1Char('\n')), 4);
    // A start later than every record leaves just the heading, hence one line end. It also covers
    // the form with slashes and a time, where the line before uses dashes and a date alone.
    EXPECT_EQ(Run({QStringLiteral("history"), QStringLiteral("--since"), QStringLiteral("2999/01/01 10:00")}).out.count(QLatin1Char('\n')), 1);
    EXPECT_EQ(Run({QStringLiteral("history"), QStringLiteral("--since"), QStringLiteral("yesterday")}).rc, 2);

    // diff of the two writes: the number that differs, exit 1; of a write and the read: 0.
    const CliRun diff = Run({QStringLiteral("history"), QStringLiteral("diff"), QString::number(write.id), QString::number(records[0].id)});
    EXPECT_EQ(diff.rc, 1);
    EXPECT_TRUE(diff.out.contains(QStringLiteral("0459998888"))) << diff.out.toStdString();
    EXPECT_EQ(Run({QStringLiteral("history"), QStringLiteral("diff"), QString::number(write.id), QString::number(read.id)}).rc, 0);
    // An id that is not in the register gives 2, which keeps it apart from 1, the answer for two
    // records that differ.
    EXPECT_EQ(Run({QStringLiteral("history"), QStringLiteral("diff"), QString::number(write.id), QStringLiteral("999")}).rc, 2);

    // Restored as a settings file: its image is the recorded one.
    const QString restored = cli_.file(QStringLiteral("restored.ini"));
    // Takes the second write, whose settings are not those of row.ini, so the file must really
    // come from the record asked for.
    const CliRun show = Run({QStringLiteral("history"), QStringLiteral("show"), QString::number(records[0].id), QStringLiteral("-o"), restored});
    ASSERT_EQ(show.rc, 0) << show.err.toStdString();
    SettingsRecord back;
    ASSERT_EQ(LoadSettings(restored, DEVICE_TYPE_A, back), SettingsLoad::Loaded);
    // Loading the restored file and building its image again closes the circle: settings to image,
    // image to file, file to the same image.
    EXPECT_EQ(Sha256Hex(BuiltImage(back)), records[0].imageSha256);
    // Not over an existing file without --force.
    EXPECT_EQ(Run({QStringLiteral("history"), QStringLiteral("show"), QString::number(write.id), QStringLiteral("-o"), restored}).rc, 1);
}

// SIGKILL in the middle of a write leaves an interrupted record and a sound register.
TEST_F(CliRegister, KilledTransferLeavesInterruptedRecord) {
    // Pacing stretches the transfer, so that there is time to see the first write command and kill
    // the process before it finishes.
    DevSim sim({QStringLiteral("--paced")});
    ASSERT_TRUE(sim.path.startsWith(QStringLiteral("/dev/")));
    QProcess cli;
    cli.start(cli_.exe(), {QStringLiteral("write"), ini_, QStringLiteral("--port"), sim.path, QStringLiteral("--trace")});
    QByteArray out;
    // At most 200 passes of up to 50 ms, about 10 s in all, ending as soon as the trace shows a
    // write command.
    for (int i = 0; i < 200 && !out.contains("送信：WO"); ++i) {
        cli.waitForReadyRead(50);
        out += cli.readAllStandardError();   // the trace (--trace)
    }
    // The kill is only meaningful once writing has begun. SIGKILL cannot be caught, so kv500cli
    // gets no chance to complete its record, and the interrupted result has to follow from what
    // was stored before.
    ASSERT_TRUE(out.contains("送信：WO")) << out.toStdString();
    ::kill(pid_t(cli.processId()), SIGKILL);
    // Wait until the process is really gone, so that it no longer has the database open when the
    // test opens it.
    cli.waitForFinished(5000);

    QString problem;
    // Opened here and not through Records, because the integrity check and the listing both use
    // this one connection.
    std::unique_ptr<Register> reg = Register::Open(*ParseRegisterLocation(registerPath_, nullptr), &problem);
    ASSERT_TRUE(reg) << problem.toStdString();
    QSqlQuery check(reg->Database());
    ASSERT_TRUE(check.exec(QStringLiteral("PRAGMA integrity_check")) && check.next());
    EXPECT_EQ(check.value(0).toString(), QStringLiteral("ok"));
    check.finish();
    const std::vector<TransferRecord> records = reg->List({}, &problem);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, TransferResult::Interrupted);
    EXPECT_EQ(records[0].filePath, ini_);
    EXPECT_EQ(RecordResultText(records[0]), QStringLiteral("中断"));
}

// Two devices written at once: one record per child, side by side.
TEST_F(CliRegister, ParallelChildrenRecordSideBySide) {
    DevSim a({QStringLiteral("--instant")}), b({QStringLiteral("--instant")});
    const CliRun r = Run({QStringLiteral("write"), ini_, QStringLiteral("--port"), a.path, QStringLiteral("--port"), b.path});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    const std::vector<TransferRecord> records = Records();
    // Both children write to the same database at about the same time; a record lost to the
    // other's lock would show up here as a count of 1.
    ASSERT_EQ(records.size(), 2u) << r.err.toStdString() << r.out.toStdString();
    QStringList ports;
    for (const TransferRecord& rec : records) {
        EXPECT_EQ(rec.result, TransferResult::Success) << r.err.toStdString();
        ports << rec.portPath;
    }
    // Which child records first is not fixed, so both lists are sorted before they are compared.
    ports.sort();
    QStringList expected{a.path, b.path};
    expected.sort();
    EXPECT_EQ(ports, expected);
}

// A register that cannot be used does not stop the write: one warning, one SYSTEM.LOG line.
TEST_F(CliRegister, UnusableRegisterDoesNotStopAWrite) {
    // 17 bytes repeated 100 times give 1700 bytes of text, longer than the 100-byte header of an
    // SQLite file but without its signature, so the file is refused for its contents and not for
    // being empty.
    WriteBytes(registerPath_, QByteArray("no database here\n").repeated(100));
    // Compared again at the end: an unusable register must be left as it was, not replaced by a
    // new one, since it may be some other file of the user's.
    const QByteArray before = ReadBytes(registerPath_);
    const QString memory = cli_.file(QStringLiteral("memory.bin"));
    {
        DevSim sim({QStringLiteral("--instant"), QStringLiteral("--save"), memory});
        const CliRun r = Run({QStringLiteral("write"), ini_, QStringLiteral("--port"), sim.path});
        EXPECT_EQ(r.rc, 0) << r.err.toStdString();
        EXPECT_EQ(r.err.count(QStringLiteral("警告: 記録簿 ") + registerPath_), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("SQLite のデータベースではありません")));
    }
    // Bytes 32 to 95, the first two 32-byte blocks after the start, show that the settings reached
    // the device despite the register.
    EXPECT_EQ(ReadBytes(memory).mid(32, 64), TransferRig::SettingsImage().mid(32, 64));
    EXPECT_EQ(ReadBytes(registerPath_), before);
    const QString log = cp932::Decode(ReadBytes(cli_.file(QStringLiteral("SYSTEM.LOG"))));
    EXPECT_EQ(log.count(QStringLiteral("記録簿 ") + registerPath_), 1) << log.toStdString();
}

// sites over a small tree: the files that call a number, with or without the outside-line
// digit; a FIFO, a link loop and a folder linked twice are handled without hanging.
TEST_F(CliRegister, SitesFindWhoCallsANumber) {
    QTemporaryDir tree;
    const QString root = tree.path();
    QDir().mkpath(root + QStringLiteral("/north/a"));
    QDir().mkpath(root + QStringLiteral("/south"));
    // One record is changed step by step and saved after each change, so later files inherit
    // earlier changes: three.ini keeps the code set for two.INI and differs from it only in the
    // number.
    SettingsRecord s = TransferRig::FilledSettings();
    s.TelType[1] = 1;
    // A leading 0 and two commas before the number proper; a search for 03-1234-5678 has to find
    // this file as well as those holding the bare digits.
    s.TelNum[1] = QStringLiteral("0,,0312345678");
    ASSERT_EQ(SaveSettings(root + QStringLiteral("/north/a/one.ini"), s, SaveMode::Overwrite).outcome, SettingsSave::Written);
    s.TelNum[1] = QStringLiteral("0312345678");
    s.IdCode = QStringLiteral("２２２");
    // The extension in capitals checks that files are picked whatever the case of .ini.
    ASSERT_EQ(SaveSettings(root + QStringLiteral("/south/two.INI"), s, SaveMode::Overwrite).outcome, SettingsSave::Written);
    s.TelNum[1] = QStringLiteral("0459998888");
    ASSERT_EQ(SaveSettings(root + QStringLiteral("/south/three.ini"), s, SaveMode::Overwrite).outcome, SettingsSave::Written);
    WriteBytes(root + QStringLiteral("/south/plain.ini"), QByteArray("just text\r\n"));   // no settings
    // Keys missing: loaded with their defaults, and a warning.
    WriteBytes(root + QStringLiteral("/south/short.ini"), Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("Kavrin の機種=5"),
                                                                      QStringLiteral("電話番号1=0312345678"), QStringLiteral("通報種別1=1")}));
    // Unlike plain.ini this one has the settings section, but with text where a number belongs. It
    // must be listed as unreadable, not loaded with a default in place of the value.
    WriteBytes(root + QStringLiteral("/south/broken.ini"), Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("通報種別1=abc")}));
    // Opening a FIFO for reading blocks until someone opens it for writing, and nobody does here,
    // so sites has to recognise it before opening it.
    ASSERT_EQ(mkfifo(QFile::encodeName(root + QStringLiteral("/south/pipe.ini")).constData(), 0600), 0);
    ASSERT_EQ(symlink("loop.ini", QFile::encodeName(root + QStringLiteral("/south/loop.ini")).constData()), 0);
    // A relative target is resolved from the folder holding the link, north/a, so this leads back
    // to north. A walk that followed it without remembering visited folders would descend through
    // a/up again and again.
    ASSERT_EQ(symlink("..", QFile::encodeName(root + QStringLiteral("/north/a/up")).constData()), 0);   // a folder loop
    ASSERT_EQ(symlink(QFile::encodeName(root + QStringLiteral("/south")).constData(),
                      QFile::encodeName(root + QStringLiteral("/north/south-again")).constData()), 0);

    const CliRun all = RunCliCaptured({QStringLiteral("sites"), root});
    // Four of the files cannot be read (plain, broken, pipe and loop), yet the exit code stays 0:
    // they are reported in their own rows and do not fail the listing.
    EXPECT_EQ(all.rc, 0) << all.err.toStdString();
    QStringList lines = all.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    lines.removeFirst();   // the heading
    // one, two, three, plain, short, broken, pipe and loop make 8. The three links to folders or
    // files that loop or repeat must not add a second row for any of them.
    EXPECT_EQ(lines.size(), 8) << all.out.toStdString();   // each file once, however it is reached
    // Four tabs in a row mean that the three columns between the file and its state stay empty for
    // a file that could not be read.
    EXPECT_TRUE(all.out.contains(QStringLiteral("plain.ini\t\t\t\t読めません："))) << all.out.toStdString();
    for (const QString& line : lines)
        if (line.contains(QStringLiteral("short.ini"))) {
            // Sections count from 0, so this is the fifth column, the same one that holds the
            // reason in the rows of unreadable files.
            EXPECT_EQ(line.section(QLatin1Char('\t'), 4, 4), QStringLiteral("警告"));
        }
    EXPECT_TRUE(all.out.contains(QStringLiteral("pipe.ini\t\t\t\t読めません：名前付きパイプ (FIFO)のため読みません"))) << all.out.toStdString();
    EXPECT_TRUE(all.out.contains(QStringLiteral("loop.ini\t\t\t\t読めません：シンボリックリンクが循環しています")));
    EXPECT_TRUE(all.out.contains(QStringLiteral("broken.ini\t\t\t\t読めません：")));

    const CliRun number = RunCliCaptured({QStringLiteral("sites"), root, QStringLiteral("--number"), QStringLiteral("03-1234-5678")});
    EXPECT_EQ(number.rc, 0);
    QStringList found = number.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    found.removeFirst();
    // one.ini matches behind its outside-line digits, short.ini and two.INI directly; three.ini
    // has another number. The hyphens in the number asked for play no part in the match.
    ASSERT_EQ(found.size(), 3) << number.out.toStdString();
    // The rows come in path order, and the files in south appear under their real folder, not
    // under north/south-again.
    EXPECT_TRUE(found[0].startsWith(root + QStringLiteral("/north/a/one.ini\tA\t")));
    EXPECT_TRUE(found[1].startsWith(root + QStringLiteral("/south/short.ini\tA\t")));
    EXPECT_TRUE(found[2].startsWith(root + QStringLiteral("/south/two.INI\tA\t２２２\t")));
    const CliRun code = RunCliCaptured({QStringLiteral("sites"), root, QStringLiteral("--code"), QStringLiteral("２２２"), QStringLiteral("--csv")});
    EXPECT_EQ(code.out.count(QLatin1Char('\n')), 3) << code.out.toStdString();   // heading, two.INI, three.ini
    EXPECT_TRUE(number.err.isEmpty() || number.err.contains(QStringLiteral("読めないファイル"))) << number.err.toStdString();
}

// set: --dry-run changes no byte; without it exactly the named field changes, with a backup.
TEST_F(CliRegister, SetChangesOneFieldInManyFiles) {
    QTemporaryDir sites;
    QStringList files;
    for (int n = 0; n < 3; ++n) {
        SettingsRecord s = TransferRig::FilledSettings();
        s.TelType[2] = 1;
        // Each file gets its own number, ending in 0, 1 or 2, so every file has something to
        // change and the backup checked below can be matched to one particular file.
        s.TelNum[2] = QStringLiteral("031111222%1").arg(n);
        files << sites.path() + QStringLiteral("/site%1.ini").arg(n);
        ASSERT_EQ(SaveSettings(files.last(), s, SaveMode::Overwrite).outcome, SettingsSave::Written);
    }
    std::vector<QByteArray> before;
    for (const QString& f : files) before.push_back(ReadBytes(f));

    const CliRun dry = RunCliCaptured(QStringList{QStringLiteral("set")} + files +
                                      QStringList{QStringLiteral("通報先２ 電話番号=0459998888"), QStringLiteral("--dry-run")});
    EXPECT_EQ(dry.rc, 0) << dry.err.toStdString();
    // One row per file. This run names the field by its label and the real run below by its key in
    // the file, so both spellings have to lead to the same field.
    EXPECT_EQ(dry.out.count(QStringLiteral("通報先２ 電話番号\t")), 3) << dry.out.toStdString();
    for (size_t i = 0; i < size_t(files.size()); ++i) EXPECT_EQ(ReadBytes(files[int(i)]), before[i]);

    const CliRun set = RunCliCaptured(QStringList{QStringLiteral("set")} + files + QStringList{QStringLiteral("電話番号2=0459998888")});
    EXPECT_EQ(set.rc, 0) << set.err.toStdString();
    for (size_t i = 0; i < size_t(files.size()); ++i) {
        const QList<QByteArray> was = before[i].split('\n'), now = ReadBytes(files[int(i)]).split('\n');
        // The loop below compares line by line at the same index, which only makes sense while no
        // line was added or removed.
        ASSERT_EQ(was.size(), now.size());
        int changed = 0;
        for (int l = 0; l < was.size(); ++l)
            if (was[l] != now[l]) {
                ++changed;
                // The files end their lines with CR LF. Splitting at LF leaves the CR on each
                // line, so the expected text carries one too.
                EXPECT_EQ(now[l], cp932::Encode(QStringLiteral("電話番号2=0459998888\r")));
            }
        EXPECT_EQ(changed, 1);
    }
    // The last file's former contents are in the backup.
    EXPECT_EQ(ReadBytes(BackupFilePath()), before.back());

    // Refused: an unknown field, a value the check refuses, a character the file cannot hold.
    const CliRun unknown = RunCliCaptured({QStringLiteral("set"), files[0], QStringLiteral("電話番号9=1")});
    // An unknown field name is a usage error, exit 2; the two refusals below concern the value and
    // give 1.
    EXPECT_EQ(unknown.rc, 2);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("「電話番号9」という項目はありません"))) << unknown.err.toStdString();
    // Taken after the successful change, so the comparison at the end shows that neither refused
    // value altered the file.
    const QByteArray now = ReadBytes(files[0]);
    const CliRun checked = RunCliCaptured({QStringLiteral("set"), files[0], QStringLiteral("通報種別2=9")});
    EXPECT_EQ(checked.rc, 1);
    EXPECT_TRUE(checked.err.contains(QStringLiteral("設定エラーのため変更しません"))) << checked.err.toStdString();
    // The emoji has no Shift JIS code. The command must refuse it, because writing a substitute
    // character would silently change the message.
    const CliRun unencodable = RunCliCaptured({QStringLiteral("set"), files[0], QStringLiteral("接点メッセージ1=火災😀")});
    EXPECT_EQ(unencodable.rc, 1);
    EXPECT_TRUE(unencodable.err.contains(QStringLiteral("シフト JIS"))) << unencodable.err.toStdString();
    EXPECT_EQ(ReadBytes(files[0]), now);
}

// history's tab-separated rows show a control character of a recorded value (here the file's
// name) as <1B>, so it neither splits a field nor reaches the terminal.
TEST_F(CliRegister, HistoryShowsControlCharactersEscaped) {
    // The name holds an escape character, the rest of a colour sequence and a tab. The hex escape
    // in the literal ends at the bracket, which is not a hex digit.
    const QString odd = cli_.file(QStringLiteral("x\x1b[31m\tsite.ini"));
    ASSERT_EQ(SaveSettings(odd, TransferRig::FilledSettings(), SaveMode::Overwrite).outcome, SettingsSave::Written);
    DevSim sim({QStringLiteral("--instant")});
    ASSERT_EQ(Run({QStringLiteral("write"), odd, QStringLiteral("--port"), sim.path}).rc, 0);
    const CliRun listed = Run({QStringLiteral("history")});
    EXPECT_EQ(listed.rc, 0);
    EXPECT_TRUE(listed.out.contains(QStringLiteral("x<1B>[31m<09>site.ini"))) << listed.out.toStdString();
    EXPECT_FALSE(listed.out.contains(QChar(0x1B)));
    // The heading's tabs set the number expected in each row. If the tab in the file name were
    // printed as it is, that row would have one more.
    const int fields = int(listed.out.section(QLatin1Char('\n'), 0, 0).count(QLatin1Char('\t')));
    for (const QString& line : listed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_EQ(int(line.count(QLatin1Char('\t'))), fields) << line.toStdString();
}
