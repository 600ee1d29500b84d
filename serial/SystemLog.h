#pragma once
// The system log SYSTEM.LOG in the program's folder: one line per message, CP932, CR LF,
// "yyyy/mm/dd hh:mm:ss " + text. The file stays open between lines; each line is one write(),
// so a line that was shown is in the file even if the program dies after it. Past 16 MiB the
// log becomes SYSTEM.LOG.1 (one old log kept) and a new one is begun.
#include "util/Failure.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <chrono>
#include <mutex>

// Appends one time-stamped line. When the log cannot be written the line is lost and, the first
// time in the run only, an "ｴﾗｰ" box tells "number:description (WriteSysLogMsg)" with a
// run-time-style error for the failure (a program without windows: the path and the reason):
// 70 "書き込みできません。" (no permission, read-only file system), 76 "パスが見つかりません。"
// (missing folder), 61 "ディスクの空き容量が不足しています。", 57 "デバイス I/O エラーです。",
// 67 "ファイルが多すぎます。", 75 "シンボリックリンクには書き込みません。" (a link in its place),
// 75 "通常のファイルではありません。" (a pipe, a device), otherwise 75 "パス名が無効です。" (a folder
// in the way, ...).
// Line breaks inside the text are written as blanks, so one message stays one line.
void WriteSysLogMsg(const QString& text);
// The same line without a box: nothing, or the log's failure (LogWriteFailure). For writers of
// many lines that tell a failure once, and for threads that show no box.
Expected<void> AppendSysLogMsg(const QString& text);
// Several lines, each with its time stamp, in one append.
Expected<void> AppendSysLogMsgs(const QStringList& texts);
// Tells a failure of AppendSysLogMsg as WriteSysLogMsg does, the first time in the run only:
// the "ｴﾗｰ" box, or kv500cli's display (the failure's text, then the box's text).
void ShowSysLogError(const Failure& failure);
// The one way a window or kv500cli tells a failure: logs the entry
// "number:text(yyyy/mm/dd hh:mm)source(line)" and shows it in a warning box titled "KV52N設定"
// (also when the log could not be written), or hands it to the display kv500cli installed.
void ReportError(const Failure& failure);
// Shows reported errors in place of the box (a program without windows): plain is "text", entry
// the logged form with number, time, module and line. A log that cannot be written comes the
// same way (plain names SYSTEM.LOG's path and the reason). An empty function restores the boxes.
void SetReportErrorDisplay(std::function<void(const QString& plain, const QString& entry)> display);
// The boxes of the log (the three above and the code-page check's), shown by whoever installed
// the display: the programs' mains connect it to their windows or console. Without one the line
// is still logged and no box is shown. Returns the display it replaces.
enum class LogBoxIcon { None, Exclamation, Critical };
using LogBoxDisplay = std::function<void(const QString& title, const QString& text, LogBoxIcon icon)>;
LogBoxDisplay SetLogBoxDisplay(LogBoxDisplay display);
// Shows a box of the log through the installed display (none: nothing is shown).
void ShowLogBox(const QString& title, const QString& text, LogBoxIcon icon);
// Logs the same entry without a box.
void LogError(const Failure& failure);
// Shows each entry LogError logs (kv500cli --verbose); empty shows none.
void SetLoggedErrorDisplay(std::function<void(const QString& entry)> display);
// The run-time error of a failed file access, from its errno (the numbers listed above).
struct RunTimeError {
    int32_t number;
    QString description;
};
RunTimeError FileRunTimeError(int err);
// Why a file could not be written, in words ("読み取り専用のファイルシステムです", "書き込む権限が
// ありません", "ディスクの空き容量が不足しています", ...).
QString WriteFailureReason(int err);
// The errno that says why path cannot be made when err says only that its folder is missing:
// the nearest folder that exists is on a read-only file system (EROFS) or takes no file from
// this user (EACCES); otherwise err.
int WhyNotMade(const QString& path, int err);
// A log that could not be written, as its writer returns it: a File failure with the run-time
// number of FileRunTimeError(err), the text "<path> に記録できません（<reason>）。記録せずに
// 続けます。" (WriteFailureReason), no source, and as its detail the run-time description, which
// the "ｴﾗｰ" box shows after the number. A writer that logs the failure names itself as source.
Failure LogWriteFailure(const QString& path, int err);
// True the first time in this run that failure is told (any thread): a log or state file that
// cannot be written is reported once for each reason, and the work goes on.
bool FirstFailureOf(const Failure& failure);
// A new run of commands (kv500cli's): every failure is told again once.
void ClearFailuresTold();
// A log appended to line by line and kept open in between (fspath::OpenAppend: no link, no
// pipe). It is opened again for another path or after the file was removed. Past limit bytes
// (0: none) it is either renamed to path + ".1" and begun anew (Rotate) or takes no more (Stop).
class LogFile {
public:
    enum class Full { Rotate, Stop };
    LogFile(int64_t limit, Full full);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    // Whether the file is looked at again (removed, grown by another process) before a write:
    // every time, or, for a burst of lines, once a second (its size kept in between).
    enum class Look { Always, EverySecond };
    // One write() of bytes; a write cut short is taken off again. Nothing, or the failure
    // (LogWriteFailure). Thread-safe.
    Expected<void> Append(const QString& path, const QByteArray& bytes, Look look = Look::Always);
    void Close();

private:
    int Write(const QString& path, const QByteArray& bytes, Look look);  // locked: 0 or the errno
    int Reopen(const QString& path);
    void CloseLocked();

    int64_t limit_;
    Full full_;
    std::mutex mutex_;   // lines may come from more than one thread
    QString path_;
    int fd_ = -1;
    int64_t size_ = 0;                              // as last seen, plus what was written since
    std::chrono::steady_clock::time_point looked_;  // when the file was last looked at
};
inline constexpr int64_t kSysLogLimit = 16 * 1024 * 1024;
// Closes every open LogFile (SYSTEM.LOG, the transfer log); the next line opens it again.
void CloseLogFiles();

// Full path of SYSTEM.LOG.
QString SysLogPath();

// Refreshing the trace window's log box: the window installs the handler (empty removes it);
// RefreshLogBox does nothing without one.
void SetShowLogMsgHandler(std::function<void()> handler);
// Called with every error entry that ReportError or LogError writes (the trace window records
// them for its log box); empty removes it.
void SetErrorEntryHook(std::function<void(const QString&)> hook);
void RefreshLogBox();

// The start-up check of the code page: when iconv has no CP932 converter, logs it (as UTF-8,
// the one line that is not CP932), shows it in a box and returns false; the program then ends.
bool CheckCodePageAtStart();

// Clock of the time stamps (tests); empty restores the local time.
void SetLogClock(std::function<QDateTime()> clock);
