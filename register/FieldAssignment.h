#pragma once
// One field of many settings files changed from the command line: the field named as the
// settings file's key ("電話番号2") or as the compare names it ("通報先２ 電話番号"), the value in
// the settings file's own form ("True", "3", a text).
#include "settings/SettingsRecord.h"

class ProgramData;

#include <QString>
#include <optional>

// The key a field name means; nullopt with problem for a name that is neither, or a compare
// name that stands for several keys. data names the values as the compare does.
std::optional<QString> SettingsKeyOfField(const QString& name, const ProgramData& data, QString* problem);
// Sets key of record to value; false with problem when the value does not convert or has a
// character the settings file (CP932) cannot hold.
bool AssignField(SettingsRecord& record, const QString& key, const QString& value, QString* problem);
