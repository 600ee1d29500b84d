/*
 * Turns a device memory image into labelled text lines. SettingsDumpOf builds the image from a
 * record and hands it to SettingsDumpLines, which prints bytes at fixed offsets and follows
 * pointer words to items of variable length, cut out by DumpItemBytes. Single bytes and words are
 * read through ByteAt and WordAt, whose bounds check lets a short image pass.
 */
#include "transfer/SettingsDump.h"

#include "encoding/MessageCoding.h"
#include "settings/DeviceImage.h"
#include "encoding/PhoneNumber.h"

#include <algorithm>
#include <array>

namespace {

int ByteAt(const QByteArray& image, int offset) {
    // Outside the buffer reads as 0, so a missing field prints as 00 and a missing pointer counts
    // as no item.
    if (offset < 0 || offset >= image.size()) return 0;
    return static_cast<uint8_t>(image[offset]);
}

int WordAt(const QByteArray& image, int offset) {
    // Low byte first: 34 12 in the image gives 1234 hexadecimal.
    return ByteAt(image, offset + 1) * 256 + ByteAt(image, offset);
}

QString Hex(int value) {
    return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

QString HexAt(const QByteArray& image, int offset) { return Hex(ByteAt(image, offset)); }

QString HexOf(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex().toUpper()); }

struct Labelled {
    int offset;
    const char16_t* label;
};

// Each offset is that of a two-byte pointer to the message, not of the message itself.
constexpr std::array<Labelled, 13> kMessagePointers{{
    {34, u"識別コード："},
    {36, u"入力１ＯＮ："},
    {38, u"入力１ＯＦＦ："},
    {40, u"入力２ＯＮ："},
    {42, u"入力２ＯＦＦ："},
    {44, u"入力３ＯＮ："},
    {46, u"入力３ＯＦＦ："},
    {48, u"入力４ＯＮ："},
    {50, u"入力４ＯＦＦ："},
    {52, u"全解除："},
    {54, u"停電："},
    {56, u"復電："},
    {58, u"定期通報："},
}};

const QString kFullDigits = QStringLiteral("０１２３４５６７８９");

}  // namespace

QByteArray DumpItemBytes(const QByteArray& image, int offset) {
    QByteArray item;
    if (offset < 0) return item;
    for (int k = offset; k < image.size(); ++k) {
        const uint8_t b = static_cast<uint8_t>(image[k]);
        item.append(static_cast<char>(b));
        // The ending byte is already appended: 12 34 5F 67 gives 12 34 5F. F0 needs the first
        // test, as its low four bits are 0.
        if (b >= 0xF0 || (b & 0x0F) == 0x0F) break;
    }
    return item;
}

QStringList SettingsDumpLines(const QByteArray& image, int length, const MessageCodec& codec) {
    QStringList lines;
    lines << QStringLiteral("Kavrin 500") + QStringLiteral("の設定") << QString();
    for (int i = 1; i <= 5; ++i)
        lines << QStringLiteral("設定情報%1　　　：").arg(i) + HexAt(image, 73 + i);
    lines << QStringLiteral("接点 　　　　　：") + HexAt(image, 79);
    lines << QStringLiteral("必ず通報 　　　：") + HexAt(image, 80);
    for (int i = 1; i <= 6; ++i) {
        QString hex;
        // Twelve bytes per number: the first takes 81 to 92, the sixth 141 to 152, just before the
        // field at 153.
        for (int k = 69 + 12 * i; k <= 80 + 12 * i; ++k) hex += HexAt(image, k);
        lines << QStringLiteral("電話番号%1　　　：").arg(i) + hex;
    }
    lines << QStringLiteral("文字送信待ち時間:") + HexAt(image, 153);
    lines << QStringLiteral("アボートタイマー:") + HexAt(image, 154);
    lines << QStringLiteral("呼出タイマー:") + HexAt(image, 155);
    // High byte printed first, so the value reads naturally: time 1 is byte 157, then 156.
    for (int i = 1; i <= 4; ++i)
        lines << QStringLiteral("チャタリング時間%1:").arg(i) + HexAt(image, 155 + 2 * i) + HexAt(image, 154 + 2 * i);
    lines << QStringLiteral("停電判定時間:") + HexAt(image, 165) + HexAt(image, 164);
    lines << QStringLiteral("リダイヤル数:") + HexAt(image, 166);
    lines << QStringLiteral("定期通報時間:") + HexAt(image, 167);

    // A negative length gives an empty field, and one past the buffer stops at its end.
    const int end = std::clamp(length, 0, static_cast<int>(image.size()));
    lines << QStringLiteral("外部EEPROMﾃﾞｰﾀ ：") + HexOf(image.left(end));

    for (const Labelled& m : kMessagePointers) {
        QString line = QString::fromUtf16(m.label);
        const int p = WordAt(image, m.offset);
        // A zero pointer means no message; the label is still printed, so the number of lines
        // stays the same.
        if (p != 0) {
            const QString hex = HexOf(DumpItemBytes(image, p));
            line += hex + QLatin1Char('[') + codec.DecodeMessage(HexToDialString(hex)) + QLatin1Char(']');
        }
        lines << line;
    }
    for (int i = 0; i < 6; ++i) {
        QString line = QStringLiteral("携帯メールセンター") + kFullDigits[i] + QStringLiteral("：");
        // Six pointer words at 60 to 70, ending right before the table pointer at 72.
        const int p = WordAt(image, 60 + 2 * i);
        if (p != 0) line += HexOf(DumpItemBytes(image, p));
        lines << line;
    }
    lines << QStringLiteral("認証用電話番号：");
    // The word at 72 points to a table of pointers, which ends at a zero word or where no whole
    // word is left.
    for (int at = WordAt(image, 72); at >= 0 && at + 1 < image.size(); at += 2) {
        const int p = WordAt(image, at);
        if (p == 0) break;
        lines << HexOf(DumpItemBytes(image, p));
    }
    return lines;
}

Expected<QStringList> SettingsDumpOf(const SettingsRecord& record, const MessageCodec& codec) {
    QByteArray image(kImageBufferSize, '\0');
    const ImageBuild built = BuildDeviceImage(record, codec, image);
    // Tested before the end offset, so a builder fault is not mistaken for an empty dump.
    if (built.error) return *built.error;
    const int n = built.end;
    if (n <= 0 || n > kImageMaxLength) return QStringList();
    // The whole buffer goes along: n limits only the raw data line, while items may be followed
    // beyond it.
    return SettingsDumpLines(image, n, codec);
}

QString SettingsDumpText(const QStringList& lines) {
    QString text;
    for (const QString& line : lines) text += line + QLatin1Char('\n');
    return text;
}
