/*
 * Drives the simulator as a child process, following its standard error for the port-closed
 * message, and picks one port's row out of captured program output.
 */
#include "tests/support/CliProcess.h"

#include <gtest/gtest.h>

DevSim::DevSim(const QString& memory, const QStringList& options) : memory_(memory) {
    QStringList args{QStringLiteral("--power-on-delay"), QStringLiteral("50")};
    if (!memory.isEmpty()) args << QStringLiteral("--save") << memory;
    path = StartDevSim(process_, args + options);
}

DevSim::~DevSim() { Memory(); }

QByteArray DevSim::Memory() {
    // The state check lets the destructor follow an explicit Finish without ending the process
    // twice.
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    return memory_.isEmpty() ? QByteArray() : ReadBytes(memory_);
}

void DevSim::WaitForClose() {
    for (int i = 0; i < 50 && !status_.contains("ポートが閉じられました"); ++i) {
        process_.waitForReadyRead(100);
        status_ += process_.readAllStandardError();
    }
    // Emptied so that a later call waits for a new message.
    status_.clear();
}

QStringList SummaryOf(const CliRun& r, const QString& port) {
    for (const QString& line : r.out.split(QLatin1Char('\n')))
        if (line.startsWith(port + QLatin1Char('\t'))) return line.split(QLatin1Char('\t')).mid(1);
    return {};
}
