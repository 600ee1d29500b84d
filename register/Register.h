#pragma once
// The register of sites: one record per transfer with a device (write, read, compare) and per
// session of the line monitor (its lines with their times, the calls found), kept in an SQLite
// file of the user's or in a PostgreSQL database a team shares. A record is opened when the
// transfer or session starts and completed when it ends, so one that was killed leaves a record
// that says so. Both engines run the same statements through Qt SQL, every value bound.
#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

#include "monitor/CallTracker.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The schema this program writes and reads; a register made by a newer one is refused.
inline constexpr int kRegisterSchemaVersion = 2;

enum class RegisterEngine { Sqlite, Postgres };

struct RegisterLocation {
    RegisterEngine engine = RegisterEngine::Sqlite;
    QString path;           // SQLite: the file
    // PostgreSQL: the parts of the URL; what is left empty libpq takes from its environment
    // (PGHOST, PGUSER, ...) and its password from ~/.pgpass or PGPASSWORD.
    QString host;
    int port = -1;
    QString user;
    QString password;       // only when the URL held one; never shown
    QString database;
    QString options;        // further libpq keywords, "key=value;key=value"
    // The register as messages name it: the file, or the URL without its password.
    QString Display() const;
};

// Where the register lives: KV500_REGISTER (a postgresql:// URL, or the path of an SQLite
// file), else the preference "記録簿" of the preferences file, else
// $XDG_DATA_HOME/kv500/register.sqlite3 (default ~/.local/share/kv500/register.sqlite3).
// nullopt with problem when the text given is not a register one can name.
std::optional<RegisterLocation> ConfiguredRegisterLocation(QString* problem);
// A postgresql:// or postgres:// URL, or a file path.
std::optional<RegisterLocation> ParseRegisterLocation(const QString& text, QString* problem);
// $XDG_DATA_HOME/kv500/register.sqlite3.
QString DefaultRegisterPath();

// Monitor: a session of the line monitor (window or kv500cli monitor).
enum class TransferKind { Write, Read, Compare, Monitor };
// Interrupted: opened and never completed (the process was killed, the machine went down).
enum class TransferResult { Interrupted, Success, Failure, Cancelled };

QString TransferKindName(TransferKind kind);       // "write", "read", "compare", "monitor" (stored)
QString TransferKindText(TransferKind kind);       // "書込", "読込", "比較", "監視"
std::optional<TransferKind> TransferKindOfName(const QString& name);  // of TransferKindName
QString TransferResultName(TransferResult result); // "interrupted", "success", ... (stored)
QString TransferResultText(TransferResult result); // "中断", "成功", "失敗", "中止"

// One record. Start fields are written by Begin, the others by Finish.
struct TransferRecord {
    int64_t id = 0;
    TransferKind kind = TransferKind::Write;
    QDateTime started;          // UTC
    QDateTime ended;            // invalid while not completed
    QString userName;
    QString hostName;
    int64_t processId = 0;
    QString programVersion;
    QString filePath;           // absolute; empty for a read into the window
    QString fileSha256;         // hex; empty when the file was not what was transferred
    // Completed:
    int portNumber = 0;         // COM number; 0 when none was found
    QString portPath;           // the device
    QString portStableName;     // /dev/serial/by-id/... when there is one
    QString usbSerial;          // the adapter's serial number when known
    int deviceModel = 0;        // 5 A type, 6 D type; 0 before the device told
    QString firmwareVersion;    // "1.23"
    QByteArray image;           // the image written or read (only filled by Get)
    QString imageSha256;        // hex; empty when there is no image
    int blocksChecked = 0;      // blocks read from the device and compared
    int blocksWritten = 0;
    QString idCode;             // identification code of the settings
    QStringList numbers;        // destination numbers (digits), for finding who calls what
    TransferResult result = TransferResult::Interrupted;
    QString failureKind;        // "Link", "WrongModel", ...
    QString failureText;        // the failure page's text
    // A monitor session, as listed: the lines its record says it holds, the lines found, the
    // calls found.
    int sessionLines = 0;
    int sessionLinesFound = 0;
    int sessionCalls = 0;
};

// A call of a monitor session as recorded when it ended.
struct RecordedCall {
    int number = 0;
    int64_t startMs = 0;        // since the epoch
    int64_t durationMs = 0;
    int rings = 0;
    int busyTones = 0;
    QString digits;             // as CallDigitsText
    QString ending;             // as CallEndText
};
RecordedCall RecordedCallOf(const Call& call);

// What a session's record holds. damage: why it is not whole (lines missing, a time that does
// not read); what could be read is there all the same.
struct SessionContent {
    std::vector<SessionLine> lines;   // in order, times since the epoch
    std::vector<RecordedCall> calls;
    QString damage;
};

struct RegisterFilter {
    QString file;               // substring of the file path
    QString code;               // identification code, exactly
    QString port;               // COM number ("COM3"), device path, stable name or serial
    QString number;             // a destination number's digits (outside-line digit aside)
    QString text;               // any of file, code, port, number: as the history window filters
    QDateTime since;            // started at or after
    std::optional<TransferKind> kind;  // records of this kind only
    int limit = -1;
};

// The sortable columns of a listing.
enum class RegisterColumn { Id, Started, File, Code, Port, Model, Version, Kind, Result };

class Register {
public:
    // Opens (and on first use creates) the register. nullptr with a Japanese problem naming the
    // register and the reason when it cannot be used: not a database, a newer schema, a server
    // that refuses.
    static std::unique_ptr<Register> Open(const RegisterLocation& location, QString* problem);
    ~Register();
    Register(const Register&) = delete;
    Register& operator=(const Register&) = delete;

    const RegisterLocation& Location() const { return location_; }
    // The open connection (the history window's model runs its queries on it).
    QSqlDatabase Database() const;

    // Opens a record with the start fields (one transaction); its id, or nullopt with problem.
    std::optional<int64_t> Begin(const TransferRecord& start, QString* problem);
    // Completes record id with the end fields and the image (one transaction).
    bool Finish(int64_t id, const TransferRecord& end, QString* problem);

    // Sets the port fields of record id (a session's port, known once data came).
    bool SetPort(int64_t id, const TransferRecord& port, QString* problem);
    // Adds lines (numbered from firstLine, 1 for the first) and finished calls to session id,
    // and the session's line count, in one transaction.
    bool AppendSession(int64_t id, int firstLine, const std::vector<SessionLine>& lines,
                       const std::vector<RecordedCall>& calls, QString* problem);
    // The lines and calls of session id; nullopt with problem when it cannot be read.
    std::optional<SessionContent> Session(int64_t id, QString* problem);

    // Records matching filter, newest first, without their images.
    std::vector<TransferRecord> List(const RegisterFilter& filter, QString* problem);
    // The same as an executed query whose columns are ListColumns(), sorted as asked; one that
    // can go back as well when a model shows it.
    QSqlQuery ListQuery(const RegisterFilter& filter, RegisterColumn sort, bool ascending, QString* problem,
                        bool forwardOnly = true);
    // Number of records matching filter; -1 on an error.
    int64_t Count(const RegisterFilter& filter, QString* problem);
    // One record with its image; nullopt with problem when there is none or its image is
    // damaged (its bytes do not give its hash).
    std::optional<TransferRecord> Get(int64_t id, QString* problem);
    // The last successful write of each file, by absolute path (for the list of sites).
    struct LastWrite {
        QDateTime ended;
        QString port;           // "COM3 /dev/ttyUSB0"
    };
    std::optional<std::vector<std::pair<QString, LastWrite>>> LastWrites(QString* problem);

    // The columns of ListQuery, in order.
    static const QStringList& ListColumns();
    // A ListQuery row as a record (no image).
    static TransferRecord RecordFromRow(const QSqlRecord& row);

private:
    explicit Register(RegisterLocation location);
    bool Prepare(QString* problem);
    bool SetUp(QString* problem);
    // The schema's version: 0 before it is made; nullopt with problem when it cannot be read.
    std::optional<int> SchemaVersion(QString* problem);
    bool SchemaUsable(int version, QString* problem) const;
    bool Exec(QSqlQuery& query, QString* problem, const QString& what);
    // Exec inside a transaction: a failure rolls it back.
    bool ExecOrRollBack(QSqlQuery& query, QString* problem, const QString& what);
    bool ExecText(const QString& sql, QString* problem, const QString& what);
    bool BeginTransaction(QString* problem);
    void Rollback();
    QString Problem(const QString& what, const QString& reason) const;
    QString SessionColumns() const;

    RegisterLocation location_;
    QString connection_;
    int setupLock_ = -1;
    int schema_ = 0;   // the version of the schema the register has
};

// The port text of a record as the lists show it: "COM3 /dev/ttyUSB0", stable name, serial.
QString RecordPortText(const TransferRecord& record);
// Why a listed session is not whole (its lines are not all there); empty when it is.
QString RecordDamageText(const TransferRecord& record);
// "Kavrin 500A" / "Kavrin 500D" / "" for a record's model.
QString RecordModelText(const TransferRecord& record);
// The result as lists show it, with the failure text; "実行中" for an interrupted record of a
// process of this machine that still runs. A session adds its lines and calls, or its damage.
QString RecordResultText(const TransferRecord& record);
// The local time of a record's start, "yyyy/MM/dd hh:mm:ss".
QString RecordTimeText(const QDateTime& utc);
// Hex SHA-256 of bytes.
QString Sha256Hex(const QByteArray& bytes);
