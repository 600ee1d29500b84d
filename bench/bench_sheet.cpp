// Time to make the settings sheet of a full settings record (six destinations, six permitted
// numbers, twelve long messages) and draw it as PDF, and to compare two such records; then
// settings files with a phone number of 50k to 1M digits read, set and drawn, against the full
// sheet of the same run: the cost grows with the number's length, not its square.
#include "app/ProgramDataOfRun.h"
#include "editor/DestinationLists.h"
#include "editor/SettingsCompare.h"
#include "editor/SettingsSheet.h"
#include "editor/ui/SheetDocument.h"
#include "encoding/CodeTables.h"
#include "platform/AppPaths.h"
#include "platform/ConsoleUi.h"
#include "serial/SystemLog.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "util/Cp932.h"

#include <QDate>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Arrays are filled from index 1 up to and including the limit; slot 0 keeps what DefaultSetting
// gave it.
SettingsRecord FullRecord() {
    SettingsRecord s = DefaultSetting(DEVICE_TYPE_D);
    for (int n = 1; n <= kDestinations; ++n) {
        // Cycles through the values 1 to 4: n = 1, 2, 3, 4 gives 2, 3, 4, 1.
        s.TelType[n] = static_cast<int16_t>(1 + n % 4);
        s.TelNum[n] = QStringLiteral("%1,,09012345678901234%2").arg(n % 10).arg(n);
        s.CenterCmd[n] = QStringLiteral("0990512001D5D1D9#D1D8#D1D7");
        s.MustCall[n] = n % 2 == 0;
        // Pads n to two digits so that every number has the same length: n = 3 gives 0311112203.
        s.RecNumber[n] = QStringLiteral("03111122%1").arg(n, 2, 10, QLatin1Char('0'));
    }
    s.Receive = true;
    s.NumberAuth = true;
    s.IdCode = QStringLiteral("第一工場設備管理");
    for (int n = 1; n <= kMessages; ++n)
        s.Message[n] = QStringLiteral("入力%1　第一工場の非常警報が作動しました。至急確認してください。").arg(n);
    return s;
}

// Returns the mean over all calls, not the median, so one slow run shifts the result; runs must be
// above zero because it is the divisor.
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

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("長い番号.INI"));
    double first50k = 0;
    for (const int digits : {50000, 100000, 200000, 1000000}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        file.write(cp932::Encode(QStringLiteral("[設定]\r\nKavrin の機種=6\r\n通報種別1=1\r\n電話番号1=") +
                                 QString(digits, QLatin1Char('7')) + QStringLiteral("\r\n")));
        file.close();
        SettingsRecord loaded;
        const double took = MillisecondsPerRun(3, [&] {
            if (LoadSettings(path, DEVICE_TYPE_D, loaded) != SettingsLoad::Loaded) std::abort();
            bytes = SettingsSheetPdf(MakeSettingsSheet(loaded, {path, QDate::currentDate(), {}}, TheProgramData())).size();
        });
        if (digits == 50000) first50k = took;
        std::printf("phone number of %7d digits: file read, sheet and PDF %.1f ms (%lld bytes; %.2f x the full sheet, "
                    "%.2f x 50k for %.0f x the digits)\n",
                    digits, took, static_cast<long long>(bytes), took / pdf, took / first50k, digits / 50000.0);
    }
    return 0;
}
