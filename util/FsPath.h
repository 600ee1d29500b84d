#pragma once
// File names as the system has them: bytes, not always UTF-8 (a Shift_JIS name copied from
// Windows). Qt encodes every file name as UTF-8, so such a name cannot go through QFile; these
// routines keep it whole.
//
// A name's bytes become a QString losslessly: valid UTF-8 decodes as usual, and each byte that
// is not part of valid UTF-8 becomes the lone surrogate U+DC80 + byte (U+DC80..U+DCFF), which
// ToBytes turns back into that byte. Such a QString is only for these routines and for Display;
// Qt's own file classes would name another file with it.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

#include <sys/stat.h>

namespace fspath {

QString FromBytes(QByteArrayView bytes);
QByteArray ToBytes(const QString& path);
// The program's arguments (argv[1] on), each decoded by FromBytes.
QStringList Arguments(int argc, const char* const* argv);
// True when the path holds no escaped byte (Qt's file classes name the same file).
bool IsPlain(const QString& path);
// The path for messages: each escaped byte as "\xNN".
QString Display(const QString& path);

// stat() (through symbolic links) and lstat(); nullopt when it fails (errno set).
std::optional<struct stat> Stat(const QString& path);
std::optional<struct stat> LinkStat(const QString& path);
bool Exists(const QString& path);        // through symbolic links
bool ExistsOrLink(const QString& path);  // a dangling link counts
bool IsFile(const QString& path);        // a regular file, through links
bool IsDir(const QString& path);
int64_t Size(const QString& path);       // -1 when there is no such file

// The absolute form (the current folder put before a relative path), cleaned of "." and "..".
QString Absolute(const QString& path);
// The folder the path is in (absolute).
QString FolderOf(const QString& path);
// Every link resolved; empty when the file does not exist.
QString Canonical(const QString& path);

int Open(const QString& path, int flags, mode_t mode = 0666);  // ::open, close-on-exec
bool Remove(const QString& path);
bool Rename(const QString& from, const QString& to);
// errno of access(), 0 when allowed.
int AccessError(const QString& path, int mode);
// The reason of an errno in Japanese, then the system's own text:
// "アクセスが許可されていません: Permission denied".
QString ErrorText(int err);

// Reads a regular file whole, at most max bytes (more is an error: EFBIG). 0 or errno.
int ReadFile(const QString& path, int64_t max, QByteArray* bytes);
// Writes all of bytes to fd, retrying after an interruption; 0 or errno.
int WriteAll(int fd, QByteArrayView bytes);

// Opens a log or state file for appending (created 0666 when missing) without waiting and
// without following a link: -1 with errno ELOOP for a link, EINVAL for anything but a regular
// file (a pipe, a device), ENXIO for a pipe nobody reads. Never retried after a signal.
int OpenAppend(const QString& path);
// True for the errno OpenAppend gives for a path that is no regular file.
bool IsNotRegularError(int err);

// Holds an exclusive lock (flock) on the file at path while the object lives, for a
// read-modify-write of it by several processes. The lock is taken on the file's own inode and
// checked against the path afterwards, so a writer that replaced the file (ReplaceFile) does not
// leave the next one holding the old inode. A missing file is created empty for the lock and
// removed again unless something was written to it. ok() is false (error() the errno) for a
// link (ELOOP), for anything but a regular file (EINVAL) and when a signal ended the wait (EINTR).
class FileLock {
public:
    explicit FileLock(const QString& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool ok() const { return fd_ >= 0; }
    int error() const { return error_; }
    // True when the file did not exist before (it was made for the lock).
    bool created() const { return created_; }

private:
    QString path_;
    int fd_ = -1;
    int error_ = 0;
    bool created_ = false;
};

// Every file the program writes whole goes through ReplaceFile (or, for a copy made by someone
// else, NewNameBeside and PutInPlace): written beside the target and renamed over the target
// path itself, so that nothing is ever written where a symbolic link at the target points.

// A symbolic link at path that belongs neither to the running user nor to root: a write there
// is refused (the rule the kernel's protected symlinks apply in sticky folders).
bool IsForeignLink(const QString& path);
// "<path> は他のユーザーのシンボリックリンクです。"
QString ForeignLinkText(const QString& path);

// Replaces the file at path with bytes in one step: they are written to a new file beside it
// (with the old file's permissions, owner and group where the process may set them), flushed to
// disk and renamed over the path itself. A symbolic link there is replaced, never followed;
// another user's link is refused (Failed, EPERM). The new file has a short name of its own in
// the same folder, so a name of any length can be saved. A failure leaves the old file as it
// was and no new file behind.
enum class Replace { Done, Failed, NoNewFile };  // NoNewFile: the folder took no new file
Replace ReplaceFile(const QString& path, QByteArrayView bytes, int* error = nullptr);
// A free name beside path for a new file that is then put in its place (nothing is created).
QString NewNameBeside(const QString& path);
// Renames the new regular file made at temp (not a link) over path itself, under the link rule
// of ReplaceFile; 0 or errno (temp is removed on failure).
int PutInPlace(const QString& temp, const QString& path);

}  // namespace fspath
