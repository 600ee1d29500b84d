// The line monitor's line assembly, explanations and log-box trim rule on arbitrary bytes. The
// first byte picks the sizes in which the rest is fed, so a line may arrive in any pieces.
#include "FuzzSupport.h"

#include "monitor/LineMonitor.h"
#include "util/Cp932.h"

#include <algorithm>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The explained line (shown) against the bytes of line. Without allocations of its own: they
// would cost more than what is checked.
void CheckExplained(const QByteArray& line, const QString& shown) {
    const QString text = LineText(line);
    // Read back along the bytes: each character is the CP932 character of one or two bytes (printable
    // ASCII never escaped), each "<XX>" escape one byte; nothing is left over and no control
    // character gets through.
    qsizetype at = 0;
    for (qsizetype k = 0; k < text.size();) {
        if (at >= line.size()) FuzzFail("line text longer than the bytes", text);
        const auto b = static_cast<uint8_t>(line.at(at));
        const QChar c = text.at(k);
        if (c == QLatin1Char('<') && b != '<') {
            if (k + 3 >= text.size() || text.at(k + 1) != QLatin1Char(kHexDigits[b >> 4]) ||
                text.at(k + 2) != QLatin1Char(kHexDigits[b & 0x0F]) || text.at(k + 3) != QLatin1Char('>'))
                FuzzFail("byte escape", text);
            if (b >= 0x20 && b <= 0x7E) FuzzFail("printable byte escaped", text);
            k += 4;
            ++at;
            continue;
        }
        if (!c.isPrint() || c == QLatin1Char('\r') || c == QLatin1Char('\n')) FuzzFail("control character shown", text);
        const int pair = at + 1 < line.size() ? b * 256 + static_cast<uint8_t>(line.at(at + 1)) : -1;
        if (cp932::CharOf(b) == c.unicode()) at += 1;
        else if (pair >= 0 && cp932::CharOf(pair) == c.unicode()) at += 2;
        else FuzzFail("character is not its bytes", text);
        ++k;
    }
    if (at != line.size()) FuzzFail("bytes left out of the line text", text);
    const QString explanation = EventExplanation(line);
    if (!explanation.isEmpty() && (line.size() != 3 || line.at(0) != '!' || !explanation.startsWith(QLatin1Char(' '))))
        FuzzFail("explanation of a line that is no event code", text);
    if (shown.size() != text.size() + explanation.size() || !shown.startsWith(text) || !shown.endsWith(explanation))
        FuzzFail("explained line", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64 * 1024) return 0;
    const uint8_t pick = data[0];
    ++data;
    --size;

    LineAssembler assembler;
    QByteArray joined;   // lines with their CR, as the input had them
    std::vector<QByteArray> lines;
    size_t i = 0, step = 0;
    while (i < size) {
        // Piece sizes 0 ... 15 after a pattern from the pick byte (0 feeds nothing).
        const size_t piece = std::min<size_t>(size - i, ((pick >> (step % 5)) * 7 + step) & 0x0F);
        ++step;
        for (QByteArray& line : assembler.Feed(data + i, piece)) lines.push_back(std::move(line));
        i += piece;
        if (assembler.Pending().size() >= kMaxPendingLine) FuzzFail("pending line over the cap");
    }
    QString box;
    for (const QByteArray& line : lines) {
        if (line.size() > kMaxPendingLine) FuzzFail("line over the cap");
        if (line.contains('\r')) FuzzFail("line holds a CR");
        joined += line;
        // A line cut at the cap has no CR after it in the input.
        if (line.size() < kMaxPendingLine) joined += '\r';
        const qsizetype before = box.size();
        const QString shown = ExplainedLine(line);
        CheckExplained(line, shown);
        const bool cut = AppendToLogBox(box, shown);
        if (box.size() > kLogBoxLimit) FuzzFail("log box over its limit");
        if (cut != (before + shown.size() + 2 > kLogBoxLimit)) FuzzFail("trim rule");
        if (!box.endsWith(shown + QStringLiteral("\r\n")) && shown.size() + 2 <= kLogBoxKeep) FuzzFail("last line trimmed away");
    }
    joined += assembler.Pending();
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // A cap-length line took no CR; a CR right after it ends an empty line of its own.
    if (joined != input) FuzzFail("lines and pending rest do not give back the input");
    return 0;
}
