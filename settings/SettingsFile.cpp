/*
 * Loads and saves one settings record as INI text, driven by a single key table that pairs each
 * key with a typed pointer to its record field. Reading, writing, the count of missing keys and
 * the search for unsavable characters all walk that table, so a new field needs just one new row
 * and a matching key count. A load fills a scratch record and hands it over after the last check.
 * A save checks the text and the target, backs up an existing file and only then writes, because
 * the backup must take the old contents.
 */
#include "settings/SettingsFile.h"

#include "platform/AppPaths.h"
#include "settings/SettingsFileProbe.h"
#include "util/IniFile.h"
#include "util/Cp932.h"
#include "util/FsPath.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <exception>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Joins several lambdas into one visitor for std::visit, which picks the lambda by the pointer
// type of the field. A type added to SettingsFieldRef without a lambda here does not compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// One row of the table in BuildKeys. field is a plain function pointer, so the lambdas that fill
// it must not capture anything.
struct KeyGroup {
    QString base;
    int count;  // 0: a plain key, else keys base1..baseN
    SettingsFieldRef (*field)(SettingsRecord&, int);
};

// The return type is spelled out so that the member's address converts to the variant. The index
// is ignored, as a plain field has none.
#define KV_FIELD(member) [](SettingsRecord& r, int) -> SettingsFieldRef { return &r.member; }
// The index goes to the member unchanged and starts at 1, so the member must accept 1 up to the
// count given in its row.
#define KV_ARRAY(member) [](SettingsRecord& r, int n) -> SettingsFieldRef { return &r.member[n]; }

// The order of the rows is the order of the keys in the file. The model must stay first, because
// LoadSettings names the front key when the model is wrong, and the expanded total must equal
// kSettingsFileKeyCount, or a file with none of the keys is no longer recognised as such.
std::vector<SettingsFileKey> BuildKeys() {
    const KeyGroup groups[] = {
        {QStringLiteral("Kavrin の機種"), 0, KV_FIELD(Model)},
        {QStringLiteral("全解除呼出"), 0, KV_FIELD(AllOffCall)},
        {QStringLiteral("個別解除呼出"), 0, KV_FIELD(EachOffCall)},
        {QStringLiteral("停電通報"), 0, KV_FIELD(BlackOut)},
        {QStringLiteral("定期通報"), 0, KV_FIELD(RegularMail)},
        {QStringLiteral("ダイヤル種別"), 0, KV_FIELD(Circuit)},
        {QStringLiteral("接点入力タイプ"), kInputs, KV_ARRAY(InputType)},
        {QStringLiteral("必ず通報する"), kDestinations, KV_ARRAY(MustCall)},
        {QStringLiteral("電話番号"), kDestinations, KV_ARRAY(TelNum)},
        {QStringLiteral("通報種別"), kDestinations, KV_ARRAY(TelType)},
        {QStringLiteral("認証用電話番号"), kRecNumbers, KV_ARRAY(RecNumber)},
        {QStringLiteral("送信最大全角文字数"), 0, KV_FIELD(MaxFullChars)},
        {QStringLiteral("送信最大半角文字数"), 0, KV_FIELD(MaxHalfChars)},
        {QStringLiteral("フリーメッセージ"), 0, KV_FIELD(FreeMessage)},
        {QStringLiteral("拡張フリーメッセージ"), 0, KV_FIELD(ExtFreeMessage)},
        {QStringLiteral("区点コード"), 0, KV_FIELD(KutenCode)},
        {QStringLiteral("識別子使用可能"), 0, KV_FIELD(IdCodeUsable)},
        {QStringLiteral("文字制限番号"), 0, KV_FIELD(MojiLimit)},
        {QStringLiteral("電源ON時入力無視"), 0, KV_FIELD(WakeUpIgnore)},
        {QStringLiteral("着信許可"), 0, KV_FIELD(Receive)},
        {QStringLiteral("着信時１分で許可"), 0, KV_FIELD(ReceiveAfter1Min)},
        {QStringLiteral("番号認証"), 0, KV_FIELD(NumberAuth)},
        {QStringLiteral("文字送信待ち時間"), 0, KV_FIELD(CharWaitTime)},
        {QStringLiteral("アボートタイマー"), 0, KV_FIELD(AbortTimer)},
        {QStringLiteral("呼出タイマー"), 0, KV_FIELD(CallTimer)},
        {QStringLiteral("入力判定時間"), kInputs, KV_ARRAY(ChatterTime)},
        {QStringLiteral("停電判定時間"), 0, KV_FIELD(BlackOutTime)},
        {QStringLiteral("リダイヤル回数"), 0, KV_FIELD(RedialCount)},
        {QStringLiteral("定期通報時間"), 0, KV_FIELD(RegularTime)},
        {QStringLiteral("識別コード"), 0, KV_FIELD(IdCode)},
        {QStringLiteral("接点メッセージ"), kMessages, KV_ARRAY(Message)},
        {QStringLiteral("センター番号"), kDestinations, KV_ARRAY(CenterCmd)},
    };
    std::vector<SettingsFileKey> keys;
    for (const KeyGroup& g : groups) {
        if (g.count == 0) {
            keys.push_back({g.base, g.field, 0});
        } else {
            // The number in the key is also the array index: "電話番号" yields "電話番号1" with index 1,
            // then "電話番号2" with index 2.
            for (int n = 1; n <= g.count; ++n) keys.push_back({g.base + QString::number(n), g.field, n});
        }
    }
    return keys;
}

#undef KV_FIELD
#undef KV_ARRAY

// Reads every key into record; false at a value that does not convert, with its key and value
// left in detail.
bool ReadKeys(const IniFile& ini, SettingsRecord& record, SettingsLoadDetail& detail) {
    // Shared by the three converting types: the field is overwritten only when got holds a value,
    // while ok() decides whether reading goes on.
    const auto into = [](auto* v, const auto& got) {
        if (got) *v = *got;
        return got.ok();
    };
    // The field's present value is passed as the fallback, so a key the file lacks keeps the
    // default that LoadSettings put into the record.
    for (const SettingsFileKey& k : SettingsFileKeys()) {
        const bool read = std::visit(Overloaded{
                                         [&](int16_t* v) { return into(v, ini.GetInt(k.key, *v)); },
                                         [&](int32_t* v) { return into(v, ini.GetLong(k.key, *v)); },
                                         [&](bool* v) { return into(v, ini.GetBool(k.key, *v)); },
                                         [&](QString* v) {
                                             *v = ini.GetString(k.key, *v);
                                             // A text needs no conversion, so it cannot stop the
                                             // reading.
                                             return true;
                                         },
                                     },
                                     k.Of(record));
        if (!read) {
            // Fields before this key have already been overwritten, which is why the caller passes
            // a scratch record. The value is fetched again as text so that the message can show
            // what the file holds, such as "abc" for a number.
            detail.key = k.key;
            detail.value = ini.GetString(k.key, QString());
            return false;
        }
    }
    return true;
}

// Why path is no file to read: its errno, EISDIR for a folder, or a path of another kind.
void NoFileDetail(const QString& path, SettingsLoadDetail& detail) {
    // With no path there is nothing to look up; the detail stays empty and the message gets no
    // added reason.
    if (path.isEmpty()) return;
    // Cleared first so that an error left by an earlier call is not reported as the reason. If the
    // lookup fails and leaves errno at 0, ENOENT stands in.
    errno = 0;
    const std::optional<struct stat> info = fspath::Stat(path);
    if (!info) detail.error = errno ? errno : ENOENT;
    else if (S_ISDIR(info->st_mode)) detail.error = EISDIR;
    else detail.notRegular = true;
}

// The record is not const only because the key table hands out writable pointers; the fields are
// just read.
bool WriteKeys(IniFile& ini, SettingsRecord& record) {
    bool ok = true;
    for (const SettingsFileKey& k : SettingsFileKeys()) {
        // The visit stands to the left of && so that it runs even when ok is already false: one
        // failed key does not keep the later ones from being set, but the result stays false.
        ok = std::visit(Overloaded{
                            [&](int16_t* v) { return ini.SetInt(k.key, *v); },
                            [&](int32_t* v) { return ini.SetLong(k.key, *v); },
                            [&](bool* v) { return ini.SetBool(k.key, *v); },
                            [&](QString* v) { return ini.SetString(k.key, *v); },
                        },
                        k.Of(record)) &&
             ok;
    }
    return ok;
}

// File names go to the system as their bytes (they need not be UTF-8).
bool SameFile(const QString& a, const QString& b) {
    // An empty result counts as no match, otherwise two paths that both fail to resolve would pass
    // for the same file.
    const QString ca = fspath::Canonical(a);
    return !ca.isEmpty() && ca == fspath::Canonical(b);
}

// The file opened for the copy, under a name Qt can open: its own when it is UTF-8, else the
// open file's entry in /proc.
class CopySource {
public:
    // The /proc name works only while the descriptor is open, so the object must outlive the copy.
    // Copying the object is ruled out because two owners would close the same descriptor.
    explicit CopySource(const QString& path) : name_(path) {
        if (fspath::IsPlain(path)) return;
        // O_NONBLOCK keeps the open from waiting for a writer should the path be a pipe. A failed
        // open leaves the name empty, which MakeBackup takes as a failed copy.
        fd_ = fspath::Open(path, O_RDONLY | O_NONBLOCK);
        name_ = fd_ < 0 ? QString() : QStringLiteral("/proc/self/fd/%1").arg(fd_);
    }
    ~CopySource() {
        if (fd_ >= 0) ::close(fd_);
    }
    CopySource(const CopySource&) = delete;
    CopySource& operator=(const CopySource&) = delete;
    const QString& name() const { return name_; }

private:
    int fd_ = -1;
    QString name_;
};

// Copies the existing file to backup.ini: to a new file beside it, put in its place when the
// copy is whole, so a failed copy (a full disk) leaves the earlier backup as it was.
bool MakeBackup(const QString& path, const QString& progressTitle, const FileCopy& copy) {
    const QString backup = BackupFilePath();
    if (SameFile(path, backup)) return true;  // the file is the backup itself; it is replaced whole below
    // A pipe or device there is no backup of ours; a link is replaced (PutInPlace).
    const std::optional<struct stat> there = fspath::LinkStat(backup);
    if (there && !S_ISREG(there->st_mode) && !S_ISLNK(there->st_mode)) return false;
    const QString temp = fspath::NewNameBeside(backup);
    const CopySource source(path);
    // An empty source name ends the test before any copying; without a copy function from the
    // caller, Qt's own copy is used.
    const bool copied = !source.name().isEmpty() &&
                        (copy ? copy(source.name(), temp, progressTitle) : QFile::copy(source.name(), temp));
    // The copy's own report of success is not enough: the new file must also have the size of the
    // source. If 3000 of 4096 bytes arrived, the temporary file is removed and the earlier backup
    // stays.
    if (!copied || !fspath::IsFile(temp) || fspath::Size(temp) != fspath::Size(path)) {
        fspath::Remove(temp);
        return false;
    }
    return fspath::PutInPlace(temp, backup) == 0;
}

// Writes the record as a new file at path. The INI object puts the new content in place of the
// old in one step, so a failed write leaves the previous file as it was.
bool WriteSettingsFile(const QString& path, SettingsRecord record) {
    // The old file is not read first, so only the keys of the table reach the new one. If setting
    // a key fails, Save is not called and the file at path stays untouched.
    IniFile ini;
    ini.SetPath(path);
    ini.SetSection(SettingsSectionName());
    return WriteKeys(ini, record) && ini.Save();
}

}  // namespace

QString SettingsSectionName() { return QStringLiteral("設定"); }

const std::vector<SettingsFileKey>& SettingsFileKeys() {
    // Built on the first call and kept for the rest of the run, so callers may hold on to the
    // reference and to the keys in it.
    static const std::vector<SettingsFileKey> keys = BuildKeys();
    return keys;
}

QString BackupFilePath() { return UserFile(UserFileKind::State, QStringLiteral("backup.ini")); }

// The checks run from the path through the type, the bytes and the encoding to the values, and the
// first failure decides the result. The detail holds what was gathered up to then, so a BadValue
// result also carries the encoding and the missing keys.
SettingsLoad LoadSettings(const QString& path, int16_t deviceType, SettingsRecord& record,
                          SettingsLoadDetail* detail) {
    SettingsLoadDetail found;
    // Replaces the caller's detail as a whole, so nothing from an earlier load remains in it.
    const auto failed = [&](SettingsLoad result) {
        if (detail) *detail = found;
        return result;
    };
    const auto report = [&] {
        if (detail) *detail = found;
    };
    if (path.isEmpty() || !fspath::IsFile(path)) {
        NoFileDetail(path, found);
        return failed(SettingsLoad::NoFile);
    }
    if (deviceType != DEVICE_TYPE_A && deviceType != DEVICE_TYPE_D) return failed(SettingsLoad::NoType);
    SettingsRecord scratch = DefaultSetting(deviceType);
    // Read here rather than by the INI object, to keep the system's reason of a failure.
    QByteArray bytes;
    if (const int err = fspath::ReadFile(path, kMaxSettingsFileBytes, &bytes)) {
        found.error = err;
        return failed(SettingsLoad::Unreadable);
    }
    // The encoding must be settled from the raw bytes before parsing, since ReadFrom needs it to
    // decode them.
    const SettingsTextProbe probe = ProbeSettingsText(bytes);
    if (!probe.encoding) {
        found.problem = probe.problem;
        return failed(SettingsLoad::NoSettings);
    }
    found.encoding = *probe.encoding;
    IniFile ini;
    ini.SetPath(path);
    ini.SetSyntax(IniSyntax::Tolerant);
    ini.ReadFrom(bytes, found.encoding);
    ini.SetSection(SettingsSectionName());
    // A key that is present with an empty value gives an empty text, not this marker, and so does
    // not count as missing.
    const QString absent = QStringLiteral("\n");  // no value holds a line break
    for (const SettingsFileKey& k : SettingsFileKeys())
        if (ini.GetValue(SettingsSectionName(), k.key, absent) == absent) found.missing << k.key;
    // A single key is enough to go on, with defaults for the other 73. When none is there, the
    // list is cleared, because the problem text already says so.
    if (found.missing.size() == kSettingsFileKeyCount) {
        found.problem = QStringLiteral("[") + SettingsSectionName() +
                        QStringLiteral("] セクションに設定の項目がひとつもありません。");
        found.missing.clear();
        return failed(SettingsLoad::NoSettings);
    }
    if (!ReadKeys(ini, scratch, found)) return failed(SettingsLoad::BadValue);
    // The stored model may differ from deviceType, which chooses only the defaults: a D file loads
    // even when the A type was given.
    if (scratch.Model != DEVICE_TYPE_A && scratch.Model != DEVICE_TYPE_D) {
        found.key = SettingsFileKeys().front().key;
        found.value = QString::number(scratch.Model);
        return failed(SettingsLoad::NotKv500);
    }
    // The caller's record changes here and nowhere else, after the last check that can fail.
    record = scratch;
    report();
    return SettingsLoad::Loaded;
}

// The switch has no default branch, so a compiler that checks enum switches can point out a result
// without a sentence.
QString SettingsLoadText(SettingsLoad result) {
    switch (result) {
    case SettingsLoad::Loaded: return QString();
    case SettingsLoad::NoFile: return QStringLiteral("指定されたファイルが見つかりません。");
    case SettingsLoad::NoType:
        return QStringLiteral("指定されたファイルは、本ソフトウェアの設定") + QStringLiteral("ファイルではありません。");
    case SettingsLoad::Unreadable: return QStringLiteral("指定されたファイルを読み込めません。");
    case SettingsLoad::BadValue: return QStringLiteral("指定されたファイルに、読み込めない値があります。");
    case SettingsLoad::NotKv500:
        return QStringLiteral("指定されたファイルは、") + QStringLiteral("Kavrin 500") +
               QStringLiteral(" の設定ファイルではありません。");
    case SettingsLoad::NoSettings: return QStringLiteral("指定されたファイルには設定がありません。");
    }
    return QString();
}

// Cases with a sentence of their own return first. The others take the general sentence and, if
// the detail has something to add, put it in parentheses before the closing "。".
QString SettingsLoadReason(SettingsLoad result, const SettingsLoadDetail& detail) {
    if (result == SettingsLoad::NoFile && detail.error == EISDIR) return QStringLiteral("指定されたパスはフォルダです。");
    if (result == SettingsLoad::NoFile && detail.notRegular)
        return QStringLiteral("指定されたパスは通常のファイルではありません。");
    if (result == SettingsLoad::NoSettings && !detail.problem.isEmpty()) return detail.problem;
    QString text = SettingsLoadText(result);
    QString added;
    // Gives "key=value"; an empty value leaves "key=" standing. Without a key, a stored error
    // number is used instead.
    if ((result == SettingsLoad::BadValue || result == SettingsLoad::NotKv500) && !detail.key.isEmpty())
        added = detail.key + QLatin1Char('=') + detail.value;
    else if (detail.error != 0) added = fspath::ErrorText(detail.error);
    if (added.isEmpty() || !text.endsWith(QStringLiteral("。"))) return text;
    text.chop(1);
    return text + QStringLiteral("（") + added + QStringLiteral("）。");
}

bool SettingsLoadHasBox(SettingsLoad result) { return result == SettingsLoad::NoType || result == SettingsLoad::NotKv500; }

QString SettingsLoadBoxTitle() { return QStringLiteral("設定ファイル読み込みエラー"); }

QString MissingKeysWarning(const QString& path, const QStringList& missing) {
    if (missing.isEmpty()) return QString();
    // arg() applies only to the literal after the path, so a "%1" inside a file name is left as it
    // is.
    return fspath::Display(path) + QStringLiteral(" には次の %1 項目がないため、既定値を使います: ").arg(missing.size()) +
           missing.join(QStringLiteral("、"));
}

QString SavedAsCp932Note(const QString& opened, const QString& savedTo) {
    const QString saved = fspath::Display(savedTo) + QStringLiteral(" は Shift_JIS (CP932) で保存しました。");
    // When the file was saved over itself, the UTF-8 text survives only in the backup, so the note
    // must name that. The plain comparison covers equal paths that cannot be resolved.
    if (SameFile(opened, savedTo) || opened == savedTo)
        return fspath::Display(opened) + QStringLiteral(" は UTF-8 で書かれていましたが、Shift_JIS (CP932) で保存しました。元の UTF-8 のファイルは ") +
               BackupFilePath() + QStringLiteral(" に残っています。");
    return saved + QStringLiteral("元の UTF-8 のファイル ") + fspath::Display(opened) + QStringLiteral(" はそのままです。");
}

QString SettingsFileNoticeTitle() { return QStringLiteral("設定ファイル"); }

// Each character is encoded to CP932 and decoded again, and the first one that does not come back
// unchanged is reported with its key. The record is copied because the key table needs writable
// fields.
QString UnsavableCharacterProblem(const SettingsRecord& record) {
    SettingsRecord copy = record;
    for (const SettingsFileKey& k : SettingsFileKeys()) {
        const SettingsFieldRef field = k.Of(copy);
        const QString* const* text = std::get_if<QString*>(&field);
        if (!text) continue;
        const QString& value = **text;
        for (qsizetype i = 0; i < value.size(); ++i) {
            // A surrogate pair is tested as one character of two units, as its halves mean nothing
            // alone. The step n - 1 below plus the loop's own ++ then moves past both.
            const qsizetype n = value.at(i).isHighSurrogate() && i + 1 < value.size() ? 2 : 1;
            const QString ch = value.mid(i, n);
            const QString back = cp932::Decode(cp932::Encode(ch));
            i += n - 1;
            if (back == ch) continue;
            const auto code = [](const QString& c) {
                // At least four hex digits: é gives "U+00E9", while a character beyond the basic
                // plane keeps its five or six.
                return QStringLiteral("U+") +
                       QString::number(c.toUcs4().value(0), 16).toUpper().rightJustified(4, QLatin1Char('0'));
            };
            const QString what = QStringLiteral("%1 の「%2」(%3)").arg(k.key, ch, code(ch));
            // A question mark in the text itself came back equal and was passed over above, so "?"
            // here means that CP932 has no such character.
            if (back == QStringLiteral("?") || back.isEmpty())
                return what + QStringLiteral(" は Shift_JIS (CP932) で保存できない文字です。別の文字に直してから保存してください。");
            return what + QStringLiteral(" は Shift_JIS (CP932) で保存すると「%1」(%2) に変わります。別の文字に直してから保存してください。")
                              .arg(back, code(back));
        }
    }
    return QString();
}

std::optional<SaveQuestion> OverwriteQuestion(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    const std::optional<struct stat> info = fspath::Stat(path);
    if (!info || !S_ISREG(info->st_mode)) return std::nullopt;
    return SaveQuestion{QStringLiteral("設定ファイルの保存"),
                        QStringLiteral("既に ") + fspath::Display(path) + QStringLiteral(" は存在します。") +
                            QStringLiteral("\r\n") + QStringLiteral("上書きしますか？")};
}

// Whatever can be refused without writing is refused first. Then comes the backup of an existing
// file and last the new file; swapping these two would put the new contents into the backup.
SettingsSave SaveSettings(const QString& path, const SettingsRecord& record, SaveMode mode, const FileCopy& copy) {
    if (path.isEmpty()) return {SettingsSave::Failed, QStringLiteral("保存先のファイル名がありません。")};
    // Checked before the backup, so that a record refused for its text leaves the earlier backup
    // alone too.
    if (const QString problem = UnsavableCharacterProblem(record); !problem.isEmpty())
        return {SettingsSave::Failed, problem};
    const std::optional<struct stat> info = fspath::Stat(path);
    if (info && S_ISDIR(info->st_mode)) return {SettingsSave::Failed, QStringLiteral("保存先はフォルダです。")};
    if (fspath::IsForeignLink(path)) return {SettingsSave::Failed, fspath::ForeignLinkText(path)};
    if (info) {
        // A device or pipe is no settings file.
        if (!S_ISREG(info->st_mode)) return {SettingsSave::Failed, QStringLiteral("保存先は通常のファイルではありません。")};
        if (fspath::IsForeignLink(BackupFilePath()))
            return {SettingsSave::Failed, fspath::ForeignLinkText(BackupFilePath())};
        // The mode changes only the title shown during the copy. Asking the user is the caller's
        // part, with OverwriteQuestion.
        const QString progressTitle = mode == SaveMode::Confirmed ? QStringLiteral("設定ファイルの書き込み")
                                                                   : QStringLiteral("設定ファイルのバックアップ");
        // Without a backup the save ends here, while the existing file still holds its old
        // contents.
        if (!MakeBackup(path, progressTitle, copy))
            return {SettingsSave::Failed, QStringLiteral("バックアップ ") + BackupFilePath() +
                                              QStringLiteral(" を作れません。")};
    }
    if (WriteSettingsFile(path, record)) return {SettingsSave::Written, QString()};
    return {SettingsSave::Failed, QStringLiteral("ファイル ") + fspath::Display(path) + QStringLiteral(" に書き込めません。")};
}
