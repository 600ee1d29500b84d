/*
 * Finds the differences between two settings records after passing both through the device's
 * memory image. AsDeviceHolds encodes and decodes each record, Fields supplies one table of
 * captions and accessors, and CompareSettings runs that table over the decoded pair to decide what
 * differs, but over the records as given to word the result. DifferenceLine and ComparisonText
 * turn the result into text. If either image fails, no field is compared.
 */
#include "editor/SettingsCompare.h"

#include "util/ShownText.h"
#include "editor/CheckSettings.h"
#include "editor/DestinationRules.h"
#include "editor/SettingsTerms.h"
#include "settings/DeviceImage.h"
#include "settings/ProgramData.h"

#include <QByteArray>
#include <functional>
#include <optional>

namespace {

using Shown = std::function<QString(const SettingsRecord&)>;

// One field as the window shows it. raw tells two values apart where the shown texts could
// coincide (a redial count of 10 and one of 255 both read "制限無し" on the page).
struct Field {
    QString caption;
    Shown shown;
    Shown raw;         // empty: the shown text
    // False for a field the image does not carry; it is compared only when the caller asks for all
    // fields.
    bool inImage = true;
};

QString Num(int value) { return QString::number(value); }

// Builds the table in the order in which differences are reported. The records a and b serve only
// to choose the procedure captions; the accessors get their record when called. Some accessors
// hold a reference to data, so the table must not outlive it, and the loop number n is captured by
// value because the accessors run after the loops have ended.
std::vector<Field> Fields(const SettingsRecord& a, const SettingsRecord& b, const ProgramData& data) {
    std::vector<Field> f;
    auto add = [&f](const QString& caption, Shown shown, Shown raw = {}, bool inImage = true) {
        f.push_back(Field{caption, std::move(shown), std::move(raw), inImage});
    };
    for (int n = 1; n <= kDestinations; ++n) {
        const QString dest = DestinationCaption(n) + QLatin1Char(' ');
        add(dest + QStringLiteral("種類"), [n](const SettingsRecord& r) { return KindName(r.TelType[n]); },
                     [n](const SettingsRecord& r) { return Num(r.TelType[n]); });
        add(dest + QStringLiteral("電話番号"), [n](const SettingsRecord& r) { return TextOrNone(r.TelNum[n]); },
                     [n](const SettingsRecord& r) { return r.TelNum[n]; });
        // Both records share one caption per row, so one kind has to be chosen: that of a if it is
        // voice or mail, otherwise that of b. Kinds 3 and 2 give the caption for 2, while kinds 1
        // and 2 give the one for 1.
        const int16_t kind = a.TelType[n] == kKindVoice || a.TelType[n] == kKindMail ? a.TelType[n] : b.TelType[n];
        add(dest + ProcedureCaption(kind),
                     [n, &data](const SettingsRecord& r) {
                         // The lists are picked by the model of the record being shown, so two
                         // records of different types each get names from their own type's lists.
                         return ProcedureText(r.TelType[n], r.CenterCmd[n], data.TypeLists(r.Model));
                     },
                     [n](const SettingsRecord& r) { return r.CenterCmd[n]; });
        add(dest + QStringLiteral("必ず通報"), [n](const SettingsRecord& r) { return MustCallText(r.MustCall[n]); });
    }

    add(QStringLiteral("電源ON時に60秒間入力信号を無視"), [](const SettingsRecord& r) { return CheckText(r.WakeUpIgnore); });
    add(QStringLiteral("定期通報"), [](const SettingsRecord& r) { return CheckText(r.RegularMail); });
    add(QStringLiteral("定期通報時間"), [](const SettingsRecord& r) { return HoursText(r.RegularTime); });
    add(QStringLiteral("リダイヤル回数"), [](const SettingsRecord& r) { return RedialText(r.RedialCount); });
    add(QStringLiteral("停電や復電時に通報"), [](const SettingsRecord& r) { return CheckText(r.BlackOut); });
    add(QStringLiteral("停電判定時間"), [](const SettingsRecord& r) { return BlackOutTimeText(r.BlackOutTime); });
    add(QStringLiteral("解除呼出の方法 各入力信号が解除になる度に解除呼出"),
                 [](const SettingsRecord& r) { return CheckText(r.EachOffCall); });
    add(QStringLiteral("解除呼出の方法 全ての入力信号が解除になると解除呼出"),
                 [](const SettingsRecord& r) { return CheckText(r.AllOffCall); });
    add(QStringLiteral("電話回線の種類"), [](const SettingsRecord& r) { return CircuitText(r.Circuit); });
    static const char16_t* const kInput[] = {u"１", u"２", u"３", u"４"};
    for (int n = 1; n <= kInputs; ++n) {
        const QString digit = QString::fromUtf16(kInput[n - 1]);
        add(QStringLiteral("入力信号の接点仕様 入力信号") + digit,
                     [n](const SettingsRecord& r) { return InputTypeText(r.InputType[n]); });
    }
    for (int n = 1; n <= kInputs; ++n) {
        const QString digit = QString::fromUtf16(kInput[n - 1]);
        add(QStringLiteral("入力信号の判定時間 入力") + digit,
                     [n](const SettingsRecord& r) { return MillisecondsText(r.ChatterTime[n]); });
    }
    add(QStringLiteral("状態を確認（着信許可）"), [](const SettingsRecord& r) { return CheckText(r.Receive); });
    add(QStringLiteral("着信の受け付け"), ReceiveModeText);
    for (int n = 1; n <= kRecNumbers; ++n)
        add(QStringLiteral("着信を受け付ける電話番号") + QString::number(n),
                     [n](const SettingsRecord& r) { return TextOrNone(r.RecNumber[n]); },
                     [n](const SettingsRecord& r) { return r.RecNumber[n]; });
    // Device timers: on no page, the device's own units.
    add(QStringLiteral("文字送信待ち時間"), [](const SettingsRecord& r) { return Num(r.CharWaitTime); });
    add(QStringLiteral("アボートタイマー"), [](const SettingsRecord& r) { return Num(r.AbortTimer); });
    add(QStringLiteral("呼出タイマー"), [](const SettingsRecord& r) { return Num(r.CallTimer); });

    add(QStringLiteral("識別コード"), [](const SettingsRecord& r) { return TextOrNone(r.IdCode); },
                 [](const SettingsRecord& r) { return r.IdCode; });
    for (int n = 1; n <= kMessages; ++n)
        add(MessageLabelCaption(n) + QStringLiteral(" メッセージ"),
                     [n](const SettingsRecord& r) { return TextOrNone(r.Message[n]); },
                     [n](const SettingsRecord& r) { return r.Message[n]; });

    // Not in the image.
    add(QStringLiteral("文字の種類"), [&data](const SettingsRecord& r) { return MojiLimitText(r.MojiLimit, data.MojiLimits()); },
                 [](const SettingsRecord& r) { return Num(r.MojiLimit); }, false);
    // The empty braces stand for raw, so these fields are compared by their shown text; they are
    // needed to reach the inImage argument behind it.
    add(QStringLiteral("送信最大全角文字数"), [](const SettingsRecord& r) { return Num(r.MaxFullChars); }, {}, false);
    add(QStringLiteral("送信最大半角文字数"), [](const SettingsRecord& r) { return Num(r.MaxHalfChars); }, {}, false);
    add(QStringLiteral("フリーメッセージ"), [](const SettingsRecord& r) { return CheckText(r.FreeMessage); }, {}, false);
    add(QStringLiteral("拡張フリーメッセージ"), [](const SettingsRecord& r) { return CheckText(r.ExtFreeMessage); }, {},
                 false);
    add(QStringLiteral("区点コード"), [](const SettingsRecord& r) { return CheckText(r.KutenCode); }, {}, false);
    add(QStringLiteral("識別コード使用可能"), [](const SettingsRecord& r) { return CheckText(r.IdCodeUsable); }, {},
                 false);
    return f;
}

// The record as the device would hold it; nullopt when its image cannot be built or decoded.
std::optional<SettingsRecord> AsDeviceHolds(const SettingsRecord& record, const MessageCodec& codec) {
    QByteArray image(kImageBufferSize, '\0');
    const ImageBuild built = BuildDeviceImage(record, codec, image);
    // An end of 0 or less, or one beyond kImageMaxLength, counts as a failure even without a
    // reported error, so the decoder gets only an image of usable length.
    if (built.error || built.end <= 0 || built.end > kImageMaxLength) return std::nullopt;
    // The decoder writes every field the image carries, permitted numbers up to the table's
    // end; the rest stays as the record has it.
    SettingsRecord held = record;
    // The copy keeps the fields outside the image, which an all-fields comparison still needs. The
    // permitted numbers are emptied first because the decoder stops at the table's end: an entry
    // it does not reach would otherwise keep the record's own text and pass for something the
    // device holds.
    held.RecNumber.fill(QString());
    if (DecodeDeviceImage(image, codec, held)) return std::nullopt;
    return held;
}

}  // namespace

SettingsComparison CompareSettings(const SettingsRecord& a, const SettingsRecord& b, const ProgramData& data,
                                   bool allFields) {
    SettingsComparison result;
    const MessageCodec codec = data.Codec();
    const std::optional<SettingsRecord> heldA = AsDeviceHolds(a, codec);
    const std::optional<SettingsRecord> heldB = AsDeviceHolds(b, codec);
    if (!heldA || !heldB) {
        // Gives 1 also when both records fail, so the second one's failure shows only once the
        // first can be built. The list stays empty here, but Equal() is false because unbuildable
        // is not 0.
        result.unbuildable = heldA ? 2 : 1;
        result.problem = QStringLiteral("本体メモリイメージを作れませんでした（大きすぎるか、範囲外の値があります）。");
        return result;
    }
    // The model is not in the field table. It is compared directly on the given records and
    // reported first, whether or not all fields are asked for.
    if (a.Model != b.Model) result.differences.push_back({QStringLiteral("機種"), DeviceTypeName(a.Model), DeviceTypeName(b.Model)});
    for (const Field& field : Fields(a, b, data)) {
        if (!field.inImage && !allFields) continue;
        // An empty std::function tests false, so a field without raw is compared by its shown
        // text.
        const Shown& key = field.raw ? field.raw : field.shown;
        // Equality is decided on the decoded records alone: two entries that differ as typed but
        // decode to the same value are no difference.
        if (key(*heldA) == key(*heldB)) continue;
        // Shown as entered: the decoded value can differ from it (a time rounded to 20 ms).
        QString shownA = field.shown(a), shownB = field.shown(b);
        // The keys differ but the wording does not, so the key is added to tell the two apart: if
        // limits 7 and 8 both read "X", the result is "X [7]" and "X [8]". These keys come from
        // the records as given, like the texts they follow.
        if (shownA == shownB) {
            shownA += QStringLiteral(" [") + key(a) + QLatin1Char(']');
            shownB += QStringLiteral(" [") + key(b) + QLatin1Char(']');
        }
        result.differences.push_back({field.caption, shownA, shownB});
    }
    return result;
}

// A tab or line break in a value cannot split the fields.
QString DifferenceLine(const SettingsDifference& d) {
    // The tabs are joined in after ControlsShown has treated each part, so they remain real
    // separators.
    return ControlsShown(d.field) + QLatin1Char('\t') + ControlsShown(d.a) + QLatin1Char('\t') + ControlsShown(d.b);
}

QString ComparisonText(const SettingsComparison& result, const QString& whenEqual) {
    // Looks only at the list, which is also empty when an image could not be built. Test
    // unbuildable before calling this, or whenEqual is returned for records that were never
    // compared.
    if (result.differences.empty()) return whenEqual + QLatin1Char('\n');
    QString text;
    for (const SettingsDifference& d : result.differences) text += DifferenceLine(d) + QLatin1Char('\n');
    return text;
}

QString DeviceMatchesFileText() { return QStringLiteral("本体の設定はファイルと一致しています。"); }
QString FilesMatchText() { return QStringLiteral("２つの設定ファイルの内容は一致しています。"); }
