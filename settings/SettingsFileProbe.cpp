/*
 * Decides from the raw bytes whether a settings text is CP932 or UTF-8, or refuses it with a
 * sentence for the user. ProbeSettingsText first turns away blank, UTF-16 and NUL-bearing input,
 * then splits the text into numbered lines and looks for the section line as each encoding would
 * write it. A byte-order mark commits the probe to UTF-8; without one, CP932 is tried before
 * UTF-8. The result holds either an encoding or a problem text, and the line numbers kept while
 * splitting end up in that text.
 */
#include "settings/SettingsFileProbe.h"

#include "settings/SettingsFile.h"
#include "util/Cp932.h"

#include <QStringDecoder>

#include <vector>

namespace {

constexpr QByteArrayView kBom("\xEF\xBB\xBF");

// The view points into the caller's buffer and owns nothing, so a ByteLine is valid only while the
// probed bytes live.
struct ByteLine {
    QByteArrayView bytes;
    qsizetype number;  // from 1
};

// Lines as the settings file is read: ended by CR LF, a lone CR or a lone LF.
std::vector<ByteLine> SplitLines(QByteArrayView text) {
    std::vector<ByteLine> lines;
    qsizetype start = 0, number = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back({text.sliced(start, i - start), number++});
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back({text.sliced(start), number});
    return lines;
}

// ASCII bytes are valid UTF-8 as well, so such a line proves neither encoding. Without the cast, a
// signed char holding 0x83 would be negative and pass as ASCII.
bool IsAscii(QByteArrayView bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool IsUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decode has to run before hasError is asked; the text itself is not needed.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

bool IsCp932(QByteArrayView bytes) { return !cp932::Decode(bytes.toByteArray()).contains(QChar(0xFFFD)); }

// Section and key lines: the lines whose encoding decides what is read.
bool CarriesSettings(QByteArrayView line) {
    if (line.startsWith('[') && line.endsWith(']')) return true;
    return !line.startsWith(';') && line.contains('=');
}

QByteArray SectionLine(IniEncoding encoding) {
    const QString line = u'[' + SettingsSectionName() + u']';
    return encoding == IniEncoding::Utf8 ? line.toUtf8() : cp932::Encode(line);
}

bool HasSection(const std::vector<ByteLine>& lines, IniEncoding encoding) {
    const QByteArray wanted = SectionLine(encoding);
    for (const ByteLine& l : lines)
        if (l.bytes == wanted) return true;
    return false;
}

const ByteLine* FirstNotUtf8(const std::vector<ByteLine>& lines) {
    for (const ByteLine& l : lines)
        if (!IsUtf8(l.bytes)) return &l;
    return nullptr;
}

QString NoSection() {
    return QStringLiteral("[") + SettingsSectionName() +
           QStringLiteral("] セクションがありません。文字コードが Shift_JIS (CP932) でも UTF-8 でもない可能性があります。");
}

SettingsTextProbe Refused(const QString& problem) { return {std::nullopt, problem}; }

}  // namespace

SettingsTextProbe ProbeSettingsText(const QByteArray& bytes) {
    QByteArrayView text(bytes);
    while (text.endsWith('\x1A')) text.chop(1);
    if (text.trimmed().isEmpty())
        return Refused(QStringLiteral("ファイルが空です（[") + SettingsSectionName() + QStringLiteral("] セクションがありません）。"));
    // Tested before the NUL search, because ASCII characters in UTF-16 carry a zero byte and the
    // file would be reported as not being text.
    if (text.startsWith("\xFF\xFE") || text.startsWith("\xFE\xFF"))
        return Refused(QStringLiteral("文字コードが UTF-16 です。Shift_JIS (CP932) か UTF-8 で保存し直してください。"));
    if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
        return Refused(QStringLiteral("テキストファイルではありません（%1 バイト目に NUL 文字があります）。").arg(nul + 1));

    if (text.startsWith(kBom)) {
        const std::vector<ByteLine> lines = SplitLines(text.sliced(kBom.size()));
        if (const ByteLine* bad = FirstNotUtf8(lines))
            return Refused(QStringLiteral("UTF-8 の BOM がありますが、%1 行目に UTF-8 として正しくないバイトがあります。").arg(bad->number));
        if (!HasSection(lines, IniEncoding::Utf8)) return Refused(NoSection());
        return {IniEncoding::Utf8, {}};
    }

    const std::vector<ByteLine> lines = SplitLines(text);
    if (HasSection(lines, IniEncoding::Cp932)) {
        // Every key of the settings is non-ASCII, and none is valid UTF-8 in CP932: a section or
        // key line that is UTF-8 with non-ASCII text was written in the other encoding.
        for (const ByteLine& l : lines) {
            if (CarriesSettings(l.bytes) && !IsAscii(l.bytes) && IsUtf8(l.bytes))
                return Refused(QStringLiteral("Shift_JIS (CP932) と UTF-8 が混ざっています（%1 行目が UTF-8 です）。").arg(l.number));
        }
        for (const ByteLine& l : lines) {
            // A line starting with ';' is exempt unless it has the form of a section, so an
            // unreadable byte in a comment does not refuse the file.
            if (CarriesSettings(l.bytes) && !IsCp932(l.bytes))
                return Refused(QStringLiteral("%1 行目に Shift_JIS (CP932) として読めないバイトがあります。").arg(l.number));
        }
        return {IniEncoding::Cp932, {}};
    }
    const ByteLine* bad = FirstNotUtf8(lines);
    if (!bad) {
        if (!IsAscii(text) && HasSection(lines, IniEncoding::Utf8)) return {IniEncoding::Utf8, {}};
        return Refused(NoSection());
    }
    // The section in UTF-8 with bytes that are not: the other encoding, or a broken file.
    std::vector<ByteLine> utf8Lines;
    for (const ByteLine& l : lines)
        if (IsUtf8(l.bytes)) utf8Lines.push_back(l);
    if (HasSection(utf8Lines, IniEncoding::Utf8))
        return Refused(QStringLiteral("%1 行目に UTF-8 として正しくないバイトがあります（Shift_JIS (CP932) と UTF-8 が混ざっている可能性があります）。")
                           .arg(bad->number));
    return Refused(NoSection());
}
