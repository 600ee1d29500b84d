// A full write of a settings image of about 3,000 bytes to an erased device, a full read, and the
// same write again, against kv500-devsim pacing its bytes at 9600 baud in its own process on a
// pseudo-terminal. For each: wall time of the exchange (from the version request to the end),
// the wire time of all bytes exchanged in it (10 bits per byte at 9600 baud), their ratio (also
// with the simulated EEPROM's write cycles added to the wire time), the CPU time of this process
// over the whole transfer, and the write frames sent. The product's protocol runs with its trace
// (the transfer log) on; beside it, each time on a fresh device, a floor client does the same
// exchange with blocking poll() waits and no trace, and the ratio of the two is printed. Then
// kv500cli write and read run as a user runs them (their own process: start-up, trace on stdout,
// the power-on wait included), beside the floor client's whole run from opening the port. Last,
// the CPU of a wait for a reply that does not come. The simulator runs in its own process, so
// the CPU figures are the tool's alone.
#include "app/ProgramDataOfRun.h"
#include "encoding/CodeTables.h"
#include "platform/AppPaths.h"
#include "platform/ConsoleUi.h"
#include "app/CoreToUi.h"
#include "serial/PortMap.h"
#include "settings/DeviceImage.h"
#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "transfer/TransferTrace.h"
#include "transfer/ConsoleTransferWindow.h"
#include "transfer/TransferProtocol.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "BenchCpu.h"
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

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
    for (int round = 0; round < 20 && BuildDeviceImage(s, TheProgramData().Codec(), image).end < 3000; ++round)
        for (int n = 1; n <= kMessages; ++n) {
            s.Message[n] += body;
            if (BuildDeviceImage(s, TheProgramData().Codec(), image).end >= 3000) return s;
        }
    return s;
}

struct Figures {
    bool ok;   // the transfer succeeded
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
    ConsoleTransferWindow window;
    TransferProtocol protocol(window, TransferJob{readMode, DEVICE_TYPE_A, settings, TheProgramData()}, port, false);
    window.Attach(&protocol);
    const double cpu0 = CpuSeconds();
    const bool ok = protocol.StartTransfer().Succeeded();
    const Clock::time_point end = Clock::now();
    const double cpu = CpuSeconds() - cpu0;
    window.Detach();
    protocol.ClosePort();
    SetTraceView(nullptr);
    const auto& stats = protocol.Stats();
    const int64_t bytes = stats.bytesSent + stats.bytesReceived - 4;   // without the model code
    return {ok, std::chrono::duration<double>(end - clock.start).count(), double(bytes) * 10.0 / 9600.0, cpu,
            stats.writeFrames, bytes, protocol.Image()};
}

// ---- the floor: the same exchange with blocking poll() waits, no trace, no window ----

struct Floor {
    int fd = -1;
    bool Open(const QString& path) {
        fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        if (fd < 0) return false;
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        ::cfsetspeed(&t, B9600);
        ::tcsetattr(fd, TCSANOW, &t);
        int bits = TIOCM_RTS;
        ::ioctl(fd, TIOCMBIS, &bits);
        return true;
    }
    ~Floor() {
        if (fd >= 0) ::close(fd);
    }
    bool Read(char* into, size_t n) {
        size_t got = 0;
        while (got < n) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0 || (p.revents & (POLLHUP | POLLERR))) return false;
            const ssize_t r = ::read(fd, into + got, n - got);
            if (r <= 0) return false;
            got += size_t(r);
        }
        return true;
    }
    bool Send(const QByteArray& bytes) { return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size(); }
    static QByteArray Frame(const char* op, int a) {
        return QByteArray(op) + QByteArray::number(a, 16).rightJustified(4, '0').toUpper() + '\r';
    }
};

struct FloorFigures {
    bool ok = false;
    double exchange = 0;   // from the version request to the end
    double whole = 0;      // from opening the port
    double cpu = 0;
};

// Write (image, its end offset) or read; the device answers its model code when the port opens.
FloorFigures FloorRun(const QString& path, bool readMode, const QByteArray& image, int end) {
    FloorFigures f;
    const double cpu0 = CpuSeconds();
    const Clock::time_point opened = Clock::now();
    Floor floor;
    if (!floor.Open(path)) return f;
    char buf[33];
    if (!floor.Read(buf, 4)) return f;
    const Clock::time_point start = Clock::now();
    if (!floor.Send("V\r")) return f;
    for (int i = 0;; ++i) {
        if (i == 32 || !floor.Read(buf + i, 1)) return f;
        if (buf[i] == '\r') break;
    }
    if (readMode) {
        int length = 0x40;
        for (int a = 0; a < length; a += 32) {
            if (!floor.Send(Floor::Frame("RO", a)) || !floor.Read(buf, 32)) return f;
            if (a == 0x20) length = uint8_t(buf[1]) * 256 + uint8_t(buf[0]);
        }
    } else {
        for (int a = 0x20; a < end; a += 32) {
            if (!floor.Send(Floor::Frame("RO", a)) || !floor.Read(buf, 32)) return f;
            if (QByteArray(buf, 32) == image.mid(a, 32)) continue;
            if (!floor.Send(Floor::Frame("WO", a)) || !floor.Read(buf, 3)) return f;
            if (!floor.Send(image.mid(a, 32)) || !floor.Read(buf, 3)) return f;
            if (!floor.Send(Floor::Frame("RO", a)) || !floor.Read(buf, 32)) return f;
            if (QByteArray(buf, 32) != image.mid(a, 32)) return f;
        }
    }
    const Clock::time_point done = Clock::now();
    f.ok = true;
    f.exchange = std::chrono::duration<double>(done - start).count();
    f.whole = std::chrono::duration<double>(done - opened).count();
    f.cpu = CpuSeconds() - cpu0;
    return f;
}

// A fresh paced device (erased memory) in its own process; its pty path, empty when it failed.
QString StartDevice(QProcess& sim, const QStringList& extra = {}) {
    sim.start(BinDir() + QStringLiteral("/kv500-devsim"),
              QStringList{QStringLiteral("--paced"), QStringLiteral("--power-on-delay"), QStringLiteral("20")} + extra);
    if (!sim.waitForStarted(5000)) return QString();
    for (int i = 0; i < 50 && !sim.canReadLine(); ++i) sim.waitForReadyRead(100);
    return QString::fromUtf8(sim.readLine()).trimmed();
}

void StopDevice(QProcess& sim) {
    sim.terminate();
    sim.waitForFinished(5000);
}

// The simulated EEPROM takes 5 ms for each written block before its second confirmation.
constexpr double kWriteCycleSeconds = 0.005;

void Print(const char* what, const Figures& f) {
    const double device = f.writeFrames * kWriteCycleSeconds;
    std::printf("%s: %s, WO frames %d\n"
                "  %lld bytes exchanged, wall %.3f s, wire %.3f s, ratio %.4f\n"
                "  device write cycles %.3f s, ratio to wire + write cycles %.4f\n"
                "  cpu %.1f ms = %.2f %% of a core\n",
                what, f.ok ? "ok" : "FAILED", f.writeFrames, static_cast<long long>(f.bytes), f.wall, f.wire, f.wall / f.wire, device,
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
    const int end = BuildDeviceImage(settings, TheProgramData().Codec(), image).end;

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

    // Side by side, each on a fresh device: the protocol (with its trace) and the floor client.
    std::printf("\nside by side with the floor client (blocking poll() waits, no trace), fresh device each:\n");
    // A device that holds the image, for the reads.
    {
        QByteArray memory = image.left(end);
        memory.append(QByteArray(4096 - end, '\xFF'));
        QFile f(dir.filePath(QStringLiteral("image.bin")));
        if (f.open(QIODevice::WriteOnly)) f.write(memory);
    }
    const QStringList holding{QStringLiteral("--memory"), dir.filePath(QStringLiteral("image.bin"))};
    auto floorOnFreshDevice = [&](bool readMode) {
        QProcess device;
        const FloorFigures floor = FloorRun(StartDevice(device, readMode ? holding : QStringList{}), readMode, image, end);
        StopDevice(device);
        return floor;
    };
    for (bool readMode : {false, true}) {
        QProcess d1;
        SetComPortPath(3, StartDevice(d1, readMode ? holding : QStringList{}));
        const Figures product = Transfer(readMode, readMode ? DefaultSetting(DEVICE_TYPE_A) : settings, 3);
        StopDevice(d1);
        pause();
        // Floor.
        const FloorFigures floor = floorOnFreshDevice(readMode);
        std::printf("%s: product %.3f s (cpu %.1f ms, %s), floor %.3f s (cpu %.1f ms, %s); ratio %.4f\n",
                    readMode ? "read " : "write", product.wall, product.cpu * 1000.0, product.ok ? "ok" : "FAILED", floor.exchange,
                    floor.cpu * 1000.0, floor.ok ? "ok" : "FAILED", product.wall / floor.exchange);
        pause();
    }

    // kv500cli as a user runs it, beside the floor's whole run from opening the port.
    {
        const QString ini = dir.filePath(QStringLiteral("bench.ini"));
        SaveSettings(ini, settings, SaveMode::Overwrite);
        for (bool readMode : {false, true}) {
            QProcess device;
            const QString where = StartDevice(device, readMode ? holding : QStringList{});
            QProcess cli;
            const QStringList args = readMode ? QStringList{QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"),
                                                            QStringLiteral("--port"), where, QStringLiteral("-o"),
                                                            dir.filePath(QStringLiteral("read.ini")), QStringLiteral("--force")}
                                              : QStringList{QStringLiteral("write"), ini, QStringLiteral("--port"), where,
                                                            QStringLiteral("--ignore-errors")};
            cli.setProcessChannelMode(QProcess::MergedChannels);
            const double cpu0 = ChildCpuSeconds();
            const Clock::time_point t0 = Clock::now();
            cli.start(BinDir() + QStringLiteral("/kv500cli"), args);
            cli.waitForFinished(120000);
            const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
            const double cpu = ChildCpuSeconds() - cpu0;
            StopDevice(device);
            const FloorFigures floor = floorOnFreshDevice(readMode);
            std::printf("kv500cli %s: exit %d, %.3f s from start to exit (cpu %.1f ms); floor from opening %.3f s "
                        "(cpu %.1f ms); ratio %.4f\n",
                        readMode ? "read " : "write", cli.exitCode(), wall, cpu * 1000.0, floor.whole, floor.cpu * 1000.0,
                        wall / floor.whole);
            pause();
        }
    }

    // A device that never answers the version request: the wait sleeps until Cancel.
    QProcess silent;
    silent.start(BinDir() + QStringLiteral("/kv500-devsim"), {QStringLiteral("--power-on-delay"), QStringLiteral("20"),
                                                             QStringLiteral("--fault"), QStringLiteral("silent")});
    if (silent.waitForStarted(5000)) {
        for (int i = 0; i < 50 && !silent.canReadLine(); ++i) silent.waitForReadyRead(100);
        SetComPortPath(3, QString::fromUtf8(silent.readLine()).trimmed());
        ConsoleTransferWindow window;
        TransferProtocol protocol(window, TransferJob{true, DEVICE_TYPE_A, DefaultSetting(DEVICE_TYPE_A), TheProgramData()}, 3, false);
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
        (void)protocol.StartTransfer();   // ends cancelled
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
