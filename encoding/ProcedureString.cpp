/*
 * Splits a procedure string into explanation items and looks a procedure up in a list. The parser
 * keeps a run of dial characters and a sum of seconds, of which at most one is pending: starting
 * either flushes the other, so items keep the string's order.
 */
#include "encoding/ProcedureString.h"

#include "encoding/PhoneNumber.h"

#include <algorithm>
#include <limits>

void ParseProcedure(StringList& list, const QString& text) {
    list.Clear();
    list.SetSorted(false);  // the items in their order: every Add is taken
    QString run;
    int64_t wait = 0;  // seconds; wide enough for any text length
    auto flushRun = [&] {
        if (!run.isEmpty()) {
            (void)list.Add(QLatin1Char('A') + run);
            run.clear();
        }
    };
    // Leaves wait as it is; a caller that goes on must zero it, or the seconds are listed twice.
    auto flushWait = [&] {
        if (wait != 0) (void)list.Add(QLatin1Char('T') + QString::number(wait));
    };

    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('D')) {
            const char16_t arg = i + 1 < text.size() ? text.at(i + 1).unicode() : u'\0';
            // Whatever follows "D" is consumed with it, so "12D334" gives one item "A1234"; after
            // a final "D" the index passes the end and the loop stops.
            i += 2;
            if (arg == u'0' || arg == u'1' || arg == u'2') {
                flushRun();
                // Neighbouring waits add up: "0D2D15" gives "A0", "T15", "A5".
                wait += arg == u'0' ? 1 : arg == u'1' ? 5 : 10;
            } else if (arg >= u'4' && arg <= u'9') {
                flushWait();
                flushRun();
                static const char kCommands[] = "NORFMS";
                (void)list.Add(QString(QLatin1Char(kCommands[arg - u'4'])));
                wait = 0;
            }
        } else if (c == QLatin1Char('F')) {
            break;
        } else {
            if (c != QLatin1Char('E') && IsDialString(QString(c))) {
                flushWait();
                run += c;
                wait = 0;
            }
            ++i;
        }
    }
    flushWait();
    flushRun();
}

bool IsD9Procedure(const QString& text) { return text.startsWith(QLatin1String("D9")); }

int16_t ProcedureIndexOf(const StringList& list, const QString& text) {
    // The cap keeps the cast below in range; an empty list gives -1 and skips the loop.
    const int32_t last = std::min<int32_t>(list.Count() - 1, std::numeric_limits<int16_t>::max());
    for (int32_t i = 1; i <= last; ++i)
        if (list.GetObject(i)->toText() == text) return static_cast<int16_t>(i);
    return 0;
}
