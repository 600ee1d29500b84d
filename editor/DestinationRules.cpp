/*
 * Works out how one destination's controls look and what its procedure or number becomes when the
 * user picks a kind or an outside-line digit. DestinationViewOf turns the record into a view
 * without changing it; ApplyKindChoice is the one function here that writes to the record. Before
 * a centre or answering procedure is edited, the Prepare functions put the current procedure into
 * entry 0 of the shared list and return the entry to select.
 */
#include "editor/DestinationRules.h"

#include "editor/DestinationLists.h"
#include "encoding/ProcedureString.h"
#include "encoding/PhoneNumber.h"

namespace {

const QString kUserSetting = QStringLiteral("(ユーザー設定)");

QString NameAt(const StringList& list, int32_t index) {
    return list.Strings(index).value_or(kUserSetting);
}

// The procedure lists are unsorted: entry 0 is always there to be set or added.
void SetEntry0(StringList& list, const QString& procedure) {
    // The entry must exist before its value can be replaced. For an existing entry 0 the attached
    // procedure is exchanged and the name is not passed again.
    if (list.Count() == 0) (void)list.AddObject(kUserSetting, ListValue::Text(procedure));
    else (void)list.PutObject(0, ListValue::Text(procedure));
}

}  // namespace

const QStringList& DestinationKindNames() {
    // The names stand in the order of the kind numbers 0 to 4, so mobile mail, kind 2, is third.
    static const QStringList names{
        QStringLiteral("(設定しない)"),
        QStringLiteral("音声通報（録音した音声で通報）"),
        QStringLiteral("携帯メール（携帯電話に文字メッセージで通報）"),
        QStringLiteral("タダ電通報（呼出音を鳴らし電話を切ります）"),
        QStringLiteral("トーンモデムへメッセージで通報"),
    };
    return names;
}

QString DestinationHelpText() {
    return QStringLiteral("↑通報先の種類を選択して下さい。\n"
                          "１）音声通報（録音した音声で通報）\n"
                          "２）携帯メール（携帯電話に文字メッセージで通報）\n"
                          "３）タダ電通報（呼出音を鳴らし電話を切ります）\n"
                          "４）トーンモデムへメッセージで通報");
}

QString DestinationCaption(int n) {
    static const char16_t* const kDigits = u"０１２３４５６７８９";
    if (n < 0 || n > 9) return QStringLiteral("通報先") + QString::number(n);
    return QStringLiteral("通報先") + QChar(kDigits[n]);
}

QString KindListTooltip() { return QStringLiteral("通報先の種類を選択します"); }
QString TelNumTooltip() {
    return QStringLiteral("市外局番から電話番号を入力します。ﾌﾟｯｼｭ回線は、'#'、'*'も") +
           QStringLiteral("使用できます。'-'(ﾊｲﾌﾝ)は入力不要です");
}
QString MustCallTooltip() { return QStringLiteral("必ず通報します"); }
QString AnyOneTooltip() { return QStringLiteral("何所か１ヵ所に通報できたら終了します"); }
QString OuterButtonTooltip() {
    return QStringLiteral("ＰＢＸシステム等で、外線発信をする必要があるときは、その番号を選択します") +
           QStringLiteral("必要ない場合は「なし」を選択します");
}

DestinationView DestinationViewOf(const SettingsRecord& record, int n, int16_t deviceType) {
    DestinationView v;
    const int16_t kind = record.TelType[n];
    const QString& procedure = record.CenterCmd[n];
    const bool typeA = deviceType == DEVICE_TYPE_A;
    const RuleColour normal = RuleColour::System(RuleColour::ButtonText);

    switch (kind) {
    case kKindNone: v.frameColour = RuleColour::System(RuleColour::GrayText); break;
    case kKindVoice: v.frameColour = RuleColour::Rgb(64, 64, 128); break;
    case kKindMail: v.frameColour = RuleColour::Rgb(128, 64, 64); break;
    case kKindFreeRing: v.frameColour = RuleColour::Rgb(64, 128, 64); break;
    case kKindToneModem: v.frameColour = RuleColour::Rgb(128, 128, 64); break;
    default: v.frameColour = RuleColour::System(RuleColour::GrayText); break;
    }

    v.telNumVisible = kind != kKindNone;
    v.telNumLabelColour = IsValidTelNum(record.TelNum[n]) ? normal : RuleColour::Red();

    if (kind == kKindVoice || kind == kKindMail) {
        v.centreLabelVisible = true;
        v.centreLabelColour = procedure.isEmpty() ? RuleColour::Red() : normal;
        v.centreButtonVisible = true;
        v.centreButtonEnabled = true;
        if (kind == kKindVoice) {
            v.centreLabelTooltip = QStringLiteral("現在選択されている留守番電話対応が表示されます");
            v.centreButtonCaption = QStringLiteral("留守電対応...");
            v.centreButtonTooltip = QStringLiteral("通報先が留守番電話だった場合の対応");
        } else {
            v.centreLabelTooltip = QStringLiteral("現在選択されている携帯メールセンターが表示されます");
            v.centreButtonCaption = QStringLiteral("携帯ﾒｰﾙｾﾝﾀｰ...");
            v.centreButtonTooltip = QStringLiteral("通報先の携帯メールセンターを選択するダイアログを表示します");
        }
    }

    if (kind == kKindNone) {
        // The help appears at the first unset destination: with 1 set and 2 and 3 unset,
        // destination 2 shows it, while 3 finds 2 before it and does not.
        bool lowest = true;
        for (int m = 1; m < n; ++m)
            if (record.TelType[m] == kKindNone) lowest = false;
        v.helpVisible = lowest;
    }

    if (kind >= kKindVoice && kind <= kKindToneModem) {
        v.outerVisible = true;
        // Other device types show the outside-line button disabled. On type A a mail destination
        // also needs a D9 procedure; the other three kinds need nothing more.
        v.outerEnabled = typeA && (kind != kKindMail || IsD9Procedure(procedure));
        v.optionsVisible = true;
        v.frameBold = record.MustCall[n];
    }
    return v;
}

bool ApplyKindChoice(SettingsRecord& record, int n, int16_t kind, const QString& freeRing, const QString& toneModem) {
    // Choosing the same kind again must not reset a procedure that was edited since; false tells
    // the caller that nothing changed.
    if (record.TelType[n] == kind) return false;
    record.TelType[n] = kind;
    switch (kind) {
    case kKindFreeRing: record.CenterCmd[n] = freeRing; break;
    case kKindVoice: record.CenterCmd[n] = QStringLiteral("D9"); break;
    case kKindToneModem: record.CenterCmd[n] = toneModem; break;
    // An empty procedure turns the label red, makes CheckSettingsRecord report the missing centre
    // and lets PrepareCenterEditor guess one from the number.
    case kKindMail: record.CenterCmd[n].clear(); break;
    default: break;
    }
    return true;
}

std::optional<QString> CentreLabelText(int16_t kind, const QString& procedure, const TypeLookupLists& lists) {
    if (kind == kKindMail) return NameAt(lists.centers, ProcedureIndexOf(lists.centers, procedure));
    if (kind == kKindVoice) return NameAt(lists.answers, ProcedureIndexOf(lists.answers, procedure));
    return std::nullopt;
}

std::optional<QString> ApplyOuterDigit(const QString& text, int16_t clickedNumber) {
    if (clickedNumber == -1) return std::nullopt;
    // The split works on a copy, which keeps the number without its old digit. Choosing 9 for
    // "0,,1234" gives "9,,1234", and 15 gives "1234".
    QString rest = text;
    SplitOuterDigit(rest);
    if (clickedNumber >= 0 && clickedNumber <= 9) return QString::number(clickedNumber) + QStringLiteral(",,") + rest;
    if (clickedNumber == 15) return rest;
    return std::nullopt;
}

int16_t GuessCenterIndex(const QString& number, const StringList& prefixes, const StringList& companies,
                         const StringList& centres) {
    QString withoutPrefix = number;
    SplitOuterDigit(withoutPrefix);
    QString s = DigitsOnly(withoutPrefix);
    // Drops the last digit until a prefix matches, so the longest known prefix wins: 09012 is
    // tried as 09012, 0901, 090 and so on.
    while (!s.isEmpty()) {
        const int32_t p = prefixes.IndexOf(s);
        if (p >= 0) {
            const int32_t c = companies.IndexOf(prefixes.GetObject(p)->toText());
            // A known prefix ends the search even if its company has no entry; shorter prefixes
            // are not tried. The result 0 selects entry 0, the destination's own procedure.
            if (c < 0) return 0;
            const int32_t at = centres.IndexOf(companies.GetObject(c)->toText());
            return at > 0 && at <= INT16_MAX ? static_cast<int16_t>(at) : 0;
        }
        s.chop(1);
    }
    return 0;
}

int16_t PrepareCenterEditor(const SettingsRecord& record, int n, DestinationLists& lists) {
    const QString& procedure = record.CenterCmd[n];
    StringList& centres = lists.Type().centers;
    // Entry 0 is set before the lookup, so that the list searched holds this destination's
    // procedure and not the one edited last.
    SetEntry0(centres, procedure);
    if (IsDialString(record.TelNum[n]) && procedure.isEmpty())
        return GuessCenterIndex(record.TelNum[n], lists.Prefixes(), lists.Companies(), centres);
    return ProcedureIndexOf(centres, procedure);
}

int16_t PrepareAnswerEditor(const SettingsRecord& record, int n, DestinationLists& lists) {
    StringList& answers = lists.Type().answers;
    // Overwrites what an earlier call for another destination left in entry 0. Unlike the centre
    // editor, an empty procedure leads to no guess from the number.
    SetEntry0(answers, record.CenterCmd[n]);
    return ProcedureIndexOf(answers, record.CenterCmd[n]);
}
