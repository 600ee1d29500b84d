/*
 * Converts between dial characters and the nibbles of a packed field, and checks or splits
 * telephone numbers. DialCharCode gives the nibble that PackDialString stores, and HexToDialString
 * undoes the coding from hexadecimal text such as ByteToHex makes. Nibble 15 serves both as filler
 * and as the code of unknown characters, so reading back stops at either.
 */
#include "encoding/PhoneNumber.h"

namespace {

bool IsAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

}  // namespace

uint8_t DialCharCode(QChar c) {
    if (IsAsciiDigit(c)) return static_cast<uint8_t>(c.unicode() - u'0');
    switch (c.unicode()) {
    case u'*': return 10;
    case u'#': return 11;
    case u',': return 12;
    case u'D': return 13;
    case u'E': return 14;
    default: return 15;
    }
}

void PackDialString(QByteArray& field, const QString& text) {
    // The field keeps its size. "123" in three bytes gives 0x12, 0x3F, 0xFF: the low nibble of an
    // odd last character stays F.
    field.fill(static_cast<char>(0xFF));
    qsizetype t = 0;
    for (qsizetype b = 0; b < field.size() && t < text.size(); ++b, t += 2) {
        uint8_t byte = static_cast<uint8_t>(DialCharCode(text.at(t)) << 4 | 0x0F);
        if (t + 1 < text.size()) byte = static_cast<uint8_t>((byte & 0xF0) | DialCharCode(text.at(t + 1)));
        field[b] = static_cast<char>(byte);
    }
}

QString ByteToHex(uint8_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    QString s(2, QLatin1Char('0'));
    s[0] = QLatin1Char(kDigits[value >> 4]);
    s[1] = QLatin1Char(kDigits[value & 0x0F]);
    return s;
}

QString HexToDialString(const QString& hex) {
    QString out;
    out.reserve(hex.size());
    for (QChar c : hex) {
        switch (c.unicode()) {
        case u'A': out += QLatin1Char('*'); break;
        case u'B': out += QLatin1Char('#'); break;
        case u'C': out += QLatin1Char(','); break;
        case u'F': return out;
        // Digits, "D" and "E" stand for themselves in both forms, so they pass unchanged.
        default: out += c; break;
        }
    }
    return out;
}

bool IsDialString(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text) {
        if (!IsAsciiDigit(c) && c != QLatin1Char('#') && c != QLatin1Char('*') && c != QLatin1Char(','))
            return false;
    }
    return true;
}

QString DigitsOnly(const QString& text) {
    QString out;
    for (QChar c : text)
        if (IsAsciiDigit(c)) out += c;
    return out;
}

bool IsValidTelNum(const QString& text) { return IsDialString(text) && text.size() < 25; }

int16_t SplitOuterDigit(QString& text) {
    if (text.size() <= 2) return 15;
    // Both commas are required: "0,,123" returns 0 and leaves "123", while "0,123" stays whole and
    // returns 15.
    if (IsAsciiDigit(text.at(0)) && text.at(1) == QLatin1Char(',') && text.at(2) == QLatin1Char(',')) {
        int16_t digit = static_cast<int16_t>(text.at(0).unicode() - u'0');
        text.remove(0, 3);
        return digit;
    }
    return 15;
}
