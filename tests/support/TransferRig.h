#pragma once
// A transfer run against the in-process simulated device: program folder, scripted boxes, the
// device on COM6 (and a port that gives only noise on COM2), the trace lines, and the
// product's protocol driven through a window without widgets.
#include "tests/support/ScriptedUi.h"
#include "tests/support/SimulatedKv500.h"
#include "tests/support/TestSupport.h"
#include "transfer/TransferTrace.h"
#include "transfer/ConsoleTransferWindow.h"
#include "transfer/TransferProtocol.h"

#include <QStringList>

#include <memory>
#include <ostream>

// GoogleTest prints a failure by its name.
void PrintTo(TransferFailure failure, std::ostream* os);

class TraceLines : public TraceView {
public:
    void AppendTraceLine(const QString& line) override { lines << line; }
    void ClearTrace() override { lines.clear(); }
    void SetVoiceLength(const QByteArray& image) override {
        ++voiceImages;
        lastVoiceImage = image;
    }
    QStringList lines;
    int voiceImages = 0;
    QByteArray lastVoiceImage;
};

class TransferRig {
public:
    TransferRig();
    ~TransferRig();

    // A-type settings with destinations, procedures and permitted numbers (an image of 0x01D7
    // bytes).
    static SettingsRecord FilledSettings();
    // Their image as BuildDeviceImage builds it (kImageBufferSize bytes).
    static QByteArray SettingsImage();
    // Memory in which no block equals the settings image.
    static QByteArray Pattern();

    // The device on COM6, switching on 20 ms after the port is opened; with noise, a second
    // device that sends only noise on COM2.
    std::shared_ptr<SimulatedKv500> Attach(kvsim::DeviceConfig config, bool noise = true);
    // Device settings without pacing.
    static kvsim::DeviceConfig Instant();

    // One transfer of settings and deviceType as the wizard runs it, then (close) the port
    // closed as the wizard's closing does; what it has to tell is shown as the wizard shows it
    // (ui). What the transfer found goes into deviceType, firmVersion and settings, as the
    // wizard puts it into the main window's state. Why it failed; None after success.
    TransferFailure Run(bool readMode, bool autoDetect = false, int16_t port = 6, bool close = true);
    int16_t deviceType = DEVICE_TYPE_A;
    QString firmVersion;
    SettingsRecord settings = FilledSettings();
    // Length of the window's timer tick in the next runs (the cable check counts 30 of them).
    std::chrono::milliseconds tickLength{100};
    // The protocol's silence limit in the next runs (0: its own).
    std::chrono::milliseconds silenceLimit{0};
    // Cancels the next run once ms have passed in it.
    void CancelAfterMs(int ms) { cancelAfterMs_ = ms; }
    // Runs body once, ms after the next run started (the user's hands: on the timer's thread, at
    // its first tick from then on); ms 0 runs it before the transfer begins.
    void DuringRun(int ms, std::function<void()> body);

    TempProgramFolder folder;
    ScriptedUi ui;
    ScopedUi scopedUi{ui};
    TraceLines trace;
    std::unique_ptr<ConsoleTransferWindow> window;
    std::unique_ptr<TransferProtocol> protocol;

private:
    int cancelAfterMs_ = -1;
    int duringMs_ = -1;
    std::function<void()> during_;
};
