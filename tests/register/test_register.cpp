// The register on both engines: records opened and completed, filters, images kept and checked,
// the schema version, records written side by side. PostgreSQL runs on a throwaway server
// (initdb and pg_ctl in a temporary folder); without PostgreSQL those cases are skipped.
#include "register/MonitorRecording.h"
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
#include <mutex>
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

// A session's lines keep their order and times, its calls what was found; a record that lost
// lines is listed with the reason and gives what is left.
TEST_P(RegisterTest, SessionLinesAndCallsAreKeptAndDamageIsNamed) {
    std::unique_ptr<Register> reg = Open();
    ASSERT_TRUE(reg);
    QString problem;
    TransferRecord start;
    start.kind = TransferKind::Monitor;
    const std::optional<int64_t> id = reg->Begin(start, &problem);
    ASSERT_TRUE(id) << problem.toStdString();
    const int64_t t0 = 1798000000000;
    const std::vector<SessionLine> first = {{t0, QStringLiteral("!A7 通話中ON")}, {t0 + 1, QStringLiteral("!22 着信音")},
                                            {t0 + 1, QStringLiteral("ｱｲｳ <FF>\t'; DROP TABLE transfers; --")}};
    const std::vector<SessionLine> second = {{t0 + 2500, QStringLiteral("!95 5")}, {t0 + 2501, QStringLiteral("!A6 通話中OFF")}};
    ASSERT_TRUE(reg->AppendSession(*id, 1, first, {}, &problem)) << problem.toStdString();
    RecordedCall call{1, t0, 2501, 1, 0, QStringLiteral("5"), QStringLiteral("通話中OFF")};
    ASSERT_TRUE(reg->AppendSession(*id, 4, second, {call}, &problem)) << problem.toStdString();

    std::optional<SessionContent> session = reg->Session(*id, &problem);
    ASSERT_TRUE(session) << problem.toStdString();
    EXPECT_TRUE(session->damage.isEmpty()) << session->damage.toStdString();
    ASSERT_EQ(session->lines.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const SessionLine& want = i < 3 ? first[i] : second[i - 3];
        EXPECT_EQ(session->lines[i].ms, want.ms);
        EXPECT_EQ(session->lines[i].line, want.line);
    }
    ASSERT_EQ(session->calls.size(), 1u);
    EXPECT_EQ(session->calls[0].digits, QStringLiteral("5"));
    EXPECT_EQ(session->calls[0].durationMs, 2501);
    std::vector<TransferRecord> listed = reg->List({}, &problem);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].kind, TransferKind::Monitor);
    EXPECT_TRUE(RecordResultText(listed[0]).endsWith(QStringLiteral("5 行、通話 1 件"))) << RecordResultText(listed[0]).toStdString();

    // A time that does not read: that line is left out and named.
    QSqlQuery damage(reg->Database());
    ASSERT_TRUE(damage.exec(QStringLiteral("UPDATE monitor_lines SET lines = 'x' || lines WHERE first_line = 1")));
    session = reg->Session(*id, &problem);
    ASSERT_TRUE(session) << problem.toStdString();
    EXPECT_EQ(session->lines.size(), 4u);
    EXPECT_EQ(session->lines[0].line, first[1].line);
    EXPECT_TRUE(session->damage.contains(QStringLiteral("1 行の時刻が読めません"))) << session->damage.toStdString();
    // A write lost: listed with the reason, the rest still read.
    ASSERT_TRUE(damage.exec(QStringLiteral("DELETE FROM monitor_lines WHERE first_line = 4")));
    listed = reg->List({}, &problem);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(RecordResultText(listed[0]).contains(QStringLiteral("記録が壊れています（5 行のはずが 3 行）")))
        << RecordResultText(listed[0]).toStdString();
    session = reg->Session(*id, &problem);
    ASSERT_TRUE(session) << problem.toStdString();
    EXPECT_EQ(session->lines.size(), 2u);
    EXPECT_TRUE(session->damage.contains(QStringLiteral("2 行が欠けています"))) << session->damage.toStdString();
}

// The recording of a session: lines handed over in reads are written in order with their
// times, the calls found are kept, and the record completes; nothing blocks the caller.
TEST_P(RegisterTest, MonitorRecordingWritesTheSessionAndItsCalls) {
    ASSERT_TRUE(Open());
    const int64_t t0 = QDateTime::currentMSecsSinceEpoch();
    int64_t id = 0;
    {
        MonitorRecording recording(t0, location_);
        recording.SetPort(3);
        recording.AddLines({QStringLiteral("!A7 通話中ON"), QStringLiteral("!AA ダイヤル終了")}, t0 + 10);
        recording.AddLines({QStringLiteral("!22 着信音")}, t0 + 400);
        recording.AddLines({QStringLiteral("!91 1"), QStringLiteral("!A6 通話中OFF")}, t0 + 900);
        recording.AddLines({QStringLiteral("!A7 通話中ON"), QStringLiteral("!23 話中音")}, t0 + 1500);
        recording.Finish();
        EXPECT_TRUE(recording.Warning().isEmpty()) << recording.Warning().toStdString();
        ASSERT_TRUE(recording.Id());
        id = *recording.Id();
    }
    std::unique_ptr<Register> reg = Open();
    QString problem;
    const std::optional<TransferRecord> r = reg->Get(id, &problem);
    ASSERT_TRUE(r) << problem.toStdString();
    EXPECT_EQ(r->kind, TransferKind::Monitor);
    EXPECT_EQ(r->result, TransferResult::Success);
    EXPECT_EQ(r->portNumber, 3);
    EXPECT_EQ(r->started.toMSecsSinceEpoch(), t0);
    EXPECT_EQ(r->sessionLines, 7);
    EXPECT_EQ(r->sessionCalls, 2);
    const std::optional<SessionContent> session = reg->Session(id, &problem);
    ASSERT_TRUE(session) << problem.toStdString();
    ASSERT_EQ(session->lines.size(), 7u);
    EXPECT_EQ(session->lines[2].ms, t0 + 400);
    EXPECT_EQ(session->lines[6].line, QStringLiteral("!23 話中音"));
    ASSERT_EQ(session->calls.size(), 2u);
    EXPECT_EQ(session->calls[0].rings, 1);
    EXPECT_EQ(session->calls[0].digits, QStringLiteral("1"));
    EXPECT_EQ(session->calls[0].ending, QStringLiteral("通話中OFF"));
    EXPECT_EQ(session->calls[1].busyTones, 1);
    EXPECT_EQ(session->calls[1].ending, QStringLiteral("未終了（監視終了）"));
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

// A register of the first schema (transfers only) holding one record; with noWal in a journal
// mode that needs no -wal and -shm files.
static void MakeFirstSchemaRegister(const RegisterLocation& location, bool noWal = false) {
    QString problem;
    std::unique_ptr<Register> reg = Register::Open(location, &problem);
    ASSERT_TRUE(reg) << problem.toStdString();
    ASSERT_TRUE(reg->Begin(TransferRecord{}, &problem));
    QSqlQuery q(reg->Database());
    for (const char* sql : {"DROP TABLE monitor_sessions", "DROP TABLE monitor_lines", "DROP TABLE monitor_calls",
                            "UPDATE register_meta SET value = '1' WHERE name = 'schema_version'"})
        ASSERT_TRUE(q.exec(QString::fromLatin1(sql))) << sql;
    if (noWal) q.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
}

// A register one may only read is listed all the same, one of the previous version too.
TEST(RegisterSqlite, ReadOnlyRegisterIsListed) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes a read-only file";
    QTemporaryDir dir;
    const RegisterLocation location = *ParseRegisterLocation(dir.path() + QStringLiteral("/register.sqlite3"), nullptr);
    QString problem;
    ASSERT_NO_FATAL_FAILURE(MakeFirstSchemaRegister(location, true));
    ASSERT_EQ(::chmod(QFile::encodeName(location.path).constData(), 0400), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0500), 0);
    std::unique_ptr<Register> reg = Register::Open(location, &problem);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    ASSERT_TRUE(reg) << problem.toStdString();
    EXPECT_EQ(reg->List({}, &problem).size(), 1u);
    EXPECT_FALSE(reg->Begin(TransferRecord{}, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("書き込めません"))) << problem.toStdString();
}

// A register of the first schema (transfers only) is brought up to date when opened: its records
// stay, sessions can be kept in it.
TEST(RegisterSqlite, OlderSchemaIsBroughtUpToDate) {
    QTemporaryDir dir;
    const RegisterLocation location = *ParseRegisterLocation(dir.path() + QStringLiteral("/register.sqlite3"), nullptr);
    QString problem;
    ASSERT_NO_FATAL_FAILURE(MakeFirstSchemaRegister(location));
    std::unique_ptr<Register> reg = Register::Open(location, &problem);
    ASSERT_TRUE(reg) << problem.toStdString();
    EXPECT_EQ(reg->List({}, &problem).size(), 1u) << problem.toStdString();
    TransferRecord session;
    session.kind = TransferKind::Monitor;
    const std::optional<int64_t> id = reg->Begin(session, &problem);
    ASSERT_TRUE(id) << problem.toStdString();
    EXPECT_TRUE(reg->AppendSession(*id, 1, {{1, QStringLiteral("!A7 通話中ON")}}, {}, &problem)) << problem.toStdString();
    QSqlQuery version(reg->Database());
    ASSERT_TRUE(version.exec(QStringLiteral("SELECT value FROM register_meta WHERE name = 'schema_version'")) && version.next());
    EXPECT_EQ(version.value(0).toInt(), kRegisterSchemaVersion);
}

// A register that cannot be used stops the recording with one warning (and a SYSTEM.LOG line);
// the lines handed over afterwards are let go at once.
TEST(MonitorRecordingFaults, RegisterThatCannotBeUsedWarnsOnce) {
    TempProgramFolder folder{false};
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/register.sqlite3");
    WriteBytes(path, QByteArray("no database here\n").repeated(100));
    std::atomic<int> warnings{0};
    QString told;
    std::mutex lock;
    {
        MonitorRecording recording(QDateTime::currentMSecsSinceEpoch(), *ParseRegisterLocation(path, nullptr),
                                   [&](const QString& text) {
                                       std::lock_guard<std::mutex> g(lock);
                                       told = text;
                                       ++warnings;
                                   });
        for (int i = 0; i < 2000; ++i) recording.AddLines({QStringLiteral("!22 着信音")}, QDateTime::currentMSecsSinceEpoch());
        recording.Finish();
        EXPECT_EQ(recording.Unwritten(), 0u);
        EXPECT_FALSE(recording.Id());
    }
    EXPECT_EQ(warnings.load(), 1);
    EXPECT_TRUE(told.contains(path)) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("監視は記録せずに続けます"))) << told.toStdString();
    EXPECT_EQ(ReadBytes(path), QByteArray("no database here\n").repeated(100));
}
