#pragma once
// Rules of the operation page: record <-> control conversions, the number boxes, the
// permitted numbers, the judgement-time spinner acceleration and the enabling.
#include "settings/SettingsRecord.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// The number written at the start of the text (leading blanks skipped; sign, digits and one
// decimal point), whatever follows; 0 when the text does not begin with a number.
double NumericValueOfText(const QString& text);
// The numeric value of the text to the nearest whole number (halves away from zero);
// nullopt when that does not fit the field.
std::optional<int16_t> Int16FromText(const QString& text);
std::optional<int32_t> Int32FromText(const QString& text);

// Spinner ranges and steps.
inline constexpr int kRegularTimeMin = 1;
inline constexpr int kRegularTimeMax = 255;
inline constexpr int kChatterTimeMin = 0;
inline constexpr int kChatterTimeMax = 1310700;

// Redial list: position 0 "制限無し" = 255, position p = p - 1 times.
inline constexpr int kRedialPositions = 11;
int RedialPosition(int16_t redialCount);  // above 9 or below 0 -> 0
int16_t RedialCountOf(int position);

// Power-failure time buttons 0-3: 1 s, 10 s, 1 min, 10 min.
int BlackOutButton(int32_t ms);           // any other time -> 3
int32_t BlackOutTimeOf(int button);

// Line type buttons 0-2 are the Circuit values.
int CircuitButton(int16_t circuit);       // any other value -> 2

// Incoming-call buttons: 0 all, 1 registered numbers (NumberAuth), 2 after one minute of
// ringing (ReceiveAfter1Min).
int ReceiveButton(const SettingsRecord& record);
void SetReceiveButton(SettingsRecord& record, int button);

// Rows of the permitted-number list: the entries in order up to the first empty one.
QStringList PermittedNumberRows(const SettingsRecord& record);
// RecNumber(1..6) := the rows in order, the rest empty.
void StorePermittedNumbers(SettingsRecord& record, const QStringList& rows);
// Adds the digits of an input-box answer as the last row; false (nothing changed) when the
// answer was cancelled, holds no digit or the list is full.
bool AddPermittedNumber(SettingsRecord& record, const std::optional<QString>& answer);
// Removes row (0-based); false when there is no such row.
bool DeletePermittedNumber(SettingsRecord& record, int row);

// Title of the permitted-number prompt: the product name of the device type.
QString PermittedNumberPromptTitle(int16_t deviceType);
QString PermittedNumberPrompt();

// The step of the judgement-time spinners: one counter for all four. A press starts again at
// step 100; the 20th, 40th, 60th, 80th and 100th change after it raise the step to 500, 1000,
// 5000, 10000 and 50000.
class SpinnerAcceleration {
public:
    static constexpr int kFirstStep = 100;
    void Press();
    // Counts one value change; returns the step for the next one.
    int Changed();
    int Step() const { return step_; }
    int Count() const { return count_; }

private:
    int count_ = 0;
    int step_ = kFirstStep;
};

// Which controls of the page are enabled.
struct OperationEnabling {
    bool circuit = false;      // Frame3 and optCircuit
    bool regularTime = false;  // lblRegularMail, txtRegularTime, UpDownRT
    bool blackOutTime = false; // Frame5, optBlackOut, lblBlackOut
    bool receiveFrame = false; // Frame6, chkReceive
    bool receiveOptions = false;  // optReceive, lblRecList
    bool list = false;         // lstRecNumber
    bool add = false;          // cmdAdd
    bool remove = false;       // cmdDelete
    bool operator==(const OperationEnabling&) const = default;
};
OperationEnabling OperationPageEnabling(const SettingsRecord& record, int16_t deviceType,
                                        int listRows, bool rowSelected);
