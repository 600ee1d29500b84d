#pragma once
// Rules of the destinations page: the kind list and its texts, what each destination shows in
// which colour, the default procedure of a kind, the outside-line digit and the guess of a mail
// centre from a telephone number. The page applies them to its controls.
#include "settings/SettingsRecord.h"
#include "util/StringList.h"

class DestinationLists;
struct TypeLookupLists;

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// Kinds of destination (TelType).
enum DestinationKind : int16_t {
    kKindNone = 0,
    kKindVoice = 1,
    kKindMail = 2,
    kKindFreeRing = 3,
    kKindToneModem = 4,
};
inline constexpr int kKindCount = 5;

// The five entries of the kind list; the position is the kind.
const QStringList& DestinationKindNames();
// Text of the help label of a destination that has no kind yet.
QString DestinationHelpText();
// "通報先１" ... "通報先６".
QString DestinationCaption(int n);

// Fixed tooltips of a destination's controls.
QString KindListTooltip();
QString TelNumTooltip();
QString MustCallTooltip();
QString AnyOneTooltip();
QString OuterButtonTooltip();

// A colour as the page paints it: one of the system colours or a fixed RGB value.
struct RuleColour {
    enum Role { ButtonText, GrayText, Fixed };
    Role role = ButtonText;
    uint32_t rgb = 0;  // 0xRRGGBB, for Fixed

    static RuleColour System(Role r) { return {r, 0}; }
    static RuleColour Rgb(int r, int g, int b) { return {Fixed, uint32_t(r << 16 | g << 8 | b)}; }
    static RuleColour Red() { return Rgb(255, 0, 0); }
    bool operator==(const RuleColour&) const = default;
};

// What destination n shows, by its kind, number, procedure and the device type.
struct DestinationView {
    RuleColour frameColour;
    bool frameBold = false;
    bool telNumVisible = false;
    RuleColour telNumLabelColour;      // red when the number is not valid
    bool centreLabelVisible = false;
    RuleColour centreLabelColour;      // red when the destination has no procedure
    QString centreLabelTooltip;
    bool centreButtonVisible = false;
    bool centreButtonEnabled = false;
    QString centreButtonCaption;
    QString centreButtonTooltip;
    bool helpVisible = false;          // the lowest-numbered destination without kind only
    bool outerVisible = false;
    bool outerEnabled = false;
    bool optionsVisible = false;
};

// The view of destination n (1-6). A kind outside 0-4 (from a file) shows its number only.
DestinationView DestinationViewOf(const SettingsRecord& record, int n, int16_t deviceType);

// A kind was chosen for destination n: TelType(n) := kind, and CenterCmd(n) := the kind's
// default (free ring and tone modem: the fixed procedures, voice "D9", mobile mail empty; none
// keeps it). False, with nothing changed, when the kind equals TelType(n).
bool ApplyKindChoice(SettingsRecord& record, int n, int16_t kind, const QString& freeRing, const QString& toneModem);

// Name of the mail-centre entry (mobile mail) or answering-service entry (voice) whose procedure
// equals CenterCmd(n) in the lists, "(ユーザー設定)" when none does; nothing for the other kinds
// (the label keeps its text).
std::optional<QString> CentreLabelText(int16_t kind, const QString& procedure, const TypeLookupLists& lists);

// The outside-line digit picker's answer applied to a number or procedure: -1 (cancelled) gives
// nothing; 0-9 the digit, ",," and the text without its prefix; 15 ("なし") the text without
// its prefix.
std::optional<QString> ApplyOuterDigit(const QString& text, int16_t clickedNumber);

// Position in the mail-centre list of the centre guessed from a telephone number: the longest
// leading digit string of the number (outside-line prefix removed) found in the prefix table
// gives a company, the company table its centre; 0 when anything is missing.
int16_t GuessCenterIndex(const QString& number, const StringList& prefixes, const StringList& companies,
                         const StringList& centres);

// Start position of the mail-centre editor for destination n, and entry 0's procedure set for
// it: the guess from the number when CenterCmd(n) is empty and the number is a dial string,
// otherwise the entry whose procedure equals CenterCmd(n). Entry 0 of the lists' mail centres
// gets CenterCmd(n) in both cases.
int16_t PrepareCenterEditor(const SettingsRecord& record, int n, DestinationLists& lists);
// The same for the answering editor of a voice destination.
int16_t PrepareAnswerEditor(const SettingsRecord& record, int n, DestinationLists& lists);
