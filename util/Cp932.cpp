/*
 * Converts between UTF-16 text and CP932 bytes by looking up two 65536-entry arrays. BuildTables
 * fills them from the included generated data, decoding first and encoding derived from it, and
 * T() runs it once, on whichever lookup comes first. Encode, Decode and the single-character
 * functions share that one read-only result. The converter name set for tests is separate state:
 * it steers Available and MissingConverterText, and the tables ignore it.
 */
#include "util/Cp932.h"

#include <iconv.h>

#include <QtGlobal>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace cp932 {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

QByteArray& ConverterNameOverride() {
    static QByteArray name;
    return name;
}

QByteArray ConverterName() {
    return ConverterNameOverride().isEmpty() ? QByteArrayLiteral("CP932") : ConverterNameOverride();
}

struct Tables {
    std::array<int32_t, 0x10000> toCode;     // UTF-16 unit -> code, -1 none
    std::array<char16_t, 0x10000> toChar;    // code -> UTF-16 unit, 0xFFFD none
    std::array<bool, 0x100> isLead{};
};

#include "Cp932Table.inc"

constexpr bool IsLeadByte(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// From the tables generated at build time: the decoding table as it stands, the encoding table
// as its inverse (first code wins) with iconv's own choices where they differ.
std::unique_ptr<Tables> BuildTables() {
    auto t = std::make_unique<Tables>();
    t->toCode.fill(-1);
    t->toChar.fill(kReplacement);
    for (int b = 0; b < 0x100; ++b) t->toChar[b] = kSingleByte[b];
    int row = 0;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsLeadByte(lead)) continue;
        t->isLead[lead] = true;
        // Rows exist for lead bytes only, so row advances apart from lead: 0x9F takes row 30 and
        // 0xE0 row 31. Trail bytes start at 0x40, so the first row lands at index 0x8140.
        std::memcpy(&t->toChar[lead * 256 + 0x40], kDoubleByte[row++], sizeof(kDoubleByte[0]));
    }
    for (int code = 0; code < 0x10000; ++code) {
        const char16_t u = t->toChar[code];
        // Codes rise, so when two decode to one character the lower is kept. Skipping kReplacement
        // keeps U+FFFD from taking the first unused code.
        if (u != kReplacement && t->toCode[u] < 0) t->toCode[u] = code;
    }
    // Must follow the inverse loop, since it overwrites its results.
    for (const EncodeChoice& c : kEncodeChoices) t->toCode[c.ch] = c.code;
    return t;
}

const Tables& T() {
    static std::once_flag once;
    static std::unique_ptr<Tables> tables;
    std::call_once(once, [] { tables = BuildTables(); });
    return *tables;
}

}  // namespace

bool Available() {
    // The tables are built in; only a test that names another converter asks iconv.
    if (ConverterNameOverride().isEmpty()) return true;
    const QByteArray name = ConverterName();
    for (const auto& [to, from] : {std::pair{name.constData(), "UTF-16LE"}, std::pair{"UTF-16LE", name.constData()}}) {
        iconv_t cd = iconv_open(to, from);
        if (cd == reinterpret_cast<iconv_t>(-1)) return false;
        iconv_close(cd);
    }
    return true;
}

QString MissingConverterText() {
    return QStringLiteral("文字コード ") + QString::fromLatin1(ConverterName()) +
           QStringLiteral(" の変換機能 (iconv) がありません。設定ファイルを正しく読み書きできないため、終了します。");
}

void SetConverterNameForTest(const QByteArray& name) { ConverterNameOverride() = name; }

int CodeOf(char16_t ch) { return T().toCode[ch]; }

// The -1 of an unmapped character also gives false here.
bool IsDoubleByte(char16_t ch) { return T().toCode[ch] > 0xFF; }

char16_t CharOf(int code) {
    if (code < 0 || code > 0xFFFF) return kReplacement;
    return T().toChar[code];
}

QByteArray Encode(const QString& text) {
    const Tables& t = T();
    QByteArray out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t ch = text.at(i).unicode();
        // Without this test a pair would come out as two question marks, one per half.
        if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i;  // a pair is one character with no CP932 form
            out.append('?');
            continue;
        }
        int code = t.toCode[ch];
        if (code < 0) out.append('?');
        else if (code > 0xFF) {
            out.append(static_cast<char>(code >> 8));
            out.append(static_cast<char>(code & 0xFF));
        } else out.append(static_cast<char>(code));
    }
    return out;
}

QString Decode(const QByteArray& bytes) {
    const Tables& t = T();
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        unsigned char b = p[i];
        if (t.isLead[b] && i + 1 < n) {
            // A pair with no character uses up only its lead byte: 81 20 gives U+FFFD, and 20 is
            // then decoded on its own.
            char16_t u = t.toChar[b * 256 + p[i + 1]];
            if (u != kReplacement) {
                out.append(QChar(u));
                ++i;
                continue;
            }
        }
        // Reached with a lead byte only when it ends the input or its pair has no character.
        out.append(QChar(t.isLead[b] ? kReplacement : t.toChar[b]));
    }
    return out;
}

}  // namespace cp932
