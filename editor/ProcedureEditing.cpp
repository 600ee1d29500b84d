/*
 * Explains procedure strings and judges what their editors take. ExplanationLines leaves the
 * splitting to ParseProcedure and puts each item into words, while IsAcceptableProcedure and
 * CenterOuterEnabled work on the raw text.
 */
#include "editor/ProcedureEditing.h"

#include "encoding/ProcedureString.h"
#include "settings/SettingsRecord.h"
#include "util/StringList.h"

const QStringList& ProcedureCommandHelp() {
    static const QStringList lines{
        QStringLiteral("0～9*#…文字そのものをダイヤルします."),
        QStringLiteral(",…0.5秒待ちます."),
        QStringLiteral("D0…1秒待ちます."),
        QStringLiteral("D1…5秒待ちます."),
        QStringLiteral("D2…10秒待ちます."),
        QStringLiteral("D4…ONLINEにする."),
        QStringLiteral("D5…ONLINEを待つ."),
        QStringLiteral("D6…RINGを待つ."),
        QStringLiteral("D7…強制切断."),
        QStringLiteral("D8…メッセージを送信します."),
        QStringLiteral("D9…通報先電話番号を送信します."),
    };
    return lines;
}

QStringList ExplanationLines(const QString& procedure) {
    StringList items;
    ParseProcedure(items, procedure);
    QStringList lines;
    for (int32_t i = 0; i < items.Count(); ++i) {
        const QString item = *items.Strings(i);
        const QString rest = item.mid(1);
        // The first character of an item is its kind and the rest its value, so "T16" becomes
        // "16秒待つ". An empty item is mapped to NUL because at(0) needs a character; like an unknown
        // kind, it adds no line.
        switch (item.isEmpty() ? u'\0' : item.at(0).unicode()) {
        case u'A': lines << rest + QStringLiteral("をダイヤル"); break;
        case u'T': lines << rest + QStringLiteral("秒待つ"); break;
        case u'N': lines << QStringLiteral("ONLINEにする"); break;
        case u'O': lines << QStringLiteral("ONLINEを待つ"); break;
        case u'R': lines << QStringLiteral("RINGを待つ"); break;
        case u'F': lines << QStringLiteral("強制切断"); break;
        case u'M': lines << QStringLiteral("メッセージ送信"); break;
        case u'S': lines << QStringLiteral("通報先電話番号送信"); break;
        default: break;
        }
    }
    return lines;
}

// Looks at the characters one at a time, not at their order or meaning: "D9,,0" passes, while "d9"
// and full-width digits are refused.
bool IsAcceptableProcedure(const QString& text) {
    if (text.size() > kMaxProcedureLength) return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'0' && u <= u'9') || u == u'*' || u == u'#' || u == u',' || u == u'D' || u == u'E';
        if (!ok) return false;
    }
    return true;
}

bool CenterOuterEnabled(int16_t deviceType, const QString& text) {
    return deviceType == DEVICE_TYPE_A && !IsD9Procedure(text);
}
