#pragma once
// The values of a settings record in the words the window shows them in: kinds and choices by
// name, check boxes as する / しない, times with their units. Used by the compare and the sheet.
#include "settings/SettingsRecord.h"

#include <QString>
#include <cstdint>
#include <vector>

struct MojiLimitRow;
struct TypeLookupLists;

// "Kavrin 500A（アナログ回線タイプ）", "Kavrin 500D（携帯電話タイプ）", "(機種 n)" otherwise.
QString DeviceTypeName(int16_t deviceType);
// The kind list's entry, "(種類 n)" for a kind the list does not have.
QString KindName(int16_t kind);
// The must-call option chosen: "必ず通報" or "何所か１ヵ所".
QString MustCallText(bool mustCall);
// A check box: "する" / "しない".
QString CheckText(bool ticked);
// The line-type option: "自動判定", "プッシュ回線", "ダイヤル回線".
QString CircuitText(int16_t circuit);
// "制限無し" for 255, "３回" for 3.
QString RedialText(int16_t redialCount);
// "1秒", "10秒", "1分", "10分" as the options say, other times in ms.
QString BlackOutTimeText(int32_t ms);
QString MillisecondsText(int32_t ms);  // "700 ms"
QString HoursText(int16_t hours);      // "24時間毎"
// Contact type of an input: "α接点（チェックなし）" / "β接点（チェックあり）".
QString InputTypeText(int16_t inputType);
// The incoming-call option chosen.
QString ReceiveModeText(const SettingsRecord& record);
// A text, or "（なし）" when it is empty.
QString TextOrNone(const QString& text);
// The outside-line digit of a number: the digit, or "なし".
QString OuterDigitText(const QString& number);
// What destination n dials through: the mail centre (mobile mail) or answering service (voice)
// by name from the lookup lists of the record's type, a user-set procedure as
// "(ユーザー設定) " and its text; the procedure itself for the other kinds.
QString ProcedureText(int16_t kind, const QString& procedure, const TypeLookupLists& lists);
// Caption of destination n's procedure: "携帯メールセンター", "留守電対応" or "手順".
QString ProcedureCaption(int16_t kind);
// The character-limit choice by its caption in the table of DEFAULT.CFG, "番号 n" when the
// table lacks it.
QString MojiLimitText(int16_t mojiLimit, const std::vector<MojiLimitRow>& table);
