// The transfer protocol against a device whose answers come from the input. Byte 0 is the
// header: bit 0 read (else write), bit 1 CTS on, bit 2 a D-type device chosen (else A), bit 3
// port detection (else the fixed COM6), bit 4 CTS drops after the third frame, bit 5 the first
// chunk is the image to write. The rest is chunks, each a length byte and that many bytes: what
// the device sends once the port is set up (the model code), then one reply per frame the
// program sends. The device answers at once, so no wait has to sleep; once the program waits
// for bytes the device has not sent, the user cancels. The window's 100 ms timer runs on a
// simulated clock: when the program sleeps, time jumps to the next tick, or through the cable
// check's 30 ticks at once, so no wait takes real time; a run that has slept kStallSleeps times
// without sending a frame is given up by the user. Checked: the transfer ends, block 0000 is never written, no
// reply overruns its buffer (the sanitizers), the port is closed.
// KV_FUZZ_VERBOSE=1 prints each run's result and the frames the device received.
#include "FuzzSupport.h"

#include <QFile>

#include "app/ProgramDataOfRun.h"
#include "serial/PortMap.h"
#include "serial/SimulatedPort.h"
#include "serial/SerialLink.h"
#include "serial/SystemLog.h"
#include "settings/SettingsRecord.h"
#include "transfer/TransferTrace.h"
#include "transfer/ConsoleTransferWindow.h"
#include "transfer/TransferProtocol.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const QString kPath = QStringLiteral("sim:fuzz");
constexpr int16_t kPort = 6;
// Sleeps without a frame before the user gives up.
constexpr int kStallSleeps = 8;

class ScriptedDevice : public SimulatedPeer {
public:
    std::vector<QByteArray> chunks;
    size_t next = 0;
    QByteArray out;
    ModemLines lines;
    int ctsDropAfter = -1;
    std::vector<QByteArray> frames;   // what the program wrote, one entry per write
    std::atomic<size_t> frameCount{0};   // frames.size(), for the clock's thread
    bool open = false;
    bool powerOnSent = false;

    void HostOpened() override {
        open = true;
        out.clear();
    }
    void HostClosed() override { open = false; }
    // The device speaks once the program has set the port up (the set-up purges the queue).
    void HostSetRts(bool on) override {
        if (!on || powerOnSent) return;
        powerOnSent = true;
        Answer();
    }
    void HostWrite(const uint8_t* data, size_t size) override {
        frames.emplace_back(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
        frameCount = frames.size();
        if (ctsDropAfter >= 0 && static_cast<int>(frames.size()) >= ctsDropAfter) lines.cts = false;
        Answer();
    }
    size_t HostRead(uint8_t* buf, size_t max) override {
        const size_t n = std::min<size_t>(max, static_cast<size_t>(out.size()));
        if (n > 0) std::memcpy(buf, out.constData(), n);
        out.remove(0, static_cast<qsizetype>(n));
        return n;
    }
    size_t HostAvailable() override { return static_cast<size_t>(out.size()); }
    ModemLines Lines() override { return lines; }

private:
    void Answer() {
        if (next < chunks.size()) out += chunks[next++];
    }
};

// The window of the run: the device answers at once, so once the program says the device does
// not answer (the silence limit is 0) nothing more will come and the user gives up. Its timer
// is not the window's own thread but SimulatedClock.
class FuzzWindow : public ConsoleTransferWindow {
public:
    TransferProtocol* protocol = nullptr;

    void ShowBottomMessage(const QString& text, bool red) override {
        ConsoleTransferWindow::ShowBottomMessage(text, red);
        if (text == SilentDeviceText()) protocol->Cancel();
    }
};

// The state file of thread tid of this process, open for Asleep.
int ThreadStat(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
    return ::open(path, O_RDONLY | O_CLOEXEC);
}

// Whether the thread of stat (ThreadStat) is asleep (in a wait) now: the file is read afresh
// from its start.
bool Asleep(int stat) {
    char buf[256];
    const ssize_t n = ::pread(stat, buf, sizeof buf - 1, 0);
    if (n <= 0) return false;
    buf[n] = '\0';
    const char* end = std::strrchr(buf, ')');   // "pid (name) S ..."
    return end && end[1] == ' ' && end[2] == 'S';
}

// The window's timer on a simulated clock: each time the transfer's thread sleeps (it waits for
// the device, the cable or the user) time jumps at once to the next tick, or past the cable
// check's limit while the count is below it. After kStallSleeps sleeps without a frame from the
// program the user cancels. One thread for every run (armed for each), which rests between runs.
class SimulatedClock {
public:
    SimulatedClock() : stat_(ThreadStat(::gettid())), thread_([this] { Run(); }) {}
    ~SimulatedClock() {
        quit_ = true;
        thread_.join();
        ::close(stat_);
    }
    // Ticks for this run until Disarm (the caller is the transfer's thread).
    void Arm(FuzzWindow& window, TransferProtocol& protocol, const ScriptedDevice& device) {
        run_ = Run_{&window, &protocol, &device};
        ticks_ = 0;
        armed_ = true;   // publishes run_
    }
    // Returns once no tick of the run can come any more; the ticks it had.
    int Disarm() {
        armed_ = false;
        while (ticking_) std::this_thread::yield();
        return ticks_;
    }

private:
    struct Run_ {
        FuzzWindow* window = nullptr;
        TransferProtocol* protocol = nullptr;
        const ScriptedDevice* device = nullptr;
    };

    // Between runs it waits spinning (runs follow one another within microseconds), and naps
    // once no run has come for a while (the fuzzer reads its corpus, or has ended).
    void Run() {
        int idle = 0;
        while (!quit_) {
            ticking_ = true;
            if (!armed_) {
                ticking_ = false;
                if (++idle < 10000) std::this_thread::yield();
                else std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            idle = 0;
            const Run_ run = run_;
            size_t frames = run.device->frameCount;
            int stalled = 0;
            while (armed_) {
                // The state file is looked at now and then: making it takes locks the transfer's
                // thread needs too.
                for (int n = 0; n < 4; ++n) std::this_thread::yield();
                if (!Asleep(stat_)) continue;
                if (const size_t now = run.device->frameCount; now != frames) {
                    frames = now;
                    stalled = 0;
                }
                if (++stalled > kStallSleeps) run.protocol->Cancel();
                if (run.window->timerRunning) {
                    for (int n = std::max(1, kCableTickLimit + 1 - run.protocol->TickCount()); n > 0; --n) {
                        run.protocol->TimerTick();
                        ++ticks_;
                    }
                }
                std::this_thread::yield();
            }
            ticking_ = false;
        }
    }

    const int stat_;
    Run_ run_;
    std::atomic<bool> armed_{false};
    std::atomic<bool> ticking_{false};
    std::atomic<bool> quit_{false};
    std::atomic<int> ticks_{0};
    std::thread thread_;
};

std::shared_ptr<ScriptedDevice> Setup() {
    static std::shared_ptr<ScriptedDevice> device;
    if (device) return device;
    FuzzInit();
    SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
    device = std::make_shared<ScriptedDevice>();
    RegisterSimulatedPort(kPath, device);
    // The trace is not what is tried here: its lines are dropped instead of written to a file.
    SetTransferLogSink([](const QString&) {});
    if (!SetComPortPath(kPort, kPath)) FuzzFail("COM6 not mapped");
    return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 16 * 1024) return 0;
    std::shared_ptr<ScriptedDevice> device = Setup();
    const uint8_t header = data[0];
    const bool readMode = header & 1;
    const bool autoDetect = header & 8;

    device->chunks.clear();
    device->next = 0;
    device->out.clear();
    device->lines = ModemLines{};
    device->frames.clear();
    device->frameCount = 0;
    device->open = false;
    device->powerOnSent = false;
    device->lines.cts = header & 2;
    device->ctsDropAfter = (header & 0x10) ? 3 : -1;
    for (size_t i = 1; i < size;) {
        const size_t length = std::min<size_t>(data[i], size - i - 1);
        device->chunks.emplace_back(reinterpret_cast<const char*>(data + i + 1), static_cast<qsizetype>(length));
        i += 1 + length;
    }
    QByteArray image;
    if ((header & 0x20) && !device->chunks.empty()) {
        image = device->chunks.front();
        device->chunks.erase(device->chunks.begin());
    }

    // Program errors of earlier runs are not kept: the log would only grow.
    static int runs = 0;
    if (++runs % 1024 == 0) QFile::remove(SysLogPath());
    const int16_t type = (header & 4) ? DEVICE_TYPE_D : DEVICE_TYPE_A;

    FuzzWindow window;
    TransferProtocol protocol(window, TransferJob{readMode, type, DefaultSetting(type), TheProgramData()}, kPort, autoDetect);
    protocol.SetSilenceLimit(std::chrono::milliseconds(0));
    window.protocol = &protocol;
    if (!image.isEmpty()) protocol.SetImageToWrite(image);
    static SimulatedClock clock;   // of the fuzzer's thread, which runs every transfer
    clock.Arm(window, protocol, *device);
    const TransferOutcome outcome = protocol.StartTransfer();
    const int ticks = clock.Disarm();
    protocol.ClosePort();

    if (device->open) FuzzFail("port left open");
    if (outcome.Succeeded() && protocol.Cancelled()) FuzzFail("cancelled transfer reported as success");
    if (outcome.Succeeded() && outcome.notice) FuzzFail("a successful transfer with a notice", outcome.notice->text);
    if (std::getenv("KV_FUZZ_VERBOSE")) {
        std::fprintf(stderr, "failure %d, %d ticks, %zu of %zu chunks\n", static_cast<int>(outcome.failure), ticks, device->next,
                     device->chunks.size());
        for (const QByteArray& frame : device->frames) std::fprintf(stderr, "  %s\n", frame.toHex(' ').constData());
    }
    bool blockData = false;   // the write after a "WO" frame is the block's data
    for (const QByteArray& frame : device->frames) {
        if (blockData) {
            blockData = false;
            continue;
        }
        if (!frame.startsWith("WO")) continue;
        if (readMode) FuzzFail("a read wrote", QString::fromLatin1(frame));
        if (frame.startsWith("WO0000")) FuzzFail("block 0000 written");
        blockData = true;
    }
    if (protocol.Stats().writeFrames > 0 && readMode) FuzzFail("write frames in a read");
    return 0;
}
