/*
 * Runs whole transfers against an in-process simulated device. Attach registers the device under a
 * simulated path and binds it to COM6. Run then builds a new window and protocol, drives the
 * transfer and stores what it found in the rig, so a later run starts from the device type and
 * settings the earlier one left. Actions and cancels set beforehand are carried out from the
 * window's event hook while the transfer is under way.
 */
#include "tests/support/TransferRig.h"

#include "app/ProgramDataOfRun.h"
#include "encoding/CodeTables.h"
#include "serial/PortMap.h"
#include "settings/ProgramData.h"
#include "settings/DeviceImage.h"
#include "settings/SettingsRecord.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>

void PrintTo(TransferFailure failure, std::ostream* os) {
    // Indexed by the enum's value, so the order must follow TransferFailure; a value past the end
    // prints as a question mark.
    static const char* const names[] = {"None",    "Link",    "Silent", "Denied",     "WrongModel", "UnknownModel",
                                        "Version", "Verify",  "Decode", "ImageBuild", "Program",    "Cancelled"};
    const auto n = static_cast<size_t>(failure);
    *os << (n < std::size(names) ? names[n] : "?");
}

TransferRig::TransferRig() {
    SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
    SetTraceView(&trace);
    LoadProgramData();
}

TransferRig::~TransferRig() {
    // The protocol goes first, while the ports and the trace view it may use are still in place.
    protocol.reset();
    for (const char* path : {"sim:kv500", "sim:noise"}) RegisterSimulatedPort(QLatin1String(path), nullptr);
    SetTraceView(nullptr);
    SetSerialDeviceProvider({});
}

SettingsRecord TransferRig::FilledSettings() {
    SettingsRecord s = DefaultSetting(DEVICE_TYPE_A);
    for (int n = 1; n <= 6; ++n) s.TelNum[n] = QStringLiteral("0312345678%1").arg(n);
    for (int n = 1; n <= 3; ++n) s.CenterCmd[n] = QString(60, QLatin1Char('0' + n));
    s.RecNumber[1] = QStringLiteral("0901234567");
    s.RecNumber[2] = QStringLiteral("0801234567");
    return s;
}

QByteArray TransferRig::SettingsImage() {
    QByteArray image(kImageBufferSize, '\0');
    BuildDeviceImage(FilledSettings(), TheProgramData().Codec(), image);
    return image;
}

QByteArray TransferRig::Pattern() {
    QByteArray image(kvsim::kMemorySize, '\0');
    // Adding the block number keeps 256-byte blocks apart, since 256 * 7 is 0 modulo 256. Byte 0
    // is 0, byte 255 is 249, and byte 256 is 1 rather than 0 again.
    for (int i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return image;
}

kvsim::DeviceConfig TransferRig::Instant() {
    kvsim::DeviceConfig config;
    config.paced = false;
    return config;
}

std::shared_ptr<SimulatedKv500> TransferRig::Attach(kvsim::DeviceConfig config, bool noise) {
    // A negative delay counts as not chosen and becomes 20 ms; an explicit 0 is kept.
    if (config.powerOnDelayMs < 0) config.powerOnDelayMs = 20;
    auto device = RegisterSimulatedKv500(QStringLiteral("sim:kv500"), config);
    device->LoadMemory(Pattern());
    EXPECT_TRUE(SetComPortPath(6, QStringLiteral("sim:kv500")));
    if (noise) {
        kvsim::DeviceConfig garbage = Instant();
        garbage.powerOnDelayMs = 10;
        garbage.faults.garbageModel = true;
        RegisterSimulatedKv500(QStringLiteral("sim:noise"), garbage);
        EXPECT_TRUE(SetComPortPath(2, QStringLiteral("sim:noise")));
    }
    return device;
}

void TransferRig::DuringRun(int ms, std::function<void()> body) {
    duringMs_ = ms;
    during_ = std::move(body);
}

TransferFailure TransferRig::Run(bool readMode, bool autoDetect, int16_t port, bool close) {
    // The old protocol refers to the old window, so it must be destroyed before the window is
    // replaced.
    protocol.reset();
    window = std::make_unique<ConsoleTransferWindow>();
    window->onFailure = ReportError;   // as kv500cli tells them: the scripted box
    window->SetTickLength(tickLength);
    protocol = std::make_unique<TransferProtocol>(*window, TransferJob{readMode, deviceType, settings, TheProgramData()}, port, autoDetect);
    if (silenceLimit.count() > 0) protocol->SetSilenceLimit(silenceLimit);
    const int cancelAfter = cancelAfterMs_;
    const int duringAfter = duringMs_;
    auto during = std::move(during_);
    // The cancel time and the action serve one run; resetting them here keeps them out of the
    // next.
    cancelAfterMs_ = duringMs_ = -1;
    if (during && duringAfter <= 0) {   // before the transfer begins
        during();
        during = nullptr;
    }
    // The user's hands, on the timer's thread.
    const auto start = std::chrono::steady_clock::now();
    window->onEvents = [this, start, cancelAfter, duringAfter, during]() mutable {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (during && ms >= duringAfter) {
            // Moved out and cleared before the call, so the action cannot start again if it causes
            // events itself.
            auto body = std::move(during);
            during = nullptr;
            body();
        }
        // A limit of 0 cancels at the first event, and -1 leaves the transfer alone.
        if (cancelAfter >= 0 && ms >= cancelAfter) protocol->Cancel();
    };
    window->Attach(protocol.get());
    const TransferOutcome found = protocol->StartTransfer();
    if (found.notice) ui.MessageBox(found.notice->title, found.notice->text, MsgIcon::Information, MsgButtons::Ok);
    window->Detach();
    // Without close the protocol stays available to the test until the next Run or the rig's
    // destructor.
    if (close) protocol->ClosePort();
    deviceType = found.deviceType;
    // A run that learned no version keeps the one from an earlier run.
    if (!found.firmVersion.isEmpty()) firmVersion = found.firmVersion;
    if (found.record) settings = *found.record;
    return found.failure;
}
