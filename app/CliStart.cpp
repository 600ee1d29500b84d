// kv500cli: a new settings file with the defaults, and the file and message helpers of the
// commands (what went wrong, with which file, and the system's reason).
#include "app/CliCommon.h"

#include "encoding/MessageCoding.h"
#include "platform/AppPaths.h"
#include "serial/PortMap.h"
#include "serial/SystemLog.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "transfer/TransferTrace.h"
#include "util/FsPath.h"
#include "util/ShownText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace cli;

namespace {

// Paths are the names' bytes as the system has them (not always UTF-8); a message shows a
// byte that is not UTF-8 as \xNN.
QString Native(const QString& path) { return fspath::Display(QDir::toNativeSeparators(path)); }

int AccessError(const QString& path, int mode) { return fspath::AccessError(path, mode); }

QString FolderOf(const QString& path) { return fspath::FolderOf(path); }

// errno that keeps path from being written (the file itself, or its folder for a new file or
// a replacement); 0 when nothing is in the way.
int WriteError(const QString& path) {
    // The order of the checks picks the reason shown: the target being a folder, then its folder,
    // then the file itself, and last the space left.
    if (fspath::IsDir(path)) return EISDIR;
    const QString folder = FolderOf(path);
    if (!fspath::IsDir(folder)) {
        if (fspath::Exists(folder)) return ENOTDIR;
        // A folder the program would create (~/.config/kv500): the first one that exists says why.
        QString up = folder;
        while (!fspath::Exists(up) && FolderOf(up) != up) up = FolderOf(up);
        // Creating an entry in a folder needs both write and search permission. For
        // /home/u/.config/kv500/a.ini with only .config present, .config is the one tested: its
        // error is returned if it has one, otherwise ENOENT for the missing folder.
        const int upError = fspath::IsDir(up) ? AccessError(up, W_OK | X_OK) : ENOTDIR;
        return upError ? upError : ENOENT;
    }
    const int folderError = AccessError(folder, W_OK | X_OK);
    if (folderError) return folderError;
    if (fspath::Exists(path))
        if (const int fileError = AccessError(path, W_OK)) return fileError;
    // Nothing forbids it: a file system without a free block cannot take the new file.
    struct statvfs fs {};
    // f_bavail counts the blocks open to ordinary users, without those reserved for root. If
    // statvfs itself fails, nothing is reported.
    if (::statvfs(fspath::ToBytes(folder).constData(), &fs) == 0 && fs.f_bavail == 0) return ENOSPC;
    return 0;
}

}  // namespace

QString cli::FileReason(int err) { return fspath::ErrorText(err); }

// Drops the lines that tell the user to press the OK button, which a terminal does not have, and
// then the blank lines left at the end. Blank lines in the middle stay.
QString cli::WithoutOkButton(const QString& text) {
    // Windows line ends are turned into plain ones first; otherwise a blank line would still hold
    // a carriage return, not count as empty, and survive the trimming.
    QStringList lines = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(QLatin1Char('\n'));
    lines.removeIf([](const QString& line) { return line.contains(QStringLiteral("[OK]ボタン")); });
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

void cli::PrintBox(QTextStream& err, const QString& title, const QString& text) {
    // The button line is removed while the line breaks are still real characters, since
    // WithoutOkButton splits on them.
    const QString shown = ControlsShown(WithoutOkButton(text), true);
    err << (title.isEmpty() ? shown : title + QStringLiteral(": ") + shown) << Qt::endl;
}

// The installed functions keep a reference to io, so io has to live longer than this object; the
// destructor takes them out again.
ScopedErrorDisplay::ScopedErrorDisplay(CliIo& io, bool verbose) {
    SetReportErrorDisplay([&io, verbose](const QString& plain, const QString& entry) {
        io.err << QStringLiteral("kv500cli: ") << ControlsShown(plain, true) << '\n';
        if (verbose) io.err << QStringLiteral("  ") << entry << '\n';
        io.err.flush();
    });
    if (verbose)
        SetLoggedErrorDisplay([&io](const QString& entry) {
            io.err << QStringLiteral("  ") << entry << '\n';
            io.err.flush();
        });
    // The earlier box display is kept so that the destructor can put it back.
    previousBoxes_ = SetLogBoxDisplay([&io](const QString& title, const QString& text, LogBoxIcon) {
        PrintBox(io.err, title, text);
    });
    SetTransferLogReporter(ReportError);
}

ScopedErrorDisplay::~ScopedErrorDisplay() {
    // The transfer log's link to ReportError is cut first, before the displays behind it are
    // cleared. Three of the four hooks are set to empty, and only the box display returns to its
    // earlier state.
    SetTransferLogReporter({});
    SetReportErrorDisplay({});
    SetLoggedErrorDisplay({});
    SetLogBoxDisplay(std::move(previousBoxes_));
}

// Returns empty text when the file can be opened for reading, otherwise a message that fits the
// case: missing, a folder, or not readable.
QString cli::DataFileProblem(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        // Looked for beside the program and in ../share/kv500/: say why neither served.
        const QString name = info.fileName();
        QStringList tried;
        for (const QString& candidate :
             {ProgramFile(name), QDir::cleanPath(ProgramFolder() + QStringLiteral("/../share/kv500/") + name)}) {
            struct stat st {};
            // errno is read in the same expression as the failed stat, before another call can
            // change it. A candidate that does exist is left out of the list of reasons.
            const int err = ::stat(QFile::encodeName(candidate).constData(), &st) == 0 ? 0 : errno;
            if (err) tried << Native(candidate) + QStringLiteral(": ") + FileReason(err);
        }
        return QStringLiteral("プログラムのデータ %1 が見つかりません（%2）。").arg(name, tried.join(QStringLiteral("、")));
    }
    if (info.isDir()) return QStringLiteral("プログラムのデータ %1 を読めません（%2）。").arg(Native(path), FileReason(EISDIR));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const int err = AccessError(path, R_OK);
        // If the permission check finds no cause for the failed open, Qt's own error text is shown
        // instead.
        return QStringLiteral("プログラムのデータ %1 を読めません（%2）。")
            .arg(Native(path), err ? FileReason(err) : file.errorString());
    }
    return QString();
}

// Works out after a failed save what stood in its way, by testing the steps in the order of a
// save: writing the target, reading its old content, making the backup. It changes nothing itself
// and always returns some text, at the latest the caller's or a general one.
QString cli::SaveProblem(const QString& path, bool backup, const QString& otherwise) {
    if (const int err = WriteError(path))
        return QStringLiteral("%1 に保存できません（%2）。").arg(Native(path), FileReason(err));
    if (fspath::IsFile(path)) {
        // The old content is read first: the keys kept in it, or the copy to backup.ini.
        if (const int err = AccessError(path, R_OK))
            return QStringLiteral("%1 を読めないので、上書きしませんでした（%2）。").arg(Native(path), FileReason(err));
    }
    if (backup && fspath::Exists(path)) {
        // An existing file is first copied to backup.ini.
        const QString backup = BackupFilePath();
        if (const int err = WriteError(backup))
            return QStringLiteral("%1 の控えを %2 に作れないので、上書きしませんでした（%3）。")
                .arg(Native(path), Native(backup), FileReason(err));
    }
    return otherwise.isEmpty() ? QStringLiteral("%1 に保存できませんでした。").arg(Native(path)) : otherwise;
}

// ENOTDIR counts as missing as well: in a.ini/b.ini, where a.ini is a plain file, there is nothing
// to open. Other failures get the reason from SettingsLoadReason.
QString cli::LoadProblem(const QString& path, SettingsLoad loaded, const SettingsLoadDetail& detail) {
    // Missing: said once, in Japanese.
    if (loaded == SettingsLoad::NoFile && !detail.notRegular && (detail.error == ENOENT || detail.error == ENOTDIR))
        return path + QStringLiteral(" が見つかりません。");
    return path + QStringLiteral("は開けませんでした（") + SettingsLoadReason(loaded, detail) + QStringLiteral("）");
}

// Prints the reason for a failure itself, so callers should not report it a second time. When
// found is given it receives the detail on success too.
bool cli::LoadGivenSettings(const QString& path, int16_t deviceType, SettingsRecord& record, CliIo& io,
                            SettingsLoadDetail* found) {
    SettingsLoadDetail detail;
    const SettingsLoad loaded = LoadSettings(path, deviceType, record, &detail);
    if (found) *found = detail;
    if (loaded == SettingsLoad::Loaded) return true;
    Error(io, LoadProblem(path, loaded, detail));
    return false;
}

// Looks for a number between first and last that already belongs to the device. Failing that it
// takes the first number without a path, and if there is none it takes over last. With 1 to 4 and
// only 1 and 2 in use by other devices, a new path gets 3; with all four in use it gets 4.
int16_t cli::ComNumberForPath(const QString& path, int16_t first, int16_t last) {
    // The canonical path lets a link and its device count as the same port. It is empty for a path
    // that does not exist, hence the test below; without it two missing devices would compare as
    // equal.
    const QString wanted = QFileInfo(path).canonicalFilePath();
    int16_t free = 0;
    for (const PortMapEntry& e : ListPortMap()) {
        if (e.number < first || e.number > last) continue;
        if (!e.path.isEmpty() && (e.path == path || (!wanted.isEmpty() && QFileInfo(e.path).canonicalFilePath() == wanted)))
            return int16_t(e.number);
        // 0 stands for no free number found yet, so only the first empty entry in the list is
        // kept.
        if (e.path.isEmpty() && free == 0) free = int16_t(e.number);
    }
    if (free == 0) free = last;
    SetSessionComPortPath(free, path);
    return free;
}

QString cli::PortOptionProblem(const ParsedArgs& args) {
    const QString port = args.values.value(QStringLiteral("--port")).trimmed();
    // Only a value with a slash is taken as a device path and checked here; other forms of --port
    // come back without a problem.
    if (!port.contains(QLatin1Char('/'))) return QString();
    return PortPathProblem(port);
}

// Exists follows the link and ExistsOrLink also sees the link itself, so the two differ just when
// the target is gone.
bool cli::IsDanglingLink(const QString& path) { return fspath::ExistsOrLink(path) && !fspath::Exists(path); }

QString cli::TargetProblem(const QString& output, const QStringList& inputs) {
    const std::optional<struct stat> out = fspath::Stat(output);
    const QString resolved = fspath::Canonical(output);
    for (const QString& input : inputs) {
        const std::optional<struct stat> in = fspath::Stat(input);
        // An inode number is unique only within one file system, so the device has to match too.
        // This catches hard links, which have different paths but the same content.
        const bool sameInode = out && in && out->st_dev == in->st_dev && out->st_ino == in->st_ino;
        if (sameInode || (!resolved.isEmpty() && resolved == fspath::Canonical(input)))
            return QStringLiteral("出力先 %1 は入力の %2 と同じファイルです。別のファイルを指定してください。")
                .arg(Native(output), Native(input));
    }
    if (out && S_ISDIR(out->st_mode)) return QStringLiteral("%1 はフォルダです。").arg(Native(output));
    if (fspath::IsForeignLink(output)) return fspath::ForeignLinkText(output);
    return QString();
}

// A link to nothing counts as existing and needs --force. Force does not lift the other checks:
// /dev/null is refused with it as well, because it is not a regular file.
QString cli::OutputProblem(const QString& path, bool force) {
    if (const QString problem = TargetProblem(path); !problem.isEmpty()) return problem;
    if (fspath::ExistsOrLink(path) && !force)
        return QStringLiteral("%1 は既に存在します。上書きするには --force を指定してください。").arg(Native(path));
    const std::optional<struct stat> info = fspath::Stat(path);
    if (info && !S_ISREG(info->st_mode)) return QStringLiteral("%1 はファイルではありません。").arg(Native(path));
    if (const int err = WriteError(path))
        return QStringLiteral("%1 に保存できません（%2）。").arg(Native(path), FileReason(err));
    return QString();
}

bool cli::WriteFileSafely(const QString& path, const QByteArray& bytes, bool overwrite, QString* problem) {
    // problem is written on every call and must not be null; it is left empty when the write
    // succeeds.
    if (*problem = OutputProblem(path, overwrite); !problem->isEmpty()) return false;
    int replaceError = 0;
    if (fspath::ReplaceFile(path, bytes, &replaceError) == fspath::Replace::Done) return true;
    if (fspath::IsForeignLink(path)) {
        *problem = fspath::ForeignLinkText(path);
        return false;
    }
    const int err = WriteError(path);
    *problem = QStringLiteral("%1 に書き込めません（%2）。").arg(Native(path), FileReason(err ? err : replaceError ? replaceError : EIO));
    return false;
}

QString cli::UnencodableProblem(const QString& text, bool free, bool ext, bool kuten, const MessageCodec& codec) {
    const std::optional<UnusableCharacter> found = FirstUnusableCharacter(text, free, ext, kuten, codec);
    if (!found) return QString();
    const QString& ch = found->character;
    QStringList options;
    // Each option is tried alone and only if it is not already on, so any single one of those
    // suggested is enough for this character. Only the first unusable character is described.
    if (!free && codec.CanEncodeMessage(ch, true, false, false)) options << QStringLiteral("--free");
    if (!ext && codec.CanEncodeMessage(ch, false, true, false)) options << QStringLiteral("--ext");
    if (!kuten && codec.CanEncodeMessage(ch, false, false, true)) options << QStringLiteral("--kuten");
    // toUcs4 joins a surrogate pair into one code point. The hex form is padded to four digits: é
    // is shown as U+00E9, while 𠮷 keeps its five as U+20BB7.
    const QString where = QStringLiteral("%1 文字目の「%2」(U+%3)")
                              .arg(found->position)
                              .arg(ch, QString::number(ch.toUcs4().value(0), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    if (options.isEmpty()) return where + QStringLiteral(" はどのコードでも符号化できません（その文字は省かれました）。");
    return where + QStringLiteral(" は使えるコードで符号化できません（その文字は省かれました）。%1 を付けると符号化できます。")
        .arg(options.join(QStringLiteral(" または ")));
}

// True when every byte is 0xFF, and so also for an empty image. The cast matters where char is
// signed: there 0xFF reads as -1 and would never equal 255.
bool cli::LooksErased(const QByteArray& image) {
    return std::all_of(image.begin(), image.end(), [](char b) { return static_cast<unsigned char>(b) == 0xFF; });
}

QString cli::PortPathProblem(const QString& path) {
    struct stat st {};
    // stat follows links, so a link under /dev/serial/by-id is judged by the device it leads to.
    if (::stat(fspath::ToBytes(path).constData(), &st) != 0)
        return QStringLiteral("%1 を使えません（%2）。").arg(Native(path), FileReason(errno));
    if (!S_ISCHR(st.st_mode))
        return QStringLiteral("%1 は端末（シリアル装置）ではありません。").arg(Native(path));
    // Being a character device is not enough, as /dev/null is one too. A terminal is either a
    // pseudo terminal under /dev/pts/ or has an entry in /sys/class/tty, as ttyUSB0 does. The
    // lookup needs the resolved name, because a link's own name is not listed there.
    const QString canonical = fspath::Canonical(path);
    if (canonical.startsWith(QStringLiteral("/dev/pts/")) ||
        QFileInfo::exists(QStringLiteral("/sys/class/tty/") + QFileInfo(canonical).fileName()))
        return QString();
    return QStringLiteral("%1 は端末（シリアル装置）ではありません。").arg(Native(path));
}

// Checks both options before anything is written; SaveOutputSettings then decides whether an
// existing file may be replaced.
int cli::RunNew(const ParsedArgs& args, CliIo& io) {
    const QString type = args.values.value(QStringLiteral("--type"));
    const QString output = args.values.value(QStringLiteral("-o"));
    if (type.isEmpty()) return UsageError(io, QStringLiteral("--type A または --type D を指定してください。"));
    if (output.isEmpty()) return UsageError(io, QStringLiteral("-o で作る設定ファイルを指定してください。"));
    const std::optional<int16_t> typeGiven = DeviceTypeFromText(type);
    if (!typeGiven) return UsageError(io, QStringLiteral("--type には A か D を指定してください。"));
    const int16_t deviceType = *typeGiven;
    return SaveOutputSettings(io, output, DefaultSetting(deviceType), args.flags.contains(QStringLiteral("--force")));
}

int cli::SaveOutputSettings(CliIo& io, const QString& output, const SettingsRecord& record, bool force) {
    const QString exists = QStringLiteral("%1 は既に存在します。上書きするには --force を指定してください。").arg(output);
    // These refusals hold with --force too: a folder, for example, is never taken as the output.
    if (const QString problem = TargetProblem(output); !problem.isEmpty()) return Error(io, problem);
    if (!force) {
        // A link to nothing is there too; with --force the link is replaced, not its target made.
        if (IsDanglingLink(output)) return Error(io, exists);
        // No question that nobody answers: the file is there, --force overwrites it.
        if (OverwriteQuestion(output)) return Error(io, exists);
    }
    // Overwrite is passed even without --force, because an existing target has already been turned
    // away above.
    const SettingsSave saved = SaveSettings(output, record, SaveMode::Overwrite);
    if (saved.outcome == SettingsSave::Written) return kCliOk;
    return Error(io, SaveProblem(output, true, output + QStringLiteral(" に保存できませんでした。") + saved.reason));
}
