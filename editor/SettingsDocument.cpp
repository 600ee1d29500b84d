/*
 * Keeps the edited record beside saved_, a copy of its last stored or loaded state; Changed()
 * compares the two. New, Open and a transfer replace both together, while a save only moves saved_
 * up to the record. New and a transfer also clear path_, which Save writes to, so SaveAs or Open
 * has to set it first.
 */
#include "editor/SettingsDocument.h"

#include "editor/MessageRules.h"
#include "settings/ProgramData.h"

namespace {

// Any value other than D becomes A.
int16_t KnownType(int16_t deviceType) { return deviceType == DEVICE_TYPE_D ? DEVICE_TYPE_D : DEVICE_TYPE_A; }

}  // namespace

SettingsDocument::SettingsDocument(int16_t deviceType, const ProgramData& data) { New(deviceType, data); }

bool SettingsDocument::Changed() const { return SettingChanged(record_, saved_); }

void SettingsDocument::New(int16_t deviceType, const ProgramData& data) {
    deviceType_ = KnownType(deviceType);
    record_ = NewSettingsRecord(deviceType_, data);
    saved_ = record_;
    path_.clear();
}

SettingsLoad SettingsDocument::Open(const QString& path, SettingsLoadDetail* detail) {
    // Loading goes into a local record, so a failed load leaves the document as it was.
    SettingsRecord opened;
    const SettingsLoad loaded = LoadSettings(path, deviceType_, opened, detail);
    if (loaded != SettingsLoad::Loaded) return loaded;
    // Done before the record is copied to saved_, so that the trimming does not count as a change.
    PutTextsInShownForm(opened);
    record_ = opened;
    saved_ = opened;
    path_ = path;
    deviceType_ = opened.Model;
    return loaded;
}

SettingsSave SettingsDocument::Save(const FileCopy& copy) {
    const SettingsSave saved = SaveSettings(path_, record_, SaveMode::Overwrite, copy);
    // After a failed save saved_ stays behind, and the edits still count as unsaved.
    if (saved.outcome == SettingsSave::Written) saved_ = record_;
    return saved;
}

SettingsSave SettingsDocument::SaveAs(const QString& path, const FileCopy& copy) {
    const SettingsSave saved = SaveSettings(path, record_, SaveMode::Confirmed, copy);
    if (saved.outcome == SettingsSave::Written) {
        path_ = path;
        saved_ = record_;
    }
    return saved;
}

bool SettingsDocument::TakeTransfer(const QString& firmVersion, int16_t deviceType,
                                    const std::optional<SettingsRecord>& read) {
    // A version is kept even when no record was read, and an empty one does not erase the last
    // known.
    if (!firmVersion.isEmpty()) firmVersion_ = firmVersion;
    if (!read) return false;
    ReplaceFromRead(deviceType, *read);
    return true;
}

void SettingsDocument::ReplaceFromRead(int16_t deviceType, const SettingsRecord& read) {
    record_ = read;
    PutTextsInShownForm(record_);
    saved_ = record_;
    path_.clear();
    deviceType_ = KnownType(deviceType);
}
