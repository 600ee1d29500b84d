#include "editor/SettingsSheet.h"

#include "editor/CheckSettings.h"
#include "editor/DestinationRules.h"
#include "editor/MessageRules.h"
#include "editor/OperationRules.h"
#include "editor/SettingsTerms.h"

#include <QFileInfo>

namespace {

const QString kNone = QStringLiteral("－");

QString DateText(const QDate& date) {
    if (!date.isValid()) return QString();
    return QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day());
}

SheetSection Header(const SettingsRecord& record, const SheetSource& source) {
    SheetSection s;
    s.columns = {QStringLiteral("項目"), QStringLiteral("内容")};
    s.widths = {25, 75};
    s.rows.push_back({QStringLiteral("機種"), DeviceTypeName(record.Model)});
    const QString name = source.fileName.isEmpty() ? QStringLiteral("(無題)") : QFileInfo(source.fileName).fileName();
    s.rows.push_back({QStringLiteral("設定ファイル"), name});
    s.rows.push_back({QStringLiteral("作成日"), DateText(source.date)});
    if (!source.firmVersion.isEmpty()) s.rows.push_back({QStringLiteral("本体バージョン"), source.firmVersion});
    return s;
}

SheetSection Destinations(const SettingsRecord& record, const ProgramData& data) {
    SheetSection s;
    s.heading = QStringLiteral("通報先の設定");
    s.columns = {QStringLiteral("通報先"), QStringLiteral("種類"), QStringLiteral("電話番号"), QStringLiteral("外線発信番号"),
                 QStringLiteral("携帯メールセンター／留守電対応"), QStringLiteral("通報の方法")};
    s.widths = {8, 13, 28, 11, 26, 14};
    for (int n = 1; n <= kDestinations; ++n) {
        const int16_t kind = record.TelType[n];
        if (kind == kKindNone) {
            s.rows.push_back({DestinationCaption(n), ShortKindName(kind), kNone, kNone, kNone, kNone});
            continue;
        }
        const bool named = kind == kKindVoice || kind == kKindMail;
        s.rows.push_back({DestinationCaption(n), ShortKindName(kind), TextOrNone(record.TelNum[n]),
                          OuterDigitText(record.TelNum[n]), named ? ProcedureText(kind, record.CenterCmd[n], data.TypeLists(record.Model)) : kNone,
                          MustCallText(record.MustCall[n])});
    }
    return s;
}

SheetSection Operation(const SettingsRecord& record) {
    SheetSection s;
    s.heading = QStringLiteral("全体の設定");
    s.columns = {QStringLiteral("項目"), QStringLiteral("設定")};
    s.widths = {45, 55};
    auto row = [&s](const QString& a, const QString& b) { s.rows.push_back({a, b}); };
    row(QStringLiteral("電源ON時に60秒間入力信号を無視する"), CheckText(record.WakeUpIgnore));
    row(QStringLiteral("定期通報"), record.RegularMail ? CheckText(true) + QStringLiteral("（") + HoursText(record.RegularTime) +
                                                          QStringLiteral("）")
                                                    : CheckText(false));
    row(QStringLiteral("リダイヤル回数"), RedialText(record.RedialCount));
    row(QStringLiteral("停電や復電時に通報する"),
        record.BlackOut ? CheckText(true) + QStringLiteral("（") + BlackOutTimeText(record.BlackOutTime) +
                              QStringLiteral("継続したら通報）")
                        : CheckText(false));
    row(QStringLiteral("各入力信号が解除になる度に解除呼出"), CheckText(record.EachOffCall));
    row(QStringLiteral("全ての入力信号が解除になると解除呼出"), CheckText(record.AllOffCall));
    if (record.Model != DEVICE_TYPE_D) row(QStringLiteral("電話回線の種類"), CircuitText(record.Circuit));
    static const char16_t* const kInput[] = {u"１", u"２", u"３", u"４"};
    for (int n = 1; n <= kInputs; ++n)
        row(QStringLiteral("入力") + QString::fromUtf16(kInput[n - 1]) + QStringLiteral(" 接点仕様／判定時間"),
            InputTypeText(record.InputType[n]) + QStringLiteral("／") + MillisecondsText(record.ChatterTime[n]));
    if (record.Model == DEVICE_TYPE_D) {
        row(QStringLiteral("状態を確認する（着信許可）"), CheckText(record.Receive));
        if (record.Receive) row(QStringLiteral("着信の受け付け"), ReceiveModeText(record));
    }
    return s;
}

SheetSection PermittedNumbers(const SettingsRecord& record) {
    SheetSection s;
    s.heading = QStringLiteral("着信を受け付ける電話番号");
    const QStringList numbers = PermittedNumberRows(record);
    if (numbers.isEmpty()) {
        s.lines << QStringLiteral("登録された電話番号はありません。");
    } else {
        s.columns = {QStringLiteral("番号"), QStringLiteral("電話番号")};
        s.widths = {15, 85};
        for (qsizetype i = 0; i < numbers.size(); ++i) s.rows.push_back({QString::number(i + 1), numbers.at(i)});
    }
    if (record.Model != DEVICE_TYPE_D)
        s.lines << QStringLiteral("Ａタイプでは着信を受け付けません（登録された番号は使われません）。");
    else if (!record.Receive || !record.NumberAuth)
        s.lines << QStringLiteral("「登録した電話番号からの着信を受け付ける」が選ばれていないため、番号は使われません。");
    return s;
}

QString CountText(int count, int limit) {
    QString text = QStringLiteral("%1／%2").arg(count).arg(limit);
    if (count > limit) text += QStringLiteral(" 超過");
    return text;
}

SheetSection Messages(const SettingsRecord& record, const ProgramData& data) {
    SheetSection s;
    s.heading = QStringLiteral("送信メッセージ");
    s.columns = {QStringLiteral("メッセージ"), QStringLiteral("内容"), QStringLiteral("文字数")};
    s.widths = {16, 68, 16};
    const MessagesLook look = MessagesPageLook(record, 0, data.Codec());
    const int limit = record.MaxHalfChars;
    s.rows.push_back({QStringLiteral("識別コード"), TextOrNone(record.IdCode),
                      CountText(CountedLength(record.IdCode, record.MaxFullChars, record.MaxHalfChars), limit)});
    for (int n = 1; n <= kMessages; ++n)
        s.rows.push_back({MessageLabelCaption(n), TextOrNone(record.Message[n]), CountText(look.rows[n].count, limit)});
    s.lines << QStringLiteral("文字の種類：") + MojiLimitText(record.MojiLimit, data.MojiLimits()) +
                   QStringLiteral("。文字数は識別コードを含めた送信する文字数と上限です。");
    return s;
}

SheetSection Check(const SettingsRecord& record, const ProgramData& data) {
    SheetSection s;
    s.heading = QStringLiteral("設定内容の検査");
    const SettingsCheckResult result = CheckSettingsRecord(record, data.NoEntry(), data.Codec());
    if (result.HasErrors()) {
        s.lines << QStringLiteral("以下の内容に誤りがあります");
        s.lines << result.lines;
    } else {
        s.lines << QStringLiteral("誤りは見つかりませんでした。");
    }
    return s;
}

SheetSection Signature() {
    SheetSection s;
    s.heading = QStringLiteral("設置・確認");
    s.columns = {QStringLiteral("項目"), QStringLiteral("記入欄")};
    s.widths = {25, 75};
    s.writeIn = true;
    for (const char16_t* item : {u"設置場所", u"設置者名", u"確認日", u"署名"}) s.rows.push_back({QString::fromUtf16(item), QString()});
    return s;
}

}  // namespace

QStringList SettingsSheet::Texts() const {
    QStringList texts{title};
    for (const SheetSection& s : sections) {
        if (!s.heading.isEmpty()) texts << s.heading;
        texts << s.columns;
        for (const QStringList& row : s.rows) texts << row;
        texts << s.lines;
    }
    return texts;
}

SettingsSheet MakeSettingsSheet(const SettingsRecord& record, const SheetSource& source, const ProgramData& data) {
    SettingsSheet sheet;
    sheet.title = QStringLiteral("非常通報装置 Kavrin 500 設定内容一覧");
    sheet.sections.push_back(Header(record, source));
    sheet.sections.push_back(Destinations(record, data));
    sheet.sections.push_back(Operation(record));
    sheet.sections.push_back(PermittedNumbers(record));
    sheet.sections.push_back(Messages(record, data));
    sheet.sections.push_back(Check(record, data));
    sheet.sections.push_back(Signature());
    return sheet;
}
