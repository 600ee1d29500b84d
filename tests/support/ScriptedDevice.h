#pragma once
// The device simulator on a pseudo-terminal playing a script of line events (with "wait" lines
// between them), and a register named for one test: for the tests of monitor sessions.
#include "sim/PtyServer.h"

#include <QByteArray>
#include <QString>

#include <memory>

// Started; its terminal is SlavePath(). A script that does not parse fails the test.
std::unique_ptr<PtyDeviceServer> StartScriptedDevice(const QByteArray& script);

// Three calls: rings then digits, a busy tone, an incoming call with a caller number and a digit.
extern const QByteArray kThreeCallsScript;

// KV500_REGISTER set to location for the life of the object, as it was after.
class ScopedRegister {
public:
    explicit ScopedRegister(const QString& location);
    ~ScopedRegister();
    ScopedRegister(const ScopedRegister&) = delete;
    ScopedRegister& operator=(const ScopedRegister&) = delete;

private:
    QByteArray before_;
    bool wasSet_;
};
