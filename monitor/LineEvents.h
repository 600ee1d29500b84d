#pragma once
// The device's line-event codes: each code's explanation and what it means for a call. One
// table (LineEvents.cpp) serves the monitor's explanations and the grouping of events into calls.
#include <QByteArray>
#include <QChar>
#include <QString>

// What an event tells about a call.
enum class LineEventRole {
    Other,         // no event code: kept with the call it falls in, changes nothing
    LineOn,        // 通話中ON
    LineOff,       // 通話中OFF
    DialEnd,       // ダイヤル終了
    Ringback,      // 着信音
    Busy,          // 話中音
    Incoming,      // 着信
    Digit,         // a DTMF digit received
    CallerNumber,  // 発信者番号通知
    Charge,        // 料金通知
    ReasonCC,      // 理由値CC
    ReasonRT,      // 理由値RT
};

struct LineEventCode {
    const char* code;   // "!A7"
    const char* text;   // the explanation with its leading blank, UTF-8 (" 通話中ON")
    LineEventRole role;
    char digit;         // the digit of a Digit event ('0'-'9', '*'), else 0
};

// The code whose line this is exactly (the bytes the device sent), or null.
const LineEventCode* LineEventOf(const QByteArray& line);
// The code of a line as the monitor shows it (the code and its explanation, as in the log box
// and SYSTEM.LOG) or of the bare code; null for any other text.
const LineEventCode* ShownLineEventOf(const QString& shown);

// The explanation of an event code, with its leading blank (" 通話中ON" for "!A7"), or an
// empty text when the line is no event code.
QString EventExplanation(const QByteArray& line);
