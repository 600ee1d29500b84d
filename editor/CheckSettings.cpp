/*
 * Checks a whole settings record before it goes to the device and collects the findings as
 * ready-made lines. CheckSettingsRecord works in a fixed order: destinations, then the texts if a
 * destination sends text, then the value ranges, the size of the device image and last the
 * warnings. That order matters, because the first error that has a control fixes the tab and focus
 * kept in the result. The helpers supply the wording and the table of ranges, and the text methods
 * of the result join the collected lines for a box or a command line.
 */
#include "editor/CheckSettings.h"

#include "encoding/MessageCoding.h"
#include "settings/DeviceImage.h"
#include "encoding/PhoneNumber.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString DestinationLine(int n, const QString& text) {
    return QStringLiteral("通報先") + QString::number(n) + text;
}

// The last 8 characters (the whole number when shorter) are a non-registrable number.
bool IsNoEntryNumber(const QString& number, const StringList& noEntryList) {
    return noEntryList.IndexOf(number.right(8)) >= 0;
}

constexpr int16_t kLastKind = 4;        // tone modem
constexpr int16_t kNoRedialLimit = 255;

// A value the device image cannot hold (or the window cannot show), with the line that names it.
struct RangeRule {
    int64_t value;
    int64_t min;
    int64_t max;
    QString line;
    CheckPlace place;
    int index;
    int tab;
};

// "使用できない文字「ｱ」(3文字目) があります。" (a control character written as <1B>).
QString UnusableText(const UnusableCharacter& c) {
    QString shown;
    // A character of two UTF-16 units is appended unit by unit and forms the pair again. Hex codes
    // are padded to two digits and raised to capitals: 0x09 becomes <09>.
    for (const QChar ch : c.character)
        shown += ch.unicode() < 0x20 || ch.unicode() == 0x7F ? QStringLiteral("<%1>").arg(ch.unicode(), 2, 16, QLatin1Char('0')).toUpper()
                                                             : QString(ch);
    return QStringLiteral("使用できない文字「%1」(%2文字目) があります。").arg(shown).arg(c.position);
}

// The first character of a number that is no dial character.
UnusableCharacter FirstNonDialCharacter(const QString& number) {
    // Counts characters from 1, not UTF-16 units, so a surrogate pair is one position.
    int position = 0;
    for (qsizetype i = 0; i < number.size(); ++i) {
        ++position;
        const QChar c = number.at(i);
        if (!IsDialString(QString(c))) {
            // A high surrogate takes the following unit along, so that the message shows the whole
            // character; at the very end of the number it stands alone.
            const qsizetype n = c.isHighSurrogate() && i + 1 < number.size() ? 2 : 1;
            return {number.mid(i, n), position};
        }
        if (c.isHighSurrogate()) ++i;
    }
    return {QString(), 0};
}

QString RangeLine(const QString& field, int64_t min, int64_t max) {
    return field + QStringLiteral("：") + QString::number(min) + QStringLiteral("～") + QString::number(max) +
           QStringLiteral("の範囲で設定してください。");
}

// The label of lblCT(n): "入力１" ... "入力４".
QString InputCaption(int n) { return QStringLiteral("入力") + QChar(u'０' + n); }

// The values of the operation page, then those only the settings file holds.
std::vector<RangeRule> RangeRules(const SettingsRecord& r) {
    // Every 0 hours means nothing while the periodic report is on; off, the device keeps 0-255.
    const int regularMin = r.RegularMail ? 1 : 0;
    const QString timeAdvice = QStringLiteral("：1秒、10秒、1分、10分から選択してください。");
    std::vector<RangeRule> rules{
        {r.RegularTime, regularMin, 255, RangeLine(QStringLiteral("定期通報時間"), 1, 255), CheckPlace::RegularTime, 0, 2},
        // 0-9, or 255 for no limit; 10-254 would show as "制限無し" without being it.
        {r.RedialCount == kNoRedialLimit ? 0 : r.RedialCount, 0, 9,
         QStringLiteral("リダイヤル回数：制限無し、０回～９回から選択してください。"), CheckPlace::RedialCount, 0, 2},
        {r.BlackOutTime, 0, kImageMaxTimeMs, QStringLiteral("停電・復電の判定時間") + timeAdvice, CheckPlace::BlackOutTime, 0,
         2},
    };
    for (int n = 1; n <= kInputs; ++n)
        rules.push_back({r.ChatterTime[n], 0, kImageMaxTimeMs, RangeLine(InputCaption(n) + QStringLiteral("の判定時間"), 0, kImageMaxTimeMs),
                         CheckPlace::ChatterTime, n, 2});
    const QString fileOnly = QStringLiteral("（設定ファイル）");
    // No control shows these three values, so they carry tab 0 and cannot claim the first-error
    // place; the suffix in the line points the user to the settings file.
    rules.push_back({r.CharWaitTime, 0, 255, RangeLine(QStringLiteral("文字送信待ち時間") + fileOnly, 0, 255), CheckPlace::None, 0, 0});
    rules.push_back({r.AbortTimer, 0, 255, RangeLine(QStringLiteral("アボートタイマー") + fileOnly, 0, 255), CheckPlace::None, 0, 0});
    rules.push_back({r.CallTimer, 0, 255, RangeLine(QStringLiteral("呼出タイマー") + fileOnly, 0, 255), CheckPlace::None, 0, 0});
    return rules;
}

}  // namespace

QString MessageLabelCaption(int n) {
    // Inputs 1 to 4 take two entries each, ON before OFF, so message 6 is 入力３ OFF; the other four
    // events follow from 9 on. The order must match the numbering of SettingsRecord::Message.
    static const char16_t* const kCaptions[kMessages] = {
        u"入力１ ON", u"入力１ OFF", u"入力２ ON", u"入力２ OFF", u"入力３ ON", u"入力３ OFF",
        u"入力４ ON", u"入力４ OFF", u"全解除",    u"停電",       u"復電",      u"定期通報",
    };
    if (n < 1 || n > kMessages) return QString();
    return QString::fromUtf16(kCaptions[n - 1]);
}

std::optional<UnusableCharacter> FirstUnusableCharacter(const QString& text, bool free, bool ext, bool kuten,
                                                       const MessageCodec& codec) {
    if (codec.CanEncodeMessage(text, free, ext, kuten)) return std::nullopt;
    int position = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is tested as one character and counts as one position: a character
        // behind two pairs has index 4 but position 3.
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, n);
        ++position;
        if (!codec.CanEncodeMessage(ch, free, ext, kuten)) return UnusableCharacter{ch, position};
        i += n - 1;
    }
    return std::nullopt;
}

QString SettingsCheckResult::BoxText() const {
    if (lines.isEmpty()) return QString();
    QString text = QStringLiteral("以下の内容に誤りがあります") + kCrLf + kCrLf;
    for (const QString& line : lines) text += line + kCrLf;
    text += kCrLf + QStringLiteral("[OK]ボタンを選択して、設定内容を修正して下さい。");
    return text;
}

QString SettingsCheckResult::WarningBoxText() const {
    if (warnings.isEmpty()) return QString();
    QString text = QStringLiteral("以下の設定を確認してください") + kCrLf + kCrLf;
    for (const QString& line : warnings) text += line + kCrLf;
    return text + kCrLf + QStringLiteral("このまま転送しますか？");
}

QString SettingsCheckResult::ErrorListText() const {
    if (lines.isEmpty()) return QString();
    return QStringLiteral("以下の内容に誤りがあります\n\n") + lines.join(QLatin1Char('\n'));
}

SettingsCheckResult CheckSettingsRecord(const SettingsRecord& record, const StringList& noEntryList,
                                        const MessageCodec& codec) {
    SettingsCheckResult result;
    // The first error with a control decides the tab and the focus.
    auto add = [&result](const QString& line, CheckPlace place, int index, int tab) {
        // Later errors still add their lines but leave the place alone: if destination 2 lacks a
        // number and message 5 is too long, the result stays at TelNum, index 2, tab 1.
        if (result.firstTab == 0 && tab != 0) {
            result.firstPlace = place;
            result.firstIndex = index;
            result.firstTab = tab;
        }
        result.lines << line;
    };

    for (int n = 1; n <= kDestinations; ++n) {
        const int16_t kind = record.TelType[n];
        const QString& number = record.TelNum[n];
        // An out-of-range kind such as 7 is reported here and, not being 0, goes on to the number
        // checks, so one destination can yield two lines.
        if (kind < 0 || kind > kLastKind)
            add(DestinationLine(n, QStringLiteral("：通報先の種類を選択してください。")), CheckPlace::TelType, n, 1);
        // A number left on an unset destination is not judged. The else-if chain gives at most one
        // line per number, the first that applies: 30 characters are reported for their length
        // even if one is also unusable.
        if (kind != 0) {
            if (number.isEmpty())
                add(DestinationLine(n, QStringLiteral("：電話番号を入力してください。")), CheckPlace::TelNum, n, 1);
            else if (number.size() > 24)
                add(DestinationLine(n, QStringLiteral("：電話番号は24桁まで設定できます。")), CheckPlace::TelNum, n, 1);
            else if (IsNoEntryNumber(number, noEntryList))
                add(DestinationLine(n, QStringLiteral("：この電話番号は登録できません。")), CheckPlace::TelNum, n, 1);
            else if (!IsDialString(number))
                // The device cannot store such a character: the number would end there.
                add(DestinationLine(n, QStringLiteral("：電話番号に") + UnusableText(FirstNonDialCharacter(number))), CheckPlace::TelNum,
                    n, 1);
        }
        // Kinds 2 and 4 send text. One such destination is enough to switch on the text checks and
        // message warnings below; the other kinds may have an empty procedure without an error
        // here.
        if (kind == 2 || kind == 4) {
            result.messagesExamined = true;
            if (record.CenterCmd[n].isEmpty())
                add(DestinationLine(n, QStringLiteral("：携帯メールセンターを設定してください。")), CheckPlace::CenterCmd,
                    n, 1);
        }
    }

    // Without a destination that sends text, unusable characters and excess lengths go unreported
    // and totals stays all zero.
    if (result.messagesExamined) {
        const bool free = record.FreeMessage;
        const bool ext = record.ExtFreeMessage;
        const bool kuten = record.KutenCode;
        if (const auto c = FirstUnusableCharacter(record.IdCode, free, ext, kuten, codec))
            add(QStringLiteral("識別コード：") + UnusableText(*c), CheckPlace::IdCode, 0, 3);
        for (int n = 1; n <= kMessages; ++n) {
            if (const auto c = FirstUnusableCharacter(record.Message[n], free, ext, kuten, codec))
                add(MessageLabelCaption(n) + QStringLiteral("：") + UnusableText(*c), CheckPlace::Message, n, 3);
        }
        // The identification code goes ahead of the text, so its length counts for each message.
        // With a code of length 5, base is 6; against a limit of 50 a message of 44 just fits and
        // 45 is reported. An empty code needs no separator and leaves base at 0.
        int base = MessageLength(record.IdCode, record.MaxFullChars, record.MaxHalfChars);
        if (base != 0) base += 1;  // the separator
        for (int n = 1; n <= kMessages; ++n) {
            const int total = base + MessageLength(record.Message[n], record.MaxFullChars, record.MaxHalfChars);
            result.totals[n] = total;
            if (total > record.MaxHalfChars)
                add(MessageLabelCaption(n) + QStringLiteral("：文字数が設定数を超えています。"), CheckPlace::Message, n, 3);
        }
    }

    for (const RangeRule& rule : RangeRules(record))
        if (rule.value < rule.min || rule.value > rule.max) add(rule.line, rule.place, rule.index, rule.tab);
    const int end = DeviceImageEnd(record, codec);
    // An image that ends exactly at the limit still fits. No single control is to blame for the
    // total, so the line carries no place.
    if (end > kImageMaxLength)
        add(QStringLiteral("設定データ：本体に書き込めるのは") + QString::number(kImageMaxLength) + QStringLiteral("バイトまでです（") +
                QString::number(end) + QStringLiteral("バイト）。メッセージを短くしてください。"),
            CheckPlace::None, 0, 0);

    bool anyDestination = false;
    for (int n = 1; n <= kDestinations; ++n) anyDestination = anyDestination || record.TelType[n] != 0;
    if (!anyDestination) result.warnings << QStringLiteral("通報先が1件も設定されていません。本体は通報しません。");
    // Both warnings are about texts, so a record with voice destinations alone gets neither.
    // Warnings go to their own list and leave the first-error place untouched.
    if (result.messagesExamined) {
        // The code goes ahead of every text message.
        if (record.IdCodeUsable && record.IdCode == DefaultSetting(record.Model).IdCode)
            result.warnings << QStringLiteral("識別コードが初期値の「%1」のままです。メッセージの前に「%1」と送られます。").arg(record.IdCode);
        bool anyMessage = false;
        for (int n = 1; n <= kMessages; ++n) anyMessage = anyMessage || !record.Message[n].isEmpty();
        if (!anyMessage)
            result.warnings << QStringLiteral("メッセージがすべて空です。携帯メール・トーンモデムの通報先には通報の内容が送られません。");
    }
    return result;
}
