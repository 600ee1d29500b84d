#include "editor/CheckSettings.h"

#include "encoding/MessageCoding.h"
#include "encoding/PhoneNumber.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString DestinationLine(int n, const QString& text) {
    return QStringLiteral("通報先") + QString::number(n) + text;
}

// The last 8 characters (the whole number when shorter) are a non-registrable number.
bool IsNoEntryNumber(const QString& number, const CStringList& noEntryList) {
    return noEntryList.IndexOf(number.right(8)) >= 0;
}

}  // namespace

QString MessageLabelCaption(int n) {
    static const char16_t* const kCaptions[kMessages] = {
        u"入力１ ON", u"入力１ OFF", u"入力２ ON", u"入力２ OFF", u"入力３ ON", u"入力３ OFF",
        u"入力４ ON", u"入力４ OFF", u"全解除",    u"停電",       u"復電",      u"定期通報",
    };
    if (n < 1 || n > kMessages) return QString();
    return QString::fromUtf16(kCaptions[n - 1]);
}

QString SettingsCheckResult::BoxText() const {
    if (lines.isEmpty()) return QString();
    QString text = QStringLiteral("以下の内容に誤りがあります") + kCrLf + kCrLf;
    for (const QString& line : lines) text += line + kCrLf;
    text += kCrLf + QStringLiteral("[OK]ボタンを選択して、設定内容を修正して下さい。");
    return text;
}

SettingsCheckResult CheckSettingsRecord(const SettingsRecord& record, const CStringList& noEntryList) {
    SettingsCheckResult result;
    auto add = [&result](const QString& line, CheckPlace place, int index, int tab) {
        if (result.lines.isEmpty()) {
            result.firstPlace = place;
            result.firstIndex = index;
            result.firstTab = tab;
        }
        result.lines << line;
    };

    for (int n = 1; n <= kDestinations; ++n) {
        const int16_t kind = record.TelType[n];
        const QString& number = record.TelNum[n];
        if (kind != 0) {
            if (number.isEmpty())
                add(DestinationLine(n, QStringLiteral("：電話番号を入力してください。")), CheckPlace::TelNum, n, 1);
            else if (number.size() > 24)
                add(DestinationLine(n, QStringLiteral("：電話番号は24桁まで設定できます。")), CheckPlace::TelNum, n, 1);
            else if (IsNoEntryNumber(number, noEntryList))
                add(DestinationLine(n, QStringLiteral("：この電話番号は登録できません。")), CheckPlace::TelNum, n, 1);
            else if (!IsDialString(number))
                // The device cannot store such a character: the number would end there.
                add(DestinationLine(n, QStringLiteral("：電話番号に使用できない文字があります。")), CheckPlace::TelNum, n, 1);
        }
        if (kind == 2 || kind == 4) {
            result.messagesExamined = true;
            if (record.CenterCmd[n].isEmpty())
                add(DestinationLine(n, QStringLiteral("：携帯メールセンターを設定してください。")), CheckPlace::CenterCmd,
                    n, 1);
        }
    }

    if (result.messagesExamined) {
        const bool free = record.FreeMessage;
        const bool ext = record.ExtFreeMessage;
        const bool kuten = record.KutenCode;
        if (!CanEncodeMessage(record.IdCode, free, ext, kuten))
            add(QStringLiteral("識別コード：使用できない文字があります。"), CheckPlace::IdCode, 0, 3);
        for (int n = 1; n <= kMessages; ++n) {
            if (!CanEncodeMessage(record.Message[n], free, ext, kuten))
                add(MessageLabelCaption(n) + QStringLiteral("：使用できない文字があります。"), CheckPlace::Message, n, 3);
        }
        int base = MessageLength(record.IdCode, record.MaxFullChars, record.MaxHalfChars);
        if (base != 0) base += 1;  // the separator
        for (int n = 1; n <= kMessages; ++n) {
            const int total = base + MessageLength(record.Message[n], record.MaxFullChars, record.MaxHalfChars);
            result.totals[n] = total;
            if (total > record.MaxHalfChars)
                add(MessageLabelCaption(n) + QStringLiteral("：文字数が設定数を超えています。"), CheckPlace::Message, n, 3);
        }
    }
    return result;
}
