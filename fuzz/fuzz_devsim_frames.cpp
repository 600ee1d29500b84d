// The simulated device's frame handling on arbitrary bytes from the program's side. The first
// byte chooses the device (paced or not, type, faults); the rest comes in chunks whose first
// byte is a pause and a hand on the switch or cable.
#include "FuzzSupport.h"

#include "sim/Kv500Device.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 16 * 1024) return 0;
    kvsim::DeviceConfig config;
    const uint8_t c = data[0];
    config.paced = c & 1;
    config.model = (c & 2) ? 'D' : 'A';
    config.faults.silent = (c & 0x0C) == 0x0C;
    config.faults.flipVerify = (c & 0x10) ? 1 : 0;
    config.faults.cableAfterFrame = (c & 0x20) ? 3 : 0;
    config.autoUnplugMs = (c & 0x40) ? 50 : -1;
    kvsim::Kv500Device device(config);
    int64_t now = 0;
    device.HostOpened(now);
    device.SwitchOn(now);

    size_t i = 1;
    while (i < size) {
        const uint8_t control = data[i++];
        now += int64_t(control & 0x1F) * 997;
        switch (control >> 5) {
        case 1: device.SwitchOff(now); break;
        case 2: device.SwitchOn(now); break;
        case 3: device.Unplug(now); device.Plug(now); break;
        case 4: device.HostClosed(now); device.HostOpened(now); break;
        default: break;
        }
        const size_t chunk = std::min<size_t>(size - i, 1 + (control & 0x3F));
        device.Receive(data + i, chunk, now);
        i += chunk;
        const size_t avail = device.Available(now);
        const QByteArray got = device.Take(now, avail / 2 + 1);
        if (got.size() > static_cast<qsizetype>(avail) + 1) FuzzFail("took more than available");
        const int64_t wake = device.NextWakeUs(now);
        if (wake >= 0 && wake < now) FuzzFail("wake-up in the past");
    }
    if (device.Memory().size() != kvsim::kMemorySize) FuzzFail("memory size");
    for (const kvsim::ReceivedFrame& f : device.Frames()) {
        if ((f.kind == kvsim::FrameKind::Read || f.kind == kvsim::FrameKind::Write ||
             f.kind == kvsim::FrameKind::WriteData) && (f.address < 0 || f.address > 0xFFFF))
            FuzzFail("frame address");
        (void)f.Name();
    }
    return 0;
}
