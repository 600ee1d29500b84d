#include "monitor/LineEvents.h"

namespace {

using R = LineEventRole;

constexpr LineEventCode kEvents[] = {
    {"!A7", " 通話中ON", R::LineOn, 0},       {"!22", " 着信音", R::Ringback, 0},
    {"!23", " 話中音", R::Busy, 0},           {"!2A", " 着信音", R::Ringback, 0},
    {"!9B", " *", R::Digit, '*'},             {"!9A", " 0", R::Digit, '0'},
    {"!91", " 1", R::Digit, '1'},             {"!92", " 2", R::Digit, '2'},
    {"!93", " 3", R::Digit, '3'},             {"!94", " 4", R::Digit, '4'},
    {"!95", " 5", R::Digit, '5'},             {"!96", " 6", R::Digit, '6'},
    {"!97", " 7", R::Digit, '7'},             {"!98", " 8", R::Digit, '8'},
    {"!99", " 9", R::Digit, '9'},             {"!A5", " 着信", R::Incoming, 0},
    {"!A6", " 通話中OFF", R::LineOff, 0},      {"!AA", " ダイヤル終了", R::DialEnd, 0},
    {"!E0", " 発信者番号通知", R::CallerNumber, 0}, {"!E1", " 理由値CC", R::ReasonCC, 0},
    {"!E2", " 料金通知", R::Charge, 0},        {"!E7", " 理由値RT", R::ReasonRT, 0},
};

constexpr bool EveryCodeIsBangAndTwo() {
    for (const LineEventCode& e : kEvents)
        if (e.code[0] != '!' || e.code[1] == 0 || e.code[2] == 0 || e.code[3] != 0) return false;
    return true;
}
static_assert(EveryCodeIsBangAndTwo(), "the look-ups below look only at lines of that form");

constexpr bool DigitsHaveTheirDigit() {
    for (const LineEventCode& e : kEvents)
        if ((e.role == R::Digit) != (e.digit != 0)) return false;
    return true;
}
static_assert(DigitsHaveTheirDigit(), "a digit event names its digit, no other does");

}  // namespace

const LineEventCode* LineEventOf(const QByteArray& line) {
    if (line.size() != 3 || line[0] != '!') return nullptr;  // every code is "!" and two more
    for (const LineEventCode& e : kEvents)
        if (line == e.code) return &e;
    return nullptr;
}

const LineEventCode* ShownLineEventOf(const QString& shown) {
    if (shown.size() < 3 || shown.size() > 16 || shown[0] != QLatin1Char('!')) return nullptr;
    const QByteArray code = shown.left(3).toLatin1();
    const LineEventCode* e = LineEventOf(code);
    if (!e) return nullptr;
    if (shown.size() == 3 || shown.mid(3) == QString::fromUtf8(e->text)) return e;
    return nullptr;
}

QString EventExplanation(const QByteArray& line) {
    const LineEventCode* e = LineEventOf(line);
    return e ? QString::fromUtf8(e->text) : QString();
}
