// The line monitor's line assembly, explanations and log-box trim rule on arbitrary bytes. The
// first byte picks the sizes in which the rest is fed, so a line may arrive in any pieces.
#include "FuzzSupport.h"

#include "monitor/LineMonitor.h"

#include <algorithm>

namespace {

void CheckExplained(const QByteArray& line) {
    const QString text = LineText(line);
    // Every byte is one character or a "<XX>" escape; no control character gets through.
    int bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'<' && i + 3 < text.size() && text.at(i + 3) == u'>' &&
            QStringLiteral("0123456789ABCDEF").contains(text.at(i + 1)) &&
            QStringLiteral("0123456789ABCDEF").contains(text.at(i + 2))) {
            i += 3;
        } else if (!((c >= 0x20 && c <= 0x7E) || (c >= 0xFF61 && c <= 0xFF9F))) {
            FuzzFail("character outside the shown set", text);
        }
        ++bytes;
    }
    if (bytes != line.size()) FuzzFail("line text does not stand for every byte", text);
    const QString explanation = EventExplanation(line);
    if (!explanation.isEmpty() && (line.size() != 3 || line.at(0) != '!' || !explanation.startsWith(QLatin1Char(' '))))
        FuzzFail("explanation of a line that is no event code", text);
    if (ExplainedLine(line) != text + explanation) FuzzFail("explained line", text);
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
        CheckExplained(line);
        const qsizetype before = box.size();
        const QString shown = ExplainedLine(line);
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
