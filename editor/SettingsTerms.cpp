/*
 * Turns single values of a settings record into the words shown to the user. Each function works
 * from its arguments alone and changes nothing. Numeric choices outside the known ones are not
 * refused but written with their number, so a record from an unusual file can still be shown and
 * compared.
 */
#include "editor/SettingsTerms.h"

#include "editor/DestinationRules.h"
#include "editor/OperationRules.h"
#include "encoding/PhoneNumber.h"
#include "settings/ProgramData.h"

namespace {

const char16_t* const kFullDigits = u"０１２３４５６７８９";

// Replaces digits one by one through their value, so 12 becomes "１２". Other characters stay, which
// leaves the minus sign of a negative number half-width.
QString FullWidthNumber(int value) {
    QString text = QString::number(value);
    for (QChar& c : text)
        if (c.isDigit()) c = QChar(kFullDigits[c.digitValue()]);
    return text;
}

}  // namespace

QString DeviceTypeName(int16_t deviceType) {
    if (deviceType == DEVICE_TYPE_A) return QStringLiteral("Kavrin 500A（アナログ回線タイプ）");
    if (deviceType == DEVICE_TYPE_D) return QStringLiteral("Kavrin 500D（携帯電話タイプ）");
    return QStringLiteral("(機種 %1)").arg(deviceType);
}

QString KindName(int16_t kind) {
    const QStringList& names = DestinationKindNames();
    if (kind >= 0 && kind < names.size()) return names.at(kind);
    return QStringLiteral("(種類 %1)").arg(kind);
}

QString MustCallText(bool mustCall) { return mustCall ? QStringLiteral("必ず通報") : QStringLiteral("何所か１ヵ所"); }

QString CheckText(bool ticked) { return ticked ? QStringLiteral("する") : QStringLiteral("しない"); }

QString CircuitText(int16_t circuit) {
    switch (circuit) {
    case 0: return QStringLiteral("自動判定");
    case 1: return QStringLiteral("プッシュ回線");
    case 2: return QStringLiteral("ダイヤル回線");
    default: return QStringLiteral("(回線 %1)").arg(circuit);
    }
}

// 255 stands for no limit and must be caught before the number is written; 0 reads "０回".
QString RedialText(int16_t redialCount) {
    if (redialCount == 255) return QStringLiteral("制限無し");
    return FullWidthNumber(redialCount) + QStringLiteral("回");
}

// Names the four times the window offers; a time between them, such as 5000, falls through to
// "5000 ms".
QString BlackOutTimeText(int32_t ms) {
    switch (ms) {
    case 1000: return QStringLiteral("1秒");
    case 10000: return QStringLiteral("10秒");
    case 60000: return QStringLiteral("1分");
    case 600000: return QStringLiteral("10分");
    default: return MillisecondsText(ms);
    }
}

QString MillisecondsText(int32_t ms) { return QStringLiteral("%1 ms").arg(ms); }

QString HoursText(int16_t hours) { return QStringLiteral("%1時間毎").arg(hours); }

QString InputTypeText(int16_t inputType) {
    if (inputType == 1) return QStringLiteral("β接点（チェックあり）");
    if (inputType == 0) return QStringLiteral("α接点（チェックなし）");
    return QStringLiteral("(接点 %1)").arg(inputType);
}

QString ReceiveModeText(const SettingsRecord& record) {
    // Tested before ReceiveButton, whose text for registered numbers lacks the one-minute
    // addition; asked later, the combination would read like the plain option.
    if (record.NumberAuth && record.ReceiveAfter1Min)
        return QStringLiteral("登録した電話番号からの着信を受け付ける（１分で許可も設定）");
    switch (ReceiveButton(record)) {
    case 1: return QStringLiteral("登録した電話番号からの着信を受け付ける");
    case 2: return QStringLiteral("どの番号でも呼出音を１分間鳴らしたら受け付ける");
    default: return QStringLiteral("全て受け付ける");
    }
}

QString TextOrNone(const QString& text) { return text.isEmpty() ? QStringLiteral("（なし）") : text; }

QString OuterDigitText(const QString& number) {
    // SplitOuterDigit works on a copy, so the caller's number stays whole whatever the split does
    // to its argument. A result outside 0 to 9 means there is no digit.
    QString rest = number;
    const int16_t digit = SplitOuterDigit(rest);
    return digit >= 0 && digit <= 9 ? QString::number(digit) : QStringLiteral("なし");
}

// Tries in turn: "（なし）" for an empty procedure, the procedure itself when no name is found, and
// otherwise the name.
QString ProcedureText(int16_t kind, const QString& procedure, const TypeLookupLists& lists) {
    if (procedure.isEmpty()) return TextOrNone(procedure);
    // The one place that reads the lookup lists' names.
    const std::optional<QString> name = CentreLabelText(kind, procedure, lists);
    if (!name) return procedure;
    // Must match the text CentreLabelText gives for a user-set procedure, character for character;
    // otherwise the label would be returned without the procedure behind it.
    if (*name == QStringLiteral("(ユーザー設定)")) return *name + QLatin1Char(' ') + procedure;
    return *name;
}

QString ProcedureCaption(int16_t kind) {
    if (kind == kKindMail) return QStringLiteral("携帯メールセンター");
    if (kind == kKindVoice) return QStringLiteral("留守電対応");
    return QStringLiteral("手順");
}

QString MojiLimitText(int16_t mojiLimit, const std::vector<MojiLimitRow>& rows) {
    // The test for a negative value comes before the cast, which would turn it into a huge index.
    // An empty caption counts as a missing row.
    if (mojiLimit >= 0 && static_cast<std::size_t>(mojiLimit) < rows.size() && !rows[mojiLimit].item.isEmpty())
        return rows[mojiLimit].item;
    return QStringLiteral("番号 %1").arg(mojiLimit);
}
