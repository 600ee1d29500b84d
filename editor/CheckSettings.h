#pragma once
// The validation of the working settings before a transfer to the device: one pure function
// from a record and the non-registrable numbers to the error lines and the place of the first
// error. The main window shows the box, selects the tab and focuses the control.
#include "settings/SettingsRecord.h"
#include "util/StringList.h"

class MessageCodec;

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// Captions of the message labels lblMes(1) ... lblMes(12) ("入力１ ON" ... "定期通報"); they
// name the messages in the error lines. n from 1 to kMessages.
QString MessageLabelCaption(int n);

// The control of an error. None: a value no control shows (only the settings file holds it).
enum class CheckPlace { None, TelNum, CenterCmd, IdCode, Message, TelType, RegularTime, RedialCount, BlackOutTime, ChatterTime };

// The first character of text that no allowed coding has, and where it stands (from 1, in
// characters); nullopt when every character can be sent.
struct UnusableCharacter {
    QString character;
    int position = 0;
};
std::optional<UnusableCharacter> FirstUnusableCharacter(const QString& text, bool free, bool ext, bool kuten,
                                                       const MessageCodec& codec);

struct SettingsCheckResult {
    QStringList lines;               // one line per error, in the order of the checks
    // Settings that are valid but would surprise a customer (no destination, the default
    // identification code, messages all empty); they do not stop a transfer.
    QStringList warnings;
    CheckPlace firstPlace = CheckPlace::None;
    int firstIndex = 0;              // destination or message number of the first error
    int firstTab = 0;                // 1 destinations, 2 operation, 3 messages; 0 without error or place
    bool messagesExamined = false;   // a destination of kind mobile mail or tone modem exists
    std::array<int, kMessages + 1> totals{};  // [n]: counter value of message n when examined

    bool HasErrors() const { return !lines.isEmpty(); }
    bool HasWarnings() const { return !warnings.isEmpty(); }
    // The text of the box: heading, the lines, closing sentence (CR LF line ends); empty when
    // there is no error.
    QString BoxText() const;
    // The question asked before a transfer with warnings: heading, the warnings and
    // "このまま転送しますか？" (CR LF); empty without warnings.
    QString WarningBoxText() const;
    // The errors as a command line says them: heading and lines, no button to press (LF line
    // ends); empty without errors.
    QString ErrorListText() const;
};

// Besides the lines of the editor's rules, every value the device image cannot hold gets a line
// (after the message lines): out-of-range kinds, hours, counts, times of 20 ms units, the three
// device timers of the file, and settings too large for the device's memory.
// codec: the code tables the texts are judged and the image built with.
SettingsCheckResult CheckSettingsRecord(const SettingsRecord& record, const StringList& noEntryList,
                                        const MessageCodec& codec);
