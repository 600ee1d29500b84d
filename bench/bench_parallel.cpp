// kv500cli write to one device, then the same settings to N devices at once (N = 4, or the
// first argument), each device a kv500-devsim process pacing its bytes at 9600 baud on a
// pseudo-terminal, every device erased before. For each run: wall time of the kv500cli process
// from start to exit, the CPU time of kv500cli and its processes, the exit code and how many
// devices hold the image afterwards; last, the ratio of the N-device run to the one-device run.
#include "app/ProgramDataOfRun.h"
#include "platform/AppPaths.h"
#include "settings/DeviceImage.h"
#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchCpu.h"

namespace {

using Clock = std::chrono::steady_clock;

// An erased device; its memory is saved to memory when it ends.
class Device {
public:
    explicit Device(const QString& memory) : memory_(memory) {
        sim_.start(QStringLiteral(KV_BIN_DIR "/kv500-devsim"),
                   {QStringLiteral("--paced"), QStringLiteral("--power-on-delay"), QStringLiteral("20"), QStringLiteral("--save"), memory});
        sim_.waitForStarted(5000);
        for (int i = 0; i < 50 && !sim_.canReadLine(); ++i) sim_.waitForReadyRead(100);
        path = QString::fromUtf8(sim_.readLine()).trimmed();
    }
    QByteArray Finish() {
        sim_.terminate();
        sim_.waitForFinished(5000);
        QFile f(memory_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString path;

private:
    QString memory_;
    QProcess sim_;
};

// Settings whose image reaches about 2 KB: six destinations and long messages.
SettingsRecord Settings() {
    SettingsRecord s = DefaultSetting(DEVICE_TYPE_A);
    for (int n = 1; n <= kDestinations; ++n) s.TelNum[n] = QStringLiteral("03123456%1").arg(n, 2, 10, QLatin1Char('0'));
    s.FreeMessage = true;
    QByteArray image(kImageBufferSize, '\0');
    for (int round = 0; round < 20 && BuildDeviceImage(s, TheProgramData().Codec(), image).end < 2000; ++round)
        for (int n = 1; n <= kMessages; ++n) s.Message[n] += QStringLiteral("ダイイチソウコ ノ ヒジョウベル ガ ナリマシタ。");
    return s;
}

struct Figures {
    double wall = 0;
    double cpu = 0;
    int rc = -1;
    int holding = 0;
};

Figures Write(const QTemporaryDir& dir, const QString& ini, int devices, int round, const QByteArray& image, int end) {
    std::vector<std::unique_ptr<Device>> sims;
    QStringList args{QStringLiteral("write"), ini};
    for (int i = 0; i < devices; ++i) {
        sims.push_back(std::make_unique<Device>(dir.filePath(QStringLiteral("memory%1-%2.bin").arg(round).arg(i))));
        args << QStringLiteral("--port") << sims.back()->path;
    }
    QProcess cli;
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.setStandardErrorFile(QProcess::nullDevice());
    Figures f;
    const double cpu0 = ChildCpuSeconds();
    const Clock::time_point start = Clock::now();
    cli.start(dir.filePath(QStringLiteral("kv500cli")), args);
    cli.waitForFinished(600000);
    f.wall = std::chrono::duration<double>(Clock::now() - start).count();
    f.cpu = ChildCpuSeconds() - cpu0;
    f.rc = cli.exitCode();
    for (auto& s : sims) {
        const QByteArray memory = s->Finish();
        f.holding += memory.size() == 4096 && memory.mid(32, end - 32) == image.mid(32, end - 32);
    }
    return f;
}

void Print(const char* what, int devices, const Figures& f) {
    std::printf("%s: exit %d, %d of %d devices hold the image, wall %.3f s, cpu of kv500cli and its processes %.1f ms\n",
                what, f.rc, f.holding, devices, f.wall, f.cpu * 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::max(2, std::atoi(argv[1])) : 4;
    QTemporaryDir dir;
    SetProgramFolder(dir.path());
    QFile::copy(QStringLiteral(KV_BIN_DIR "/kv500cli"), dir.filePath(QStringLiteral("kv500cli")));
    QFile::copy(QStringLiteral(KV_BIN_DIR "/DEFAULT.CFG"), dir.filePath(QStringLiteral("DEFAULT.CFG")));
    LoadProgramData();

    const SettingsRecord settings = Settings();
    const QString ini = dir.filePath(QStringLiteral("row.ini"));
    if (SaveSettings(ini, settings, SaveMode::Overwrite).outcome != SettingsSave::Written) return 1;
    QByteArray image(kImageBufferSize, '\0');
    const int end = BuildDeviceImage(settings, TheProgramData().Codec(), image).end;
    const int blocks = (end - 32 + 31) / 32;
    std::printf("kv500-devsim on pseudo-terminals, paced at 9600 baud; settings image end offset %d, %d blocks to write\n"
                "a full write puts about %.1f s of bytes on the wire\n\n",
                end, blocks, (2 + 33 + blocks * (7 + 32 + 7 + 3 + 32 + 3 + 7 + 32)) * 10.0 / 9600.0);

    const Figures one = Write(dir, ini, 1, 0, image, end);
    Print("write to 1 device", 1, one);
    const Figures many = Write(dir, ini, n, 1, image, end);
    Print(qPrintable(QStringLiteral("write to %1 devices at once").arg(n)), n, many);
    std::printf("\n%d devices at once take %.3f x the time of one (target: about 1.3 or less)\n", n, many.wall / one.wall);
    return one.rc == 0 && many.rc == 0 ? 0 : 1;
}
