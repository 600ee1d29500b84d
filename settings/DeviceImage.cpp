#include "settings/DeviceImage.h"

#include "encoding/MessageCoding.h"
#include "encoding/PhoneNumber.h"
#include "settings/SettingsRecord.h"

#include <algorithm>
#include <source_location>
#include <vector>

namespace {

// Fixed area.
constexpr int kEndOffsetAt = 32;
constexpr int kIdCodePtrAt = 34;
constexpr int kMessagePtrAt = 36;    // + 2(n-1)
constexpr int kCenterCmdPtrAt = 60;  // + 2(n-1)
constexpr int kRecTablePtrAt = 72;
constexpr int kFlags1At = 74;
constexpr int kFlags2At = 75;
constexpr int kTelTypeAt = 76;       // two per byte, odd destination in the low nibble
constexpr int kInputTypeAt = 79;
constexpr int kMustCallAt = 80;
// Six fields of 12 bytes fill offsets 81 to 152, so the last one ends right before
// kCharWaitTimeAt.
constexpr int kTelNumAt = 81;        // + 12(n-1)
constexpr int kTelNumSize = 12;
constexpr int kCharWaitTimeAt = 153;
constexpr int kAbortTimerAt = 154;
constexpr int kCallTimerAt = 155;
constexpr int kChatterTimeAt = 156;  // + 2(n-1)
constexpr int kBlackOutTimeAt = 164;
constexpr int kRedialCountAt = 166;
constexpr int kRegularTimeAt = 167;
constexpr int kRecNumberSize = 13;   // also the work field for the destination numbers
constexpr int kTimeUnitMs = 20;

// Flags 1.
constexpr uint8_t kCircuitAuto = 0x01;
constexpr uint8_t kAllOffCall = 0x02;
constexpr uint8_t kBlackOut = 0x04;
constexpr uint8_t kEachOffCall = 0x08;
constexpr uint8_t kCircuitDial = 0x10;
constexpr uint8_t kReceive = 0x20;
constexpr uint8_t kWakeUpIgnore = 0x40;
constexpr uint8_t kRegularMail = 0x80;
// Flags 2.
constexpr uint8_t kNumberAuth = 0x01;
constexpr uint8_t kReceiveAfter1Min = 0x02;

constexpr int32_t kSubscriptError = 9;
constexpr int32_t kDamagedImageError = static_cast<int32_t>(0x80040002u);

const QString& ModuleName() {
    static const QString name = QStringLiteral("mdlKV400FileIO.");
    return name;
}

// The run-time error of a conversion, with the line of the step that found it.
Failure Fault(int32_t number, const QString& text, const std::source_location& where) {
    return Failure::Program(number, ModuleName(), text, static_cast<int32_t>(where.line()));
}

Failure Overflow(const std::source_location& where) {
    return Fault(kOverflowError, QStringLiteral("オーバーフローしました。"), where);
}

Failure Subscript(const std::source_location& where) {
    return Fault(kSubscriptError, QStringLiteral("インデックスが有効範囲にありません。"), where);
}

// ---- building ----

// Milliseconds as a 16-bit count of 20 ms units (truncated toward zero, low 16 bits kept).
uint16_t TimeUnits(int32_t ms) { return static_cast<uint16_t>(static_cast<uint32_t>(ms / kTimeUnitMs) & 0xFFFFu); }

// Low byte first: 300 (0x012C) is stored as 2C 01. Both bytes must already exist, since the array
// is not extended here.
void PutWord(QByteArray& bytes, int at, int value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Appends a nibble item: two dial characters per byte, first in the high nibble, ending with an
// F nibble (an even-length string gets a whole 0xFF byte). floor(L/2) + 1 bytes.
void AppendNibbleItem(QByteArray& area, const QString& dial) {
    // The item is sized before packing: "123" needs 2 bytes, its fourth nibble being the F, while
    // "1234" needs 3, the last being 0xFF.
    QByteArray item(dial.size() / 2 + 1, '\0');
    PackDialString(item, dial);
    area += item;
}

QString IdCodeDialString(const SettingsRecord& s, const MessageCodec& codec) {
    const QString close = s.FreeMessage ? QStringLiteral(")") : QStringLiteral("）");
    return codec.EncodeMessage(s.IdCode + close, s.FreeMessage, s.ExtFreeMessage, s.KutenCode);
}

// The variable area (offset 168 on) and the pointers into it, as image offsets.
struct VariableArea {
    QByteArray bytes;
    int idCodePtr = 0;
    int messagePtr[kMessages] = {};
    int centerCmdPtr[kDestinations] = {};
    int recTablePtr = 0;
    // The image offset at which the next item will start: 168 while bytes is empty. It gives an
    // item's pointer only when called before that item is appended.
    int end() const { return kImageVariableArea + static_cast<int>(bytes.size()); }
};

VariableArea BuildVariableArea(const SettingsRecord& s, const MessageCodec& codec) {
    VariableArea v;
    if (!s.IdCode.isEmpty()) {
        v.idCodePtr = v.end();
        AppendNibbleItem(v.bytes, IdCodeDialString(s, codec));
    }
    for (int n = 1; n <= kMessages; ++n) {
        if (s.Message[n].isEmpty()) continue;
        v.messagePtr[n - 1] = v.end();
        AppendNibbleItem(v.bytes, codec.EncodeMessage(s.Message[n], s.FreeMessage, s.ExtFreeMessage, s.KutenCode));
    }
    for (int n = 1; n <= kDestinations; ++n) {
        if (s.CenterCmd[n].isEmpty()) continue;
        v.centerCmdPtr[n - 1] = v.end();
        AppendNibbleItem(v.bytes, s.CenterCmd[n]);
    }
    int k = 0;
    while (k < kRecNumbers && !s.RecNumber[k + 1].isEmpty()) ++k;
    v.recTablePtr = v.end();
    const qsizetype table = v.bytes.size();
    v.bytes += QByteArray(2 * (k + 1), '\0');  // k pointers and the 0 terminator
    QByteArray field(kRecNumberSize, '\0');
    for (int i = 1; i <= k; ++i) {
        PutWord(v.bytes, static_cast<int>(table) + 2 * (i - 1), v.end());
        PackDialString(field, s.RecNumber[i]);
        v.bytes += field;
    }
    return v;
}

// Puts value into the fixed fields (bytes 74-167) at image offset at.
void Put(QByteArray& fields, int at, uint8_t value) { fields[at - kFlags1At] = static_cast<char>(value); }

// Puts value as one byte; an overflow at the caller's line when it does not fit.
std::optional<Failure> PutByte(QByteArray& fields, int at, int value,
                               const std::source_location& where = std::source_location::current()) {
    if (value < 0 || value > 0xFF) return Overflow(where);
    Put(fields, at, static_cast<uint8_t>(value));
    return std::nullopt;
}

// Puts two values as the nibbles of one byte, low first; an overflow at the caller's line when
// either does not fit.
std::optional<Failure> PutNibbles(QByteArray& fields, int at, int low, int high,
                                  const std::source_location& where = std::source_location::current()) {
    if (low < 0 || low > 0x0F || high < 0 || high > 0x0F) return Overflow(where);
    Put(fields, at, static_cast<uint8_t>(low | high << 4));
    return std::nullopt;
}

// Bytes 74-167, or the first value that does not fit its byte or nibble.
Expected<QByteArray> BuildFixedFields(const SettingsRecord& s) {
    QByteArray f(kImageVariableArea - kFlags1At, static_cast<char>(0xFF));
    auto put = [&f](int at, uint8_t value) { Put(f, at, value); };

    uint8_t flags1 = 0;
    if (s.Circuit == 0) flags1 |= kCircuitAuto;
    if (s.AllOffCall) flags1 |= kAllOffCall;
    if (s.BlackOut) flags1 |= kBlackOut;
    if (s.EachOffCall) flags1 |= kEachOffCall;
    if (s.Circuit == 2) flags1 |= kCircuitDial;
    if (s.Receive) flags1 |= kReceive;
    if (s.WakeUpIgnore) flags1 |= kWakeUpIgnore;
    if (s.RegularMail) flags1 |= kRegularMail;
    put(kFlags1At, flags1);

    uint8_t flags2 = 0;
    if (s.NumberAuth) flags2 |= kNumberAuth;
    if (s.ReceiveAfter1Min) flags2 |= kReceiveAfter1Min;
    put(kFlags2At, flags2);

    for (int m = 1; m <= 3; ++m)
        if (auto fault = PutNibbles(f, kTelTypeAt + m - 1, s.TelType[2 * m - 1], s.TelType[2 * m])) return *fault;

    uint8_t contacts = 0;
    for (int n = 1; n <= kInputs; ++n)
        if (s.InputType[n] == 1) contacts |= static_cast<uint8_t>(1u << (n - 1));
    put(kInputTypeAt, contacts);

    uint8_t mustCall = 0;
    for (int n = 1; n <= kDestinations; ++n)
        if (s.MustCall[n]) mustCall |= static_cast<uint8_t>(1u << (n - 1));
    put(kMustCallAt, mustCall);

    QByteArray work(kRecNumberSize, '\0');
    for (int n = 1; n <= kDestinations; ++n) {
        PackDialString(work, s.TelNum[n]);
        f.replace(kTelNumAt + kTelNumSize * (n - 1) - kFlags1At, kTelNumSize, work.left(kTelNumSize));
    }

    if (auto fault = PutByte(f, kCharWaitTimeAt, s.CharWaitTime)) return *fault;
    if (auto fault = PutByte(f, kAbortTimerAt, s.AbortTimer)) return *fault;
    if (auto fault = PutByte(f, kCallTimerAt, s.CallTimer)) return *fault;
    for (int n = 1; n <= kInputs; ++n) {
        const uint16_t units = TimeUnits(s.ChatterTime[n]);
        put(kChatterTimeAt + 2 * (n - 1), static_cast<uint8_t>(units & 0xFF));
        put(kChatterTimeAt + 2 * (n - 1) + 1, static_cast<uint8_t>(units >> 8));
    }
    const uint16_t blackOut = TimeUnits(s.BlackOutTime);
    put(kBlackOutTimeAt, static_cast<uint8_t>(blackOut & 0xFF));
    put(kBlackOutTimeAt + 1, static_cast<uint8_t>(blackOut >> 8));
    if (auto fault = PutByte(f, kRedialCountAt, s.RedialCount)) return *fault;
    if (auto fault = PutByte(f, kRegularTimeAt, s.RegularTime)) return *fault;
    return f;
}

// ---- reading ----

// Bounds-checked view of an untrusted image. An access outside it reads 0 and is kept as a
// subscript error at the caller's line (the first one only): a step that reads outside ends
// with Fault(), which comes before whatever it found from those zeros.
class ImageView {
public:
    // Keeps a reference, not a copy, so the byte array must outlive the view.
    explicit ImageView(const QByteArray& bytes) : bytes_(bytes) {}

    uint8_t Byte(int at, const std::source_location& where = std::source_location::current()) const {
        if (at < 0 || at >= bytes_.size()) {
            if (!fault_) fault_ = Subscript(where);
            return 0;
        }
        return static_cast<uint8_t>(bytes_[at]);
    }
    int Word(int at, const std::source_location& where = std::source_location::current()) const {
        return Byte(at, where) | Byte(at + 1, where) << 8;
    }
    // The dial string of a nibble item: bytes up to and including the first one that is 0xF0 or
    // more or has F as its low nibble, at most maxBytes of them.
    QString DialItem(int at, int maxBytes,
                     const std::source_location& where = std::source_location::current()) const {
        QString hex;
        for (int i = 0; i < maxBytes; ++i) {
            const uint8_t b = Byte(at + i, where);
            hex += ByteToHex(b);
            if (b >= 0xF0 || (b & 0x0F) == 0x0F) break;
        }
        return HexToDialString(hex);
    }
    // The dial string of a fixed field of size bytes, up to its first F nibble.
    QString DialField(int at, int size, const std::source_location& where = std::source_location::current()) const {
        QString hex;
        for (int i = 0; i < size; ++i) hex += ByteToHex(Byte(at + i, where));
        return HexToDialString(hex);
    }
    bool Bit(int at, int bit, const std::source_location& where = std::source_location::current()) const {
        return (Byte(at, where) >> bit & 1) != 0;
    }

    const std::optional<Failure>& Fault() const { return fault_; }
    // The first access outside the image, else found.
    std::optional<Failure> FaultOr(std::optional<Failure> found) const { return fault_ ? fault_ : std::move(found); }

private:
    const QByteArray& bytes_;
    mutable std::optional<Failure> fault_;
};


// ---- consistency of an image read back ----

Failure Damaged(const QString& what, const std::source_location& where = std::source_location::current()) {
    return Fault(kDamagedImageError, QStringLiteral("本体メモリイメージの不整合: ") + what, where);
}

// The text of a message code string decodes into codes it knows: some choice of the codings
// gives the same string again.
bool DecodesCleanly(const QString& digits, const MessageCodec& codec) {
    const QString text = codec.DecodeMessage(digits);
    for (int flags = 0; flags < 8; ++flags)
        if (codec.EncodeMessage(text, flags & 1, flags & 2, flags & 4) == digits) return true;
    return false;
}

struct ItemSpan {
    int start;
    int end;   // first byte after it
    QString name;
};

// Length in bytes of the nibble item at p (up to and including its end byte), reading no
// further than limit; 0 when it does not end before limit.
int NibbleItemLength(const ImageView& image, int p, int limit) {
    for (int at = p; at < limit; ++at) {
        const uint8_t b = image.Byte(at);
        if (b >= 0xF0 || (b & 0x0F) == 0x0F) return at - p + 1;
    }
    return 0;
}

// The checks an image from a device passes before it is decoded: every pointer inside the
// variable area and before the end offset, every item ending where the next begins and before
// the end offset, the end offset where the last item ends, every text decoding without an
// unknown code. A write stopped part way leaves an image that fails them. The first check that
// fails, or nothing (the view's Fault() comes before it).
std::optional<Failure> FindInconsistency(const ImageView& image, int whole, const MessageCodec& codec) {
    const int end = image.Word(kEndOffsetAt);
    if (end < kImageVariableArea + 2 || end > kImageMaxLength || end > whole)
        return Damaged(QStringLiteral("終端オフセット %1").arg(end));
    std::vector<ItemSpan> items;
    const auto outside = [&](int p, const QString& name) -> std::optional<Failure> {
        if (p != 0 && (p < kImageVariableArea || p >= end))
            return Damaged(QStringLiteral("%1 の位置 %2 が範囲外").arg(name).arg(p));
        return std::nullopt;
    };
    // The nibble item whose pointer is at `at`, if it has one.
    const auto nibbleItem = [&](int at, const QString& name, bool message) -> std::optional<Failure> {
        const int p = image.Word(at);
        if (auto fault = outside(p, name)) return fault;
        if (p == 0) return std::nullopt;
        const int length = NibbleItemLength(image, p, end);
        if (length == 0) return Damaged(QStringLiteral("%1 が終端オフセットまでに終わらない").arg(name));
        // An item may be empty: a text none of whose characters has a coding is stored so.
        if (message && !DecodesCleanly(image.DialItem(p, length), codec)) return Damaged(QStringLiteral("%1 に不明なコード").arg(name));
        items.push_back({p, p + length, name});
        return std::nullopt;
    };
    if (auto fault = nibbleItem(kIdCodePtrAt, QStringLiteral("識別コード"), true)) return fault;
    for (int n = 1; n <= kMessages; ++n)
        if (auto fault = nibbleItem(kMessagePtrAt + 2 * (n - 1), QStringLiteral("メッセージ%1").arg(n), true)) return fault;
    for (int n = 1; n <= kDestinations; ++n)
        if (auto fault = nibbleItem(kCenterCmdPtrAt + 2 * (n - 1), QStringLiteral("手順%1").arg(n), false)) return fault;
    const QString table = QStringLiteral("着信許可番号表");
    const int t = image.Word(kRecTablePtrAt);
    if (auto fault = outside(t, table)) return fault;
    if (t == 0) return Damaged(table + QStringLiteral(" がない"));
    int k = 0;
    while (true) {
        if (t + 2 * k + 2 > end) return Damaged(table + QStringLiteral(" の終わりがない"));
        if (image.Word(t + 2 * k) == 0) break;
        if (++k > kRecNumbers) return Damaged(table + QStringLiteral(" の番号が多すぎる"));
    }
    const int fields = t + 2 * (k + 1);
    items.push_back({t, fields, table});
    for (int i = 1; i <= k; ++i) {
        const QString name = QStringLiteral("着信許可番号%1").arg(i);
        const int f = image.Word(t + 2 * (i - 1));
        if (f < fields || f + kRecNumberSize > end) return Damaged(QStringLiteral("%1 の位置 %2 が範囲外").arg(name).arg(f));
        items.push_back({f, f + kRecNumberSize, name});
    }
    // The items follow one another from the start of the variable area, as they are written.
    std::sort(items.begin(), items.end(), [](const ItemSpan& a, const ItemSpan& b) { return a.start < b.start; });
    if (items.front().start != kImageVariableArea)
        return Damaged(QStringLiteral("%1 の前に隙間").arg(items.front().name));
    for (size_t i = 0; i + 1 < items.size(); ++i) {
        if (items[i].end > items[i + 1].start)
            return Damaged(QStringLiteral("%1 が %2 と重なる").arg(items[i].name, items[i + 1].name));
        if (items[i].end < items[i + 1].start)
            return Damaged(QStringLiteral("%1 と %2 の間に隙間").arg(items[i].name, items[i + 1].name));
    }
    if (items.back().end != end)
        return Damaged(QStringLiteral("終端オフセット %1 が最後の項目の終わり %2 と違う").arg(end).arg(items.back().end));
    return std::nullopt;
}

}  // namespace

ImageBuild BuildDeviceImage(const SettingsRecord& s, const MessageCodec& codec, QByteArray& image) {
    if (image.size() < kImageBufferSize) image.append(QByteArray(kImageBufferSize - image.size(), '\0'));
    const VariableArea v = BuildVariableArea(s, codec);
    const int end = v.end();
    if (end > kImageMaxLength) {
        // Too large for the device. The end offset is returned only while it still lies in the
        // buffer; anything larger would have run past it and gives 0.
        const int line = __LINE__;
        return {static_cast<int16_t>(end <= kImageBufferSize ? end : 0),
                Failure::Program(kClassErrorNumber, ModuleName(), QStringLiteral("EEPROM Data が最大サイズを超えました"), line)};
    }
    const Expected<QByteArray> fixed = BuildFixedFields(s);
    if (!fixed) return {0, fixed.failure()};

    image.replace(0, kFlags1At, QByteArray(kFlags1At, '\0'));
    PutWord(image, kEndOffsetAt, end);
    PutWord(image, kIdCodePtrAt, v.idCodePtr);
    for (int n = 1; n <= kMessages; ++n) PutWord(image, kMessagePtrAt + 2 * (n - 1), v.messagePtr[n - 1]);
    for (int n = 1; n <= kDestinations; ++n) PutWord(image, kCenterCmdPtrAt + 2 * (n - 1), v.centerCmdPtr[n - 1]);
    PutWord(image, kRecTablePtrAt, v.recTablePtr);
    image.replace(kFlags1At, fixed->size(), *fixed);
    image.replace(kImageVariableArea, v.bytes.size(), v.bytes);
    return {static_cast<int16_t>(end), std::nullopt};
}

int DeviceImageEnd(const SettingsRecord& s, const MessageCodec& codec) { return BuildVariableArea(s, codec).end(); }

std::optional<Failure> DecodeDeviceImage(const QByteArray& bytes, const MessageCodec& codec, SettingsRecord& record) {
    const ImageView image(bytes);
    const int whole = static_cast<int>(bytes.size());
    if (auto fault = image.FaultOr(FindInconsistency(image, whole, codec))) return fault;
    // Decoded into a copy: the record changes only when every read stayed inside the image.
    SettingsRecord s = record;
    s.IdCode.clear();
    if (const int p = image.Word(kIdCodePtrAt)) {
        QString text = codec.DecodeMessage(image.DialItem(p, whole));
        if (text.endsWith(QLatin1Char(')')) || text.endsWith(QChar(u'）'))) text.chop(1);
        s.IdCode = text;
    }
    for (int n = 1; n <= kMessages; ++n) {
        s.Message[n].clear();
        if (const int p = image.Word(kMessagePtrAt + 2 * (n - 1))) s.Message[n] = codec.DecodeMessage(image.DialItem(p, whole));
    }
    for (int n = 1; n <= kDestinations; ++n) {
        s.CenterCmd[n].clear();
        if (const int p = image.Word(kCenterCmdPtrAt + 2 * (n - 1))) s.CenterCmd[n] = image.DialItem(p, whole);
    }
    // A table pointer of 0 means no table.
    if (const int t = image.Word(kRecTablePtrAt)) {
        for (int n = 1; n <= kRecNumbers; ++n) {
            const int p = image.Word(t + 2 * (n - 1));
            if (p == 0) break;
            s.RecNumber[n] = image.DialItem(p, kRecNumberSize);
            if (s.RecNumber[n].isEmpty()) break;  // the numbers stay packed, as the table is built
        }
    }

    s.AllOffCall = image.Bit(kFlags1At, 1);
    s.BlackOut = image.Bit(kFlags1At, 2);
    s.EachOffCall = image.Bit(kFlags1At, 3);
    s.Receive = image.Bit(kFlags1At, 5);
    s.WakeUpIgnore = image.Bit(kFlags1At, 6);
    s.RegularMail = image.Bit(kFlags1At, 7);
    s.Circuit = image.Bit(kFlags1At, 0) ? 0 : image.Bit(kFlags1At, 4) ? 2 : 1;
    s.NumberAuth = image.Bit(kFlags2At, 0);
    s.ReceiveAfter1Min = image.Bit(kFlags2At, 1);
    for (int m = 1; m <= 3; ++m) {
        const uint8_t b = image.Byte(kTelTypeAt + m - 1);
        s.TelType[2 * m - 1] = static_cast<int16_t>(b & 0x0F);
        s.TelType[2 * m] = static_cast<int16_t>(b >> 4);
    }
    for (int n = 1; n <= kInputs; ++n) s.InputType[n] = image.Bit(kInputTypeAt, n - 1) ? 1 : 0;
    for (int n = 1; n <= kDestinations; ++n) s.MustCall[n] = image.Bit(kMustCallAt, n - 1);
    for (int n = 1; n <= kDestinations; ++n)
        s.TelNum[n] = image.DialField(kTelNumAt + kTelNumSize * (n - 1), kTelNumSize);
    s.CharWaitTime = image.Byte(kCharWaitTimeAt);
    s.AbortTimer = image.Byte(kAbortTimerAt);
    s.CallTimer = image.Byte(kCallTimerAt);
    for (int n = 1; n <= kInputs; ++n) s.ChatterTime[n] = image.Word(kChatterTimeAt + 2 * (n - 1)) * kTimeUnitMs;
    s.BlackOutTime = image.Word(kBlackOutTimeAt) * kTimeUnitMs;
    s.RedialCount = image.Byte(kRedialCountAt);
    s.RegularTime = image.Byte(kRegularTimeAt);
    if (image.Fault()) return image.Fault();
    record = std::move(s);
    return std::nullopt;
}

int32_t FirmVersionOf(const QString& reply, QString* text) {
    // Only the first three characters are tested, and only ASCII digits pass. What follows them
    // goes into the text: "123A" returns 123 with "1.23A", while "12" returns 0.
    if (reply.size() < 3) return 0;
    int32_t value = 0;
    for (int i = 0; i < 3; ++i) {
        const char16_t c = reply.at(i).unicode();
        if (c < u'0' || c > u'9') return 0;
        value = value * 10 + (c - u'0');
    }
    if (text) *text = reply.left(1) + QLatin1Char('.') + reply.mid(1);
    return value;
}
