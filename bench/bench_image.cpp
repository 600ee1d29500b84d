// Time of one BuildDeviceImage for a full settings record: six destinations with 24-digit
// numbers and procedures, an identification code and twelve long messages.
#include "app/ProgramDataOfRun.h"
#include "encoding/CodeTables.h"
#include "platform/AppPaths.h"
#include "platform/ConsoleUi.h"
#include "app/CoreToUi.h"
#include "serial/SystemLog.h"
#include "settings/DeviceImage.h"
#include "settings/ProgramData.h"
#include "settings/SettingsRecord.h"

#include <chrono>
#include <cstdio>

// Builds the image once untimed to check it, then times repeated builds of the same record and
// prints the mean. It returns 1 without timing anything if the first build fails.
int main() {
    ConsoleUi ui;
    SetUi(&ui);
    ConnectCoreToUi();
    SetProgramFolder(QStringLiteral(KV_DATA_DIR));
    LoadProgramData();

    SettingsRecord s = DefaultSetting(DEVICE_TYPE_A);
    s.FreeMessage = true;
    s.KutenCode = true;
    for (int n = 1; n <= kDestinations; ++n) {
        // The literal has 22 digits and arg pads n to two, so n = 3 appends 03 and gives 24
        // digits.
        s.TelNum[n] = QStringLiteral("0901234567890123456789%1").arg(n, 2, 10, QLatin1Char('0'));
        s.RecNumber[n] = s.TelNum[n];
        // Destinations 1 to 6 get types 1, 2, 3, 4, 0, 1, so the wrap brings in type 0 as well.
        s.TelType[n] = static_cast<int16_t>(n % 5);
        s.MustCall[n] = n % 2 == 0;
        s.CenterCmd[n] = QStringLiteral("0,,0120123456D0D0D4D5D9#D1D8D7*1234567890,,,E#D2D6D7");
    }
    const QString body = QStringLiteral("入力%1　ＯＮ　第一工場の非常警報が作動しました。至急確認してください。ｱｲｳ");
    s.IdCode = QStringLiteral("カブシキガイシャテスト設備管理センター");
    for (int n = 1; n <= kMessages; ++n) s.Message[n] = body.arg(n);

    QByteArray image(kImageBufferSize, '\0');
    const ImageBuild built = BuildDeviceImage(s, TheProgramData().Codec(), image);
    const int16_t end = built.end;
    if (built.error || end <= 0 || end > kImageMaxLength) {
        std::printf("build failed: %d\n", end);
        return 1;
    }
    const int runs = 20000;
    const auto start = std::chrono::steady_clock::now();
    // Summing each build's end and printing the total keeps the results in use. If each build ends
    // where the first did, it equals runs times end.
    int64_t check = 0;
    for (int i = 0; i < runs; ++i) check += BuildDeviceImage(s, TheProgramData().Codec(), image).end;
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    std::printf("BuildDeviceImage: %d bytes, %.2f us per build (%d runs, check %lld)\n", end,
                took.count() / runs, runs, static_cast<long long>(check));
    return 0;
}
