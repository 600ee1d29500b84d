#pragma once
// Pieces shared by the commands of kv500cli. Each group of commands lives in a file of its own
// (app/Cli*.cpp) and is listed in the command table of Cli.cpp.
#include "app/Cli.h"
#include "editor/CheckSettings.h"
#include "encoding/MessageCoding.h"
#include "serial/SerialLink.h"
#include "serial/SystemLog.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"

#include <QMap>
#include <QSet>
#include <QStringList>
#include <QTextStream>

#include <cstdint>
#include <optional>

namespace cli {

struct CliIo {
    QTextStream& out;
    QTextStream& err;
};

// A box's text without the lines that ask for a click on its [OK] button (there is none here).
QString WithoutOkButton(const QString& text);
// A box's title and text on the error stream ("title: text"), LF line ends, without [OK] lines.
void PrintBox(QTextStream& err, const QString& title, const QString& text);

struct ParsedArgs {
    QStringList positional;
    QSet<QString> flags;          // "--verbose" too when it was given
    QMap<QString, QString> values;       // the value of each option given
    QMap<QString, QStringList> repeated; // every value of a repeatable option, in order
};

struct CliCommand {
    QString name;
    QString synopsis;            // arguments, as the usage shows them
    QString summary;             // one line of explanation
    QStringList flags;           // options without a value
    QStringList valueOptions;    // options followed by a value
    int positionals;             // number of plain arguments; -1: any, the command checks them
    bool needsCodeTables;
    int (*run)(const ParsedArgs& args, CliIo& io);
    QStringList repeatable = {}; // value options that may be given more than once
};

// "kv500cli: " + text on the error stream, then the usage; returns kCliUsage.
int UsageError(CliIo& io, const QString& text);
// "kv500cli: " + text on the error stream; returns kCliError.
int Error(CliIo& io, const QString& text);
// The value of --type: "A" or "D" (either case); nullopt for anything else.
std::optional<int16_t> DeviceTypeFromText(const QString& text);

// SIGINT, SIGTERM and SIGHUP (the terminal closed) only ask the running command to stop while
// the object lives: a transfer finishes the block it is in (a second signal stops it at once),
// the monitor its read. The old
// handlers come back after. (SIGPIPE is ignored for the whole program: a closed output is a
// write error.)
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    static bool Requested();
    static int Count();   // signals received since the object was made
    // Readable once a signal has come: a wait on the line that polls it ends at once.
    int WakeFd() const { return wake_.Fd(); }
    // Makes WakeFd unreadable again (the signals counted stay counted).
    void ClearWake() const { wake_.Clear(); }

private:
    WakeUp wake_;
};

// Commands that live in files of their own (one declaration each, listed in Cli.cpp's table).
int RunNew(const ParsedArgs& args, CliIo& io);  // CliStart.cpp

// Files and messages (CliStart.cpp).
// Reported errors (the transfer log's too) go to the error stream as their plain text, the logged
// form too when verbose; the log's other boxes as "title: text".
class ScopedErrorDisplay {
public:
    ScopedErrorDisplay(CliIo& io, bool verbose);
    ~ScopedErrorDisplay();
    ScopedErrorDisplay(const ScopedErrorDisplay&) = delete;
    ScopedErrorDisplay& operator=(const ScopedErrorDisplay&) = delete;

private:
    LogBoxDisplay previousBoxes_;
};
// The system's reason for an errno, in Japanese with the system's own text.
QString FileReason(int err);
// Why a data file cannot be used ("<path> が見つかりません（...）"); empty when it can be read.
QString DataFileProblem(const QString& path);
// Why a file could not be saved at path: the file, the folder or (for a settings file that is
// copied to backup.ini before it is replaced) the backup, with the system's reason; otherwise
// (or a plain sentence) when no cause is found.
QString SaveProblem(const QString& path, bool backup = true, const QString& otherwise = {});
// path + "は開けませんでした（reason）": the load's reason with its detail (the system's reason,
// the key and value not read; a folder, a device or pipe in place of "not found"); a file
// that is not there: path + " が見つかりません。".
QString LoadProblem(const QString& path, SettingsLoad loaded, const SettingsLoadDetail& detail);
// Loads the settings file given on the command line for deviceType; false with LoadProblem on
// the error stream.
// found, when given, gets what the load found (the keys the file lacked).
bool LoadGivenSettings(const QString& path, int16_t deviceType, SettingsRecord& record, CliIo& io,
                       SettingsLoadDetail* found = nullptr);
// Why the --port value cannot be used: a path (one holding "/") that is no serial device
// (PortPathProblem); empty for COMn, a simulated port's name or a usable device.
QString PortOptionProblem(const ParsedArgs& args);
// The COM number a device path runs under: the one among first ... last the port map gives it
// (the same path, or the same device through a link), else the first free one, mapped for this
// run only (last when none is free).
int16_t ComNumberForPath(const QString& path, int16_t first, int16_t last);
// Why a command's output file cannot be made at path, checked before the work begins: it
// exists (a dangling link counts) and force is not given, it is a folder or no file, or its
// folder is missing or takes no file (with the system's reason). Empty when nothing is in the way.
QString OutputProblem(const QString& path, bool force);
// Why output cannot be written whatever --force says, checked before the work begins: it is the
// same file as one of inputs (the same inode, or the same path once links are resolved), a
// folder, or another user's link. Empty when none of these.
QString TargetProblem(const QString& output, const QStringList& inputs = {});
// An output path that is a link to nothing: it counts as existing.
bool IsDanglingLink(const QString& path);
// Saves record as the command's output settings file (an existing one, a dangling link
// included, only with force; without it, that the file exists and --force overwrites it);
// kCliOk, or kCliError with the message on the error stream.
int SaveOutputSettings(CliIo& io, const QString& output, const SettingsRecord& record, bool force);
// Writes bytes to path in one step (a failed write leaves an existing file as it was); an
// existing file only with overwrite. False with a message naming the path and the reason.
bool WriteFileSafely(const QString& path, const QByteArray& bytes, bool overwrite, QString* problem);
// Which character of text has no allowed coding with the codec's tables, and which option would
// code it; empty when every character has one.
QString UnencodableProblem(const QString& text, bool free, bool ext, bool kuten, const MessageCodec& codec);
// A device image without settings: empty, or every byte 0xFF (erased memory).
bool LooksErased(const QByteArray& image);
// Why path cannot be a serial device (missing, not a terminal); empty when it is one.
QString PortPathProblem(const QString& path);

int RunVersion(const ParsedArgs& args, CliIo& io);  // CliVersion.cpp

// check FILE.INI: the errors that would stop a transfer and the warnings; exit 1 when there
// are errors, 0 with warnings only.
int RunCheck(const ParsedArgs& args, CliIo& io);
// The check's errors for a record (empty without error), LF line ends.
QString CheckText(const SettingsRecord& record);
// One line "警告: ..." per warning of the check.
void PrintCheckWarnings(QTextStream& stream, const SettingsCheckResult& check);

int RunMonitor(const ParsedArgs& args, CliIo& io);  // CliMonitor.cpp
int RunCalls(const ParsedArgs& args, CliIo& io);    // CliMonitor.cpp

int RunWrite(const ParsedArgs& args, CliIo& io);   // CliTransfer.cpp: one device
// The one-device write of an image already built and checked (deviceType's), to the --port of
// args (CliTransfer.cpp).
int RunWriteImage(const ParsedArgs& args, CliIo& io, int16_t deviceType, const QByteArray& image);
// write with several --port options: one kv500cli process a device, their traces merged, a
// summary at the end; one port: RunWrite (CliParallel.cpp).
int RunWriteCommand(const ParsedArgs& args, CliIo& io);
int RunDiff(const ParsedArgs& args, CliIo& io);    // CliCompare.cpp
int RunSheet(const ParsedArgs& args, CliIo& io);   // CliCompare.cpp
int RunRead(const ParsedArgs& args, CliIo& io);    // CliTransfer.cpp
int RunCompare(const ParsedArgs& args, CliIo& io); // CliTransfer.cpp
int RunHistory(const ParsedArgs& args, CliIo& io); // CliRegister.cpp
int RunSites(const ParsedArgs& args, CliIo& io);   // CliRegister.cpp
int RunSet(const ParsedArgs& args, CliIo& io);     // CliRegister.cpp

}  // namespace cli
