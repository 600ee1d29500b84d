// Procedure strings on arbitrary text: the explanation items, the editors' explanation lines
// and the look-ups.
#include "FuzzSupport.h"

#include "app/ProgramDataOfRun.h"
#include "editor/ProcedureEditing.h"
#include "encoding/ProcedureString.h"
#include "settings/ProgramData.h"
#include "util/StringList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    FuzzInit();
    // fromUtf8 turns malformed bytes into replacement characters, so arbitrary input still reaches
    // the parser as a valid QString.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    StringList items;
    ParseProcedure(items, text);
    for (int32_t i = 0; i < items.Count(); ++i) {
        // The emptiness test has to come before front(), which needs at least one character. The
        // set holds the eight letters an item may begin with.
        const QString item = *items.Strings(i);
        if (item.isEmpty() || !QStringLiteral("ATNORFMS").contains(item.front()))
            FuzzFail("unknown explanation item", item);
    }
    // One explanation line per item at most, none of them empty.
    const QStringList lines = ExplanationLines(text);
    if (lines.size() > items.Count()) FuzzFail("more explanation lines than items");
    for (const QString& line : lines)
        if (line.isEmpty()) FuzzFail("empty explanation line");
    (void)IsAcceptableProcedure(text);
    (void)IsD9Procedure(text);
    const TypeLookupLists& lists = TheProgramData().TypeLists(DEVICE_TYPE_A);
    const int16_t c = ProcedureIndexOf(lists.centers, text);
    const int16_t a = ProcedureIndexOf(lists.answers, text);
    // An index equal to Count(), one past the last entry, is accepted here as in range, so a
    // caller must compare the result with Count() before using it to read the list.
    if (c < 0 || c > lists.centers.Count() || a < 0 || a > lists.answers.Count()) FuzzFail("index out of range");
    return 0;
}
