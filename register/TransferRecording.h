#pragma once
// A transfer's record in the register, around the transfer: Begin before it talks to the device,
// Finish once it has ended, never in between, so nothing is written between a reply and the
// next request. A register that cannot be opened or written does not stop the transfer: the
// first problem is logged in SYSTEM.LOG and kept as Warning() for the caller to show once.
// Each call opens the register for itself, so Begin and Finish may run on any thread.
#include "register/Register.h"
#include "settings/SettingsRecord.h"

#include <QString>
#include <cstdint>
#include <optional>

class ProgramData;
class TransferProtocol;

// The digits of a destination number as the register compares them: the outside-line prefix
// removed, digits only ("0,,03-1234" gives "031234").
QString DialledDigits(const QString& number);
// The destination numbers of a record that are set (kind not 0), as DialledDigits.
QStringList DestinationDigits(const SettingsRecord& record);

// What is known of the device behind a port: its path, /dev/serial/by-id name and the USB
// adapter's serial number (from sysfs), each empty when not known.
struct RecordedPort {
    QString path;
    QString stableName;
    QString usbSerial;
};
RecordedPort IdentifyPort(const QString& devicePath);

class TransferRecording {
public:
    // filePath: the settings file involved (written, compared, or none for a read); its content
    // is hashed when fileMatches (what was transferred is what the file holds).
    TransferRecording(TransferKind kind, const QString& filePath, bool fileMatches, const SettingsRecord& settings);
    void Begin();
    // After StartTransfer returned: its outcome is protocol's.
    void Finish(const TransferProtocol& protocol);
    // The first problem of the register, for one warning; empty when all was recorded.
    QString Warning() const { return warning_; }
    std::optional<int64_t> Id() const { return id_; }
    // When the device's settings did not decode and the register's last write through the same
    // device before this transfer did not finish, a sentence that says so; else empty.
    QString InterruptedWriteNote() const { return interruptedWrite_; }

private:
    void Problem(const QString& text);
    void LookForInterruptedWrite(Register& reg);

    TransferRecord record_;
    std::optional<RegisterLocation> location_;
    std::optional<int64_t> id_;
    QString warning_;
    QString interruptedWrite_;
};

// The sentence for an earlier write through this device that did not finish (a read now finds
// the settings damaged); empty when write is a success or not a write.
QString InterruptedWriteText(const TransferRecord& write);

// The settings a record's image holds, decoded as a read decodes them; nullopt with problem
// when the record has no image or it does not decode.
// data: the code tables and the character-limit table the decode uses.
std::optional<SettingsRecord> SettingsOfRecord(const TransferRecord& record, const ProgramData& data, QString* problem);
// The settings of record id of reg (SettingsOfRecord of Get).
std::optional<SettingsRecord> RecordedSettings(Register& reg, int64_t id, const ProgramData& data, QString* problem);
