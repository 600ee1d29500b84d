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

std::unique_ptr<Tables> BuildTables() {
    auto t = std::make_unique<Tables>();
    t->toCode.fill(-1);
    t->toChar.fill(kReplacement);

    const QByteArray name = ConverterName();
    iconv_t enc = iconv_open(name.constData(), "UTF-16LE");
    iconv_t dec = iconv_open("UTF-16LE", name.constData());
    if (enc == reinterpret_cast<iconv_t>(-1) || dec == reinterpret_cast<iconv_t>(-1)) {
        // Never guess: a settings file written without the converter would be all "?". The
        // programs check Available() at start and tell the user; reaching here is a fault.
        qFatal("%s", qUtf8Printable(MissingConverterText()));
    }

    // Decoding direction: every single byte and every lead/trail pair.
    auto decode = [&](const char* in, size_t inLen) -> int {
        char16_t out[4];
        char* ip = const_cast<char*>(in);
        char* op = reinterpret_cast<char*>(out);
        size_t il = inLen, ol = sizeof(out);
        iconv(dec, nullptr, nullptr, nullptr, nullptr);
        if (iconv(dec, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return -1;
        if (sizeof(out) - ol != 2) return -1;
        return out[0];
    };
    for (int b = 0; b < 0x100; ++b) {
        char in[1] = {static_cast<char>(b)};
        int u = decode(in, 1);
        if (u >= 0) t->toChar[b] = static_cast<char16_t>(u);
    }
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead >= 0xA0 && lead <= 0xDF) continue;
        t->isLead[lead] = true;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            int u = decode(in, 2);
            if (u >= 0) t->toChar[lead * 256 + trail] = static_cast<char16_t>(u);
        }
    }

    // Encoding direction: ask iconv for every BMP character, so duplicates map as it maps them.
    for (int u = 0; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        char16_t in[1] = {static_cast<char16_t>(u)};
        unsigned char out[8];
        char* ip = reinterpret_cast<char*>(in);
        char* op = reinterpret_cast<char*>(out);
        size_t il = 2, ol = sizeof(out);
        iconv(enc, nullptr, nullptr, nullptr, nullptr);
        if (iconv(enc, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) continue;
        size_t n = sizeof(out) - ol;
        if (n == 1) t->toCode[u] = out[0];
        else if (n == 2) t->toCode[u] = out[0] * 256 + out[1];
    }
    iconv_close(enc);
    iconv_close(dec);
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
            char16_t u = t.toChar[b * 256 + p[i + 1]];
            if (u != kReplacement) {
                out.append(QChar(u));
                ++i;
                continue;
            }
        }
        out.append(QChar(t.isLead[b] ? kReplacement : t.toChar[b]));
    }
    return out;
}

}  // namespace cp932
