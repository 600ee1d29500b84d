#include "encoding/MessageCoding.h"

#include "util/Cp932.h"

#include <algorithm>
#include <limits>

namespace {

bool IsAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// Length in UTF-16 units of the character at i: a surrogate pair is one character (without a
// CP932 form), everything else one unit.
qsizetype CharUnits(const QString& text, qsizetype i) {
    // A surrogate without its partner counts as one unit, so the walk still moves on.
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return 2;
    return 1;
}

// The run open at the end of the output. None, at the start and after a kuten code, makes the next
// table code write its opener.
enum class Run { None, Free, Ext };

// Appends a table code, opening its run first when another run is current; false without a code.
bool AppendTableCode(const QString& code, Run table, const QString& opener, Run& run, QString* out) {
    if (code.isEmpty()) return false;
    if (out) {
        if (run != table) *out += opener;
        *out += code;
    }
    run = table;
    return true;
}

// Appends the coding of one character (units at text[i], n units long) and returns false when
// it has none among the allowed ones.
bool EncodeChar(const MessageCodec& codec, const QString& text, qsizetype i, qsizetype n, bool free, bool ext,
                bool kuten, Run& run, QString* out) {
    if (n != 1) return false;  // outside the BMP: no CP932 form
    const QChar ch = text.at(i);
    if (kuten) {
        const int sjis = cp932::CodeOf(ch.unicode());
        if (sjis > 0xFF && !IsExcludedDbcs(sjis)) {  // KutenOf(ch) is not empty
            if (out) *out += QLatin1Char('#') + JisToKutenText(SjisToJis(sjis));
            run = Run::None;
            return true;
        }
    }
    if (ext && AppendTableCode(codec.ExtCodeOf(ch), Run::Ext, QStringLiteral("*3*3"), run, out)) return true;
    if (free && AppendTableCode(codec.FreeCodeOf(ch), Run::Free, QStringLiteral("*2*2"), run, out)) return true;
    return false;
}

// Decimal value of two ASCII digits at s[i].
int TwoDigits(const QString& s, qsizetype i) {
    return (s.at(i).unicode() - u'0') * 10 + (s.at(i + 1).unicode() - u'0');
}

}  // namespace

bool IsFullWidth(QChar ch) { return cp932::CodeOf(ch.unicode()) > 0xFF; }

QString KutenOf(QChar ch) {
    const int code = cp932::CodeOf(ch.unicode());
    if (code <= 0xFF || IsExcludedDbcs(code)) return QString();
    return JisToKutenText(SjisToJis(code));
}

int32_t SjisToJis(int32_t sjis) {
    // Example: 0x82A0 has lead 0x82, so j1 = 0x12 * 2 = 0x24; trail 0xA0 gives j2 = 0x22, together
    // 0x2422.
    const int32_t s1 = (sjis >> 8) & 0xFF;
    const int32_t s2 = sjis & 0xFF;
    int32_t j1 = (s1 - (s1 < 0xA0 ? 0x70 : 0xB0)) * 2;
    // Two JIS rows share one lead byte: trails below 0x9F belong to the odd row, the others to the
    // even one.
    if (s2 < 0x9F) j1 -= 1;
    int32_t j2;
    // Trail bytes skip 0x7F, so the offset shifts there: 0x7E gives 0x5F and 0x80 gives 0x60.
    if (s2 < 0x80) j2 = s2 - 0x1F;
    else if (s2 < 0x9F) j2 = s2 - 0x20;
    else j2 = s2 - 0x7E;
    return j1 * 256 + j2;
}

int32_t JisToSjis(int32_t jis) {
    const int32_t j1 = (jis >> 8) & 0xFF;
    const int32_t j2 = jis & 0xFF;
    // Rounding up puts an odd row and the even row after it on one lead byte: 0x23 and 0x24 both
    // give 0x82.
    const int32_t s1 = (j1 < 0x5F ? 0x70 : 0xB0) + (j1 + 1) / 2;
    int32_t s2;
    if (j1 % 2 == 0) s2 = j2 + 0x7E;
    else if (j2 < 0x60) s2 = j2 + 0x1F;
    else s2 = j2 + 0x20;
    return s1 * 256 + s2;
}

QString JisToKutenText(int32_t jis) {
    const int32_t row = ((jis >> 8) & 0xFF) - 0x20;
    const int32_t cell = (jis & 0xFF) - 0x20;
    return QStringLiteral("%1%2").arg(row, 2, 10, QLatin1Char('0')).arg(cell, 2, 10, QLatin1Char('0'));
}

int32_t KutenTextToJis(const QString& kuten) {
    return kuten.left(2).toInt() * 256 + kuten.mid(2, 2).toInt() + 0x2020;
}

bool IsExcludedDbcs(int32_t sjis) {
    // The bounds follow the row layout: 0x8540 is row 9 cell 1 and 0x889E is row 15 cell 94.
    return (sjis >= 0x8540 && sjis <= 0x889E) || (sjis >= 0xEB40 && sjis <= 0xEFFC) ||
           (sjis >= 0xF040 && sjis <= 0xFCFC);
}

bool AllDigits(const QString& text) {
    for (QChar c : text)
        if (!IsAsciiDigit(c)) return false;
    return true;
}

bool MessageCodec::CanEncodeMessage(const QString& text, bool free, bool ext, bool kuten) const {
    Run run = Run::None;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = CharUnits(text, i);
        if (!EncodeChar(*this, text, i, n, free, ext, kuten, run, nullptr)) return false;
        i += n;
    }
    return true;
}

QString MessageCodec::EncodeMessage(const QString& text, bool free, bool ext, bool kuten) const {
    QString out;
    Run run = Run::None;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = CharUnits(text, i);
        EncodeChar(*this, text, i, n, free, ext, kuten, run, &out);
        i += n;
    }
    return out;
}

QString MessageCodec::DecodeMessage(const QString& digits) const {
    // "##" is appended as the end mark, so a lone "#" at the very end joins it.
    const QString s = digits + QStringLiteral("##");
    auto at = [&s](qsizetype i) { return i < s.size() ? s.at(i) : QChar(); };
    auto digitsAt = [&](qsizetype i, qsizetype n) {
        for (qsizetype k = 0; k < n; ++k)
            if (!IsAsciiDigit(at(i + k))) return false;
        return true;
    };
    auto startsAt = [&s](qsizetype i, const char* prefix) {
        return QStringView(s).mid(i).startsWith(QLatin1String(prefix));
    };

    QString out;
    qsizetype p = 0;
    while (p < s.size()) {
        if (startsAt(p, "##")) break;
        if (at(p) == QLatin1Char('#') && digitsAt(p + 1, 4)) {
            const int row = TwoDigits(s, p + 1);
            const int cell = TwoDigits(s, p + 3);
            const char16_t ch = (row >= 1 && row <= 94 && cell >= 1 && cell <= 94)
                                    ? cp932::CharOf(JisToSjis(KutenTextToJis(s.mid(p + 1, 4))))
                                    : char16_t(0xFFFD);
            // A code that names no character comes out as it stands.
            if (ch != 0xFFFD) out += QChar(ch);
            else out += s.mid(p, 5);
            p += 5;
        } else if ((startsAt(p, "*2*2") || startsAt(p, "*3*3")) && digitsAt(p + 4, 2)) {
            const StringList& table = (at(p + 1) == QLatin1Char('2') ? *free_ : *ext_).textByCode;
            p += 4;
            while (digitsAt(p, 2)) {
                const QString code = s.mid(p, 2);
                const int32_t index = table.IndexOf(code);
                out += index >= 0 ? table.GetObject(index)->toText() : code;
                p += 2;
            }
        } else if (startsAt(p, "*4*4") && digitsAt(p + 4, 2)) {
            out += s.mid(p, 6);
            p += 6;
        } else if (startsAt(p, "*05") && digitsAt(p + 3, 2)) {
            out += s.mid(p, 5);
            p += 5;
        } else if (startsAt(p, "*2")) {
            out += QLatin1Char('-');
            p += 2;
        } else if (startsAt(p, "*4")) {
            out += QLatin1Char('(');
            p += 2;
        } else if (startsAt(p, "*6")) {
            out += QLatin1Char(')');
            p += 2;
        } else if (startsAt(p, "*8")) {
            out += QLatin1Char(' ');
            p += 2;
        } else {
            out += s.at(p);
            p += 1;
        }
    }
    return out;
}

int16_t MessageLength(const QString& text, int16_t fullLimit, int16_t halfLimit) {
    int64_t count = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = CharUnits(text, i);
        // With limits that differ "あA" counts 3, with equal limits 2; a surrogate pair counts 1
        // either way.
        count += (fullLimit != halfLimit && n == 1 && IsFullWidth(text.at(i))) ? 2 : 1;
        i += n;
    }
    // A count beyond the 16-bit range stays at its top instead of wrapping to a negative one.
    return static_cast<int16_t>(std::min<int64_t>(count, std::numeric_limits<int16_t>::max()));
}
