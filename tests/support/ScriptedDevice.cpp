/*
 * Starts an unpaced simulator that plays a parsed event script, and swaps an environment variable
 * for the life of an object.
 */
#include "tests/support/ScriptedDevice.h"

#include <gtest/gtest.h>

const QByteArray kThreeCallsScript = "!A7\n!AA\nwait 60\n!22\nwait 60\n!22\n!95\n!9B\n!A6\nwait 80\n"
                                     "!A7\n!AA\n!23\n!A6\nwait 80\n!A5\n!A7\n!E0\n0312345678\n!91\n!A6\n";

std::unique_ptr<PtyDeviceServer> StartScriptedDevice(const QByteArray& script) {
    kvsim::DeviceConfig config;
    config.paced = false;
    config.powerOnDelayMs = 0;
    QString error;
    EXPECT_TRUE(kvsim::ParseEventScript(script, &config.events, &error)) << error.toStdString();
    auto device = std::make_unique<PtyDeviceServer>(config);
    EXPECT_TRUE(device->Open(&error)) << error.toStdString();
    device->Start();
    return device;
}

// Both members are read before the body overwrites the variable. The flag is needed because
// putting back an empty value would leave a formerly unset variable defined.
ScopedRegister::ScopedRegister(const QString& location)
    : before_(qgetenv("KV500_REGISTER")), wasSet_(qEnvironmentVariableIsSet("KV500_REGISTER")) {
    qputenv("KV500_REGISTER", location.toLocal8Bit());
}

ScopedRegister::~ScopedRegister() {
    if (wasSet_) qputenv("KV500_REGISTER", before_);
    else qunsetenv("KV500_REGISTER");
}
