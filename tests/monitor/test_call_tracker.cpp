// Calls from line events: a table of event sequences and the calls they give, the bounds on bad
// input, session lines as SYSTEM.LOG holds them, and the timeline picture drawn from the calls.
#include "monitor/CallTimeline.h"
#include "monitor/CallTracker.h"
#include "monitor/LineMonitor.h"
#include "util/Cp932.h"

#include <QDateTime>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// Scripted device lines with chosen times go into a CallTracker, and the resulting calls are
// compared with expected ones as flat strings, field values or a drawn picture. Times are offsets
// from one fixed origin, so no test waits on a real clock. Raw codes first pass through Shown,
// because the tracker reads the explained form of a line, and Describe then folds a call into one
// comparable string. A call still open is reached through Open or Calls and becomes a finished one
// by a closing line, by quiet time or by Finish. The timeline tests share one three-call session
// whose last call is left open on purpose.
constexpr int64_t kT0 = 1'800'000'000'000;  // any origin

// A line as the monitor shows it, from its raw bytes.
QString Shown(const char* raw) { return ExplainedLine(QByteArray(raw)); }

// "start-end (seconds from the session's start) R<rings> B<busy> D<digits> flags end".
std::string Describe(const Call& c, int64_t start) {
    QString s = QStringLiteral("%1-%2 R%3 B%4 D%5")
                    .arg(CallSecondsText(c.startMs - start), CallSecondsText(c.endMs - start))
                    .arg(c.rings)
                    .arg(c.busyTones)
                    .arg(CallDigitsText(c));
    // The flags are added in a fixed order, and the table compares whole strings, so an expected
    // string must list them in this order: on, dial, incoming, other, notices. A flag that is not
    // set leaves no text at all, so one that turns up unexpectedly fails the comparison too.
    if (c.lineOn) s += QStringLiteral(" on");
    if (c.dialEnd) s += QStringLiteral(" dial");
    if (c.incoming) s += QStringLiteral(" incoming");
    if (c.otherLines) s += QStringLiteral(" other%1").arg(c.otherLines);
    // Four counters are folded into one sum, so the string shows how many notices came but not
    // which. The lines !E0, !E1, !E2 and !E7 in one call give notices4.
    const int notices = c.callerNumberNotices + c.chargeNotices + c.reasonCC + c.reasonRT;
    if (notices) s += QStringLiteral(" notices%1").arg(notices);
    s += QLatin1Char(' ') + CallEndText(c);
    return s.toStdString();
}

// One moment of a scripted session. A null raw and an empty one differ: null feeds nothing and
// just moves the tracker's time, while "" is an empty line from the device and is counted in
// otherLines when a call is open.
struct Step {
    double at;        // seconds
    const char* raw;  // the line the device sent; nullptr: time passes to 'at' without a line
};

// One table row. The steps must be in rising time, since they are fed in the order written, and
// the calls are listed in the order they end.
struct Sequence {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> calls;  // Describe of every call after the session ended
};

}  // namespace

TEST(CallTracker, SequencesGiveTheirCalls) {
    // Reading a row: rings at 2, 5 and 8 s (!2A counts as a ring like !22) give R3, and !95, !9B,
    // !9A give D5*0. The quiet limit is tested on both sides. With the last event at 6 s, time
    // moved to 66.5 s ends the call, and its end is put at 6.0, not at 66.5. With the last event
    // at 3 s, time moved to 63 s is exactly 60 s of quiet, which is still allowed, so !A6 can
    // close the call normally.
    const Sequence table[] = {
        {"rings then digits",
         {{0, "!A7"}, {1, "!AA"}, {2, "!22"}, {5, "!2A"}, {8, "!22"}, {10, "!95"}, {10.3, "!9B"}, {10.6, "!9A"}, {12, "!A6"}},
         {"0.0-12.0 R3 B0 D5*0 on dial 通話中OFF"}},
        {"busy tone",
         {{0, "!A7"}, {1, "!AA"}, {2, "!23"}, {2.5, "!23"}, {4, "!A6"}},
         {"0.0-4.0 R0 B2 D on dial 通話中OFF"}},
        {"rings without digits",
         {{0, "!A7"}, {1, "!AA"}, {2, "!22"}, {5, "!22"}, {8, "!22"}, {11, "!22"}, {30, "!A6"}},
         {"0.0-30.0 R4 B0 D on dial 通話中OFF"}},
        {"cut before 通話中OFF: a minute's quiet ends it unclosed at its last event",
         {{0, "!A7"}, {1, "!AA"}, {2, "!22"}, {6, "!94"}, {66.5, nullptr}},
         {"0.0-6.0 R1 B0 D4 on dial 未終了（無音 60 秒）"}},
        {"the quiet time is told by the next line as well",
         {{0, "!A7"}, {3, "!22"}, {100, "!A7"}, {101, "!A6"}},
         {"0.0-3.0 R1 B0 D on 未終了（無音 60 秒）", "100.0-101.0 R0 B0 D on 通話中OFF"}},
        {"not quiet for a minute yet",
         {{0, "!A7"}, {3, "!22"}, {63, nullptr}, {63, "!A6"}},
         {"0.0-63.0 R1 B0 D on 通話中OFF"}},
        {"incoming call: 着信 begins it, 通話中ON joins it",
         {{0, "!A5"}, {4, "!A7"}, {6, "!E0"}, {7, "!91"}, {9, "!A6"}},
         {"0.0-9.0 R0 B0 D1 on incoming notices1 通話中OFF"}},
        {"digits outside a call are a call of their own, seen without 通話中ON",
         {{0, "!A7"}, {1, "!A6"}, {5, "!92"}, {5.5, "!93"}, {70, nullptr}},
         {"0.0-1.0 R0 B0 D on 通話中OFF", "5.0-5.5 R0 B0 D23 未終了（無音 60 秒）"}},
        {"通話中ON twice: the first call is not closed",
         {{0, "!A7"}, {2, "!22"}, {5, "!A7"}, {6, "!A6"}},
         {"0.0-2.0 R1 B0 D on 未終了（次の通話中ON）", "5.0-6.0 R0 B0 D on 通話中OFF"}},
        {"lines that are no event code stay inside and break nothing; outside they make no call",
         {{0, "x"}, {1, "!A7"}, {2, "0312345678"}, {3, "!9C"}, {4, "\n!22"}, {5, ""}, {6, "!A6"}, {7, "!9C"}},
         {"1.0-6.0 R0 B0 D on other4 通話中OFF"}},
        {"a 通話中OFF alone is a call seen at its end",
         {{0, "!A6"}},
         {"0.0-0.0 R0 B0 D 通話中OFF"}},
        {"notices and reason values are counted",
         {{0, "!A7"}, {1, "!E0"}, {2, "!E1"}, {3, "!E2"}, {4, "!E7"}, {5, "!A6"}},
         {"0.0-5.0 R0 B0 D on notices4 通話中OFF"}},
        {"the session ends during a call",
         {{0, "!A7"}, {1, "!AA"}, {2, "!22"}},
         {"0.0-2.0 R1 B0 D on dial 未終了（監視終了）"}},
    };
    for (const Sequence& seq : table) {
        // The expectations below are shared by the whole table, so the row's name has to be added
        // to a failure message to tell which sequence broke.
        SCOPED_TRACE(seq.name);
        // A fresh tracker per row keeps calls from leaking into the next row and lets the
        // numbering check below start from 1.
        CallTracker tracker;
        std::vector<std::string> told;
        // Set before the first line is fed, because calls can end in the middle of a sequence.
        // Describing the call inside the callback also checks that its end and its reason are
        // already filled in when it is handed over.
        tracker.SetOnFinished([&](const Call& c) { told.push_back(Describe(c, kT0)); });
        for (const Step& s : seq.steps) {
            // Seconds become whole milliseconds on the common origin: 2.5 gives kT0 + 2500.
            const int64_t ms = kT0 + int64_t(s.at * 1000);
            if (s.raw) tracker.Feed(Shown(s.raw), ms);
            else tracker.Advance(ms);
        }
        // Ends a call that is still open, with 監視終了 as the reason and its last event as the end
        // time. For rows whose calls have already ended it must add nothing, or the lists below
        // would differ in length.
        tracker.Finish();
        std::vector<std::string> calls;
        for (const Call& c : tracker.Finished()) calls.push_back(Describe(c, kT0));
        EXPECT_EQ(calls, seq.calls);
        EXPECT_EQ(told, seq.calls);  // each told once, as it ended
        EXPECT_EQ(tracker.Open(), nullptr);
        for (size_t i = 0; i < tracker.Finished().size(); ++i) EXPECT_EQ(tracker.Finished()[i].number, int(i) + 1);
    }
}

TEST(CallTracker, BareCodesCountLikeShownLinesOtherTextsDoNot) {
    CallTracker tracker;
    // These texts are already in their shown form, so they bypass Shown. A code counts when it
    // stands bare or with exactly its own explanation. "!22" and "!22 着信音" make the 2 rings and
    // "!95 5" the digit. The cut explanation, the one after two blanks and "!95 6" are the 3 other
    // lines.
    for (const char* line : {"!A7", "!22", "!22 着信音", "!22 着信", "!22  着信音", "!95 5", "!95 6", "!A6 通話中OFF"})
        tracker.Feed(QString::fromUtf8(line), kT0);
    ASSERT_EQ(tracker.Finished().size(), 1u);
    const Call& c = tracker.Finished()[0];
    EXPECT_EQ(c.rings, 2);
    EXPECT_EQ(c.digits, QStringLiteral("5"));
    EXPECT_EQ(c.otherLines, 3);
    EXPECT_TRUE(c.Closed());
}

TEST(CallTracker, QuietDeadlineIsTheMomentTheOpenCallEnds) {
    CallTracker tracker;
    // With no call open there is no deadline, so a caller has no reason to keep a timer running.
    EXPECT_FALSE(tracker.QuietDeadline());
    tracker.Feed(Shown("!A7"), kT0);
    tracker.Feed(Shown("!22"), kT0 + 2000);
    ASSERT_TRUE(tracker.QuietDeadline());
    // Copied out now, because the deadline is gone once the call has ended.
    const int64_t deadline = *tracker.QuietDeadline();
    // The extra millisecond is there because quiet of exactly kCallQuietMs does not yet end a
    // call. The deadline counts from the ring at 2000 ms, the last event, and not from the start
    // of the call.
    EXPECT_EQ(deadline, kT0 + 2000 + kCallQuietMs + 1);
    tracker.Advance(deadline - 1);
    EXPECT_NE(tracker.Open(), nullptr);
    tracker.Advance(deadline);
    EXPECT_EQ(tracker.Open(), nullptr);
    EXPECT_EQ(tracker.Finished().back().end, CallEnd::Quiet);
    EXPECT_FALSE(tracker.QuietDeadline());
}

// Bad input: the state stays bounded, what could not be closed is marked.
TEST(CallTracker, TenThousandDigitsLongLinesAndACallThatNeverEnds) {
    CallTracker tracker;
    tracker.Feed(Shown("!A7"), kT0);
    int64_t t = kT0;
    // Even rounds send * and odd ones 5, so the digits begin *5*5. The steps of 100 ms stay far
    // below the quiet limit, and every line renews it, so the call stays open however long it
    // gets.
    for (int i = 0; i < 10000; ++i) tracker.Feed(Shown(i % 2 ? "!95" : "!9B"), t += 100);
    const QString longLine(4096, QLatin1Char('7'));
    for (int i = 0; i < 100; ++i) tracker.Feed(longLine, t += 100);
    const Call* open = tracker.Open();
    ASSERT_NE(open, nullptr);
    // The count goes on after the stored text has reached its cap, which is what lets
    // CallDigitsText say how many digits it leaves out.
    EXPECT_EQ(open->digitCount, 10000);
    EXPECT_EQ(open->digits.size(), kMaxCallDigits);
    EXPECT_TRUE(open->digits.startsWith(QStringLiteral("*5*5")));
    EXPECT_EQ(CallDigitsText(*open), open->digits + QStringLiteral("…(+%1)").arg(10000 - kMaxCallDigits));
    EXPECT_EQ(int(open->events.size()), kMaxCallEvents);
    // The call received 1 + 10000 + 100 = 10101 lines. Kept events and left-out ones must add up
    // to that, so nothing disappears uncounted.
    EXPECT_EQ(open->eventsLeftOut, 10101 - kMaxCallEvents);
    EXPECT_EQ(open->otherLines, 100);
    for (const CallEvent& e : open->events) EXPECT_LE(e.text.size(), kMaxEventText);
    tracker.Finish();
    EXPECT_EQ(tracker.Finished().back().end, CallEnd::SessionEnd);
    EXPECT_FALSE(tracker.Finished().back().Closed());

    // The picture of it stays small.
    const std::vector<const Call*> calls = tracker.Calls();
    const TimelinePicture p = LayOutTimeline(calls, tracker.SessionStartMs(), tracker.LastMs(), kTimelineDefaultScale);
    // The limit depends on the events kept, not on the 10101 lines received, so a longer flood
    // must not make the picture larger.
    EXPECT_LT(p.items.size(), size_t(3 * kMaxCallEvents + 200));
}

TEST(CallTracker, FinishedCallsAreKeptUpToTheirCapNumbersGoOn) {
    CallTracker tracker;
    int told = 0;
    tracker.SetOnFinished([&](const Call&) { ++told; });
    int64_t t = kT0;
    // 300 calls more than are kept: the oldest 300 are dropped, so the first one left is number
    // 301. The callback still hears of all n, and numbers are not reused after a drop.
    const int n = kMaxKeptCalls + 300;
    for (int i = 0; i < n; ++i) {
        tracker.Feed(Shown("!A7"), t += 10);
        tracker.Feed(Shown("!A6"), t += 10);
    }
    EXPECT_EQ(told, n);
    EXPECT_EQ(int(tracker.Finished().size()), kMaxKeptCalls);
    EXPECT_EQ(tracker.DroppedCalls(), 300);
    EXPECT_EQ(tracker.Finished().front().number, 301);
    EXPECT_EQ(tracker.Finished().back().number, n);
}

TEST(CallTracker, TimeGoingBackKeepsTheSessionsTimeGoingOn) {
    CallTracker tracker;
    tracker.Feed(Shown("!A7"), kT0 + 100'000);
    tracker.Feed(Shown("!22"), kT0 + 101'000);
    tracker.Feed(Shown("!22"), kT0 + 40'000);  // the clock was set back a minute
    tracker.Feed(Shown("!A6"), kT0 + 45'000);
    ASSERT_EQ(tracker.Finished().size(), 1u);
    const Call& c = tracker.Finished()[0];
    // By the raw clock the call would last 45 - 100 = -55 s. The step back counts as no time and
    // later differences are added as usual, so the call's own times run 100, 101, 101 and 106 s.
    EXPECT_TRUE(c.timeWentBack);
    EXPECT_EQ(c.rings, 2);
    EXPECT_EQ(c.DurationMs(), 6000);  // 1 s, 0 s at the step back, then 5 s
    EXPECT_TRUE(c.Closed());
    // Neighbouring events may share a time, as the two rings around the step back do, so the check
    // allows equality.
    for (size_t i = 1; i < c.events.size(); ++i) EXPECT_GE(c.events[i].ms, c.events[i - 1].ms);
    // The start keeps the clock's own reading, since it is what a user sees as the date and time
    // of the call.
    EXPECT_EQ(c.startClockMs, kT0 + 100'000);
}

TEST(CallTracker, ColumnsOfACall) {
    CallTracker tracker;
    // Built from local date and time, as the columns show local time, so the expected text does
    // not depend on the time zone of the machine.
    const int64_t start = QDateTime(QDate(2027, 1, 2), QTime(9, 30, 15)).toMSecsSinceEpoch();
    tracker.Feed(Shown("!A7"), start);
    tracker.Feed(Shown("!22"), start + 2000);
    tracker.Feed(Shown("!9B"), start + 3000);
    tracker.Feed(Shown("!A6"), start + 12340);
    ASSERT_EQ(tracker.Finished().size(), 1u);
    EXPECT_EQ(CallColumnTitles(), (QStringList{QStringLiteral("開始"), QStringLiteral("時間"), QStringLiteral("呼出音の回数"),
                                               QStringLiteral("話中音"), QStringLiteral("受信した数字"), QStringLiteral("終了")}));
    EXPECT_EQ(CallColumns(tracker.Finished()[0]),
              (QStringList{QStringLiteral("2027/01/02 09:30:15"), QStringLiteral("12.3"), QStringLiteral("1"),
                           QStringLiteral("なし"), QStringLiteral("*"), QStringLiteral("通話中OFF")}));
    // Event 0 is !A7, so index 1 is the ring. Event times have three decimals, while the duration
    // column has one: 12340 ms is shown there as 12.3.
    EXPECT_EQ(CallEventText(tracker.Finished()[0].events[1], start), QStringLiteral("+2.000 秒  !22 着信音"));
}

// ---- session lines ----------------------------------------------------------------------

TEST(CallSessionLines, SystemLogLinesOfAMonitorRun) {
    const int64_t at = QDateTime(QDate(2027, 1, 2), QTime(9, 30, 15)).toMSecsSinceEpoch();
    const auto line = ParseSessionLine(QStringLiteral("2027/01/02 09:30:15 !A7 通話中ON"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->ms, at);
    EXPECT_EQ(line->line, QStringLiteral("!A7 通話中ON"));
    // A round trip through SessionLineText must keep the 250 ms, although the plain stamp tested
    // above has whole seconds.
    const auto precise = ParseSessionLine(SessionLineText(at + 250, QStringLiteral("!22 着信音")));
    ASSERT_TRUE(precise);
    EXPECT_EQ(precise->ms, at + 250);
    EXPECT_EQ(precise->line, QStringLiteral("!22 着信音"));
    const auto empty = ParseSessionLine(QStringLiteral("2027/01/02 09:30:15 "));  // the device sent an empty line
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->line.isEmpty());
    // The first entry differs from the accepted empty line just by the missing blank after the
    // seconds, so that blank is part of the format. The others have a month 13, the wrong date
    // separator, no stamp, or nothing.
    for (const char* bad : {"2027/01/02 09:30:15", "2027/13/02 09:30:15 x", "2027-01-02 09:30:15 x", "!A7 通話中ON", ""})
        EXPECT_FALSE(ParseSessionLine(QString::fromUtf8(bad))) << bad;

    // SYSTEM.LOG as written (CP932, CR LF), an error entry among the lines.
    const QString log = QStringLiteral(
        "2027/01/02 09:30:15 !A7 通話中ON\r\n"
        "2027/01/02 09:30:16 !AA ダイヤル終了\r\n"
        "2027/01/02 09:30:18 !22 着信音\r\n"
        "2027/01/02 09:30:19 5:アクセスは拒否されました。(2027/01/02 09:30)G_CommOpen()のCreateFile()(0)\r\n"
        "2027/01/02 09:30:21 !22 着信音\r\n"
        "2027/01/02 09:30:25 !95 5\r\n"
        "2027/01/02 09:30:26 !A6 通話中OFF\r\n"
        "途中で切れた行\r\n");
    // The same session is read once as CP932 with CR LF and once as UTF-8 with bare LF, and both
    // must give the same call.
    for (const QByteArray& bytes : {cp932::Encode(log), QString(log).remove(QLatin1Char('\r')).toUtf8()}) {
        CallTracker tracker;
        // The 1 is the last line, which has no stamp. The error entry has one, so it is fed like a
        // device line and becomes other1 in the call. The call runs from 09:30:15 to 09:30:26,
        // which is 11.0 s.
        EXPECT_EQ(FeedSessionText(tracker, bytes), 1);
        ASSERT_EQ(tracker.Finished().size(), 1u);
        EXPECT_EQ(Describe(tracker.Finished()[0], at), "0.0-11.0 R2 B0 D5 on dial other1 通話中OFF");
    }
}

// ---- the picture ------------------------------------------------------------------------

namespace {

// The calls run from 0 to 9 s, from 20 to 22 s, and from 30 s on. The third begins with !A5, is
// joined by !A7 and gets no !A6. Finish is not called either, so it stays open and the picture has
// to show an unfinished call. The gap from 9 to 20 s is used by the hover test as a place without
// a call.
CallTracker ThreeCalls() {
    CallTracker tracker;
    const Step steps[] = {{0, "!A7"}, {1, "!AA"}, {2, "!22"}, {5, "!22"}, {7, "!95"}, {7.4, "!9B"}, {9, "!A6"},
                          {20, "!A7"}, {21, "!23"}, {22, "!A6"}, {30, "!A5"}, {31, "!A7"}, {33, "!E0"}};
    for (const Step& s : steps) tracker.Feed(Shown(s.raw), kT0 + int64_t(s.at * 1000));
    return tracker;
}

}  // namespace

TEST(CallTimeline, OneBarPerCallMarksWithShapesTheSvgIsWellFormed) {
    const CallTracker tracker = ThreeCalls();
    const std::vector<const Call*> calls = tracker.Calls();
    ASSERT_EQ(calls.size(), 3u);
    const TimelinePicture p = LayOutTimeline(calls, tracker.SessionStartMs(), tracker.LastMs(), kTimelineDefaultScale);
    int bars = 0, triangles = 0, diamonds = 0, circles = 0, squares = 0, digits = 0;
    for (const TimelineItem& i : p.items) {
        // Items of other layers, and those that belong to no call, would distort the counts of
        // shapes below.
        if (i.layer != TimelineItem::Layer::Calls || i.call < 0) continue;
        bars += i.shape == TimelineItem::Shape::Rect;
        triangles += i.shape == TimelineItem::Shape::Triangle;
        diamonds += i.shape == TimelineItem::Shape::Diamond;
        circles += i.shape == TimelineItem::Shape::Circle;
        squares += i.shape == TimelineItem::Shape::Square;
        // Among a call's texts, the digit labels are told apart by the event they point to; a text
        // with a negative event is not counted.
        digits += i.shape == TimelineItem::Shape::Text && i.event >= 0;
    }
    EXPECT_EQ(bars, 3);
    EXPECT_EQ(triangles, 2);
    EXPECT_EQ(diamonds, 1);
    EXPECT_EQ(circles, 1);
    EXPECT_EQ(squares, 1);
    EXPECT_EQ(digits, 1);  // 5 and * 0.4 s apart share a label at this scale ...
    // ... and have one each when zoomed in.
    int apart = 0;
    // The loop holds a reference to a member of the returned picture, which keeps that temporary
    // picture alive until the loop ends.
    for (const TimelineItem& i : LayOutTimeline(calls, tracker.SessionStartMs(), tracker.LastMs(), 100).items)
        apart += i.shape == TimelineItem::Shape::Text && i.event >= 0;
    EXPECT_EQ(apart, 2);
    // Painted in layer order.
    for (size_t k = 1; k < p.items.size(); ++k) EXPECT_LE(p.items[k - 1].layer, p.items[k].layer);

    // The & in the title must be escaped in the SVG, otherwise the XML reader below stops with an
    // error.
    const QByteArray svg = TimelineSvg(p, QStringLiteral("通話 & 記録"));
    QXmlStreamReader xml(svg);
    int svgBars = 0, texts = 0;
    QStringList words;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        // The class is checked because a rect may also be something other than a call's bar.
        if (xml.name() == QStringLiteral("rect") && xml.attributes().value(QStringLiteral("class")) == QStringLiteral("bar")) ++svgBars;
        if (xml.name() == QStringLiteral("text")) {
            ++texts;
            // This reads on to the element's end tag and raises an error if the text element has a
            // child element.
            words << xml.readElementText();
        }
    }
    // The reader also reports its end after an error, so without this check a broken file would
    // just look like a short one.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(svgBars, 3);
    EXPECT_TRUE(words.contains(QStringLiteral("5*")));
    EXPECT_TRUE(words.contains(QStringLiteral("OFF")));
    EXPECT_TRUE(words.contains(QStringLiteral("継続中")));
    EXPECT_TRUE(words.contains(QStringLiteral("0 秒")));
}

TEST(CallTimeline, HoveringFindsTheMarkOrTheBar) {
    const CallTracker tracker = ThreeCalls();
    const std::vector<const Call*> calls = tracker.Calls();
    const TimelinePicture p = LayOutTimeline(calls, tracker.SessionStartMs(), tracker.LastMs(), kTimelineDefaultScale);
    // Built from the same start, end and scale as the picture; with other values the points below
    // would miss the items they aim at.
    const TimelineLayout layout(tracker.SessionStartMs(), tracker.LastMs(), kTimelineDefaultScale);
    // The second ring of the first call.
    const QPointF ring(layout.X(kT0 + 5000), layout.RowTop(0) + 31);
    const TimelineHit hit = HitTimeline(p.items, ring);
    EXPECT_EQ(hit.call, 0);
    // Events count from 0: !A7, !AA, the ring at 2 s, then the ring at 5 s as number 3.
    ASSERT_EQ(hit.event, 3);
    EXPECT_EQ(TimelineHitText(*calls[0], hit.event, tracker.SessionStartMs()),
              QStringLiteral("通話 1  5.000 秒（開始から 5.0 秒）\n!22 着信音"));
    // The first call's bar between two rings, away from its marks.
    const TimelineHit bar = HitTimeline(p.items, QPointF(layout.X(kT0 + 3500), layout.RowTop(0) + 19));
    EXPECT_EQ(bar.call, 0);
    // The bar was hit but none of its marks, which -1 tells. Passing that -1 on to TimelineHitText
    // gives the text for the whole call.
    EXPECT_EQ(bar.event, -1);
    const QString text = TimelineHitText(*calls[1], -1, tracker.SessionStartMs());
    EXPECT_TRUE(text.contains(QStringLiteral("話中音: あり")));
    // Times here are relative to the call's own start: the second call begins at 20 s and its busy
    // tone comes at 21 s.
    EXPECT_TRUE(text.contains(QStringLiteral("+1.000 秒  !23 話中音")));
    EXPECT_EQ(HitTimeline(p.items, QPointF(layout.X(kT0 + 15000), layout.RowTop(0) + 19)).call, -1);
}
