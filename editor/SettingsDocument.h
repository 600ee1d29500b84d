#pragma once
// The settings being edited: the working record, the copy last saved (or opened, or read), the
// file they belong to, the device type and the firmware version of the device last talked to.
// The main window owns one and hands it to its pages and dialogs; nothing else keeps a record of
// the window.
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"

#include <QString>
#include <cstdint>
#include <optional>

class ProgramData;

class SettingsDocument {
public:
    // A new, untitled document of the type (any type but D reads as A), with the defaults and the
    // default row of the character-limit table of data.
    SettingsDocument(int16_t deviceType, const ProgramData& data);

    SettingsRecord& Record() { return record_; }
    const SettingsRecord& Record() const { return record_; }
    const SettingsRecord& Saved() const { return saved_; }
    const QString& Path() const { return path_; }      // empty = untitled
    int16_t DeviceType() const { return deviceType_; }
    const QString& FirmVersion() const { return firmVersion_; }   // empty until a device replied

    // The record differs from the saved copy in a field other than Model.
    bool Changed() const;

    // New settings of the type: defaults, untitled, unchanged.
    void New(int16_t deviceType, const ProgramData& data);
    // Reads a settings file. On success the document holds it (texts as the window shows them),
    // unchanged, titled with path, of the file's type; otherwise it stays as it was.
    SettingsLoad Open(const QString& path, SettingsLoadDetail* detail = nullptr);
    // Writes the record to the document's file; on success the record counts as saved.
    SettingsSave Save(const FileCopy& copy = {});
    // Writes the record to path (the user agreed to replace a file there); on success the
    // document is titled path and counts as saved. A failed save changes nothing.
    SettingsSave SaveAs(const QString& path, const FileCopy& copy = {});
    // Settings read from a device of the type: untitled and unchanged.
    void ReplaceFromRead(int16_t deviceType, const SettingsRecord& read);
    // What a transfer found: the firmware version of the device talked to (kept when it gave
    // none), and from a read that brought settings those settings of the device's type. A read
    // that brought none (cancelled, failed, an empty device) leaves the settings as they were.
    // True when the settings were replaced.
    bool TakeTransfer(const QString& firmVersion, int16_t deviceType, const std::optional<SettingsRecord>& read);

private:
    SettingsRecord record_;
    SettingsRecord saved_;
    QString path_;
    int16_t deviceType_ = DEVICE_TYPE_A;
    QString firmVersion_;
};
