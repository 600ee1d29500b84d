/*
 * Converts between the fields of a settings record and the control positions of the operation
 * page, reads numbers from text boxes, edits the permitted-number list and works out which
 * controls are enabled. Nearly everything is a plain function on the record or value passed in;
 * only SpinnerAcceleration keeps state between calls, and its Press starts a new run. Adding and
 * deleting a permitted number take the same path: read the rows, change them, then store the whole
 * list back.
 */
#include "editor/OperationRules.h"

#include "encoding/PhoneNumber.h"

#include <cmath>
#include <limits>

double NumericValueOfText(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text.at(i) == u' ' || text.at(i) == u'\t')) ++i;
    QByteArray number;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-')) number += char(text.at(i++).unicode());
    // digits tells a number from a lone sign or point, so "-" and "." give 0. The second point
    // ends the number: "12.5.3" is read as 12.5.
    bool point = false, digits = false;
    for (; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= u'0' && c <= u'9') {
            number += char(c);
            digits = true;
        } else if (c == u'.' && !point) {
            number += '.';
            point = true;
        } else {
            break;
        }
    }
    if (!digits) return 0.0;
    // In the C locale whatever the user's; the only failure left is an overflow, which no
    // field holds.
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (ok) return value;
    // An overflow becomes a signed infinity, which the range test in WholeFromText then refuses.
    return number.startsWith('-') ? -HUGE_VAL : HUGE_VAL;
}

namespace {

template <class T>
std::optional<T> WholeFromText(const QString& text) {
    // Rounding comes before the range test, so for int16_t 32767.4 is accepted as 32767, while
    // 32767.5 becomes 32768 and is refused.
    const double rounded = std::round(NumericValueOfText(text));
    // The test must precede the cast, because casting a double outside the range of T is
    // undefined. In this negated form it would refuse a NaN too.
    if (!(rounded >= double(std::numeric_limits<T>::min()) && rounded <= double(std::numeric_limits<T>::max())))
        return std::nullopt;
    return static_cast<T>(rounded);
}

}  // namespace

std::optional<int16_t> Int16FromText(const QString& text) { return WholeFromText<int16_t>(text); }
std::optional<int32_t> Int32FromText(const QString& text) { return WholeFromText<int32_t>(text); }

int RedialPosition(int16_t redialCount) {
    // A count of 3 gives position 4; 10 and 255 both give position 0.
    return (redialCount > 9 || redialCount < 0) ? 0 : redialCount + 1;
}

int16_t RedialCountOf(int position) {
    // Not a full inverse of RedialPosition: a count of 10 is shown at position 0 and comes back as
    // 255.
    return position <= 0 ? 255 : static_cast<int16_t>(position - 1);
}

int BlackOutButton(int32_t ms) {
    switch (ms) {
    case 1000: return 0;
    case 10000: return 1;
    case 60000: return 2;
    // 600000 has no case of its own and lands here with the unlisted times. A time of 30000
    // therefore shows as button 3, and storing that button writes 600000.
    default: return 3;
    }
}

int32_t BlackOutTimeOf(int button) {
    static constexpr int32_t kTimes[] = {1000, 10000, 60000, 600000};
    // The index is clamped to the table: -1 gives 1000 and 7 gives 600000.
    return kTimes[button < 0 ? 0 : button > 3 ? 3 : button];
}

int CircuitButton(int16_t circuit) { return (circuit == 0 || circuit == 1) ? circuit : 2; }

int ReceiveButton(const SettingsRecord& record) {
    // NumberAuth is tested first, so it wins when a record has both flags set.
    if (record.NumberAuth) return 1;
    if (record.ReceiveAfter1Min) return 2;
    return 0;
}

void SetReceiveButton(SettingsRecord& record, int button) {
    // Both flags are written on each call, so at most one stays set; button 0 clears both.
    record.NumberAuth = button == 1;
    record.ReceiveAfter1Min = button == 2;
}

QStringList PermittedNumberRows(const SettingsRecord& record) {
    QStringList rows;
    // An entry behind a gap is not a row. With entries 1 and 3 filled and 2 empty, the list is
    // entry 1 alone, and the next store empties entry 3.
    for (int n = 1; n <= kRecNumbers && !record.RecNumber[n].isEmpty(); ++n) rows << record.RecNumber[n];
    return rows;
}

void StorePermittedNumbers(SettingsRecord& record, const QStringList& rows) {
    // Writes each slot from 1 to kRecNumbers, which closes the gap after a deletion and clears the
    // old last entry. Rows beyond kRecNumbers are ignored.
    for (int n = 1; n <= kRecNumbers; ++n) record.RecNumber[n] = n <= rows.size() ? rows.at(n - 1) : QString();
}

bool AddPermittedNumber(SettingsRecord& record, const std::optional<QString>& answer) {
    if (!answer) return false;
    const QString digits = DigitsOnly(*answer);
    QStringList rows = PermittedNumberRows(record);
    if (digits.isEmpty() || rows.size() >= kRecNumbers) return false;
    rows << digits;
    StorePermittedNumbers(record, rows);
    return true;
}

bool DeletePermittedNumber(SettingsRecord& record, int row) {
    QStringList rows = PermittedNumberRows(record);
    if (row < 0 || row >= rows.size()) return false;
    rows.removeAt(row);
    StorePermittedNumbers(record, rows);
    return true;
}

QString PermittedNumberPromptTitle(int16_t deviceType) {
    return deviceType == DEVICE_TYPE_D ? QStringLiteral("非常通報装置 Kavrin 500Dの設定(携帯電話タイプ)")
                                       : QStringLiteral("非常通報装置 Kavrin 500Aの設定(アナログ回線タイプ)");
}

QString PermittedNumberPrompt() { return QStringLiteral("着信を許可する電話番号を入力してください"); }

void SpinnerAcceleration::Press() {
    count_ = 0;
    step_ = kFirstStep;
}

int SpinnerAcceleration::Changed() {
    // Stops at the top of int, so a very long run cannot overflow the counter.
    if (count_ < std::numeric_limits<int>::max()) ++count_;
    // The step changes only at these exact counts and is kept in between: changes 20 to 39 return
    // 500, and from the 100th on it stays 50000 until Press.
    switch (count_) {
    case 20: step_ = 500; break;
    case 40: step_ = 1000; break;
    case 60: step_ = 5000; break;
    case 80: step_ = 10000; break;
    case 100: step_ = 50000; break;
    default: break;
    }
    return step_;
}

OperationEnabling OperationPageEnabling(const SettingsRecord& record, int16_t deviceType,
                                        int listRows, bool rowSelected) {
    OperationEnabling e;
    e.circuit = deviceType == DEVICE_TYPE_A;
    e.regularTime = record.RegularMail;
    e.blackOutTime = record.BlackOut;
    // Everything starts disabled and the conditions nest: the list needs type D, Receive set and
    // the registered-numbers button chosen. Adding also needs a free row, and removing needs a
    // selected one.
    if (deviceType == DEVICE_TYPE_D) {
        e.receiveFrame = true;
        if (record.Receive) {
            e.receiveOptions = true;
            if (ReceiveButton(record) == 1) {
                e.list = true;
                e.add = listRows < kRecNumbers;
                e.remove = rowSelected;
            }
        }
    }
    return e;
}
