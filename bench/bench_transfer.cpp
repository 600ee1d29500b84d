// A full write of a large settings image to an erased device, a full read, and the same write
// again, against kv500-devsim pacing its bytes at 9600 baud in its own process on a
// pseudo-terminal. For each: wall time of the exchange (from the version request to the end),
// the wire time of all bytes exchanged in it (10 bits per byte at 9600 baud), their ratio (also
// with the simulated EEPROM's write cycles added to the wire time), the CPU time of this process
// over the whole transfer, and the write frames sent; last, the CPU of a wait for a reply that
// does not come. The simulator runs in its own process, so
// the CPU figure is the tool's alone.
#include "encoding/CodeTables.h"
#include "platform/AppPaths.h"
#include "platform/ConsoleUi.h"
#include "platform/CoreToUi.h"
#include "platform/PortMap.h"
#include "settings/DeviceImage.h"
#include "settings/ProgramData.h"
#include "settings/SettingsRecord.h"
#include "transfer/ComuniTrace.h"
#include "transfer/PolledTransferWindow.h"
#include "transfer/TransferProtocol.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QString BinDir() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return QString();
    buf[n] = '\0';
    return QFileInfo(QString::fromLocal8Bit(buf)).absolutePath() + QStringLiteral("/../bin");
}

// Notes when the version request goes out: the exchange starts there.
class ExchangeClock : public TraceView {
public:
    void AppendTraceLine(const QString& line) override {
        if (line == QStringLiteral("送信：V")) start = Clock::now();
    }
    void ClearTrace() override {}
    void SetVoiceLength(const QByteArray&) override {}
    Clock::time_point start{};
};

SettingsRecord LargeSettings() {
    SettingsRecord s = DefaultSetting(DEVICE_TYPE_A);
    s.FreeMessage = true;
    s.KutenCode = true;
    for (int n = 1; n <= kDestinations; ++n) {
        s.TelNum[n] = QStringLiteral("0901234567890123456789%1").arg(n, 2, 10, QLatin1Char('0'));
        s.RecNumber[n] = s.TelNum[n];
        s.TelType[n] = static_cast<int16_t>(n % 5);
        s.CenterCmd[n] = QStringLiteral("0,,0120123456D0D0D4D5D9#D1D8D7*1234567890,,,E#D2D6D7");
    }
    s.IdCode = QStringLiteral("カブシキガイシャテスト設備管理センター");
    const QString body = QStringLiteral("第一工場の非常警報が作動しました。至急確認してください。");
    QByteArray image(kImageBufferSize, '\0');
    for (int round = 0; round < 20 && BuildDeviceImage(s, image).end < 3200; ++round)
        for (int n = 1; n <= kMessages; ++n) s.Message[n] += body;
    return s;
}

struct Figures {
    int16_t result;
    double wall;
    double wire;
    double cpu;
    int writeFrames;
    int64_t bytes;
    QByteArray image;
};

Figures Transfer(bool readMode, const SettingsRecord& settings, int16_t port) {
    ExchangeClock clock;
    SetTraceView(&clock);
    PolledTransferWindow window;
    TransferProtocol protocol(window, TransferJob{readMode, DEVICE_TYPE_A, settings}, port, false);
    window.Attach(&protocol);
    const double cpu0 = CpuSeconds();
    const int16_t result = protocol.StartTransfer();
    const Clock::time_point end = Clock::now();
    const double cpu = CpuSeconds() - cpu0;
    window.Detach();
    protocol.ClosePort();
    SetTraceView(nullptr);
    const auto& stats = protocol.Stats();
    const int64_t bytes = stats.bytesSent + stats.bytesReceived - 4;   // without the model code
    return {result, std::chrono::duration<double>(end - clock.start).count(), double(bytes) * 10.0 / 9600.0, cpu,
            stats.writeFrames, bytes, protocol.Image()};
}

// The simulated EEPROM takes 5 ms for each written block before its second confirmation.
constexpr double kWriteCycleSeconds = 0.005;

void Print(const char* what, const Figures& f) {
    const double device = f.writeFrames * kWriteCycleSeconds;
    std::printf("%s: result %d, WO frames %d\n"
                "  %lld bytes exchanged, wall %.3f s, wire %.3f s, ratio %.4f\n"
                "  device write cycles %.3f s, ratio to wire + write cycles %.4f\n"
                "  cpu %.1f ms = %.2f %% of a core\n",
                what, f.result, f.writeFrames, static_cast<long long>(f.bytes), f.wall, f.wire, f.wall / f.wire, device,
                f.wall / (f.wire + device), f.cpu * 1000.0, f.cpu * 100.0 / f.wall);
}

}  // namespace

int main() {
    QTemporaryDir dir;
    SetProgramFolder(dir.path());
    SetProgramBaseName(QStringLiteral("bench_transfer"));
    SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
    QFile::copy(QStringLiteral(KV_DATA_DIR "/DEFAULT.CFG"), dir.filePath(QStringLiteral("DEFAULT.CFG")));
    LoadProgramData();
    ConsoleUi ui;
    ScopedUi scoped(ui);
    ConnectCoreToUi();

    const SettingsRecord settings = LargeSettings();
    QByteArray image(kImageBufferSize, '\0');
    const int end = BuildDeviceImage(settings, image).end;

    QProcess sim;
    sim.start(BinDir() + QStringLiteral("/kv500-devsim"), {QStringLiteral("--paced"), QStringLiteral("--power-on-delay"),
                                                          QStringLiteral("20")});
    if (!sim.waitForStarted(5000)) {
        std::fprintf(stderr, "kv500-devsim did not start (%s)\n", qPrintable(BinDir()));
        return 1;
    }
    for (int i = 0; i < 50 && !sim.canReadLine(); ++i) sim.waitForReadyRead(100);
    const QString path = QString::fromUtf8(sim.readLine()).trimmed();
    if (!SetComPortPath(3, path)) return 1;
    std::printf("kv500-devsim on %s (COM3), paced at 9600 baud; settings image end offset %d (0x%04X)\n\n",
                qPrintable(path), end, end);

    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
    Print("write to an erased device", Transfer(false, settings, 3));
    pause();
    const Figures read = Transfer(true, DefaultSetting(DEVICE_TYPE_A), 3);
    Print("read", read);
    std::printf("  image read back %s the image written\n",
                read.image.mid(32, end - 32) == image.mid(32, end - 32) ? "equals" : "DIFFERS FROM");
    pause();
    Print("write of unchanged settings", Transfer(false, settings, 3));

    sim.terminate();
    sim.waitForFinished(5000);

    // A device that never answers the version request: the wait sleeps until Cancel.
    QProcess silent;
    silent.start(BinDir() + QStringLiteral("/kv500-devsim"), {QStringLiteral("--power-on-delay"), QStringLiteral("20"),
                                                             QStringLiteral("--fault"), QStringLiteral("silent")});
    if (silent.waitForStarted(5000)) {
        for (int i = 0; i < 50 && !silent.canReadLine(); ++i) silent.waitForReadyRead(100);
        SetComPortPath(3, QString::fromUtf8(silent.readLine()).trimmed());
        PolledTransferWindow window;
        TransferProtocol protocol(window, TransferJob{true, DEVICE_TYPE_A, DefaultSetting(DEVICE_TYPE_A)}, 3, false);
        Clock::time_point asked{};
        double cpuAtAsk = 0;
        window.onEvents = [&] {
            if (asked == Clock::time_point{} && protocol.Stats().bytesSent > 0) {
                asked = Clock::now();
                cpuAtAsk = CpuSeconds();
            } else if (asked != Clock::time_point{} && Clock::now() - asked > std::chrono::seconds(3)) {
                protocol.Cancel();
            }
        };
        window.Attach(&protocol);
        protocol.StartTransfer();
        window.Detach();
        const double idle = std::chrono::duration<double>(Clock::now() - asked).count();
        const double cpu = CpuSeconds() - cpuAtAsk;
        protocol.ClosePort();
        std::printf("idle wait for a reply that does not come: %.3f s, cpu %.1f ms = %.2f %% of a core\n", idle,
                    cpu * 1000.0, cpu * 100.0 / idle);
        silent.terminate();
        silent.waitForFinished(5000);
    }
    SetSerialDeviceProvider({});
    return 0;
}
