// File names that are not UTF-8 (a Shift_JIS name copied from Windows): kept as their bytes
// from the command line to the file and back.
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "tests/support/TestSupport.h"
#include "util/IniFile.h"
#include "util/FsPath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

// 事務所.INI in Shift_JIS.
const QByteArray kSjisName("\x8E\x96\x96\xB1\x8F\x8A.INI");

QString U(const char* text) { return QString::fromUtf8(text); }

TEST(FsPath, NamesRoundTripAsTheirBytes) {
    struct Case {
        const char* what;
        QByteArray bytes;
        QString decoded;  // empty: not checked
        const char* shown;
    } cases[] = {
        {"ASCII", "/tmp/a b/KV500.INI", U("/tmp/a b/KV500.INI"), "/tmp/a b/KV500.INI"},
        {"UTF-8 Japanese", "\xE4\xBA\x8B\xE5\x8B\x99\xE6\x89\x80.INI", U("事務所.INI"), "事務所.INI"},
        {"UTF-8 beyond the BMP", "\xF0\x9F\x93\x9E.INI", U("📞.INI"), "📞.INI"},
        {"Shift_JIS", kSjisName, {}, "\\x8E\\x96\\x96\\xB1\\x8F\\x8A.INI"},
        {"lone 0xFF", "a\xFF" "b", {}, "a\\xFFb"},
        {"incomplete sequence at the end", "\xE4\xBA\x8B\xE4\xBA", {}, "事\\xE4\\xBA"},
        {"encoded surrogate", "\xED\xB2\x80", {}, "\\xED\\xB2\\x80"},
        {"overlong slash", "a\xC0\xAF" "b", {}, "a\\xC0\\xAFb"},
        {"Shift_JIS beside UTF-8", "\xE4\xBA\x8B/" + kSjisName, {}, "事/\\x8E\\x96\\x96\\xB1\\x8F\\x8A.INI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = fspath::FromBytes(c.bytes);
        EXPECT_EQ(fspath::ToBytes(name), c.bytes);
        if (!c.decoded.isEmpty()) {
            EXPECT_EQ(name, c.decoded);
        }
        EXPECT_EQ(fspath::IsPlain(name), !c.decoded.isEmpty());
        EXPECT_EQ(fspath::Display(name), U(c.shown));
    }
    // Every escaped byte is one character, so a name keeps its length in characters.
    EXPECT_EQ(fspath::FromBytes(kSjisName).size(), kSjisName.size());
}

// Names in a folder as raw bytes.
std::set<QByteArray> Entries(const QByteArray& folder) {
    std::set<QByteArray> names;
    if (DIR* d = ::opendir(folder.constData())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(QByteArray(e->d_name));
        ::closedir(d);
    }
    return names;
}

// Removes the files of a folder by their bytes (Qt could not name them), before the folder goes.
struct RemoveFilesAtEnd {
    QByteArray folder;
    ~RemoveFilesAtEnd() {
        for (const QByteArray& name : Entries(folder)) ::unlink((folder + "/" + name).constData());
    }
};

bool ExistsAsBytes(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

struct Ran {
    int rc = -1;
    QByteArray out, err;
};

// The real program, given the argument bytes as they are.
Ran Kv500cli(const QByteArray& folder, const std::vector<QByteArray>& args) {
    const QByteArray program = KV_BIN_DIR "/kv500cli";
    const QByteArray outFile = folder + "/out.txt", errFile = folder + "/err.txt";
    std::vector<char*> argv{const_cast<char*>(program.constData())};
    for (const QByteArray& a : args) argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Ran r;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return r;
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.rc = WEXITSTATUS(status);
    r.out = ReadBytes(QString::fromUtf8(outFile));
    r.err = ReadBytes(QString::fromUtf8(errFile));
    ::unlink(outFile.constData());
    ::unlink(errFile.constData());
    return r;
}

TEST(FsPath, Kv500cliOpensAndCreatesShiftJisNames) {
    TempProgramFolder scratch(false);
    const QByteArray folder = scratch.path().toUtf8();
    const RemoveFilesAtEnd cleanup{folder};
    const QByteArray ini = folder + "/" + kSjisName;
    const QByteArray image = folder + "/\x96\xBC.bin";              // 名.bin
    const QByteArray decoded = folder + "/\x95\x9C\x8C\xB3.INI";   // 復元.INI

    // A settings file made under that name by the system itself.
    const QByteArray settings =
        Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("Kavrin の機種=5"), QStringLiteral("接点メッセージ1=火災")});
    const int fd = ::open(ini.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, settings.constData(), settings.size()), settings.size());
    ::close(fd);

    Ran r = Kv500cli(folder, {"image", ini});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("END ")) << r.out.toStdString();
    r = Kv500cli(folder, {"check", ini});
    EXPECT_FALSE(r.err.contains(U("開けません").toUtf8())) << r.err.toStdString();
    r = Kv500cli(folder, {"image", ini, "-o", image});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    r = Kv500cli(folder, {"decode", image, "--type", "A", "-o", decoded});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();

    // Exactly these names, and nothing under a name of other bytes.
    EXPECT_TRUE(ExistsAsBytes(decoded));
    EXPECT_EQ(Entries(folder), (std::set<QByteArray>{kSjisName, "\x96\xBC.bin", "\x95\x9C\x8C\xB3.INI"}));
    IniFile back;
    back.SetPath(fspath::FromBytes(decoded));
    ASSERT_TRUE(back.Read());
    EXPECT_EQ(back.GetValue(QStringLiteral("設定"), QStringLiteral("接点メッセージ1")), QStringLiteral("火災"));

    // A name that is not there: the message shows its bytes readably.
    r = Kv500cli(folder, {"image", folder + "/\x96\xB3.INI"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.contains("/\\x96\\xB3.INI")) << r.err.toStdString();
}

TEST(FsPath, SettingsFileSavedOverAShiftJisNameKeepsItsBackup) {
    TempProgramFolder program(false);
    const RemoveFilesAtEnd cleanup{program.path().toUtf8()};
    const QByteArray ini = program.path().toUtf8() + "/" + kSjisName;
    const QByteArray old = Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("Kavrin の機種=5")});
    const int fd = ::open(ini.constData(), O_WRONLY | O_CREAT | O_EXCL, 0640);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, old.constData(), old.size()), old.size());
    ::close(fd);

    const QString path = fspath::FromBytes(ini);
    SettingsRecord record = DefaultSetting(DEVICE_TYPE_A);
    record.Message[1] = QStringLiteral("新しい内容");
    ASSERT_EQ(SaveSettings(path, record, SaveMode::Overwrite).outcome, SettingsSave::Written);
    EXPECT_EQ(ReadBytes(BackupFilePath()), old);
    struct stat st {};
    ASSERT_EQ(::stat(ini.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    SettingsRecord loaded;
    ASSERT_EQ(LoadSettings(path, DEVICE_TYPE_A, loaded), SettingsLoad::Loaded);
    EXPECT_EQ(loaded.Message[1], QStringLiteral("新しい内容"));
    EXPECT_EQ(Entries(program.path().toUtf8()), (std::set<QByteArray>{kSjisName, "backup.ini"}));
}

}  // namespace

namespace {

class FsFolder : public ::testing::Test {
protected:
    QString File(const char* name) const { return dir_.path() + QLatin1Char('/') + QString::fromUtf8(name); }
    QByteArray Bytes(const QString& path) const { return ReadBytes(path); }
    QTemporaryDir dir_;
};

}  // namespace

// Two processes changing one file under the lock: the second waits for the first and then
// reads what the first put in place (a new file, renamed over the old one).
TEST_F(FsFolder, LockMakesTheSecondProcessWaitAndReadTheReplacedFile) {
    const QString path = File("kv500.CFG");
    WriteBytes(path, "old");
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        {
            const fspath::FileLock lock(path);
            const char c = lock.ok() ? 'L' : 'E';
            if (::write(held[1], &c, 1) != 1) ::_exit(2);
            ::usleep(200 * 1000);
            fspath::ReplaceFile(path, QByteArrayView("child"));
        }
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(held[0], &c, 1), 1);
    ASSERT_EQ(c, 'L');
    {
        const fspath::FileLock lock(path);
        ASSERT_TRUE(lock.ok());
        EXPECT_EQ(Bytes(path), QByteArray("child"));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(held[0]);
    ::close(held[1]);

    // A file made only for the lock does not stay.
    const QString fresh = File("fresh.CFG");
    { const fspath::FileLock lock(fresh); EXPECT_TRUE(lock.created()); }
    EXPECT_FALSE(fspath::ExistsOrLink(fresh));
}

// Logs and state files: a link, a pipe or a device in their place is refused at once (no wait
// for a reader) and nothing reaches what a link names.
TEST_F(FsFolder, LogsAndStateFilesRefuseLinksAndPipes) {
    const QString target = File("elsewhere.txt");
    WriteBytes(target, "theirs");
    ASSERT_TRUE(QFile::link(target, File("link.log")));
    ASSERT_EQ(::mkfifo(fspath::ToBytes(File("fifo.log")).constData(), 0666), 0);
    int reader = ::open(fspath::ToBytes(File("fifo.log")).constData(), O_RDONLY | O_NONBLOCK);
    struct Case { const char* name; int err; } cases[] = {
        {"link.log", ELOOP}, {"fifo.log", EINVAL}, {"/dev/null", EINVAL}};
    for (const Case& c : cases) {
        const QString path = c.name[0] == '/' ? QString::fromUtf8(c.name) : File(c.name);
        errno = 0;
        EXPECT_EQ(fspath::OpenAppend(path), -1) << c.name;
        EXPECT_EQ(errno, c.err) << c.name;
        EXPECT_TRUE(fspath::IsNotRegularError(errno));
        const fspath::FileLock lock(path);
        EXPECT_FALSE(lock.ok()) << c.name;
        EXPECT_EQ(lock.error(), c.err) << c.name;
    }
    ::close(reader);
    errno = 0;
    EXPECT_EQ(fspath::OpenAppend(File("fifo.log")), -1);  // nobody reads: no wait either
    EXPECT_TRUE(fspath::IsNotRegularError(errno)) << errno;
    EXPECT_EQ(Bytes(target), QByteArray("theirs"));
    const int fd = fspath::OpenAppend(File("new.log"));
    ASSERT_GE(fd, 0);
    ::close(fd);
}

// A link is replaced itself, dangling or not; nothing is written where it points.
TEST_F(FsFolder, ReplaceFileReplacesADanglingLinkItself) {
    const QString nowhere = File("nowhere.ini");
    ASSERT_TRUE(QFile::link(nowhere, File("dangling.ini")));
    ASSERT_EQ(fspath::ReplaceFile(File("dangling.ini"), QByteArrayView("new")), fspath::Replace::Done);
    EXPECT_FALSE(fspath::ExistsOrLink(nowhere));
    EXPECT_TRUE(S_ISREG(fspath::LinkStat(File("dangling.ini"))->st_mode));
    EXPECT_EQ(Bytes(File("dangling.ini")), QByteArray("new"));

    WriteBytes(File("real.ini"), "old");
    ASSERT_TRUE(QFile::link(File("real.ini"), File("link.ini")));
    ASSERT_EQ(fspath::ReplaceFile(File("link.ini"), QByteArrayView("new")), fspath::Replace::Done);
    EXPECT_TRUE(S_ISREG(fspath::LinkStat(File("link.ini"))->st_mode));
    EXPECT_EQ(Bytes(File("link.ini")), QByteArray("new"));
    EXPECT_EQ(Bytes(File("real.ini")), QByteArray("old"));
}

// Names of up to 255 bytes are saved whole, new or over an existing file (never in place: the
// file is a new one afterwards), and no temporary file stays.
TEST_F(FsFolder, LongNamesAreReplacedInOneStep) {
    for (const int length : {248, 249, 252, 255}) {
        // Japanese in the name: the temporary name is cut at a character's start.
        QString name = QStringLiteral("設定");
        while (fspath::ToBytes(name).size() < length - 4) name += QLatin1Char('a');
        name += QStringLiteral(".INI");
        ASSERT_EQ(fspath::ToBytes(name).size(), length);
        const QString path = dir_.path() + QLatin1Char('/') + name;
        ASSERT_EQ(fspath::ReplaceFile(path, QByteArrayView("first")), fspath::Replace::Done) << length;
        const ino_t before = fspath::Stat(path)->st_ino;
        ASSERT_EQ(fspath::ReplaceFile(path, QByteArrayView("second")), fspath::Replace::Done) << length;
        EXPECT_NE(fspath::Stat(path)->st_ino, before) << length;
        EXPECT_EQ(Bytes(path), QByteArray("second"));
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << length;
        QFile::remove(path);
    }
}

// Saved by root over a file of another user, the file stays that user's (mode included).
TEST_F(FsFolder, SavingAsRootKeepsTheOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const QString path = File("user.ini");
    WriteBytes(path, "old");
    ASSERT_EQ(::chown(fspath::ToBytes(path).constData(), 65534, 65534), 0);  // nobody
    ASSERT_EQ(::chmod(fspath::ToBytes(path).constData(), 0640), 0);
    ASSERT_EQ(fspath::ReplaceFile(path, QByteArrayView("new")), fspath::Replace::Done);
    const auto st = fspath::Stat(path);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->st_uid, 65534u);
    EXPECT_EQ(st->st_gid, 65534u);
    EXPECT_EQ(st->st_mode & 07777, 0640u);
    EXPECT_EQ(Bytes(path), QByteArray("new"));
}
