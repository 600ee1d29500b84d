// Time to make the settings sheet of a full settings record (six destinations, six permitted
// numbers, twelve long messages) and draw it as PDF, and to compare two such records.
#include "app/ProgramDataOfRun.h"
#include "editor/DestinationLists.h"
#include "editor/SettingsCompare.h"
#include "editor/SettingsSheet.h"
#include "editor/ui/SheetDocument.h"
#include "encoding/CodeTables.h"
#include "platform/AppPaths.h"
#include "platform/ConsoleUi.h"
#include "serial/mdlLog.h"
#include "settings/SettingsRecord.h"

#include <QDate>
#include <QGuiApplication>

#include <chrono>
#include <cstdio>

namespace {

SettingsRecord FullRecord() {
    SettingsRecord s = DefaultSetting(DEVICE_TYPE_D);
    for (int n = 1; n <= kDestinations; ++n) {
        s.TelType[n] = static_cast<int16_t>(1 + n % 4);
        s.TelNum[n] = QStringLiteral("%1,,09012345678901234%2").arg(n % 10).arg(n);
        s.CenterCmd[n] = QStringLiteral("0990512001D5D1D9#D1D8#D1D7");
        s.MustCall[n] = n % 2 == 0;
        s.RecNumber[n] = QStringLiteral("03111122%1").arg(n, 2, 10, QLatin1Char('0'));
    }
    s.Receive = true;
    s.NumberAuth = true;
    s.IdCode = QStringLiteral("第一工場設備管理");
    for (int n = 1; n <= kMessages; ++n)
        s.Message[n] = QStringLiteral("入力%1　第一工場の非常警報が作動しました。至急確認してください。").arg(n);
    return s;
}

template <class F>
double MillisecondsPerRun(int runs, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) f();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return took.count() / runs;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ConsoleUi ui;
    SetUi(&ui);
    InstallSysLogReporter();
    SetProgramFolder(QStringLiteral(KV_DATA_DIR));
    LoadProgramData();

    const SettingsRecord record = FullRecord();
    const SheetSource source{QStringLiteral("工場.INI"), QDate::currentDate(), QStringLiteral("1.23")};
    qsizetype bytes = 0;
    // The first sheet loads the font; it is what a user waits for after starting.
    const double first = MillisecondsPerRun(1, [&] { bytes = SettingsSheetPdf(MakeSettingsSheet(record, source, TheProgramData())).size(); });
    const int runs = 20;
    const double content = MillisecondsPerRun(runs, [&] { (void)MakeSettingsSheet(record, source, TheProgramData()); });
    const double pdf = MillisecondsPerRun(runs, [&] { bytes = SettingsSheetPdf(MakeSettingsSheet(record, source, TheProgramData())).size(); });
    SettingsRecord other = record;
    other.Message[12] = QStringLiteral("定期連絡");
    const double compare = MillisecondsPerRun(200, [&] { (void)CompareSettings(record, other, TheProgramData()); });
    std::printf("settings sheet: first %.1f ms, content %.2f ms, PDF %.1f ms per sheet (%lld bytes, %d runs); "
                "compare %.3f ms\n",
                first, content, pdf, static_cast<long long>(bytes), runs, compare);
    return 0;
}
