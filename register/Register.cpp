/*
 * Keeps transfers and monitor sessions in an SQLite file or a PostgreSQL database, each Register
 * through a Qt SQL connection of its own. A location comes from the environment, the preferences
 * or a default; Open connects to it and creates or upgrades the tables, and schema_ then tells the
 * reading methods whether session tables exist. A record is written in two steps: Begin inserts it
 * as interrupted and returns its id, and Finish fills in the outcome, with SetPort and
 * AppendSession in between for a session. Listings and single reads share one column list and
 * RecordFromRow, and a filter becomes bound placeholders. Failures are told through the problem
 * text together with a false, empty or negative result.
 */
#include "register/Register.h"

#include "platform/AppPaths.h"
#include "serial/SystemLog.h"
#include "settings/ProgramData.h"
#include "util/IniFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QSysInfo>
#include <QUrl>
#include <QUrlQuery>
#include <QRegularExpression>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Qt keeps connections in a list for the whole process by name, so the running number keeps two
// Registers from sharing one.
std::atomic<int> g_connections{0};


// The text has a fixed width and is in UTC, so comparing it as text compares times. The filter on
// started_at and the order by ended_at depend on this.
QString UtcText(const QDateTime& t) {
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}
QDateTime FromUtcText(const QString& text) {
    // A record that has not ended holds an empty ended_at, which becomes an invalid time here.
    if (text.isEmpty()) return {};
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    t.setTimeSpec(Qt::UTC);
    return t;
}

// The driver's reason in Japanese where it is a common one, with the driver's own words.
QString ReasonText(const QSqlError& error) {
    const QString raw = (error.databaseText().isEmpty() ? error.text() : error.databaseText()).trimmed();
    // The first match wins, so the order matters: a refused login to PostgreSQL may name the
    // connection and the server as well as the password, and has to be caught before the general
    // connection case at the end.
    const QString lower = raw.toLower();
    QString reason;
    if (lower.contains(QLatin1String("not a database"))) reason = QStringLiteral("SQLite のデータベースではありません");
    else if (lower.contains(QLatin1String("malformed")) || lower.contains(QLatin1String("corrupt")))
        reason = QStringLiteral("ファイルが壊れています");
    else if (lower.contains(QLatin1String("readonly")) || lower.contains(QLatin1String("read-only")))
        reason = QStringLiteral("書き込みできません（読み取り専用）");
    else if (lower.contains(QLatin1String("disk is full")) || lower.contains(QLatin1String("no space")))
        reason = QStringLiteral("ディスクの空き容量が不足しています");
    else if (lower.contains(QLatin1String("locked")) || lower.contains(QLatin1String("busy")))
        reason = QStringLiteral("ほかのプログラムが使用中で、待っても空きませんでした");
    else if (lower.contains(QLatin1String("unable to open")) || lower.contains(QLatin1String("cannot open")))
        reason = QStringLiteral("開けません");
    else if (lower.contains(QLatin1String("password")) || lower.contains(QLatin1String("authentication")))
        reason = QStringLiteral("サーバーが認証を受け付けません");
    else if (lower.contains(QLatin1String("connection")) || lower.contains(QLatin1String("server")) ||
             lower.contains(QLatin1String("could not connect")))
        reason = QStringLiteral("サーバーに接続できないか、接続が切れました");
    if (reason.isEmpty()) return raw.isEmpty() ? QStringLiteral("原因不明のエラー") : raw;
    return raw.isEmpty() ? reason : reason + QStringLiteral("：") + raw;
}

// Makes typed text literal within a LIKE pattern: "50%_a" becomes "50\%\_a". It works only
// together with the ESCAPE clause that WhereOf adds.
QString LikeEscaped(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// Puts a blank on both sides of each number: "110" and "119" are stored as " 110 119 ". A search
// for a whole number can then look for " 110 " without finding "1101". Empty entries are dropped,
// and a list with nothing left gives an empty text.
QString NumbersText(const QStringList& numbers) {
    QStringList kept;
    for (const QString& n : numbers)
        if (!n.isEmpty()) kept << n;
    return kept.isEmpty() ? QString() : QLatin1Char(' ') + kept.join(QLatin1Char(' ')) + QLatin1Char(' ');
}

// Statements of the schema; the two engines differ only in the key and byte column types.
QStringList SchemaStatements(RegisterEngine engine) {
    const QString key = engine == RegisterEngine::Sqlite ? QStringLiteral("INTEGER PRIMARY KEY")
                                                          : QStringLiteral("BIGSERIAL PRIMARY KEY");
    const QString bytes = engine == RegisterEngine::Sqlite ? QStringLiteral("BLOB") : QStringLiteral("BYTEA");
    // Each statement is conditional on the object not existing yet, so the same list creates a new
    // register and adds what an older one lacks. A new column in an existing table would not be
    // added this way.
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS register_meta (name TEXT PRIMARY KEY, value TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS images (sha256 TEXT PRIMARY KEY, bytes %1 NOT NULL)").arg(bytes),
        QStringLiteral("CREATE TABLE IF NOT EXISTS transfers ("
                       "id %1, kind TEXT NOT NULL, started_at TEXT NOT NULL, ended_at TEXT NOT NULL DEFAULT '',"
                       "user_name TEXT NOT NULL DEFAULT '', host_name TEXT NOT NULL DEFAULT '',"
                       "process_id BIGINT NOT NULL DEFAULT 0, program_version TEXT NOT NULL DEFAULT '',"
                       "file_path TEXT NOT NULL DEFAULT '', file_sha256 TEXT NOT NULL DEFAULT '',"
                       "port_number INTEGER NOT NULL DEFAULT 0, port_path TEXT NOT NULL DEFAULT '',"
                       "port_stable_name TEXT NOT NULL DEFAULT '', usb_serial TEXT NOT NULL DEFAULT '',"
                       "device_model INTEGER NOT NULL DEFAULT 0, firmware_version TEXT NOT NULL DEFAULT '',"
                       "image_sha256 TEXT NOT NULL DEFAULT '', blocks_checked INTEGER NOT NULL DEFAULT 0,"
                       "blocks_written INTEGER NOT NULL DEFAULT 0, id_code TEXT NOT NULL DEFAULT '',"
                       "numbers TEXT NOT NULL DEFAULT '', result TEXT NOT NULL,"
                       "failure_kind TEXT NOT NULL DEFAULT '', failure_text TEXT NOT NULL DEFAULT '')")
            .arg(key),
        QStringLiteral("CREATE INDEX IF NOT EXISTS transfers_started ON transfers (started_at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS transfers_code ON transfers (id_code, started_at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS transfers_file ON transfers (file_path, started_at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS transfers_port ON transfers (port_path)"),
        // Sessions of the line monitor (their records are in transfers, kind "monitor"): the
        // lines as shown with their arrival times, a row per write of the recording (each line
        // "ms since the epoch" TAB "line", LF between them), the calls found, and the number of
        // lines the session has written, to tell a record that lost some.
        QStringLiteral("CREATE TABLE IF NOT EXISTS monitor_sessions (record_id BIGINT PRIMARY KEY,"
                       "line_count INTEGER NOT NULL DEFAULT 0, call_count INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS monitor_lines (record_id BIGINT NOT NULL, first_line INTEGER NOT NULL,"
                       "line_count INTEGER NOT NULL, lines TEXT NOT NULL, PRIMARY KEY (record_id, first_line))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS monitor_calls (record_id BIGINT NOT NULL, call_number INTEGER NOT NULL,"
                       "start_ms BIGINT NOT NULL, duration_ms BIGINT NOT NULL, rings INTEGER NOT NULL,"
                       "busy_tones INTEGER NOT NULL, digits TEXT NOT NULL, ending TEXT NOT NULL,"
                       "PRIMARY KEY (record_id, call_number))"),
    };
}

// Shared by ListQuery and Get. RecordFromRow finds values by these names, so a column removed here
// would silently leave its field at zero or empty.
const QStringList kListColumns = {
    QStringLiteral("id"), QStringLiteral("started_at"), QStringLiteral("file_path"), QStringLiteral("id_code"),
    QStringLiteral("port_number"), QStringLiteral("device_model"), QStringLiteral("firmware_version"),
    QStringLiteral("kind"), QStringLiteral("result"), QStringLiteral("failure_text"), QStringLiteral("ended_at"),
    QStringLiteral("user_name"), QStringLiteral("host_name"), QStringLiteral("process_id"),
    QStringLiteral("program_version"), QStringLiteral("file_sha256"), QStringLiteral("port_path"),
    QStringLiteral("port_stable_name"), QStringLiteral("usb_serial"), QStringLiteral("image_sha256"),
    QStringLiteral("blocks_checked"), QStringLiteral("blocks_written"), QStringLiteral("numbers"),
    QStringLiteral("failure_kind")};

// The session columns of a listing, after kListColumns: cheap lookups by key, only for sessions.
const QString kSessionColumns = QStringLiteral(
    ", CASE WHEN kind = 'monitor' THEN (SELECT line_count FROM monitor_sessions WHERE record_id = transfers.id) END AS session_lines"
    ", CASE WHEN kind = 'monitor' THEN (SELECT COALESCE(SUM(line_count), 0) FROM monitor_lines WHERE record_id = transfers.id) END AS session_found"
    ", CASE WHEN kind = 'monitor' THEN (SELECT call_count FROM monitor_sessions WHERE record_id = transfers.id) END AS session_calls");

// The ORDER BY of a column; the names are this file's own, never a caller's text.
QString SortExpression(RegisterColumn column) {
    switch (column) {
    case RegisterColumn::Id: return QStringLiteral("id");
    case RegisterColumn::Started: return QStringLiteral("started_at");
    case RegisterColumn::File: return QStringLiteral("file_path");
    case RegisterColumn::Code: return QStringLiteral("id_code");
    // Ports are ordered by device path, not by COM number.
    case RegisterColumn::Port: return QStringLiteral("port_path");
    case RegisterColumn::Model: return QStringLiteral("device_model");
    case RegisterColumn::Version: return QStringLiteral("firmware_version");
    case RegisterColumn::Kind: return QStringLiteral("kind");
    case RegisterColumn::Result: return QStringLiteral("result");
    }
    return QStringLiteral("id");
}

// WHERE clause with its placeholders, and the values in the same order.
struct Where {
    QString sql;
    QVariantList values;
};
// Each filter field that is set adds one condition, joined by AND; with none set the clause is
// empty and all records match. The limit is not part of it: ListQuery applies that itself, and
// Count ignores it.
Where WhereOf(const RegisterFilter& f) {
    QStringList parts;
    Where w;
    // SQLite has no escape character for LIKE unless one is named, so each pattern built with
    // LikeEscaped needs this.
    const QString esc = QStringLiteral(" ESCAPE '\\'");
    if (!f.file.isEmpty()) {
        parts << QStringLiteral("file_path LIKE ?") + esc;
        w.values << QVariant(QLatin1Char('%') + LikeEscaped(f.file) + QLatin1Char('%'));
    }
    if (!f.code.isEmpty()) {
        parts << QStringLiteral("id_code = ?");
        w.values << QVariant(f.code);
    }
    if (!f.port.isEmpty()) {
        // One digit only: "com3" is looked up as port number 3, while "COM12" falls to the other
        // branch and is compared as a path, stable name or serial.
        static const QRegularExpression com(QStringLiteral("^COM([0-9])$"), QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = com.match(f.port.trimmed());
        if (m.hasMatch()) {
            parts << QStringLiteral("port_number = ?");
            w.values << QVariant(m.captured(1).toInt());
        } else {
            parts << QStringLiteral("(port_path = ? OR port_stable_name = ? OR usb_serial = ?)");
            // Three placeholders, so the same text is bound three times.
            w.values << QVariant(f.port) << QVariant(f.port) << QVariant(f.port);
        }
    }
    if (!f.number.isEmpty()) {
        parts << QStringLiteral("numbers LIKE ?") + esc;
        // The blanks make this a whole-number match against the form NumbersText stores: "% 110 %"
        // finds " 110 119 " but not " 1101 ".
        w.values << QVariant(QStringLiteral("% ") + LikeEscaped(f.number) + QStringLiteral(" %"));
    }
    if (!f.text.isEmpty()) {
        const QString like = QLatin1Char('%') + LikeEscaped(f.text) + QLatin1Char('%');
        // arg replaces each %1, so one call puts the ESCAPE clause behind all five patterns. The
        // loop below must bind exactly as many values.
        parts << QStringLiteral("(file_path LIKE ?%1 OR id_code LIKE ?%1 OR port_path LIKE ?%1 OR "
                                "port_stable_name LIKE ?%1 OR numbers LIKE ?%1)")
                     .arg(esc);
        for (int i = 0; i < 5; ++i) w.values << QVariant(like);
    }
    if (f.kind) {
        parts << QStringLiteral("kind = ?");
        w.values << QVariant(TransferKindName(*f.kind));
    }
    if (f.since.isValid()) {
        // A text comparison, valid because Begin stores started_at through UtcText as well.
        parts << QStringLiteral("started_at >= ?");
        w.values << QVariant(UtcText(f.since));
    }
    if (!parts.isEmpty()) w.sql = QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
    return w;
}

QString UserName() {
    // The account comes from the effective user id, not from the environment, which is asked only
    // when the id has no entry. The bare number is the last resort, so the result is never empty.
    if (const passwd* pw = getpwuid(geteuid())) return QString::fromLocal8Bit(pw->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QString::number(geteuid()) : user;
}

// A text bound as a value: an empty one as '' (a null QString would be NULL).
QVariant Bound(const QString& text) { return text.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(text); }

}  // namespace

QString Sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Used in messages, so the password is left out; options are not shown either.
QString RegisterLocation::Display() const {
    if (engine == RegisterEngine::Sqlite) return path;
    // The URL without its password; a socket folder as the host is shown as the query's host.
    const bool socket = host.startsWith(QLatin1Char('/'));
    QString shown = QStringLiteral("postgresql://");
    if (!user.isEmpty()) shown += QString::fromUtf8(QUrl::toPercentEncoding(user)) + QLatin1Char('@');
    if (!socket) shown += host;
    if (port > 0) shown += QLatin1Char(':') + QString::number(port);
    shown += QLatin1Char('/') + database;
    if (socket) shown += QStringLiteral("?host=") + host;
    return shown;
}

QString DefaultRegisterPath() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME counts as not set, as the XDG rules ask; otherwise the register
    // would move with the current folder.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/kv500/register.sqlite3");
}

// Text that begins with one of the two PostgreSQL schemes is read as a URL; anything else is a
// file path, with or without "sqlite:" in front. Nothing is opened or checked for existence here.
std::optional<RegisterLocation> ParseRegisterLocation(const QString& given, QString* problem) {
    const QString text = given.trimmed();
    RegisterLocation loc;
    if (text.startsWith(QLatin1String("postgresql://")) || text.startsWith(QLatin1String("postgres://"))) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid()) {
            // The text may hold a password: it is not repeated.
            if (problem) *problem = QStringLiteral("記録簿の PostgreSQL の URL が正しくありません。");
            return std::nullopt;
        }
        loc.engine = RegisterEngine::Postgres;
        loc.host = url.host();
        // Gives -1 when the URL names no port. Display and SetUp use a port only when it is above
        // 0.
        loc.port = url.port();
        loc.user = url.userName();
        loc.password = url.password();
        // The path begins with a slash that is not part of the name: "/kv" gives "kv".
        loc.database = url.path().mid(1);
        QStringList options;
        // Query items are read after the URL's own parts and replace them, which is how a socket
        // folder can be given as the host. Names not known here are kept as driver options, joined
        // with the semicolon that setConnectOptions expects.
        for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
            if (key == QLatin1String("host")) loc.host = value;   // a socket folder
            else if (key == QLatin1String("port")) loc.port = value.toInt();
            else if (key == QLatin1String("user")) loc.user = value;
            else if (key == QLatin1String("dbname")) loc.database = value;
            else if (key == QLatin1String("password")) loc.password = value;
            else options << key + QLatin1Char('=') + value;
        }
        loc.options = options.join(QLatin1Char(';'));
        return loc;
    }
    // "sqlite:" is 7 characters long, so "sqlite:/a/b" gives "/a/b".
    QString path = text.startsWith(QLatin1String("sqlite:")) ? text.mid(7) : text;
    if (path.isEmpty()) {
        if (problem) *problem = QStringLiteral("記録簿の場所が空です。");
        return std::nullopt;
    }
    // Made absolute now, so a later change of the current folder does not lead to another file.
    loc.path = QFileInfo(path).absoluteFilePath();
    return loc;
}

// The environment variable comes before the preferences, and those before the default path. A
// value that is set but cannot be parsed is reported; it does not fall through to the next source.
std::optional<RegisterLocation> ConfiguredRegisterLocation(QString* problem) {
    const QString env = qEnvironmentVariable("KV500_REGISTER");
    if (!env.trimmed().isEmpty()) return ParseRegisterLocation(env, problem);
    QString pref;
    try {
        IniFile ini;
        ini.SetPath(PrefFilePath());
        if (ini.Read()) pref = ini.GetValue(QStringLiteral("KV500設定"), QStringLiteral("記録簿"));
    } catch (...) {
        pref.clear();   // no preferences: the default
    }
    if (!pref.trimmed().isEmpty()) return ParseRegisterLocation(pref, problem);
    RegisterLocation loc;
    loc.path = DefaultRegisterPath();
    return loc;
}

// These words are stored in the kind column, and kSessionColumns compares with 'monitor'
// literally. Changing one would cut off the records already written.
QString TransferKindName(TransferKind kind) {
    switch (kind) {
    case TransferKind::Write: return QStringLiteral("write");
    case TransferKind::Read: return QStringLiteral("read");
    case TransferKind::Compare: return QStringLiteral("compare");
    case TransferKind::Monitor: return QStringLiteral("monitor");
    }
    return {};
}
// Searches by way of TransferKindName, so the spelling stays in one place. A new kind has to be
// added to this list to be readable.
std::optional<TransferKind> TransferKindOfName(const QString& name) {
    for (TransferKind k : {TransferKind::Write, TransferKind::Read, TransferKind::Compare, TransferKind::Monitor})
        if (name == TransferKindName(k)) return k;
    return std::nullopt;
}
// Words for display only; the stored ones come from TransferKindName.
QString TransferKindText(TransferKind kind) {
    switch (kind) {
    case TransferKind::Write: return QStringLiteral("書込");
    case TransferKind::Read: return QStringLiteral("読込");
    case TransferKind::Compare: return QStringLiteral("比較");
    case TransferKind::Monitor: return QStringLiteral("監視");
    }
    return {};
}
// Stored in the result column. RecordFromRow spells the same words out again, so the two must be
// changed together.
QString TransferResultName(TransferResult result) {
    switch (result) {
    case TransferResult::Interrupted: return QStringLiteral("interrupted");
    case TransferResult::Success: return QStringLiteral("success");
    case TransferResult::Failure: return QStringLiteral("failure");
    case TransferResult::Cancelled: return QStringLiteral("cancelled");
    }
    return {};
}
QString TransferResultText(TransferResult result) {
    switch (result) {
    case TransferResult::Interrupted: return QStringLiteral("中断");
    case TransferResult::Success: return QStringLiteral("成功");
    case TransferResult::Failure: return QStringLiteral("失敗");
    case TransferResult::Cancelled: return QStringLiteral("中止");
    }
    return {};
}

// Joins the parts that are known: port 3 at "/dev/ttyUSB0" with the serial "A1" gives "COM3
// /dev/ttyUSB0 (S/N A1)". The stable name is added only when it differs from the path.
QString RecordPortText(const TransferRecord& r) {
    QStringList parts;
    if (r.portNumber > 0) parts << QStringLiteral("COM%1").arg(r.portNumber);
    if (!r.portPath.isEmpty()) parts << r.portPath;
    if (!r.portStableName.isEmpty() && r.portStableName != r.portPath) parts << r.portStableName;
    if (!r.usbSerial.isEmpty()) parts << QStringLiteral("(S/N %1)").arg(r.usbSerial);
    return parts.join(QLatin1Char(' '));
}

QString RecordDamageText(const TransferRecord& r) {
    // sessionLines is the count kept at each append, sessionLinesFound the sum over the line rows
    // present. A count of 120 with 100 found is damage; equal numbers, or a record that is no
    // session, give an empty text.
    if (r.kind != TransferKind::Monitor || r.sessionLinesFound == r.sessionLines) return {};
    return QStringLiteral("記録が壊れています（%1 行のはずが %2 行）").arg(r.sessionLines).arg(r.sessionLinesFound);
}

RecordedCall RecordedCallOf(const Call& call) {
    RecordedCall c;
    c.number = call.number;
    c.startMs = call.startClockMs;
    c.durationMs = call.DurationMs();
    c.rings = call.rings;
    c.busyTones = call.busyTones;
    // Digits and ending are stored as finished text, so a later change of their wording does not
    // alter old records.
    c.digits = CallDigitsText(call);
    c.ending = CallEndText(call);
    return c;
}

QString RecordModelText(const TransferRecord& r) {
    // Other values, among them the column's default 0, have no name and give an empty text.
    if (r.deviceModel == 5) return QStringLiteral("Kavrin 500A");
    if (r.deviceModel == 6) return QStringLiteral("Kavrin 500D");
    return {};
}

QString RecordResultText(const TransferRecord& r) {
    // A record is interrupted from its start until Finish, so a live one is told apart by its
    // process. Signal 0 sends nothing and only tests whether the process exists. That means
    // something only on the same host, and the id must be above 0, because kill takes 0 as the
    // caller's whole process group.
    const bool running = r.result == TransferResult::Interrupted && r.processId > 0 && r.hostName == QSysInfo::machineHostName() &&
                         (r.processId == getpid() || kill(pid_t(r.processId), 0) == 0);
    QString text = running ? QStringLiteral("実行中")
                 : r.kind == TransferKind::Monitor && r.result == TransferResult::Success ? QStringLiteral("終了")
                                                                                          : TransferResultText(r.result);
    if (r.result == TransferResult::Failure && !r.failureText.isEmpty()) text += QStringLiteral("：") + r.failureText;
    if (r.kind != TransferKind::Monitor) return text;
    const QString damage = RecordDamageText(r);
    if (!damage.isEmpty()) return text + QStringLiteral("　") + damage;
    return text + QStringLiteral("　%1 行、通話 %2 件").arg(r.sessionLines).arg(r.sessionCalls);
}

QString RecordTimeText(const QDateTime& utc) {
    // Times are kept in UTC and turned into local time only for display.
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")) : QString();
}

Register::Register(RegisterLocation location)
    : location_(std::move(location)), connection_(QStringLiteral("kv500-register-%1").arg(++g_connections)) {}

Register::~Register() {
    {
        // The block makes this handle go away before removeDatabase, which Qt requires: a
        // connection with a handle left would still count as in use.
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

// Looked up by name at each use, so no member handle is left when the destructor removes the
// connection. The false keeps Qt from opening a closed connection by itself.
QSqlDatabase Register::Database() const { return QSqlDatabase::database(connection_, false); }

QString Register::Problem(const QString& what, const QString& reason) const {
    return QStringLiteral("記録簿 %1 %2（%3）。").arg(location_.Display(), what, reason);
}

// When Prepare fails, the half-built object is destroyed here and its destructor removes the
// connection. A Qt SQL connection belongs to the thread that made it, so the Register has to be
// used and destroyed on the thread that called Open, as MonitorRecording does.
std::unique_ptr<Register> Register::Open(const RegisterLocation& location, QString* problem) {
    std::unique_ptr<Register> reg(new Register(location));
    if (!reg->Prepare(problem)) return nullptr;
    return reg;
}

// For a query already prepared and bound. problem is written only on failure, so callers can test
// whether it is still empty.
bool Register::Exec(QSqlQuery& query, QString* problem, const QString& what) {
    if (query.exec()) return true;
    if (problem) *problem = Problem(what, ReasonText(query.lastError()));
    return false;
}

// For statements inside a transaction. The reason is taken before the rollback, which runs on a
// query of its own and cannot replace it.
bool Register::ExecOrRollBack(QSqlQuery& query, QString* problem, const QString& what) {
    if (Exec(query, problem, what)) return true;
    Rollback();
    return false;
}

// For fixed statements without placeholders, such as setup and COMMIT. A null problem means that
// the caller does not mind a failure.
bool Register::ExecText(const QString& sql, QString* problem, const QString& what) {
    QSqlQuery q(Database());
    if (q.exec(sql)) return true;
    if (problem) *problem = Problem(what, ReasonText(q.lastError()));
    return false;
}

// After a success the caller must end the transaction on each path, or the next BEGIN on this
// connection fails.
bool Register::BeginTransaction(QString* problem) {
    // SQLite: the write lock at once, so two processes never wait for each other's upgrade.
    return ExecText(location_.engine == RegisterEngine::Sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"),
                    problem, QStringLiteral("に書き込めません"));
}

// The outcome is ignored on purpose: without an open transaction the statement merely fails, and
// SetUp calls this even after a BEGIN that did not succeed.
void Register::Rollback() {
    QSqlQuery q(Database());
    q.exec(QStringLiteral("ROLLBACK"));
}

bool Register::Prepare(QString* problem) {
    // SetUp returns from many places; releasing the lock here covers them all.
    const bool ok = SetUp(problem);
    if (setupLock_ >= 0) {
        ::close(setupLock_);   // and with it the lock
        setupLock_ = -1;
    }
    return ok;
}

// Connects, sets the connection up, then checks the schema and creates or upgrades it where
// needed. True also covers an older register that can only be read; schema_ then keeps its old
// number.
bool Register::SetUp(QString* problem) {
    const bool sqlite = location_.engine == RegisterEngine::Sqlite;
    const QString driver = sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        if (problem)
            *problem = Problem(QStringLiteral("を開けません"),
                               QStringLiteral("Qt の %1 ドライバーがありません。%2 を入れてください")
                                   .arg(driver, sqlite ? QStringLiteral("libqt6sql6-sqlite") : QStringLiteral("libqt6sql6-psql")));
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, connection_);
    if (sqlite) {
        const QFileInfo info(location_.path);
        const QString folder = info.absolutePath();
        // Only a folder made here is closed to other users; an existing one keeps its mode.
        if (!QFileInfo::exists(folder)) {
            if (!QDir().mkpath(folder)) {
                if (problem) *problem = Problem(QStringLiteral("のフォルダーを作れません"), FileRunTimeError(errno).description);
                return false;
            }
            ::chmod(QFile::encodeName(folder).constData(), 0700);
        }
        struct stat st {};
        const QByteArray native = QFile::encodeName(location_.path);
        // A folder, pipe or device under this name is refused before SQLite touches it. A missing
        // file passes, since stat fails, and is created below.
        if (::stat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
            if (problem) *problem = Problem(QStringLiteral("を開けません"), QStringLiteral("通常のファイルではありません"));
            return false;
        }
        // Created for the user alone (SQLite gives its -wal and -shm files the same mode). The
        // database file itself is never held open here: closing it would drop the locks SQLite
        // holds on it in this process.
        if (::access(native.constData(), F_OK) != 0) {
            // O_EXCL means that only a file made here gets this mode. When another process creates
            // it between the check and this call, EEXIST is accepted and that file is used. SQLite
            // takes an empty file as a new database.
            const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST) {
                if (problem) *problem = Problem(QStringLiteral("を作れません"), FileRunTimeError(errno).description);
                return false;
            }
            if (fd >= 0) ::close(fd);
        }
        // The folder stays locked while the journal mode and the schema are set up: processes
        // that start together wait here in turn (SQLite would refuse the second one at once).
        setupLock_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (setupLock_ >= 0) {
            // A signal can end the wait early with EINTR, and only then is it tried again; another
            // error ends the loop without the lock.
            while (::flock(setupLock_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
        db.setDatabaseName(location_.path);
        // SQLite waits up to 10 seconds for another process's lock before a statement fails as
        // busy.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        // Parts that were not given are left unset, so the PostgreSQL client library's own
        // defaults apply.
        if (!location_.host.isEmpty()) db.setHostName(location_.host);
        if (location_.port > 0) db.setPort(location_.port);
        if (!location_.user.isEmpty()) db.setUserName(location_.user);
        if (!location_.password.isEmpty()) db.setPassword(location_.password);
        if (!location_.database.isEmpty()) db.setDatabaseName(location_.database);
        // Limits the wait for a server that does not answer to 5 seconds, since libpq would
        // otherwise wait without a limit of its own.
        QString options = QStringLiteral("connect_timeout=5");
        if (!location_.options.isEmpty()) options += QLatin1Char(';') + location_.options;
        db.setConnectOptions(options);
    }
    if (!db.open()) {
        if (problem) *problem = Problem(QStringLiteral("を開けません"), ReasonText(db.lastError()));
        return false;
    }
    if (sqlite) {
        // journal_mode reads the file: a file that is no database fails here.
        QSqlQuery mode(db);
        if (!mode.exec(QStringLiteral("PRAGMA journal_mode")) || !mode.next()) {
            if (problem) *problem = Problem(QStringLiteral("を開けません"), ReasonText(mode.lastError()));
            return false;
        }
        // WAL mode is stored in the file, so an already converted register needs no write here.
        const bool wal = mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        // Ends the read first: SQLite does not change the journal mode while a statement is still
        // active.
        mode.finish();
        // A register one may only read stays as it is: its writes fail with their own reason.
        if (!wal) ExecText(QStringLiteral("PRAGMA journal_mode=WAL"), nullptr, QString());
        // This setting belongs to the connection, not the file, so it is made at each open. In WAL
        // mode a power cut may then lose the last commits but does not damage the database.
        if (!ExecText(QStringLiteral("PRAGMA synchronous=NORMAL"), problem, QStringLiteral("を開けません"))) return false;
    } else {
        // Silences the notices that PostgreSQL sends for each CREATE ... IF NOT EXISTS that finds
        // its object present.
        if (!ExecText(QStringLiteral("SET client_min_messages = WARNING"), problem, QStringLiteral("を開けません")))
            return false;
    }

    // The schema: its version read (a register to read only needs no more); made on first use,
    // by one process at a time.
    std::optional<int> found = SchemaVersion(problem);
    // A register with a newer schema is refused before anything in its tables is changed.
    if (!found || !SchemaUsable(*found, problem)) return false;
    schema_ = *found;
    // The usual case ends here, without a transaction or a write lock.
    if (*found == kRegisterSchemaVersion) return true;
    // A register of an earlier version that cannot be brought up to date (one may only read
    // it) is read as it is: its writes fail with their own reason.
    const auto asItIs = [&] {
        Rollback();
        // schema_ still holds the version found first. With 0 there are no tables to read, so
        // opening fails and the problem stands; otherwise the problem is cleared, since reading
        // will work.
        if (schema_ == 0) return false;
        if (problem) problem->clear();
        return true;
    };
    if (!BeginTransaction(problem)) return asItIs();
    // Makes PostgreSQL clients set up the schema one after another. The number has to be the same
    // in each of them, and the lock ends with the transaction. SQLite needs none, as BEGIN
    // IMMEDIATE already holds the write lock.
    if (!sqlite && !ExecText(QStringLiteral("SELECT pg_advisory_xact_lock(500500)"), problem, QStringLiteral("を開けません"))) {
        Rollback();
        return false;
    }
    found = SchemaVersion(problem);   // another process may have made it meanwhile
    if (!found || !SchemaUsable(*found, problem)) {
        Rollback();
        return false;
    }
    // Another process finished the work while this one waited; the COMMIT only ends the
    // transaction.
    if (*found == kRegisterSchemaVersion) {
        schema_ = *found;
        return ExecText(QStringLiteral("COMMIT"), problem, QStringLiteral("を開けません"));
    }
    // Both engines can roll back CREATE statements, so a failure midway leaves no half-made
    // schema.
    for (const QString& statement : SchemaStatements(location_.engine)) {
        if (!ExecText(statement, problem, QStringLiteral("を作れません"))) return asItIs();
    }
    QSqlQuery mark(db);
    // The version is written in the same transaction as the tables, so it cannot claim a schema
    // that is not there. On an upgrade the old number is replaced.
    mark.prepare(QStringLiteral("INSERT INTO register_meta (name, value) VALUES (?, ?) ON CONFLICT (name) DO UPDATE SET value = excluded.value"));
    mark.addBindValue(QStringLiteral("schema_version"));
    mark.addBindValue(QString::number(kRegisterSchemaVersion));
    if (!Exec(mark, problem, QStringLiteral("を作れません"))) return asItIs();
    if (!ExecText(QStringLiteral("COMMIT"), problem, QStringLiteral("を作れません"))) return asItIs();
    schema_ = kRegisterSchemaVersion;
    return true;
}

// Gives 0 for a database without the register's tables or without a version entry, and nullopt
// only when a query failed. SetUp relies on the difference: 0 means to create, nullopt to give up.
std::optional<int> Register::SchemaVersion(QString* problem) {
    const bool sqlite = location_.engine == RegisterEngine::Sqlite;
    QSqlQuery exists(Database());
    // The catalogue is asked because a SELECT from a missing table would be an error, and in
    // PostgreSQL an error spoils the transaction in which the second call runs.
    exists.prepare(sqlite ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?")
                          : QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema() AND table_name = ?"));
    exists.addBindValue(QStringLiteral("register_meta"));
    if (!Exec(exists, problem, QStringLiteral("を開けません"))) return std::nullopt;
    if (!exists.next()) return 0;
    exists.finish();
    QSqlQuery version(Database());
    version.prepare(QStringLiteral("SELECT value FROM register_meta WHERE name = ?"));
    version.addBindValue(QStringLiteral("schema_version"));
    if (!Exec(version, problem, QStringLiteral("を開けません"))) return std::nullopt;
    return version.next() ? version.value(0).toString().toInt() : 0;
}

bool Register::SchemaUsable(int version, QString* problem) const {
    // Older versions pass, since SetUp can upgrade them or read them as they are.
    if (version <= kRegisterSchemaVersion) return true;
    if (problem)
        *problem = Problem(QStringLiteral("は使えません"),
                           QStringLiteral("新しい版のプログラムが作った形式 (版 %1) です。この kv500 が扱えるのは版 %2 までです。"
                                          "新しい版の kv500 を使ってください")
                               .arg(version)
                               .arg(kRegisterSchemaVersion));
    return false;
}

// Stores what is known before the transfer and returns the id that the later calls need. The
// result field of r is not used.
std::optional<int64_t> Register::Begin(const TransferRecord& r, QString* problem) {
    const QString what = QStringLiteral("に記録を書き込めません");
    if (!BeginTransaction(problem)) return std::nullopt;
    QSqlQuery q(Database());
    q.prepare(QStringLiteral("INSERT INTO transfers (kind, started_at, user_name, host_name, process_id, program_version, "
                             "file_path, file_sha256, id_code, numbers, device_model, result) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
    q.addBindValue(TransferKindName(r.kind));
    // What the caller left out is filled in from this process: the time now, the user, the host
    // and the process id. RecordResultText uses host and process to tell a running record.
    q.addBindValue(UtcText(r.started.isValid() ? r.started : QDateTime::currentDateTimeUtc()));
    q.addBindValue(Bound(r.userName.isEmpty() ? UserName() : r.userName));
    q.addBindValue(Bound(r.hostName.isEmpty() ? QSysInfo::machineHostName() : r.hostName));
    q.addBindValue(qlonglong(r.processId > 0 ? r.processId : getpid()));
    q.addBindValue(Bound(r.programVersion));
    q.addBindValue(Bound(r.filePath));
    q.addBindValue(Bound(r.fileSha256));
    q.addBindValue(Bound(r.idCode));
    q.addBindValue(Bound(NumbersText(r.numbers)));
    q.addBindValue(r.deviceModel);
    // Only Finish replaces this, so a process that dies leaves a truthful record without any
    // clean-up.
    q.addBindValue(TransferResultName(TransferResult::Interrupted));
    if (!Exec(q, problem, what) || !q.next()) {
        // When the INSERT succeeds but no row comes back, Exec has given no reason, so one is
        // supplied here.
        if (problem && problem->isEmpty()) *problem = Problem(what, QStringLiteral("番号が返りません"));
        Rollback();
        return std::nullopt;
    }
    const int64_t id = q.value(0).toLongLong();
    // The RETURNING query is still active after one row, and SQLite may refuse to commit while it
    // is.
    q.finish();
    // A failed COMMIT can leave the transaction open, hence the rollback before returning.
    if (!ExecText(QStringLiteral("COMMIT"), problem, what)) {
        Rollback();
        return std::nullopt;
    }
    return id;
}

// Completes the record made by Begin. The image and the row go into one transaction, so a record
// does not refer to an image that was never stored.
bool Register::Finish(int64_t id, const TransferRecord& r, QString* problem) {
    const QString what = QStringLiteral("に記録を書き込めません");
    if (!BeginTransaction(problem)) return false;
    const QString imageHash = r.image.isEmpty() ? QString() : Sha256Hex(r.image);
    if (!imageHash.isEmpty()) {
        QSqlQuery img(Database());
        // Images are stored under their hash: two transfers with the same content share one row,
        // and the second insert does nothing.
        img.prepare(QStringLiteral("INSERT INTO images (sha256, bytes) VALUES (?, ?) ON CONFLICT (sha256) DO NOTHING"));
        img.addBindValue(imageHash);
        img.addBindValue(r.image);
        if (!ExecOrRollBack(img, problem, what)) return false;
    }
    QSqlQuery q(Database());
    // Each column listed is overwritten from r, including the code, numbers and model that Begin
    // stored. The caller must therefore pass the full record, not just the results; an empty field
    // would erase the earlier value.
    q.prepare(QStringLiteral("UPDATE transfers SET ended_at = ?, port_number = ?, port_path = ?, port_stable_name = ?, "
                             "usb_serial = ?, device_model = ?, firmware_version = ?, image_sha256 = ?, blocks_checked = ?, "
                             "blocks_written = ?, id_code = ?, numbers = ?, result = ?, failure_kind = ?, failure_text = ? "
                             "WHERE id = ?"));
    q.addBindValue(UtcText(r.ended.isValid() ? r.ended : QDateTime::currentDateTimeUtc()));
    q.addBindValue(r.portNumber);
    q.addBindValue(Bound(r.portPath));
    q.addBindValue(Bound(r.portStableName));
    q.addBindValue(Bound(r.usbSerial));
    q.addBindValue(r.deviceModel);
    q.addBindValue(Bound(r.firmwareVersion));
    q.addBindValue(Bound(imageHash));
    q.addBindValue(r.blocksChecked);
    q.addBindValue(r.blocksWritten);
    q.addBindValue(Bound(r.idCode));
    q.addBindValue(Bound(NumbersText(r.numbers)));
    q.addBindValue(TransferResultName(r.result));
    q.addBindValue(Bound(r.failureKind));
    q.addBindValue(Bound(r.failureText));
    q.addBindValue(qlonglong(id));
    if (!ExecOrRollBack(q, problem, what)) return false;
    // An UPDATE that matches no row is no SQL error, so the count is checked. The rollback also
    // takes back the image inserted above.
    if (q.numRowsAffected() == 0) {
        Rollback();
        if (problem) *problem = Problem(what, QStringLiteral("記録 %1 がありません").arg(id));
        return false;
    }
    return ExecText(QStringLiteral("COMMIT"), problem, what);
}

const QStringList& Register::ListColumns() { return kListColumns; }

bool Register::SetPort(int64_t id, const TransferRecord& r, QString* problem) {
    QSqlQuery q(Database());
    // A single statement is a transaction of its own, so BEGIN and COMMIT are not needed. The port
    // is on record at once, even if Finish is never reached.
    q.prepare(QStringLiteral("UPDATE transfers SET port_number = ?, port_path = ?, port_stable_name = ?, usb_serial = ? WHERE id = ?"));
    q.addBindValue(r.portNumber);
    q.addBindValue(Bound(r.portPath));
    q.addBindValue(Bound(r.portStableName));
    q.addBindValue(Bound(r.usbSerial));
    q.addBindValue(qlonglong(id));
    return Exec(q, problem, QStringLiteral("に記録を書き込めません"));
}

// Adds one batch to a session. Lines, calls and totals go into one transaction, so the stored
// totals fit the stored rows. firstLine counts from 1 and must be the number of lines written
// before plus 1; lines or calls may be empty.
bool Register::AppendSession(int64_t id, int firstLine, const std::vector<SessionLine>& lines,
                             const std::vector<RecordedCall>& calls, QString* problem) {
    const QString what = QStringLiteral("に監視の記録を書き込めません");
    if (!BeginTransaction(problem)) return false;
    if (!lines.empty()) {
        // One row for the lines of a write: a line holds no LF (the monitor shows control bytes
        // as "<0A>"), one given with one is kept in that form.
        QString text;
        // An estimate of 40 characters a line, to spare repeated growth; longer lines still fit.
        text.reserve(qsizetype(lines.size()) * 40);
        for (const SessionLine& line : lines) {
            if (!text.isEmpty()) text += QLatin1Char('\n');
            text += QString::number(line.ms);
            text += QLatin1Char('\t');
            QString shown = line.line;
            // Session splits the text at each LF, so one left inside a line would make two of it.
            // Tabs may stay, as only the first one in a line separates the time.
            text += shown.replace(QLatin1Char('\n'), QStringLiteral("<0A>"));
        }
        QSqlQuery q(Database());
        q.prepare(QStringLiteral("INSERT INTO monitor_lines (record_id, first_line, line_count, lines) VALUES (?, ?, ?, ?)"));
        q.addBindValue(qlonglong(id));
        q.addBindValue(firstLine);
        // Kept beside the text, so that Session can tell when the text has fewer lines than were
        // written.
        q.addBindValue(int(lines.size()));
        q.addBindValue(text);
        if (!ExecOrRollBack(q, problem, what)) return false;
    }
    for (const RecordedCall& c : calls) {
        QSqlQuery q(Database());
        // A call number already stored for this record keeps its first entry.
        q.prepare(QStringLiteral("INSERT INTO monitor_calls (record_id, call_number, start_ms, duration_ms, rings, busy_tones, digits, ending) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (record_id, call_number) DO NOTHING"));
        q.addBindValue(qlonglong(id));
        q.addBindValue(c.number);
        q.addBindValue(qlonglong(c.startMs));
        q.addBindValue(qlonglong(c.durationMs));
        q.addBindValue(c.rings);
        q.addBindValue(c.busyTones);
        q.addBindValue(Bound(c.digits));
        q.addBindValue(Bound(c.ending));
        if (!ExecOrRollBack(q, problem, what)) return false;
    }
    QSqlQuery count(Database());
    count.prepare(QStringLiteral("INSERT INTO monitor_sessions (record_id, line_count, call_count) VALUES (?, ?, ?) "
                                 "ON CONFLICT (record_id) DO UPDATE SET line_count = excluded.line_count, "
                                 "call_count = monitor_sessions.call_count + excluded.call_count"));
    count.addBindValue(qlonglong(id));
    // The line count is a running total, the call count an increment that the statement adds:
    // firstLine 4 with 3 lines gives 6. With no lines the total stays at firstLine - 1.
    count.addBindValue(firstLine - 1 + int(lines.size()));
    count.addBindValue(int(calls.size()));
    if (!ExecOrRollBack(count, problem, what)) return false;
    return ExecText(QStringLiteral("COMMIT"), problem, what);
}

// Before version 2 there are no session tables, and naming them would make the whole query fail.
// The NULLs keep the column names, and RecordFromRow reads them as 0.
QString Register::SessionColumns() const {
    if (schema_ >= 2) return kSessionColumns;
    return QStringLiteral(", NULL AS session_lines, NULL AS session_found, NULL AS session_calls");
}

// Reads a session back and measures what was lost, by comparing the stored counts with what the
// rows really hold. Lost lines do not make it fail: what is readable is returned with a damage
// text. nullopt means that a query failed.
std::optional<SessionContent> Register::Session(int64_t id, QString* problem) {
    const QString what = QStringLiteral("を読めません");
    SessionContent out;
    if (schema_ < 2) return out;   // a register of the previous version, to read only: no sessions
    // Stays 0 when the id has no session entry, so such a record gives an empty content, not an
    // error.
    int expected = 0;
    {
        QSqlQuery q(Database());
        q.prepare(QStringLiteral("SELECT line_count FROM monitor_sessions WHERE record_id = ?"));
        q.addBindValue(qlonglong(id));
        if (!Exec(q, problem, what)) return std::nullopt;
        if (q.next()) expected = q.value(0).toInt();
    }
    QSqlQuery q(Database());
    // The rows are read once, in order, so the driver need not keep them all in memory.
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT first_line, line_count, lines FROM monitor_lines WHERE record_id = ? ORDER BY first_line"));
    q.addBindValue(qlonglong(id));
    if (!Exec(q, problem, what)) return std::nullopt;
    QStringList damage;
    // next is the first line number not yet covered by a row. The two counts are kept apart
    // because a line can be present and still have no usable time.
    int missing = 0, unreadable = 0, next = 1;
    out.lines.reserve(size_t(std::max(expected, 0)));
    while (q.next()) {
        const int first = q.value(0).toInt();
        const int count = q.value(1).toInt();
        if (first > next) missing += first - next;
        // The two max calls keep next from going backwards when rows overlap or a count is
        // negative.
        next = std::max(next, first + std::max(count, 0));
        const QString text = q.value(2).toString();
        int found = 0;
        for (QStringView piece : QStringView(text).split(u'\n')) {
            ++found;
            const qsizetype tab = piece.indexOf(u'\t');
            // At least one character must stand before the tab to be the time. A piece without a
            // tab has -1 here and counts as unreadable.
            bool ok = tab > 0;
            const qlonglong ms = ok ? piece.left(tab).toLongLong(&ok) : 0;
            if (!ok) {
                ++unreadable;   // a time that is no number: the line cannot be placed
                continue;
            }
            out.lines.push_back(SessionLine{ms, piece.mid(tab + 1).toString()});
        }
        // A row that promises 10 lines and holds 7 adds 3. Unreadable pieces are already in found,
        // so they are not counted twice.
        if (found < count) missing += count - found;
    }
    // Finds rows lost at the end, which no later row would reveal: with 120 expected and next at
    // 101, 20 are missing.
    if (next - 1 < expected) missing += expected - (next - 1);
    if (missing > 0) damage << QStringLiteral("%1 行が欠けています").arg(missing);
    if (unreadable > 0) damage << QStringLiteral("%1 行の時刻が読めません").arg(unreadable);
    q.finish();
    QSqlQuery calls(Database());
    calls.setForwardOnly(true);
    calls.prepare(QStringLiteral("SELECT call_number, start_ms, duration_ms, rings, busy_tones, digits, ending FROM monitor_calls "
                                 "WHERE record_id = ? ORDER BY call_number"));
    calls.addBindValue(qlonglong(id));
    if (!Exec(calls, problem, what)) return std::nullopt;
    while (calls.next()) {
        RecordedCall c;
        c.number = calls.value(0).toInt();
        c.startMs = calls.value(1).toLongLong();
        c.durationMs = calls.value(2).toLongLong();
        c.rings = calls.value(3).toInt();
        c.busyTones = calls.value(4).toInt();
        c.digits = calls.value(5).toString();
        c.ending = calls.value(6).toString();
        out.calls.push_back(std::move(c));
    }
    if (!damage.isEmpty())
        out.damage = QStringLiteral("監視の記録 %1 が壊れています（%2）。読めた行だけを示します。").arg(id).arg(damage.join(QStringLiteral("、")));
    return out;
}

// Builds a record from a row with the columns of kListColumns and SessionColumns. The image bytes
// are not among them; only Get adds those.
TransferRecord Register::RecordFromRow(const QSqlRecord& row) {
    TransferRecord r;
    auto v = [&](const char* name) { return row.value(QLatin1String(name)); };
    r.id = v("id").toLongLong();
    const QString kind = v("kind").toString();
    // A kind that is not known here is read as Write.
    r.kind = TransferKindOfName(kind).value_or(TransferKind::Write);
    r.started = FromUtcText(v("started_at").toString());
    r.ended = FromUtcText(v("ended_at").toString());
    r.userName = v("user_name").toString();
    r.hostName = v("host_name").toString();
    r.processId = v("process_id").toLongLong();
    r.programVersion = v("program_version").toString();
    r.filePath = v("file_path").toString();
    r.fileSha256 = v("file_sha256").toString();
    r.portNumber = v("port_number").toInt();
    r.portPath = v("port_path").toString();
    r.portStableName = v("port_stable_name").toString();
    r.usbSerial = v("usb_serial").toString();
    r.deviceModel = v("device_model").toInt();
    r.firmwareVersion = v("firmware_version").toString();
    r.imageSha256 = v("image_sha256").toString();
    r.blocksChecked = v("blocks_checked").toInt();
    r.blocksWritten = v("blocks_written").toInt();
    r.idCode = v("id_code").toString();
    // Undoes NumbersText: " 110 119 " gives "110" and "119", and the outer blanks leave no empty
    // entries.
    r.numbers = v("numbers").toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString result = v("result").toString();
    // Any other word, one from a later program included, is read as interrupted.
    r.result = result == QLatin1String("success") ? TransferResult::Success
             : result == QLatin1String("failure") ? TransferResult::Failure
             : result == QLatin1String("cancelled") ? TransferResult::Cancelled : TransferResult::Interrupted;
    r.failureKind = v("failure_kind").toString();
    r.failureText = v("failure_text").toString();
    // For records that are no sessions these are NULL, which becomes 0.
    r.sessionLines = v("session_lines").toInt();
    r.sessionLinesFound = v("session_found").toInt();
    r.sessionCalls = v("session_calls").toInt();
    return r;
}

// Runs the query and returns it even when it failed, so the caller has to look at problem before
// reading rows.
QSqlQuery Register::ListQuery(const RegisterFilter& filter, RegisterColumn sort, bool ascending, QString* problem,
                              bool forwardOnly) {
    const Where where = WhereOf(filter);
    QString sql = QStringLiteral("SELECT ") + kListColumns.join(QStringLiteral(", ")) + SessionColumns() + QStringLiteral(" FROM transfers") +
                  where.sql + QStringLiteral(" ORDER BY ") + SortExpression(sort) +
                  (ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    // Many records can share a file, code or result; the id settles their order, so it stays the
    // same from one query to the next.
    if (sort != RegisterColumn::Id) sql += ascending ? QStringLiteral(", id ASC") : QStringLiteral(", id DESC");
    // A negative limit means no limit, while 0 gives an empty list.
    if (filter.limit >= 0) sql += QStringLiteral(" LIMIT %1").arg(filter.limit);
    QSqlQuery q(Database());
    q.setForwardOnly(forwardOnly);
    q.prepare(sql);
    // Placeholders are filled by position, so the values must go in the order in which WhereOf
    // collected them.
    for (const QVariant& value : where.values) q.addBindValue(value);
    Exec(q, problem, QStringLiteral("を読めません"));
    return q;
}

std::vector<TransferRecord> Register::List(const RegisterFilter& filter, QString* problem) {
    // A local text, so that a failure is noticed even when the caller passed no problem pointer.
    // An empty result alone does not show it, since a filter may simply match nothing.
    QString p;
    QSqlQuery q = ListQuery(filter, RegisterColumn::Id, false, &p);
    std::vector<TransferRecord> out;
    if (!p.isEmpty()) {
        if (problem) *problem = p;
        return out;
    }
    while (q.next()) out.push_back(RecordFromRow(q.record()));
    return out;
}

int64_t Register::Count(const RegisterFilter& filter, QString* problem) {
    const Where where = WhereOf(filter);
    QSqlQuery q(Database());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM transfers") + where.sql);
    for (const QVariant& value : where.values) q.addBindValue(value);
    // -1 stands for a failed query, so 0 can mean that nothing matched.
    if (!Exec(q, problem, QStringLiteral("を読めません")) || !q.next()) return -1;
    return q.value(0).toLongLong();
}

// Reads one record with its image. Unlike List, it fails as a whole when the image is missing or
// damaged, so a caller never gets a record whose image is silently absent.
std::optional<TransferRecord> Register::Get(int64_t id, QString* problem) {
    QSqlQuery q(Database());
    q.prepare(QStringLiteral("SELECT ") + kListColumns.join(QStringLiteral(", ")) + SessionColumns() +
              QStringLiteral(" FROM transfers WHERE id = ?"));
    q.addBindValue(qlonglong(id));
    if (!Exec(q, problem, QStringLiteral("を読めません"))) return std::nullopt;
    if (!q.next()) {
        if (problem) *problem = QStringLiteral("記録簿 %1 に記録 %2 はありません。").arg(location_.Display()).arg(id);
        return std::nullopt;
    }
    TransferRecord r = RecordFromRow(q.record());
    q.finish();
    // No hash means that no image was stored, as with a monitor session, and the record is
    // complete.
    if (r.imageSha256.isEmpty()) return r;
    QSqlQuery img(Database());
    img.prepare(QStringLiteral("SELECT bytes FROM images WHERE sha256 = ?"));
    img.addBindValue(r.imageSha256);
    if (!Exec(img, problem, QStringLiteral("を読めません"))) return std::nullopt;
    if (!img.next()) {
        if (problem) *problem = QStringLiteral("記録 %1 の本体イメージが記録簿にありません。").arg(id);
        return std::nullopt;
    }
    r.image = img.value(0).toByteArray();
    // The hash is the key the image was stored under, so computing it again shows whether the
    // bytes changed since.
    if (Sha256Hex(r.image) != r.imageSha256) {
        if (problem)
            *problem = QStringLiteral("記録 %1 の本体イメージが壊れています（内容が記録したときのハッシュと一致しません）。").arg(id);
        return std::nullopt;
    }
    return r;
}

std::optional<std::vector<std::pair<QString, Register::LastWrite>>> Register::LastWrites(QString* problem) {
    // Newest first per file: the first row of each path wins.
    QSqlQuery q(Database());
    q.setForwardOnly(true);
    // Ordering by path puts the rows of a file next to each other, so the loop needs to compare
    // only with the last entry. Within a file, the latest ended_at comes first.
    q.prepare(QStringLiteral("SELECT file_path, ended_at, port_number, port_path FROM transfers "
                             "WHERE kind = ? AND result = ? AND file_path <> '' ORDER BY file_path, ended_at DESC"));
    q.addBindValue(TransferKindName(TransferKind::Write));
    q.addBindValue(TransferResultName(TransferResult::Success));
    if (!Exec(q, problem, QStringLiteral("を読めません"))) return std::nullopt;
    std::vector<std::pair<QString, LastWrite>> out;
    while (q.next()) {
        const QString path = q.value(0).toString();
        if (!out.empty() && out.back().first == path) continue;
        // Only a carrier for RecordPortText, with the two port fields the query reads. The text is
        // thus the COM number and the path, such as "COM3 /dev/ttyUSB0", without stable name or
        // serial.
        TransferRecord r;
        r.portNumber = q.value(2).toInt();
        r.portPath = q.value(3).toString();
        out.push_back({path, LastWrite{FromUtcText(q.value(1).toString()), RecordPortText(r)}});
    }
    return out;
}
