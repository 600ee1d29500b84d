/*
 * Derives what the messages page shows from a record. ShownMessageText brings one stored text into
 * the page's form and PutTextsInShownForm does so for a record; MessagesPageLook then judges and
 * counts each row by the same code, separator and message that SentMessageText joins.
 * ChooseMojiLimit changes the limits behind those counts, so a look computed before it is out of
 * date.
 */
#include "editor/MessageRules.h"

#include "encoding/MessageCoding.h"

#include <algorithm>

QString IdCodeSeparator(bool freeMessage) {
    return freeMessage ? QStringLiteral(")") : QStringLiteral("）");
}

QString SentMessageText(const SettingsRecord& record, int n) {
    if (record.IdCode.isEmpty()) return record.Message[n];
    return record.IdCode + IdCodeSeparator(record.FreeMessage) + record.Message[n];
}

int CountedLength(const QString& text, int16_t fullLimit, int16_t halfLimit) {
    // MessageLength stops at the 16-bit top; long texts are counted in pieces well below it,
    // never splitting a surrogate pair.
    constexpr qsizetype kPiece = 8192;
    int total = 0;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype len = std::min(kPiece, text.size() - at);
        // With 10000 units the pieces are 8192 and 1808 long, or 8191 and 1809 when the cut would
        // split a pair. The last piece is never shortened: a lone high surrogate at the end would
        // otherwise leave a piece of length 0 and the loop would not end.
        if (at + len < text.size() && text.at(at + len - 1).isHighSurrogate()) --len;
        total += MessageLength(text.mid(at, len), fullLimit, halfLimit);
        at += len;
    }
    return total;
}

QString ShownMessageText(const QString& stored) {
    QString text = stored;
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    // Cutting at the NUL comes before the blanks, so blanks in front of it count as trailing: "AB
    // ", NUL, "CD" gives "AB". Only U+0020 is removed, not the full-width blank.
    if (nul >= 0) text.truncate(nul);
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == u' ') --end;
    text.truncate(end);
    return text;
}

void PutTextsInShownForm(SettingsRecord& record) {
    record.IdCode = ShownMessageText(record.IdCode);
    for (int n = 1; n <= kMessages; ++n) record.Message[n] = ShownMessageText(record.Message[n]);
}

MessagesLook MessagesPageLook(const SettingsRecord& record, int focusedMessage, const MessageCodec& codec) {
    MessagesLook look;
    const bool free = record.FreeMessage, ext = record.ExtFreeMessage, kuten = record.KutenCode;
    look.idEnabled = record.IdCodeUsable;
    look.idRed = !codec.CanEncodeMessage(record.IdCode, free, ext, kuten);
    // The code and its separator are the same in every sent text: judge and count them once.
    QString prefix;
    int prefixCount = 0;
    bool prefixBad = false;
    if (!record.IdCode.isEmpty()) {
        prefix = record.IdCode + IdCodeSeparator(free);
        prefixCount = CountedLength(prefix, record.MaxFullChars, record.MaxHalfChars);
        prefixBad = !codec.CanEncodeMessage(prefix, free, ext, kuten);
    }
    for (int n = 1; n <= kMessages; ++n) {
        const QString& message = record.Message[n];
        MessageRowLook& row = look.rows[n];
        row.labelRed = prefixBad || !codec.CanEncodeMessage(message, free, ext, kuten);
        row.bold = n == focusedMessage;
        // Surrogate pairs could straddle the seam between code and message only if the code
        // ended in a lone high surrogate; count the whole text then.
        if (!prefix.isEmpty() && prefix.back().isHighSurrogate())
            row.count = CountedLength(prefix + message, record.MaxFullChars, record.MaxHalfChars);
        else
            row.count = prefixCount + CountedLength(message, record.MaxFullChars, record.MaxHalfChars);
        // A count equal to the limit is still allowed: with a limit of 40 and a prefix of 6, a
        // message of 34 stays plain and one of 35 turns red.
        row.countRed = row.count > record.MaxHalfChars;
    }
    return look;
}

void ChooseMojiLimit(SettingsRecord& record, int n, const std::vector<MojiLimitRow>& fresh,
                     const std::vector<MojiLimitRow>& shown) {
    if (n < 0) return;
    const auto at = static_cast<std::size_t>(n);
    // With 3 fresh rows and 5 shown ones, n = 4 takes shown[4] and n = 5 finds no row.
    const MojiLimitRow* row = at < fresh.size() ? &fresh[at] : at < shown.size() ? &shown[at] : nullptr;
    if (!row) return;
    ApplyMojiLimitRow(record, static_cast<int16_t>(n), *row);
    // Must come after the row is applied, because the row decides IdCodeUsable.
    if (!record.IdCodeUsable) record.IdCode.clear();
}
