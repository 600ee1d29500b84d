// The register on both engines: records opened and completed, filters, images kept and checked,
// the schema version, records written side by side. PostgreSQL runs on a throwaway server
// (initdb and pg_ctl in a temporary folder); without PostgreSQL those cases are skipped.
#include "register/Register.h"
#include "register/TransferRecording.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A PostgreSQL server of the test run's own, on a socket in a temporary folder (no TCP port).
// Run as root, the server runs as nobody, since PostgreSQL refuses to run as root.
class ThrowawayPostgres {
public:
    static ThrowawayPostgres& Instance() {
        static ThrowawayPostgres server;
        return server;
    }
    bool Running() const { return running_; }
    const std::string& Why() const { return why_; }
    QString Url() const {
        return QStringLiteral("postgresql:///postgres?host=%1&port=%2&user=%3").arg(dir_.path(), QString::number(port_), user_);
    }
    ~ThrowawayPostgres() {
        if (running_) Run(bin_ + QStringLiteral("/pg_ctl"), {QStringLiteral("-D"), data_, QStringLiteral("-m"), QStringLiteral("immediate"),
                                                              QStringLiteral("stop")});
    }

private:
    ThrowawayPostgres() {
        for (const QString& candidate : QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed))
            if (QFileInfo::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(candidate))) {
                bin_ = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(candidate);
                break;
            }
        if (bin_.isEmpty()) {
            const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
            if (!initdb.isEmpty()) bin_ = QFileInfo(initdb).canonicalPath();
        }
        if (bin_.isEmpty()) {
            why_ = "PostgreSQL (initdb) is not installed";
            return;
        }
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
            why_ = "Qt's QPSQL driver is not installed";
            return;
        }
        if (geteuid() == 0) {
            if (QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty()) {
                why_ = "running as root without runuser";
                return;
            }
            user_ = QStringLiteral("nobody");
            ::chmod(QFile::encodeName(dir_.path()).constData(), 0777);
        } else {
            user_ = qEnvironmentVariable("USER", QStringLiteral("postgres"));
        }
        data_ = dir_.path() + QStringLiteral("/data");
        port_ = 20000 + getpid() % 20000;
        if (!Run(bin_ + QStringLiteral("/initdb"), {QStringLiteral("-D"), data_, QStringLiteral("-U"), user_, QStringLiteral("--auth=trust"),
                                                    QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-sync")})) {
            why_ = "initdb failed: " + output_.toStdString();
            return;
        }
        const QString options = QStringLiteral("-c listen_addresses='' -k %1 -p %2 -c fsync=off").arg(dir_.path()).arg(port_);
        if (!Run(bin_ + QStringLiteral("/pg_ctl"), {QStringLiteral("-D"), data_, QStringLiteral("-o"), options, QStringLiteral("-w"),
                                                    QStringLiteral("-l"), dir_.path() + QStringLiteral("/log"), QStringLiteral("start")})) {
            why_ = "pg_ctl start failed: " + output_.toStdString();
            return;
        }
        running_ = true;
    }
    bool Run(const QString& program, const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (geteuid() == 0) p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), user_, QStringLiteral("--"), program} + args);
        else p.start(program, args);
        const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        output_ = QString::fromLocal8Bit(p.readAll());
        return ok;
    }

    QTemporaryDir dir_;
    QString bin_, data_, user_, output_;
    int port_ = 0;
    bool running_ = false;
    std::string why_;
};

struct Engine {
    const char* name;
    RegisterEngine engine;
};

class RegisterTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        if (GetParam().engine == RegisterEngine::Postgres) {
            ThrowawayPostgres& server = ThrowawayPostgres::Instance();
            if (!server.Running()) GTEST_SKIP() << server.Why();
            location_ = *ParseRegisterLocation(server.Url(), nullptr);
            // Each case on an empty database.
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("cleaner"));
                db.setHostName(location_.host);
                db.setPort(location_.port);
                db.setUserName(location_.user);
                db.setDatabaseName(location_.database);
                ASSERT_TRUE(db.open());
                QSqlQuery q(db);
                ASSERT_TRUE(q.exec(QStringLiteral("DROP TABLE IF EXISTS transfers, images, register_meta, monitor_sessions, monitor_lines, monitor_calls")));
            }
            QSqlDatabase::removeDatabase(QStringLiteral("cleaner"));
        } else {
            location_ = *ParseRegisterLocation(dir_.path() + QStringLiteral("/kv500/register.sqlite3"), nullptr);
        }
    }
    std::unique_ptr<Register> Open() {
        QString problem;
        std::unique_ptr<Register> reg = Register::Open(location_, &problem);
        EXPECT_TRUE(reg) << problem.toStdString();
        return reg;
    }
    static TransferRecord Start(TransferKind kind, const QString& file, const QString& code, QStringList numbers = {}) {
        TransferRecord r;
        r.kind = kind;
        r.filePath = file;
        r.idCode = code;
        r.numbers = std::move(numbers);
        r.deviceModel = 5;
        r.programVersion = QStringLiteral("1.0.0");
        return r;
    }
    static TransferRecord End(const QByteArray& image, int port, TransferResult result = TransferResult::Success) {
        TransferRecord r;
        r.portNumber = port;
        r.portPath = QStringLiteral("/dev/ttyUSB%1").arg(port);
        r.deviceModel = 5;
        r.firmwareVersion = QStringLiteral("1.23");
        r.image = image;
        r.blocksChecked = 11;
        r.blocksWritten = 3;
        r.result = result;
        return r;
    }

    QTemporaryDir dir_;
    RegisterLocation location_;
};

}  // namespace

TEST_P(RegisterTest, RecordIsOpenedThenCompleted) {
    std::unique_ptr<Register> reg = Open();
    ASSERT_TRUE(reg);
    QString problem;
    const std::optional<int64_t> id =
        reg->Begin(Start(TransferKind::Write, QStringLiteral("/sites/a.ini"), QStringLiteral("１２３"), {QStringLiteral("0312345678")}), &problem);
    ASSERT_TRUE(id) << problem.toStdString();
    // Opened: interrupted until completed.
    std::optional<TransferRecord> r = reg->Get(*id, &problem);
    ASSERT_TRUE(r) << problem.toStdString();
    EXPECT_EQ(r->result, TransferResult::Interrupted);
    EXPECT_FALSE(r->ended.isValid());
    EXPECT_FALSE(r->userName.isEmpty());
    EXPECT_EQ(r->processId, getpid());

    const QByteArray image = QByteArray("\x00\x01\xFF\x7F", 4).repeated(87);
    ASSERT_TRUE(reg->Finish(*id, End(image, 3), &problem)) << problem.toStdString();
    r = reg->Get(*id, &problem);
    ASSERT_TRUE(r) << problem.toStdString();
    EXPECT_EQ(r->result, TransferResult::Success);
    EXPECT_TRUE(r->ended.isValid());
    EXPECT_EQ(r->image, image);
    EXPECT_EQ(r->imageSha256, Sha256Hex(image));
    EXPECT_EQ(r->portNumber, 3);
    EXPECT_EQ(r->portPath, QStringLiteral("/dev/ttyUSB3"));
    EXPECT_EQ(r->firmwareVersion, QStringLiteral("1.23"));
    EXPECT_EQ(r->blocksChecked, 11);
    EXPECT_EQ(r->blocksWritten, 3);
    EXPECT_EQ(r->idCode, QString());   // the end's fields replace the start's
    EXPECT_FALSE(reg->Finish(*id + 100, End(image, 3), &problem));
}

TEST_P(RegisterTest, FiltersFindRecordsNewestFirst) {
    std::unique_ptr<Register> reg = Open();
    ASSERT_TRUE(reg);
    struct Row { const char* file; const char* code; const char* number; int port; };
    const Row rows[] = {{"/s/a.ini", "100", "0312345678", 1}, {"/s/b.ini", "200", "0459998888", 2},
                        {"/s/a.ini", "100", "0312345678", 2}, {"/t/100%.ini", "300", "0312345678", 3}};
    QString problem;
    for (const Row& row : rows) {
        const std::optional<int64_t> id = reg->Begin(Start(TransferKind::Write, QString::fromUtf8(row.file), QString::fromUtf8(row.code),
                                                           {QString::fromUtf8(row.number)}),
                                                     &problem);
        ASSERT_TRUE(id) << problem.toStdString();
        TransferRecord end = End(QByteArray(64, char(row.port)), row.port);
        end.idCode = QString::fromUtf8(row.code);
        end.numbers = QStringList{QString::fromUtf8(row.number)};
        ASSERT_TRUE(reg->Finish(*id, end, &problem)) << problem.toStdString();
    }
    struct Case { const char* name; RegisterFilter filter; std::vector<int64_t> ids; };
    RegisterFilter byCode; byCode.code = QStringLiteral("100");
    RegisterFilter byFile; byFile.file = QStringLiteral("/s/a.ini");
    RegisterFilter byPort; byPort.port = QStringLiteral("COM2");
    RegisterFilter byPath; byPath.port = QStringLiteral("/dev/ttyUSB3");
    RegisterFilter byNumber; byNumber.number = QStringLiteral("0312345678");
    RegisterFilter partNumber; partNumber.number = QStringLiteral("031234");
    RegisterFilter typed; typed.text = QStringLiteral("b.ini");
    RegisterFilter percent; percent.text = QStringLiteral("0%");   // a literal %, not a wildcard
    RegisterFilter future; future.since = QDateTime::currentDateTimeUtc().addDays(1);
    const Case cases[] = {{"code", byCode, {3, 1}}, {"file", byFile, {3, 1}}, {"COM number", byPort, {3, 2}},
                          {"device", byPath, {4}}, {"number", byNumber, {4, 3, 1}}, {"part of a number", partNumber, {}},
                          {"typed", typed, {2}}, {"percent sign", percent, {4}}, {"since", future, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int64_t> ids;
        for (const TransferRecord& r : reg->List(c.filter, &problem)) ids.push_back(r.id);
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(reg->Count(c.filter, &problem), int64_t(c.ids.size()));
    }
    // Sorted by another column, ascending.
    QSqlQuery q = reg->ListQuery({}, RegisterColumn::Code, true, &problem);
    std::vector<QString> codes;
    while (q.next()) codes.push_back(Register::RecordFromRow(q.record()).idCode);
    EXPECT_EQ(codes, (std::vector<QString>{QStringLiteral("100"), QStringLiteral("100"), QStringLiteral("200"), QStringLiteral("300")}));
}

TEST_P(RegisterTest, DamagedImageIsNamed) {
    std::unique_ptr<Register> reg = Open();
    ASSERT_TRUE(reg);
    QString problem;
    const std::optional<int64_t> id = reg->Begin(Start(TransferKind::Read, QString(), QString()), &problem);
    ASSERT_TRUE(id);
    ASSERT_TRUE(reg->Finish(*id, End(QByteArray(200, 'x'), 1), &problem));
    QSqlQuery damage(reg->Database());
    damage.prepare(QStringLiteral("UPDATE images SET bytes = ?"));
    damage.addBindValue(QByteArray(200, 'y'));
    ASSERT_TRUE(damage.exec());
    EXPECT_FALSE(reg->Get(*id, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("壊れています"))) << problem.toStdString();
    // The record itself is still listed.
    EXPECT_EQ(reg->List({}, &problem).size(), 1u);
}

TEST_P(RegisterTest, NewerSchemaIsRefusedAndLeftAlone) {
    {
        std::unique_ptr<Register> reg = Open();
        ASSERT_TRUE(reg);
        QString problem;
        ASSERT_TRUE(reg->Begin(Start(TransferKind::Write, QStringLiteral("/a.ini"), QString()), &problem));
        QSqlQuery q(reg->Database());
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE register_meta SET value = '%1' WHERE name = 'schema_version'").arg(kRegisterSchemaVersion + 1)));
    }
    QString problem;
    EXPECT_FALSE(Register::Open(location_, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("新しい版"))) << problem.toStdString();
    EXPECT_TRUE(problem.contains(location_.Display()));
}

TEST_P(RegisterTest, ParallelWritersRecordSideBySide) {
    ASSERT_TRUE(Open());   // the schema, once
    constexpr int kWriters = 4, kEach = 15;
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            QString problem;
            std::unique_ptr<Register> reg = Register::Open(location_, &problem);
            if (!reg) {
                ++failures;
                return;
            }
            for (int i = 0; i < kEach; ++i) {
                const std::optional<int64_t> id =
                    reg->Begin(Start(TransferKind::Write, QStringLiteral("/w%1.ini").arg(w), QString::number(w)), &problem);
                TransferRecord end = End(QByteArray(64, char(w)), w + 1);
                end.idCode = QString::number(w);
                if (!id || !reg->Finish(*id, end, &problem)) ++failures;
            }
        });
    }
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(failures.load(), 0);
    std::unique_ptr<Register> reg = Open();
    QString problem;
    EXPECT_EQ(reg->Count({}, &problem), kWriters * kEach);
    RegisterFilter success;
    for (int w = 0; w < kWriters; ++w) {
        success.code = QString::number(w);
        EXPECT_EQ(reg->Count(success, &problem), kEach);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, RegisterTest,
                         ::testing::Values(Engine{"SQLite", RegisterEngine::Sqlite}, Engine{"PostgreSQL", RegisterEngine::Postgres}),
                         [](const ::testing::TestParamInfo<Engine>& info) { return std::string(info.param.name); });

// SQLite: the file is the user's alone, in WAL mode; a file that is not SQLite is named.
TEST(RegisterSqlite, FileIsPrivateAndWal) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/data/kv500/register.sqlite3");
    QString problem;
    std::unique_ptr<Register> reg = Register::Open(*ParseRegisterLocation(path, nullptr), &problem);
    ASSERT_TRUE(reg) << problem.toStdString();
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QSqlQuery q(reg->Database());
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("wal"));
}

TEST(RegisterSqlite, NotADatabaseIsNamed) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/register.sqlite3");
    WriteBytes(path, QByteArray("[設定]\r\nこれはデータベースではありません\r\n").repeated(50));
    const QByteArray before = ReadBytes(path);
    QString problem;
    EXPECT_FALSE(Register::Open(*ParseRegisterLocation(path, nullptr), &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("SQLite のデータベースではありません"))) << problem.toStdString();
    EXPECT_TRUE(problem.contains(path));
    EXPECT_EQ(ReadBytes(path), before);
}

TEST(RegisterLocationTest, UrlsAndDefaults) {
    QString problem;
    const std::optional<RegisterLocation> pg =
        ParseRegisterLocation(QStringLiteral("postgresql://team:s3cret@db.example:5433/sites?sslmode=require"), &problem);
    ASSERT_TRUE(pg);
    EXPECT_EQ(pg->engine, RegisterEngine::Postgres);
    EXPECT_EQ(pg->host, QStringLiteral("db.example"));
    EXPECT_EQ(pg->port, 5433);
    EXPECT_EQ(pg->user, QStringLiteral("team"));
    EXPECT_EQ(pg->database, QStringLiteral("sites"));
    EXPECT_EQ(pg->options, QStringLiteral("sslmode=require"));
    // The password is used but never shown.
    EXPECT_FALSE(pg->Display().contains(QStringLiteral("s3cret"))) << pg->Display().toStdString();
    EXPECT_TRUE(pg->Display().contains(QStringLiteral("db.example")));

    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    const bool had = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/tmp/xdg-data");
    EXPECT_EQ(DefaultRegisterPath(), QStringLiteral("/tmp/xdg-data/kv500/register.sqlite3"));
    qputenv("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(DefaultRegisterPath(), QDir::homePath() + QStringLiteral("/.local/share/kv500/register.sqlite3"));
    if (had) qputenv("XDG_DATA_HOME", previous);
    else qunsetenv("XDG_DATA_HOME");
}

TEST(RegisterDigits, OutsideLineDigitIsNotPartOfTheNumber) {
    EXPECT_EQ(DialledDigits(QStringLiteral("0,,0312345678")), QStringLiteral("0312345678"));
    EXPECT_EQ(DialledDigits(QStringLiteral("03-1234-5678")), QStringLiteral("0312345678"));
    EXPECT_EQ(DialledDigits(QStringLiteral("0312345678")), QStringLiteral("0312345678"));
}

// A server that is not there: named without the password, and the reason.
TEST(RegisterPostgres, ServerThatRefusesIsNamedWithoutPassword) {
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) GTEST_SKIP() << "Qt's QPSQL driver is not installed";
    QTemporaryDir nowhere;   // a socket folder without a server
    QString problem;
    const std::optional<RegisterLocation> location =
        ParseRegisterLocation(QStringLiteral("postgresql://team:s3cret@/kv500?host=%1&port=5999").arg(nowhere.path()), &problem);
    ASSERT_TRUE(location);
    EXPECT_FALSE(Register::Open(*location, &problem));
    EXPECT_TRUE(problem.startsWith(QStringLiteral("記録簿 postgresql://team@:5999/kv500?host=") + nowhere.path())) << problem.toStdString();
    EXPECT_TRUE(problem.contains(QStringLiteral("サーバーに接続できない"))) << problem.toStdString();
    EXPECT_FALSE(problem.contains(QStringLiteral("s3cret")));
}

// A register one may only read is listed all the same.
TEST(RegisterSqlite, ReadOnlyRegisterIsListed) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes a read-only file";
    QTemporaryDir dir;
    const RegisterLocation location = *ParseRegisterLocation(dir.path() + QStringLiteral("/register.sqlite3"), nullptr);
    QString problem;
    {
        std::unique_ptr<Register> reg = Register::Open(location, &problem);
        ASSERT_TRUE(reg) << problem.toStdString();
        ASSERT_TRUE(reg->Begin(TransferRecord{}, &problem));
        QSqlQuery q(reg->Database());
        q.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));   // no -wal and -shm files to need
    }
    ASSERT_EQ(::chmod(QFile::encodeName(location.path).constData(), 0400), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0500), 0);
    std::unique_ptr<Register> reg = Register::Open(location, &problem);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    ASSERT_TRUE(reg) << problem.toStdString();
    EXPECT_EQ(reg->List({}, &problem).size(), 1u);
    EXPECT_FALSE(reg->Begin(TransferRecord{}, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("書き込めません"))) << problem.toStdString();
}
