// Time of one message-page check: CanEncodeMessage and MessageLength of 13 texts of 50
// characters each, as a refresh of the messages page does it.
#include "app/ProgramDataOfRun.h"
#include "encoding/CodeTables.h"
#include "encoding/MessageCoding.h"
#include "platform/AppPaths.h"
#include "platform/ConsoleUi.h"
#include "app/CoreToUi.h"
#include "settings/ProgramData.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>

namespace {

// Returns 13 texts of exactly 50 UTF-16 units. Text i repeats seed i % 4 until it has at least 50,
// then left(50) cuts the surplus, so texts 0, 4, 8 and 12 are identical.
QStringList PageTexts() {
    const QStringList seeds = {
        QStringLiteral("ﾆｭｳﾘｮｸ1 ｶﾞ ONｼﾏｼﾀ ｶｸﾆﾝｼﾃｸﾀﾞｻｲ "),
        QStringLiteral("入力１がＯＮになりました。確認してください。"),
        QStringLiteral("停電が発生しました 至急 現場を確認して下さい"),
        QStringLiteral("ﾃｲｷﾂｳﾎｳ ｲｼﾞｮｳ ｱﾘﾏｾﾝ ①②③ abcXYZ 0123456789"),
    };
    QStringList texts;
    for (int i = 0; i < 13; ++i) {
        QString t;
        while (t.size() < 50) t += seeds.at(i % seeds.size());
        texts << t.left(50);
    }
    return texts;
}

// Gives the mean time of one pass over the whole list, not of one text: 2000 passes in 30000 us
// return 15.
double MicrosPerPage(const QStringList& texts, bool free, bool ext, bool kuten, int reps) {
    // Being volatile, sink must be read and written each time, so the compiler can't drop the
    // results of the calls being timed.
    volatile int sink = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r) {
        for (const QString& t : texts) {
            sink = sink + (TheProgramData().Codec().CanEncodeMessage(t, free, ext, kuten) ? 1 : 0);
            // The limits 20 and 40 are the same in each run, so only the three flags differ
            // between the printed figures.
            sink = sink + MessageLength(t, 20, 40);
        }
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count() / reps;
}

}  // namespace

int main() {
    ConsoleUi ui;
    SetUi(&ui);
    ConnectCoreToUi();
    SetProgramFolder(QStringLiteral(KV_DATA_DIR));
    LoadProgramData();
    std::printf("tables: free %d chars / %d codes, extended %d chars / %d codes\n",
                TheProgramData().FreeCodes().codeByChar.Count(), TheProgramData().FreeCodes().textByCode.Count(),
                TheProgramData().ExtCodes().codeByChar.Count(), TheProgramData().ExtCodes().textByCode.Count());
    const QStringList texts = PageTexts();
    const int reps = 2000;
    MicrosPerPage(texts, true, true, true, 100);  // warm-up (CP932 tables)
    std::printf("page check (13 x 50 chars), free only:          %8.2f us\n",
                MicrosPerPage(texts, true, false, false, reps));
    // This run and the next differ only in the kuten flag, so comparing the two figures shows what
    // allowing kuten codes costs or saves on these texts.
    std::printf("page check (13 x 50 chars), free+ext+kuten:     %8.2f us\n",
                MicrosPerPage(texts, true, true, true, reps));
    std::printf("page check (13 x 50 chars), free+ext, no kuten: %8.2f us\n",
                MicrosPerPage(texts, true, true, false, reps));
    return 0;
}
