#pragma once
// kv500cli and kv500-devsim as processes of their own: the real program against the simulated
// device on a pseudo-terminal.
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// kv500-devsim switching on when its port is opened; its memory is saved to memory when it ends
// (with a memory file), or as the options say.
class DevSim {
public:
    DevSim(const QString& memory, const QStringList& options);
    explicit DevSim(const QStringList& options) : DevSim(QString(), options) {}
    ~DevSim();
    DevSim(const DevSim&) = delete;
    DevSim& operator=(const DevSim&) = delete;
    // Ends the simulator; the memory it held (empty without a memory file).
    QByteArray Memory();
    void Finish() { Memory(); }
    // Waits until the device has seen the program close its port.
    void WaitForClose();
    QString path;

private:
    QString memory_;
    QProcess process_;
    QByteArray status_;   // its standard error, as read by WaitForClose
};

// The summary row of port after a write to several devices: model, version, blocks written,
// result.
QStringList SummaryOf(const CliRun& r, const QString& port);
