// Procedure strings on arbitrary text: the explanation items and the look-ups.
#include "fuzz/FuzzSupport.h"

#include "encoding/LookupLists.h"
#include "encoding/ProcedureString.h"
#include "util/CStringList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    FuzzInit();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CStringList items;
    ParseProcedure(items, text);
    for (int32_t i = 0; i < items.Count(); ++i) {
        const QString item = items.Strings(i);
        if (item.isEmpty() || !QStringLiteral("ATNORFMS").contains(item.front()))
            FuzzFail("unknown explanation item", item);
    }
    (void)IsD9Procedure(text);
    const int16_t c = CenterIndexOf(text);
    const int16_t a = AnswerIndexOf(text);
    if (c < 0 || c > G_CenterList.Count() || a < 0 || a > G_AnswerList.Count()) FuzzFail("index out of range");
    return 0;
}
