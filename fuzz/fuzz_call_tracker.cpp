// The call tracker and its picture on arbitrary sessions: each input line is "<ms step> <line>",
// the step signed (times may go back). Whatever comes, the state stays within its caps, calls
// are numbered in order, times never go back within a call, and the picture and its SVG are made.
#include "FuzzSupport.h"

#include "monitor/CallTimeline.h"
#include "monitor/CallTracker.h"
#include "util/Cp932.h"

#include <QXmlStreamReader>

namespace {

void CheckCall(const Call& c, int64_t sessionStart) {
    if (c.digits.size() > kMaxCallDigits || c.digits.size() > c.digitCount) FuzzFail("digits over the cap");
    if (int(c.events.size()) > kMaxCallEvents) FuzzFail("events over the cap");
    if (c.startMs < sessionStart || c.endMs < c.startMs || c.lastEventMs < c.startMs) FuzzFail("times of a call");
    for (size_t i = 0; i < c.events.size(); ++i) {
        if (c.events[i].text.size() > kMaxEventText) FuzzFail("event text over the cap");
        if (i > 0 && c.events[i].ms < c.events[i - 1].ms) FuzzFail("time went back within a call");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    CallTracker tracker(5000);
    int lastNumber = 0;
    tracker.SetOnFinished([&](const Call& c) {
        if (c.number != lastNumber + 1) FuzzFail("calls out of order");
        lastNumber = c.number;
        if (c.end == CallEnd::Open) FuzzFail("a finished call still open");
    });
    int64_t t = 1'000'000'000;
    const QString text = cp932::Decode(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        t += blank > 0 ? line.left(blank).toLongLong() % 100000 : 1;
        if (line.startsWith(QLatin1Char('+'))) tracker.Advance(t);
        else tracker.Feed(blank > 0 ? line.mid(blank + 1) : line, t);
    }
    if (int(tracker.Finished().size()) > kMaxKeptCalls) FuzzFail("calls over the cap");
    for (const Call* c : tracker.Calls()) CheckCall(*c, tracker.SessionStartMs());
    const std::vector<const Call*> calls = tracker.Calls();
    const TimelinePicture p = LayOutTimeline(calls, tracker.SessionStartMs(), tracker.LastMs(),
                                             TimelineFitScale(tracker.LastMs() - tracker.SessionStartMs()));
    if (!(p.width > 0) || !(p.height > 0)) FuzzFail("picture without size");
    QXmlStreamReader xml(TimelineSvg(p, QStringLiteral("通話")));
    while (!xml.atEnd()) xml.readNext();
    if (xml.hasError()) FuzzFail("SVG not well formed", xml.errorString());
    tracker.Finish();
    if (tracker.Open()) FuzzFail("open call after the end");
    return 0;
}
