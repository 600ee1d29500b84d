// kv500cli history, sites and set: the register of transfers, the settings files of many sites
// read at once, and one field changed in many files.
#include "app/CliCommon.h"

#include "app/ProgramDataOfRun.h"
#include "editor/SettingsCompare.h"
#include "editor/SettingsTerms.h"
#include "register/FieldAssignment.h"
#include "register/Register.h"
#include "register/Sites.h"
#include "register/TransferRecording.h"
#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"
#include "editor/CheckSettings.h"
#include "util/FsPath.h"
#include "util/ShownText.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <memory>

using namespace cli;

namespace {

enum class Format { Tabs, Csv, Json };

// Puts a CSV field in quotes only when it holds a comma, a quote or a line break; other text is
// returned unchanged. A field reading a"b comes out as "a""b".
QString CsvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString t = text;
    // Inner quotes are doubled before the outer pair is added; the other way round, the outer
    // quotes would be doubled too.
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

// Builds one line without its line end, which the callers add. CSV keeps control characters as
// they are inside quotes, so a value with a line break spans two lines of output, while the tab
// form stays at one line for each row.
QString Row(const QStringList& fields, Format format) {
    if (format == Format::Csv) {
        QStringList out;
        for (const QString& f : fields) out << CsvField(f);
        return out.join(QLatin1Char(','));
    }
    // A tab, line break or ESC in a value is shown as <09>, <0A>, <1B>: it splits no field.
    QStringList out;
    for (const QString& f : fields) out << ControlsShown(f);
    return out.join(QLatin1Char('\t'));
}

// Null stands for both failures, no usable location and a register that does not open. The callers
// tell the user with the text left in problem, so they have to pass a string that outlives the
// call.
std::unique_ptr<Register> OpenConfiguredRegister(QString* problem) {
    const std::optional<RegisterLocation> location = ConfiguredRegisterLocation(problem);
    if (!location) return nullptr;
    return Register::Open(*location, problem);
}

// Tries the two date forms, then the four forms with a time. The whole text has to match a form,
// so 2027-01-02 13:00 fails both date forms and is taken by the first one with a time. Empty text
// and other spellings give nullopt, which HistoryList turns into a usage error.
std::optional<QDateTime> SinceOption(const QString& text) {
    const QString t = text.trimmed();
    for (const QString& form : {QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyy/MM/dd")}) {
        const QDate d = QDate::fromString(t, form);
        // A date alone means the start of that day in local time: 2027-01-02 becomes 2027-01-02
        // 00:00.
        if (d.isValid()) return QDateTime(d, QTime(0, 0));
    }
    for (const QString& form : {QStringLiteral("yyyy-MM-dd hh:mm"), QStringLiteral("yyyy/MM/dd hh:mm"),
                                QStringLiteral("yyyy-MM-ddThh:mm"), QStringLiteral("yyyy-MM-ddThh:mm:ss")}) {
        const QDateTime dt = QDateTime::fromString(t, form);
        if (dt.isValid()) return dt;
    }
    return std::nullopt;
}

// The nine titles stand in the same order as the values of HistoryFields; a column added, moved or
// removed in one has to change in the other, or values appear under the wrong title.
QStringList HistoryHeader() {
    return {QStringLiteral("ID"), QStringLiteral("日時"), QStringLiteral("種類"), QStringLiteral("結果"), QStringLiteral("ポート"),
            QStringLiteral("機種"), QStringLiteral("バージョン"), QStringLiteral("識別コード"), QStringLiteral("ファイル")};
}

QStringList HistoryFields(const TransferRecord& r) {
    return {QString::number(r.id), RecordTimeText(r.started), TransferKindText(r.kind), RecordResultText(r), RecordPortText(r),
            RecordModelText(r), r.firmwareVersion, r.idCode, r.filePath};
}

// JSON takes kind and result from the Name functions, where the table takes them from the Text
// functions, and carries fields that the table leaves out. The keys are what a reading script
// depends on, so renaming one breaks it.
QJsonObject RecordJson(const TransferRecord& r) {
    QJsonObject o{
        {QStringLiteral("id"), qint64(r.id)},
        {QStringLiteral("kind"), TransferKindName(r.kind)},
        {QStringLiteral("started"), r.started.toString(Qt::ISODateWithMs)},
        {QStringLiteral("ended"), r.ended.isValid() ? r.ended.toString(Qt::ISODateWithMs) : QString()},
        {QStringLiteral("user"), r.userName},
        {QStringLiteral("host"), r.hostName},
        {QStringLiteral("programVersion"), r.programVersion},
        {QStringLiteral("file"), r.filePath},
        {QStringLiteral("fileSha256"), r.fileSha256},
        {QStringLiteral("portNumber"), r.portNumber},
        {QStringLiteral("portPath"), r.portPath},
        {QStringLiteral("portStableName"), r.portStableName},
        {QStringLiteral("usbSerial"), r.usbSerial},
        {QStringLiteral("model"), RecordModelText(r)},
        {QStringLiteral("firmwareVersion"), r.firmwareVersion},
        {QStringLiteral("imageSha256"), r.imageSha256},
        {QStringLiteral("blocksChecked"), r.blocksChecked},
        {QStringLiteral("blocksWritten"), r.blocksWritten},
        {QStringLiteral("idCode"), r.idCode},
        {QStringLiteral("numbers"), QJsonArray::fromStringList(r.numbers)},
        {QStringLiteral("result"), TransferResultName(r.result)},
        {QStringLiteral("failureKind"), r.failureKind},
        {QStringLiteral("failureText"), r.failureText},
    };
    // These four keys exist only in monitor records, so a reader has to treat them as optional;
    // the keys above are present in every record, if need be with an empty value.
    if (r.kind == TransferKind::Monitor) {
        o.insert(QStringLiteral("lines"), r.sessionLines);
        o.insert(QStringLiteral("linesFound"), r.sessionLinesFound);
        o.insert(QStringLiteral("calls"), r.sessionCalls);
        o.insert(QStringLiteral("damage"), RecordDamageText(r));
    }
    return o;
}

// Also receives whatever RunHistory did not recognise as show or diff, so a mistyped subcommand
// arrives as a positional argument and ends in the usage text. Options are checked before the
// register is opened.
int HistoryList(const ParsedArgs& args, CliIo& io) {
    if (!args.positional.isEmpty())
        return UsageError(io, QStringLiteral("history の引数は [--file PATH] [--code TEXT] [--port P] [--kind KIND] [--since DATE] [--csv|--json]、"
                                             "show ID [-o FILE.INI]、diff ID1 ID2 のどれかです。"));
    const bool csv = args.flags.contains(QStringLiteral("--csv")), json = args.flags.contains(QStringLiteral("--json"));
    if (csv && json) return UsageError(io, QStringLiteral("--csv と --json は同時に指定できません。"));
    RegisterFilter filter;
    // The filter takes an absolute path: --file a.ini given in /work looks for /work/a.ini.
    // RunSites makes its paths absolute in the same way before it looks them up among the
    // register's last writes. Symbolic links are not resolved.
    if (args.values.contains(QStringLiteral("--file")))
        filter.file = QFileInfo(args.values.value(QStringLiteral("--file"))).absoluteFilePath();
    filter.code = args.values.value(QStringLiteral("--code"));
    filter.port = args.values.value(QStringLiteral("--port"));
    if (args.values.contains(QStringLiteral("--kind"))) {
        // An unknown kind leaves the optional empty, the same state as no --kind at all, so it is
        // refused here instead of listing records of all kinds.
        filter.kind = TransferKindOfName(args.values.value(QStringLiteral("--kind")));
        if (!filter.kind) return UsageError(io, QStringLiteral("--kind には write、read、compare、monitor のどれかを指定してください。"));
    }
    if (args.values.contains(QStringLiteral("--since"))) {
        const std::optional<QDateTime> since = SinceOption(args.values.value(QStringLiteral("--since")));
        if (!since) return UsageError(io, QStringLiteral("--since には日付 (例 2027-01-02) か日時 (例 2027-01-02 13:00) を指定してください。"));
        filter.since = *since;
    }
    QString problem;
    std::unique_ptr<Register> reg = OpenConfiguredRegister(&problem);
    if (!reg) return Error(io, problem);
    const std::vector<TransferRecord> records = reg->List(filter, &problem);
    // An empty list is a valid answer when nothing matches, so failure is recognised by the
    // problem text and not by the number of records.
    if (!problem.isEmpty()) return Error(io, problem);
    // JSON is written as one array and returns before the header row; with no matching record it
    // is an empty array, while the other two formats still print their header.
    if (json) {
        QJsonArray array;
        for (const TransferRecord& r : records) array.append(RecordJson(r));
        io.out << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)) << Qt::flush;
        return kCliOk;
    }
    const Format format = csv ? Format::Csv : Format::Tabs;
    io.out << Row(HistoryHeader(), format) << '\n';
    for (const TransferRecord& r : records) io.out << Row(HistoryFields(r), format) << '\n';
    io.out.flush();
    return kCliOk;
}

// Accepts positive whole numbers only. 0, -3, 12a and a number too large for 64 bits all give
// nullopt.
std::optional<int64_t> RecordId(const QString& text) {
    bool ok = false;
    const qlonglong id = text.toLongLong(&ok);
    if (!ok || id <= 0) return std::nullopt;
    return id;
}

// A monitor session: its lines with their times, as kv500cli calls reads them.
int ShowSession(Register& reg, const TransferRecord& r, const ParsedArgs& args, CliIo& io) {
    if (args.values.contains(QStringLiteral("-o")))
        return UsageError(io, QStringLiteral("記録 %1 は監視の記録です。-o で設定ファイルにできるのは転送の記録だけです。").arg(r.id));
    QString problem;
    const std::optional<SessionContent> session = reg.Session(r.id, &problem);
    if (!session) return Error(io, problem);
    // An empty session prints nothing, not even a blank line.
    if (!session->lines.empty()) io.out << SessionLinesText(session->lines) << '\n';
    io.out.flush();
    // Damage is reported after the lines have been written and flushed, so the readable part of
    // the session still reaches the user although the command ends with an error.
    if (!session->damage.isEmpty()) return Error(io, session->damage);
    return kCliOk;
}

int HistoryShow(const ParsedArgs& args, CliIo& io) {
    // The word show is itself positional argument 0, so two arguments mean show and one ID.
    if (args.positional.size() != 2) return UsageError(io, QStringLiteral("history show の引数は ID [-o FILE.INI [--force]] です。"));
    const std::optional<int64_t> id = RecordId(args.positional.at(1));
    if (!id) return UsageError(io, QStringLiteral("記録の番号「%1」が正しくありません。").arg(args.positional.at(1)));
    QString problem;
    std::unique_ptr<Register> reg = OpenConfiguredRegister(&problem);
    if (!reg) return Error(io, problem);
    const std::optional<TransferRecord> r = reg->Get(*id, &problem);
    if (!r) return Error(io, problem);
    // Monitor records branch off before -o is looked at, because ShowSession has its own refusal
    // for that option.
    if (r->kind == TransferKind::Monitor) return ShowSession(*reg, *r, args, io);
    if (args.values.contains(QStringLiteral("-o"))) {
        const QString output = args.values.value(QStringLiteral("-o"));
        // With -o the settings are rebuilt from the record and saved under the same overwrite
        // rules as a new file from RunNew; the details below are then not printed.
        const std::optional<SettingsRecord> settings = SettingsOfRecord(*r, TheProgramData(), &problem);
        if (!settings) return Error(io, problem);
        return SaveOutputSettings(io, output, *settings, args.flags.contains(QStringLiteral("--force")));
    }
    // User and host are filled in by one call of arg with two values, so a %2 inside the user name
    // stays as it is and is not replaced by the host.
    const QStringList lines = {
        QStringLiteral("ID\t%1").arg(r->id),
        QStringLiteral("種類\t%1").arg(TransferKindText(r->kind)),
        QStringLiteral("開始\t%1").arg(RecordTimeText(r->started)),
        QStringLiteral("終了\t%1").arg(RecordTimeText(r->ended)),
        QStringLiteral("結果\t%1").arg(RecordResultText(*r)),
        QStringLiteral("ユーザー\t%1@%2").arg(r->userName, r->hostName),
        QStringLiteral("プログラム\t%1").arg(r->programVersion),
        QStringLiteral("ポート\t%1").arg(RecordPortText(*r)),
        QStringLiteral("機種\t%1").arg(RecordModelText(*r)),
        QStringLiteral("バージョン\t%1").arg(r->firmwareVersion),
        QStringLiteral("ファイル\t%1").arg(r->filePath),
        QStringLiteral("ファイルのハッシュ\t%1").arg(r->fileSha256),
        QStringLiteral("イメージ\t%1 バイト %2").arg(r->image.size()).arg(r->imageSha256),
        QStringLiteral("確認したブロック\t%1").arg(r->blocksChecked),
        QStringLiteral("書き込んだブロック\t%1").arg(r->blocksWritten),
        QStringLiteral("識別コード\t%1").arg(r->idCode),
        QStringLiteral("通報先の番号\t%1").arg(r->numbers.join(QLatin1Char(' '))),
    };
    for (const QString& line : lines) io.out << line << '\n';
    io.out.flush();
    return kCliOk;
}

// As diff: 0 equal, 1 different, 2 cannot be compared.
int HistoryDiff(const ParsedArgs& args, CliIo& io) {
    // The usage code is returned explicitly on this path and on the other failures that call
    // Error, because kCliError already means that the two records differ.
    if (args.positional.size() != 3) {
        UsageError(io, QStringLiteral("history diff の引数は ID1 ID2 です。"));
        return kCliUsage;
    }
    std::optional<SettingsRecord> settings[2];
    QString problem;
    std::unique_ptr<Register> reg = OpenConfiguredRegister(&problem);
    if (!reg) {
        Error(io, problem);
        return kCliUsage;
    }
    for (int i = 0; i < 2; ++i) {
        // Position 0 holds the word diff, so i = 0 reads the first ID at 1 and i = 1 the second at
        // 2.
        const std::optional<int64_t> id = RecordId(args.positional.at(i + 1));
        if (!id) return UsageError(io, QStringLiteral("記録の番号「%1」が正しくありません。").arg(args.positional.at(i + 1)));
        settings[i] = RecordedSettings(*reg, *id, TheProgramData(), &problem);
        if (!settings[i]) {
            Error(io, problem);
            return kCliUsage;
        }
    }
    const SettingsComparison result = CompareSettings(*settings[0], *settings[1], TheProgramData());
    // unbuildable is 0 when both settings could be compared. Otherwise it is used directly as a
    // position in the arguments, 1 or 2, which names the ID at fault because position 0 is the
    // subcommand.
    if (result.unbuildable != 0) {
        Error(io, args.positional.at(result.unbuildable) + QStringLiteral(": ") + result.problem);
        return kCliUsage;
    }
    io.out << ComparisonText(result, QStringLiteral("２つの記録の設定は一致しています。")) << Qt::flush;
    return result.Equal() ? kCliOk : kCliError;
}

// Gives index:kind:number for each destination, separated by spaces, and empty text when there are
// none. The index goes in first, then kind and number together, so a percent sign in a number is
// not taken for a placeholder.
QString DestinationsText(const SiteEntry& e) {
    QStringList parts;
    for (const SiteDestination& d : e.destinations)
        parts << QStringLiteral("%1:%2:%3").arg(d.index).arg(KindName(d.kind), d.number);
    return parts.join(QLatin1Char(' '));
}

}  // namespace

int cli::RunHistory(const ParsedArgs& args, CliIo& io) {
    // value(0) is empty when there are no positional arguments, so plain history falls through to
    // the list.
    const QString sub = args.positional.value(0);
    if (sub == QLatin1String("show")) return HistoryShow(args, io);
    if (sub == QLatin1String("diff")) return HistoryDiff(args, io);
    return HistoryList(args, io);
}

int cli::RunSites(const ParsedArgs& args, CliIo& io) {
    if (args.positional.isEmpty()) return UsageError(io, QStringLiteral("sites には調べるフォルダーを1つ以上指定してください。"));
    const QString number = args.values.value(QStringLiteral("--number"));
    const QString code = args.values.value(QStringLiteral("--code"));
    // Tests whether the option was given, not whether its text is empty: --number "" would
    // otherwise look the same as no option and switch the filter off without a word.
    if (args.values.contains(QStringLiteral("--number")) && DialledDigits(number).isEmpty())
        return UsageError(io, QStringLiteral("--number には電話番号の数字を指定してください。"));
    const Format format = args.flags.contains(QStringLiteral("--csv")) ? Format::Csv : Format::Tabs;

    const SiteScan scan = ScanSites(args.positional, TheProgramData());
    // Notes go to the error stream, so the table on the output stream can still be read by a
    // program.
    for (const QString& note : scan.notes) io.err << QStringLiteral("kv500cli: ") << note << Qt::endl;

    // When each file was last written, from the register; the list goes on without it.
    QMap<QString, Register::LastWrite> written;
    QString problem;
    if (std::unique_ptr<Register> reg = OpenConfiguredRegister(&problem)) {
        if (const auto all = reg->LastWrites(&problem))
            for (const auto& [path, last] : *all) written.insert(path, last);
    }
    // Opening the register and reading its last writes share one problem text, and either failure
    // ends here as a warning. The map is then empty and the table is still printed.
    if (!problem.isEmpty()) io.err << QStringLiteral("kv500cli: 警告: ") << problem << Qt::endl;

    io.out << Row({QStringLiteral("ファイル"), QStringLiteral("機種"), QStringLiteral("識別コード"), QStringLiteral("通報先"),
                   QStringLiteral("チェック"), QStringLiteral("最終書込"), QStringLiteral("ポート")},
                  format)
           << '\n';
    int unreadable = 0;
    for (const SiteEntry& e : scan.entries) {
        if (!e.problem.isEmpty()) {
            ++unreadable;
            // Whether an unreadable file would match a filter cannot be known, so its row appears
            // only in an unfiltered list. With a filter it is merely counted, and the count is
            // reported after the table.
            if (number.isEmpty() && code.isEmpty())
                io.out << Row({e.path, QString(), QString(), QString(), QStringLiteral("読めません：") + e.problem, QString(), QString()}, format)
                       << '\n';
            continue;
        }
        // With both options given, a site has to pass both. The number is matched by
        // SiteCallsNumber, the code has to be equal character for character.
        if (!number.isEmpty() && !SiteCallsNumber(e, number)) continue;
        if (!code.isEmpty() && e.idCode != code) continue;
        // A file the register does not know gets a default LastWrite, so its row is printed all
        // the same.
        const Register::LastWrite last = written.value(QFileInfo(e.path).absoluteFilePath());
        io.out << Row({e.path, e.model == DEVICE_TYPE_D ? QStringLiteral("D") : QStringLiteral("A"), e.idCode, DestinationsText(e),
                       SiteCheckText(e), RecordTimeText(last.ended), last.port},
                      format)
               << '\n';
    }
    io.out.flush();
    if (unreadable > 0 && (!number.isEmpty() || !code.isEmpty()))
        io.err << QStringLiteral("kv500cli: 読めないファイルが %1 個ありました（--number も --code もなしで一覧すると理由が分かります）。").arg(unreadable)
               << Qt::endl;
    // Unreadable files and a missing register do not change the exit code; they show up only in
    // the messages.
    return kCliOk;
}

int cli::RunSet(const ParsedArgs& args, CliIo& io) {
    QStringList files;
    std::vector<std::pair<QString, QString>> assignments;   // key, value
    for (const QString& a : args.positional) {
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        // An argument is an assignment when it has a = after at least one character and no file of
        // that name exists. So an existing file called a=b.ini is still treated as a file. The
        // split is at the first =: NAME=a=b assigns a=b, and NAME= assigns empty text.
        if (eq > 0 && !QFileInfo::exists(a)) {
            QString problem;
            const std::optional<QString> key = SettingsKeyOfField(a.left(eq), TheProgramData(), &problem);
            // An unknown field ends the command while the arguments are still being read, before
            // any file has been loaded or changed.
            if (!key) return UsageError(io, problem);
            assignments.emplace_back(*key, a.mid(eq + 1));
        } else {
            files << a;
        }
    }
    if (files.isEmpty() || assignments.empty())
        return UsageError(io, QStringLiteral("set の引数は FILE… FIELD=VALUE… [--dry-run] です。"));
    const bool dryRun = args.flags.contains(QStringLiteral("--dry-run"));
    int failed = 0;
    for (const QString& path : files) {
        SettingsRecord before;
        // The loader has already printed the reason. A file that fails is counted and the loop
        // moves on, so one bad file does not hold up the others.
        if (!LoadGivenSettings(path, DEVICE_TYPE_A, before, io)) {
            ++failed;
            continue;
        }
        // The assignments go into a copy; the untouched record is needed below for the error
        // check, the comparison and the test for changes.
        SettingsRecord after = before;
        QString problem;
        bool ok = true;
        // The remaining assignments are still tried after one fails, but a single failure keeps
        // the whole file from being saved.
        for (const auto& [key, value] : assignments)
            if (!AssignField(after, key, value, &problem)) ok = false;
        if (!ok) {
            Error(io, path + QStringLiteral(": ") + problem);
            ++failed;
            continue;
        }
        // A value the check before a transfer refuses is not written; errors the file already
        // had do not stop it.
        const ProgramData& data = TheProgramData();
        const QStringList had = CheckSettingsRecord(before, data.NoEntry(), data.Codec()).lines;
        QStringList added;
        // Errors are compared by their text. If the file had error X and now has X and Y, only Y
        // counts as added and stops the save; if it still has just X, the save goes ahead. An old
        // error whose wording changes with the new value counts as added.
        for (const QString& line : CheckSettingsRecord(after, data.NoEntry(), data.Codec()).lines)
            if (!had.contains(line)) added << line;
        if (!added.isEmpty()) {
            Error(io, path + QStringLiteral(": 設定エラーのため変更しません: ") + added.join(QStringLiteral(" ")));
            ++failed;
            continue;
        }
        const SettingsComparison diff = CompareSettings(before, after, data, true);
        io.out << QStringLiteral("== ") << fspath::Display(path) << '\n';
        if (diff.unbuildable == 0) io.out << ComparisonText(diff, QStringLiteral("変更はありません。"));
        else if (before == after) io.out << QStringLiteral("変更はありません。") << '\n';
        io.out.flush();
        // A dry run has by now gone through the same loading, assignment and error checks and has
        // shown the differences, so only problems of the save itself can go unseen. A file without
        // changes is not rewritten.
        if (dryRun || before == after) continue;
        const SettingsSave saved = SaveSettings(path, after, SaveMode::Overwrite);
        if (saved.outcome != SettingsSave::Written) {
            Error(io, SaveProblem(path, true, path + QStringLiteral(" に保存できませんでした。") + saved.reason));
            ++failed;
        }
    }
    // Files are saved one by one and nothing is rolled back: an error code means at least one file
    // failed, while others may already hold the new values.
    return failed == 0 ? kCliOk : kCliError;
}
