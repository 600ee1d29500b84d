// The transfer protocol against a device whose answers come from the input. Byte 0 is the
// header: bit 0 read (else write), bit 1 CTS on, bit 2 a D-type device chosen (else A), bit 3
// port detection (else the fixed COM6), bit 4 CTS drops after the third frame, bit 5 the first
// chunk is the image to write. The rest is chunks, each a length byte and that many bytes: what
// the device sends once the port is set up (the model code), then one reply per frame the
// program sends. The device answers at once, so no wait has to sleep; once the program waits
// for bytes the device has not sent, the user cancels. Checked: the transfer ends, block
// 0000 is never written, no reply overruns its buffer (the sanitizers), the port is closed.
// KV_FUZZ_VERBOSE=1 prints each run's result and the frames the device received.
#include "FuzzSupport.h"

#include <QFile>

#include "app/ProgramDataOfRun.h"
#include "platform/PortMap.h"
#include "platform/SimulatedPort.h"
#include "serial/SerialLink.h"
#include "serial/mdlLog.h"
#include "settings/SettingsRecord.h"
#include "transfer/PolledTransferWindow.h"
#include "transfer/TransferProtocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const QString kPath = QStringLiteral("sim:fuzz");
constexpr int16_t kPort = 6;
constexpr int kPollLimit = 400;   // ticks of the window's timer before the user gives up

class ScriptedDevice : public SimulatedPeer {
public:
    std::vector<QByteArray> chunks;
    size_t next = 0;
    QByteArray out;
    ModemLines lines;
    int ctsDropAfter = -1;
    std::vector<QByteArray> frames;   // what the program wrote, one entry per write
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
// not answer (the silence limit is 0) nothing more will come and the user gives up; so does a
// run whose cable check has taken too many ticks.
class FuzzWindow : public PolledTransferWindow {
public:
    TransferProtocol* protocol = nullptr;
    int polls = 0;

    void ShowBottomMessage(const QString& text, bool red) override {
        PolledTransferWindow::ShowBottomMessage(text, red);
        if (text == SilentDeviceText()) protocol->Cancel();
    }
};

std::shared_ptr<ScriptedDevice> Setup() {
    static std::shared_ptr<ScriptedDevice> device;
    if (device) return device;
    FuzzInit();
    SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
    device = std::make_shared<ScriptedDevice>();
    RegisterSimulatedPort(kPath, device);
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

    *device = ScriptedDevice{};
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
    window.SetTickLength(std::chrono::milliseconds(1));
    TransferProtocol protocol(window, TransferJob{readMode, type, DefaultSetting(type), TheProgramData()}, kPort, autoDetect);
    protocol.SetSilenceLimit(std::chrono::milliseconds(0));
    window.protocol = &protocol;
    window.onEvents = [&window, &protocol] {
        if (++window.polls > kPollLimit) protocol.Cancel();
    };
    window.Attach(&protocol);
    if (!image.isEmpty()) protocol.SetImageToWrite(image);
    const int16_t result = protocol.StartTransfer();
    window.Detach();
    protocol.ClosePort();

    if (device->open) FuzzFail("port left open");
    if (result == 0 && protocol.Cancelled()) FuzzFail("cancelled transfer reported as success");
    if (std::getenv("KV_FUZZ_VERBOSE")) {
        std::fprintf(stderr, "result %d, %d polls, %zu of %zu chunks\n", result, window.polls, device->next,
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
