/*
 * Finds character-limit settings under which the texts of a record survive being encoded and
 * decoded again. The record's own three flags are tried first, then the rows of the limit table in
 * order, and the first row that fits is applied to the record. The outcome is then turned into a
 * note for the user, which is empty unless no row fits.
 */
#include "settings/DecodedLimits.h"

#include "encoding/MessageCoding.h"

namespace {

// Being encodable is not enough: the decoded text must equal the original, which catches
// characters that come back changed.
bool TextFits(const QString& text, bool free, bool ext, bool kuten, const MessageCodec& codec) {
    return codec.CanEncodeMessage(text, free, ext, kuten) &&
           codec.DecodeMessage(codec.EncodeMessage(text, free, ext, kuten)) == text;
}

}  // namespace

bool DecodedTextsFit(const SettingsRecord& record, bool free, bool ext, bool kuten, const MessageCodec& codec) {
    if (!record.IdCode.isEmpty()) {
        // The image closes the code with ")" when free messages are on, else with "）".
        const QString closed = record.IdCode + (free ? QStringLiteral(")") : QStringLiteral("）"));
        if (!codec.CanEncodeMessage(closed, free, ext, kuten)) return false;
        QString back = codec.DecodeMessage(codec.EncodeMessage(closed, free, ext, kuten));
        // Either width of bracket is accepted, and just one character is taken off, so a code
        // ending in ")" keeps its own: "A)" is encoded as "A))" and compares as "A)".
        if (back.endsWith(QLatin1Char(')')) || back.endsWith(QChar(u'）'))) back.chop(1);
        if (back != record.IdCode) return false;
    }
    // Messages count from 1; element 0 is not checked, and empty messages fit under any flags.
    for (int n = 1; n <= kMessages; ++n)
        if (!record.Message[n].isEmpty() && !TextFits(record.Message[n], free, ext, kuten, codec)) return false;
    return true;
}

// The record changes only when a row is chosen. Table order is the priority, as later rows are not
// compared once one fits.
DecodedLimitsResult FitLimitsToDecodedTexts(SettingsRecord& record, const std::vector<MojiLimitRow>& table,
                                            const MessageCodec& codec) {
    if (DecodedTextsFit(record, record.FreeMessage, record.ExtFreeMessage, record.KutenCode, codec)) return {};
    for (size_t n = 0; n < table.size(); ++n) {
        const MojiLimitRow& row = table[n];
        if (DecodedTextsFit(record, row.freeMessage, row.extFreeMessage, row.kutenCode, codec)) {
            ApplyMojiLimitRow(record, static_cast<int16_t>(n), row);
            return {DecodedLimitsResult::Outcome::Chosen, static_cast<int16_t>(n)};
        }
    }
    return {DecodedLimitsResult::Outcome::NoneFits, -1};
}

DecodedLimitsResult FitLimitsToDecodedTexts(SettingsRecord& record, const ProgramData& data) {
    return FitLimitsToDecodedTexts(record, data.MojiLimits(), data.Codec());
}

QString DecodedLimitsNote(const DecodedLimitsResult& result) {
    switch (result.outcome) {
    case DecodedLimitsResult::Outcome::Unchanged:
    case DecodedLimitsResult::Outcome::Chosen:
        return QString();
    case DecodedLimitsResult::Outcome::NoneFits:
        break;
    }
    return QStringLiteral("読み込んだメッセージの文字を使える文字数制限がありません。"
                          "既定の文字数制限のままです（使えない文字は保存・書き込みで省かれます）。");
}
