#pragma once
// What a file offered as a settings file holds, before or beside loading it.
#include <QString>

// The file reads as sectioned text and has a section "設定". A file without one loads as the
// defaults; callers that act on the file (image, check, write) warn about it.
bool HasSettingsSection(const QString& path);

// The warning for such a file (Japanese, names the path).
QString NoSettingsSectionWarning(const QString& path);
