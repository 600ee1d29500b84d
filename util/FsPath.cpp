/*
 * Turns file names between raw bytes and QString without loss, and does the file work of the other
 * classes on such names through POSIX calls. A path travels as a QString and is turned back by
 * ToBytes just before the system call, so a name that is not UTF-8 still reaches the right file.
 * Reading, appending and locking open first and then check the descriptor with fstat, so the check
 * concerns the very file that was opened. ReplaceFile builds a new file under a name from
 * TempNameFor and hands it to PutInPlace, which renames it over the target. Errors travel as errno
 * values, saved before a close could change them.
 */
#include "util/FsPath.h"

#include <QDir>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fspath {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // + byte (0x80..0xFF)

// Looks at one code unit only. The low half of a surrogate pair can fall in the same range, so a
// caller has to rule out a pair first, as EscapeAt and ToBytes do.
bool IsEscape(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// An escaped byte at path[i]: in the range, and not the second half of a surrogate pair (a
// character beyond U+FFFF can end in the same range).
bool EscapeAt(const QString& path, qsizetype i) {
    return IsEscape(path.at(i).unicode()) && !(i > 0 && path.at(i - 1).isHighSurrogate());
}

// Length of the valid UTF-8 sequence at bytes[i], 0 when there is none (overlong forms,
// encoded surrogates and code points over U+10FFFF are not valid).
int SequenceAt(QByteArrayView bytes, qsizetype i, char32_t* cp) {
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char b = at(i);
    int n = 0;
    char32_t c = 0, min = 0;
    if (b < 0x80) { *cp = b; return 1; }
    // 0xC0 and 0xC1 could only start overlong forms, so they are no lead bytes. For E3 81 82, c
    // goes from 0x3 to 0xC1 to 0x3042.
    if (b >= 0xC2 && b <= 0xDF) { n = 2; c = b & 0x1F; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { n = 3; c = b & 0x0F; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { n = 4; c = b & 0x07; min = 0x10000; }
    else return 0;
    // A sequence cut off by the end of the name is invalid, and FromBytes then escapes its bytes
    // one by one.
    if (i + n > bytes.size()) return 0;
    for (int k = 1; k < n; ++k) {
        const unsigned char t = at(i + k);
        if ((t & 0xC0) != 0x80) return 0;
        c = (c << 6) | (t & 0x3F);
    }
    // Refusing encoded surrogates keeps the escapes unambiguous: ED B2 83 would decode to U+DC83,
    // which ToBytes turns into the single byte 0x83. min catches overlong forms, such as E0 80 80,
    // which gives 0 where at least 0x800 is needed.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *cp = c;
    return n;
}

// Writes the shortest form, the only one SequenceAt accepts, so a decoded name gets its own bytes
// back. c must be at most U+10FFFF and no surrogate; ToBytes sees to that.
void AppendUtf8(QByteArray& out, char32_t c) {
    if (c < 0x80) {
        out.append(static_cast<char>(c));
    } else if (c < 0x800) {
        out.append(static_cast<char>(0xC0 | (c >> 6)));
        out.append(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(static_cast<char>(0xE0 | (c >> 12)));
        out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.append(static_cast<char>(0xF0 | (c >> 18)));
        out.append(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

QString FromBytes(QByteArrayView bytes) {
    QString out;
    // Enough for any input: a sequence of up to three bytes gives one code unit, and one of four
    // bytes gives two.
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t c = 0;
        const int n = SequenceAt(bytes, i, &c);
        if (n == 0) {
            // Only this one byte is escaped, and decoding resumes at the next. The Shift_JIS bytes
            // 83 5C become U+DC83 and a plain backslash. Bytes below 0x80 never get here, so the
            // result lies in U+DC80..U+DCFF.
            out.append(QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[i]))));
            ++i;
            continue;
        }
        if (c < 0x10000) {
            out.append(QChar(static_cast<char16_t>(c)));
        } else {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        }
        i += n;
    }
    return out;
}

QByteArray ToBytes(const QString& path) {
    QByteArray out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path.at(i).unicode();
        // The pair test must come before the escape test: U+1F480 is D83D DC80, and its second
        // half alone would be taken for the escaped byte 0x80.
        if (QChar::isHighSurrogate(c) && i + 1 < path.size() && path.at(i + 1).isLowSurrogate()) {
            AppendUtf8(out, QChar::surrogateToUcs4(c, path.at(i + 1).unicode()));
            ++i;
        } else if (IsEscape(c)) {
            out.append(static_cast<char>(c - kEscapeBase));
        } else if (QChar::isSurrogate(c)) {
            AppendUtf8(out, 0xFFFD);  // no name's bytes give this
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

QStringList Arguments(int argc, const char* const* argv) {
    QStringList args;
    // Starts at 1 because argv[0] is the program's own name.
    for (int i = 1; i < argc; ++i) args << FromBytes(QByteArrayView(argv[i]));
    return args;
}

bool IsPlain(const QString& path) {
    for (qsizetype i = 0; i < path.size(); ++i)
        if (EscapeAt(path, i)) return false;
    return true;
}

QString Display(const QString& path) {
    if (IsPlain(path)) return path;
    QString out;
    for (qsizetype i = 0; i < path.size(); ++i) {
        // An escaped byte is 0x80 or more, so it always gives two hex digits: U+DC83 shows as
        // \x83.
        if (EscapeAt(path, i))
            out += QStringLiteral("\\x") + QString::number(path.at(i).unicode() - kEscapeBase, 16).toUpper();
        else
            out += path.at(i);
    }
    return out;
}

std::optional<struct stat> Stat(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || ::stat(ToBytes(path).constData(), &st) != 0) return std::nullopt;
    return st;
}

// Describes a link itself instead of what it points to. The replacing and locking code relies on
// this to notice a link at the path.
std::optional<struct stat> LinkStat(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || ::lstat(ToBytes(path).constData(), &st) != 0) return std::nullopt;
    return st;
}

bool Exists(const QString& path) { return Stat(path).has_value(); }
bool ExistsOrLink(const QString& path) { return LinkStat(path).has_value(); }

bool IsFile(const QString& path) {
    const auto st = Stat(path);
    return st && S_ISREG(st->st_mode);
}

bool IsDir(const QString& path) {
    const auto st = Stat(path);
    return st && S_ISDIR(st->st_mode);
}

int64_t Size(const QString& path) {
    const auto st = Stat(path);
    return st ? static_cast<int64_t>(st->st_size) : -1;
}

// Works on the text alone: ".." removes the folder name before it and no link is resolved, unlike
// Canonical. An empty path stays empty and does not become the current folder.
QString Absolute(const QString& path) {
    if (path.isEmpty()) return path;
    if (path.startsWith(u'/')) return QDir::cleanPath(path);
    QByteArray cwd(PATH_MAX, '\0');
    // Without a current folder (removed, or longer than the buffer) the path comes back cleaned
    // but still relative.
    if (!::getcwd(cwd.data(), static_cast<size_t>(cwd.size()))) return QDir::cleanPath(path);
    return QDir::cleanPath(FromBytes(QByteArrayView(cwd.constData())) + u'/' + path);
}

QString FolderOf(const QString& path) {
    const QString absolute = Absolute(path);
    const qsizetype slash = absolute.lastIndexOf(u'/');
    // For "/x" the last slash is at 0, and left(0) would give an empty name instead of the root.
    return slash <= 0 ? QStringLiteral("/") : absolute.left(slash);
}

QString Canonical(const QString& path) {
    if (path.isEmpty()) return QString();
    // With a null buffer realpath allocates the result itself, so it has to be freed here once it
    // is decoded.
    char* real = ::realpath(ToBytes(path).constData(), nullptr);
    if (!real) return QString();
    const QString out = FromBytes(QByteArrayView(real));
    std::free(real);
    return out;
}

int Open(const QString& path, int flags, mode_t mode) {
    if (path.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    int fd;
    // A signal may interrupt an open that waits, so it is tried again; other errors go back to the
    // caller in errno.
    do fd = ::open(ToBytes(path).constData(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool Remove(const QString& path) { return !path.isEmpty() && ::unlink(ToBytes(path).constData()) == 0; }

bool Rename(const QString& from, const QString& to) {
    // An existing file at the new name is replaced in one step, and a link there is replaced
    // itself. Both names must lie on the same file system.
    return ::rename(ToBytes(from).constData(), ToBytes(to).constData()) == 0;
}

int AccessError(const QString& path, int mode) {
    return ::access(ToBytes(path).constData(), mode) == 0 ? 0 : errno;
}

QString ErrorText(int err) {
    QString text;
    switch (err) {
    case ENOENT: text = QStringLiteral("ファイルまたはフォルダがありません"); break;
    case ENOTDIR: text = QStringLiteral("パスの途中にフォルダでないものがあります"); break;
    case EISDIR: text = QStringLiteral("フォルダです"); break;
    case EACCES: case EPERM: text = QStringLiteral("アクセスが許可されていません"); break;
    case EROFS: text = QStringLiteral("読み取り専用のファイルシステムです"); break;
    case ENOSPC: case EDQUOT: text = QStringLiteral("ディスクの空き容量が不足しています"); break;
    case EEXIST: text = QStringLiteral("既に存在します"); break;
    case EIO: text = QStringLiteral("入出力エラーです"); break;
    case ELOOP: text = QStringLiteral("シンボリックリンクです"); break;
    case ENAMETOOLONG: text = QStringLiteral("名前が長すぎます"); break;
    case EFBIG: text = QStringLiteral("ファイルが大きすぎます"); break;
    default: text = QStringLiteral("エラー %1").arg(err); break;
    }
    return text + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
}

int ReadFile(const QString& path, int64_t max, QByteArray* bytes) {
    // Non-blocking: a pipe or device opened here would wait for a writer.
    const int fd = Open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat st {};
    // The checks run in order: a failed fstat, then a folder, then anything else that is not a
    // regular file. The errno is kept in statError because close may set another.
    const int statError = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (statError) {
        ::close(fd);
        return statError;
    }
    // In steps, so that a small file costs a small buffer.
    QByteArray out;
    char buf[64 * 1024];
    int err = 0;
    // Reads up to one byte past max to tell a full file from one too large. With max 10, a file of
    // 10 bytes ends at a read of 0, while one of 11 leaves the loop with size 11 and gives EFBIG.
    while (out.size() <= max) {
        const ssize_t n = ::read(fd, buf, std::min<int64_t>(sizeof buf, max + 1 - out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0) break;
        out.append(buf, static_cast<qsizetype>(n));
    }
    ::close(fd);
    if (!err && out.size() > max) err = EFBIG;
    // On an error the caller's array keeps what it held.
    if (!err) *bytes = out;
    return err;
}

// write may take only part of the bytes, so the rest is offered again from done. After an error,
// some of the bytes may already be in the file.
int WriteAll(int fd, QByteArrayView bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // Counted as an error, since repeating a write that takes nothing could loop forever.
        if (n == 0) return EIO;
        done += n;
    }
    return 0;
}

namespace {

// 0 when fd is a regular file, else EINVAL (or fstat's errno).
int RegularFileError(int fd, struct stat* info = nullptr) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    // Filled in for other kinds of file too; FileLock takes the device and inode from it.
    if (info) *info = st;
    return S_ISREG(st.st_mode) ? 0 : EINVAL;
}

}  // namespace

int OpenAppend(const QString& path) {
    if (path.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    // Non-blocking: a pipe opened for writing would otherwise wait for a reader.
    const int fd = ::open(ToBytes(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    // Non-blocking mode served only the open. Once the file is known to be regular, F_SETFL clears
    // it; that call sets all the status flags at once, so O_APPEND is named again.
    if (const int err = RegularFileError(fd)) {
        ::close(fd);
        errno = err;
        return -1;
    }
    ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
    return fd;
}

bool IsNotRegularError(int err) { return err == ELOOP || err == EINVAL || err == ENXIO; }

FileLock::FileLock(const QString& path) : path_(path) {
    const QByteArray name = ToBytes(path);
    // Each round opens, locks and compares. A new round starts when another process created,
    // replaced or removed the file in between.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        bool created = false;
        if (fd < 0 && errno == ENOENT) {
            // O_EXCL makes it certain that this process made the file, which the destructor needs
            // to know before it may remove it.
            fd = ::open(name.constData(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            created = fd >= 0;
            if (fd < 0 && errno == EEXIST) continue;  // another process made it meanwhile
        }
        if (fd < 0) {
            error_ = errno;
            return;
        }
        struct stat st {};
        if ((error_ = RegularFileError(fd, &st)) != 0) {
            ::close(fd);
            return;
        }
        // A signal ends the wait: the caller gives up instead of waiting on.
        if (::flock(fd, LOCK_EX) != 0) {
            error_ = errno;
            ::close(fd);
            if (created) ::unlink(name.constData());
            return;
        }
        // Still the file the path names? A writer before us may have replaced or removed it.
        struct stat now {};
        // If a writer holding the lock on inode 10 renames inode 11 over the path, a waiter wakes
        // with a lock on inode 10, sees 11 here and starts again. Without this check two processes
        // could both believe they hold the file.
        if (::lstat(name.constData(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
            fd_ = fd;
            created_ = created;
            return;
        }
        ::close(fd);
    }
    error_ = EAGAIN;
}

FileLock::~FileLock() {
    // The constructor closed its descriptor on every failure, so there is nothing to release.
    if (fd_ < 0) return;
    // The file made for the lock goes again when nothing was written to it.
    struct stat st {};
    const QByteArray name = ToBytes(path_);
    if (created_ && ::lstat(name.constData(), &st) == 0 && st.st_size == 0) {
        struct stat mine {};
        // The inode comparison spares a file that someone else put at the path. The removal comes
        // before the close, which ends the lock, so a process waiting on this inode finds the path
        // changed and tries again.
        if (::fstat(fd_, &mine) == 0 && mine.st_ino == st.st_ino && mine.st_dev == st.st_dev) ::unlink(name.constData());
    }
    ::close(fd_);
}

namespace {

// NAME_MAX of the usual file systems.
constexpr qsizetype kNameMax = 255;

// A name for the new file beside target: its own name with a random ending, the name cut
// short (at a character's start) so that the whole stays within kNameMax bytes.
QString TempNameFor(const QString& target) {
    const qsizetype slash = target.lastIndexOf(u'/');
    // The new file shares the target's folder so that the rename stays within one file system.
    const QString folder = target.left(slash + 1);
    QByteArray name = ToBytes(target.mid(slash + 1));
    constexpr qsizetype kEnding = 7;  // "." + six hex digits
    if (name.size() + kEnding > kNameMax) {
        // A name of 250 bytes would grow to 257, so it is cut at 248. If a three-byte character
        // starts at 246, the cut moves back to 246 and the whole takes 253 bytes.
        qsizetype cut = kNameMax - kEnding;
        while (cut > 0 && (static_cast<unsigned char>(name.at(cut)) & 0xC0) == 0x80) --cut;
        name.truncate(cut);
    }
    const quint32 random = QRandomGenerator::global()->generate() % 0x1000000;
    return folder + FromBytes(name) + QStringLiteral(".%1").arg(random, 6, 16, QLatin1Char('0'));
}

}  // namespace

bool IsForeignLink(const QString& path) {
    const auto st = LinkStat(path);
    return st && S_ISLNK(st->st_mode) && st->st_uid != ::geteuid() && st->st_uid != 0;
}

QString ForeignLinkText(const QString& path) {
    return Display(path) + QStringLiteral(" は他のユーザーのシンボリックリンクです。");
}

QString NewNameBeside(const QString& path) {
    const QString target = Absolute(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString temp = TempNameFor(target);
        if (!ExistsOrLink(temp)) return temp;
    }
    return TempNameFor(target);
}

int PutInPlace(const QString& temp, const QString& path) {
    const QString target = Absolute(path);
    int err = 0;
    // Looks at temp itself, so a link there counts as no regular file and gives EINVAL.
    const auto made = LinkStat(temp);
    if (!made || !S_ISREG(made->st_mode)) err = made ? EINVAL : errno;
    else if (IsForeignLink(target)) err = EPERM;
    else if (!Rename(temp, target)) err = errno;
    if (err) Remove(temp);
    return err;
}

Replace ReplaceFile(const QString& path, QByteArrayView bytes, int* error) {
    int unused = 0;
    int& err = error ? *error : unused;
    err = 0;
    if (path.isEmpty()) {
        err = ENOENT;
        return Replace::Failed;
    }
    // The path itself: a link there is replaced, never followed.
    const QString target = Absolute(path);
    const auto entry = LinkStat(target);
    if (entry && S_ISLNK(entry->st_mode) && IsForeignLink(target)) {
        err = EPERM;
        return Replace::Failed;
    }
    // A link counts as no existing file, so its owner and mode are not carried over to the new
    // one.
    const auto existing = entry && !S_ISLNK(entry->st_mode) ? entry : std::nullopt;
    if (existing && S_ISDIR(existing->st_mode)) {
        err = EISDIR;
        return Replace::Failed;
    }
    // A rename needs rights on the folder only, so without this check a write-protected file would
    // be replaced. IniFile::Save answers NoNewFile by trying to rewrite the file in place.
    if (existing && (err = AccessError(target, W_OK)) != 0) return Replace::NoNewFile;

    QString temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = TempNameFor(target);
        // O_EXCL refuses a name already taken, and only that error leads to another random name.
        fd = Open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        err = errno;
        return Replace::NoNewFile;
    }
    if (existing) {
        // Saved by root over a user's file, it stays the user's (the mode after the owner:
        // a change of owner clears the set-id bits).
        if ((existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()) &&
            ::fchown(fd, existing->st_uid, existing->st_gid) != 0) {
            // Not allowed (an ordinary user): the file becomes the saver's, as before.
        }
        ::fchmod(fd, existing->st_mode & 07777);
    }
    err = WriteAll(fd, bytes);
    // On disk before the rename; a file system that cannot sync (EINVAL) is no failure.
    if (!err && ::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) err = errno;
    // close can report a write error that came late; an earlier error takes precedence.
    if (::close(fd) != 0 && !err) err = errno;
    if (err) {
        Remove(temp);
        return Replace::Failed;
    }
    // Checks the target for another user's link again, as one may have appeared during the
    // writing, and removes temp itself when it fails.
    err = PutInPlace(temp, target);
    return err ? Replace::Failed : Replace::Done;
}

}  // namespace fspath
