/*
 * Builds the settings sheet as plain data, with no drawing. MakeSettingsSheet fills the head from
 * the record and the source, then appends the sections in reading order, each made by a helper
 * that reads the record and returns finished strings. The wording of single values comes mainly
 * from SettingsTerms, and the check section runs the record through CheckSettingsRecord. Record
 * and program data are only read, and the helpers share no state, so their order matters just for
 * the order on the page.
 */
#include "editor/SettingsSheet.h"

#include "editor/CheckSettings.h"
#include "editor/DestinationRules.h"
#include "editor/MessageRules.h"
#include "editor/OperationRules.h"
#include "editor/SettingsTerms.h"

#include <QFileInfo>

namespace {

// Marks a cell that does not apply to the destination, as against "（なし）" from TextOrNone, which
// marks a value that applies but is empty.
const QString kNone = QStringLiteral("－");

// Month and day are not padded: the second of January 2027 gives "2027年1月2日". An invalid date
// gives an empty text instead of zeros.
QString DateText(const QDate& date) {
    if (!date.isValid()) return QString();
    return QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day());
}

SheetColumn Column(const QString& title, const QString& shortTitle = {}) { return SheetColumn{title, shortTitle}; }

// A column of dial strings or procedures: fixed pitch, wrapped anywhere past maxChars.
SheetColumn CodeColumn(const QString& title, int maxChars, const QString& shortTitle = {}) {
    // Members not named here keep their defaults, so the column does not stretch unless the caller
    // sets that afterwards.
    SheetColumn c{title, shortTitle};
    c.fixedPitch = true;
    c.wrapsAnywhere = true;
    c.maxChars = maxChars;
    return c;
}

// Items and values two by two side by side (half the rows); columns are the item's and the value's.
void AddPairs(SheetSection& s, const std::vector<QStringList>& pairs) {
    // Rounds up, so an odd list has its extra pair on the left. With 11 pairs half is 6: row 0
    // joins pairs 0 and 6, and row 5 holds pair 5 and two blank cells that keep it at four. The
    // list thus reads down the left side, then down the right.
    const size_t half = (pairs.size() + 1) / 2;
    for (size_t i = 0; i < half; ++i) {
        QStringList row = pairs[i];
        row << (i + half < pairs.size() ? pairs[i + half] : QStringList{QString(), QString()});
        s.rows.push_back(row);
    }
}

// One row per destination, numbered from 1 like the record's arrays. The lookup lists are chosen
// by the record's own Model, so a service is named from the lists of the type the record was made
// for.
SheetSection Destinations(const SettingsRecord& record, const ProgramData& data) {
    SheetSection s;
    s.heading = QStringLiteral("通報先の設定");
    SheetColumn kind = Column(QStringLiteral("種類"));
    SheetColumn procedure = CodeColumn(QStringLiteral("携帯メールセンター／留守電対応"), 0,
                                       QStringLiteral("携帯ﾒｰﾙｾﾝﾀｰ／留守電対応"));
    // Takes back what CodeColumn switched on, since this column holds service names as well as
    // procedures; the narrow title is what remains of that call.
    procedure.fixedPitch = false;
    procedure.wrapsAnywhere = false;  // a name by its phrases, a procedure string whole
    procedure.stretches = true;
    s.columns = {Column(QStringLiteral("通報先")), kind, CodeColumn(QStringLiteral("電話番号"), 24),
                 Column(QStringLiteral("外線発信番号"), QStringLiteral("外線")), procedure,
                 Column(QStringLiteral("通報の方法"), QStringLiteral("方法"))};
    for (int n = 1; n <= kDestinations; ++n) {
        const int16_t k = record.TelType[n];
        // An unset destination gets dashes whatever number or procedure the record still holds for
        // it, so leftovers are not printed as if they were in use.
        if (k == kKindNone) {
            s.rows.push_back({DestinationCaption(n), KindName(k), kNone, kNone, kNone, kNone});
            continue;
        }
        // Mail centres and answering services exist for these two kinds. Other kinds show a dash
        // even when CenterCmd holds a procedure.
        const bool named = k == kKindVoice || k == kKindMail;
        // The number is printed whole as stored, and the outside-line digit is worked out from the
        // same string, so that digit appears in both cells.
        s.rows.push_back({DestinationCaption(n), KindName(k), TextOrNone(record.TelNum[n]), OuterDigitText(record.TelNum[n]),
                          named ? ProcedureText(k, record.CenterCmd[n], data.TypeLists(record.Model)) : kNone, MustCallText(record.MustCall[n])});
    }
    return s;
}

// Gathers the pairs first and lays them out last, because their number depends on the type. With
// four inputs an A record gives 7 + 4 = 11 pairs and a D record 6 + 4 + 1 = 11, or 12 when it
// takes calls; either way that makes six rows.
SheetSection Operation(const SettingsRecord& record) {
    SheetSection s;
    s.heading = QStringLiteral("全体の設定");
    s.columns = {Column(QStringLiteral("項目")), Column(QStringLiteral("設定")), Column(QStringLiteral("項目")),
                 Column(QStringLiteral("設定"))};
    s.columns[1].stretches = s.columns[3].stretches = true;
    std::vector<QStringList> pairs;
    auto row = [&pairs](const QString& a, const QString& b) { pairs.push_back({a, b}); };
    row(QStringLiteral("電源ON時に60秒間入力信号を無視する"), CheckText(record.WakeUpIgnore));
    // The interval is added just when the regular call is on; a stored but unused time is left
    // out. The power-failure row below does the same.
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
    // Captions for inputs 1 to 4, read at n - 1. The array must grow along with kInputs, or the
    // loop reads past its end.
    static const char16_t* const kInput[] = {u"１", u"２", u"３", u"４"};
    for (int n = 1; n <= kInputs; ++n)
        row(QStringLiteral("入力") + QString::fromUtf16(kInput[n - 1]) + QStringLiteral(" 接点仕様／判定時間"),
            InputTypeText(record.InputType[n]) + QStringLiteral("／") + MillisecondsText(record.ChatterTime[n]));
    if (record.Model == DEVICE_TYPE_D) {
        row(QStringLiteral("状態を確認する（着信許可）"), CheckText(record.Receive));
        if (record.Receive) row(QStringLiteral("着信の受け付け"), ReceiveModeText(record));
    }
    AddPairs(s, pairs);
    return s;
}

// Lists the stored numbers even when the device will not use them, and then says below the table
// why they have no effect.
SheetSection PermittedNumbers(const SettingsRecord& record) {
    SheetSection s;
    s.heading = QStringLiteral("着信を受け付ける電話番号");
    const QStringList numbers = PermittedNumberRows(record);
    if (numbers.isEmpty()) {
        s.lines << QStringLiteral("登録された電話番号はありません。");
    } else {
        for (int pair = 0; pair < 3; ++pair) {
            s.columns.push_back(Column(QStringLiteral("番号")));
            s.columns.push_back(CodeColumn(QStringLiteral("電話番号"), 24));
            s.columns.back().stretches = true;
        }
        // Three side by side: 1 2 3 / 4 5 6.
        for (qsizetype first = 0; first < numbers.size(); first += 3) {
            QStringList row;
            // Runs to three places in every row, filling those past the last number with blanks so
            // that the row keeps six cells. Four numbers give a second row of "4", its number and
            // four blanks.
            for (qsizetype i = first; i < first + 3; ++i) {
                if (i < numbers.size()) row << QString::number(i + 1) << numbers.at(i);
                else row << QString() << QString();
            }
            s.rows.push_back(row);
        }
    }
    // The numbers count on a D record with both Receive and NumberAuth set. The type is tested
    // first, so other types get the note about the type whatever their switches say.
    if (record.Model != DEVICE_TYPE_D)
        s.lines << QStringLiteral("Ａタイプでは着信を受け付けません（登録された番号は使われません）。");
    else if (!record.Receive || !record.NumberAuth)
        s.lines << QStringLiteral("「登録した電話番号からの着信を受け付ける」が選ばれていないため、番号は使われません。");
    return s;
}

// A count equal to the limit still passes: 10 of 10 gives "10／10", 11 gives "11／10 超過".
QString CountText(int count, int limit) {
    QString text = QStringLiteral("%1／%2").arg(count).arg(limit);
    if (count > limit) text += QStringLiteral(" 超過");
    return text;
}

SheetSection Messages(const SettingsRecord& record, const ProgramData& data) {
    SheetSection s;
    s.heading = QStringLiteral("送信メッセージ");
    SheetColumn text = CodeColumn(QStringLiteral("内容"), 0);
    text.stretches = true;
    s.columns = {Column(QStringLiteral("メッセージ")), text, Column(QStringLiteral("文字数"))};
    // The rows of the look are read by message number from 1, in step with record.Message.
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

// Errors and warnings are judged apart: a record without errors can still list warnings, and then
// the line saying no errors were found stands above them.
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
    if (result.HasWarnings()) {
        s.lines << QStringLiteral("以下の設定を確認してください");
        s.lines << result.warnings;
    }
    return s;
}

// Reads nothing from the record. The empty cells are the places for handwriting, which writeIn
// tells the drawing side.
SheetSection Signature() {
    SheetSection s;
    s.heading = QStringLiteral("設置・確認");
    s.columns = {Column(QStringLiteral("項目")), Column(QStringLiteral("記入欄")), Column(QStringLiteral("項目")),
                 Column(QStringLiteral("記入欄"))};
    s.columns[1].stretches = s.columns[3].stretches = true;
    s.writeIn = true;
    s.keepTogether = true;
    s.rows.push_back({QStringLiteral("設置場所"), QString(), QStringLiteral("設置者名"), QString()});
    s.rows.push_back({QStringLiteral("確認日"), QString(), QStringLiteral("署名"), QString()});
    return s;
}

}  // namespace

// Follows the page: head, then for each section its heading, column titles, cells and closing
// lines. Short titles are left out, since they repeat a column under another name. An empty
// firmware version is skipped, while the other head texts go in even when empty.
QStringList SettingsSheet::Texts() const {
    QStringList texts{title, deviceType, fileName, idCode, date};
    if (!firmVersion.isEmpty()) texts << firmVersion;
    for (const SheetSection& s : sections) {
        if (!s.heading.isEmpty()) texts << s.heading;
        for (const SheetColumn& c : s.columns) texts << c.title;
        for (const QStringList& row : s.rows) texts << row;
        texts << s.lines;
    }
    return texts;
}

SettingsSheet MakeSettingsSheet(const SettingsRecord& record, const SheetSource& source, const ProgramData& data) {
    SettingsSheet sheet;
    sheet.title = QStringLiteral("非常通報装置 Kavrin 500 設定内容一覧");
    sheet.deviceType = DeviceTypeName(record.Model);
    // Cuts a full path down to the file name, so folders of the computer do not reach the sheet.
    sheet.fileName = source.fileName.isEmpty() ? QStringLiteral("(無題)") : QFileInfo(source.fileName).fileName();
    sheet.idCode = TextOrNone(record.IdCode);
    sheet.date = DateText(source.date);
    sheet.firmVersion = source.firmVersion;
    sheet.sections.push_back(Destinations(record, data));
    sheet.sections.push_back(Operation(record));
    sheet.sections.push_back(PermittedNumbers(record));
    sheet.sections.push_back(Messages(record, data));
    sheet.sections.push_back(Check(record, data));
    sheet.sections.push_back(Signature());
    return sheet;
}
