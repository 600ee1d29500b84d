#pragma once
// Shared set-up of the fuzz targets: a private program folder with the shipped DEFAULT.CFG,
// code tables loaded, message boxes swallowed (questions get the cautious answer).
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Once per process; returns the program folder.
const QString& FuzzInit();
// A file in the program folder holding the bytes.
QString FuzzFile(const QString& name, const uint8_t* data, size_t size);
// Stops the run with a message (a finding).
[[noreturn]] void FuzzFail(const char* what, const QString& detail = QString());

struct SettingsRecord;
// The settings-file keys whose values differ between the records ("key: a | b", one per line).
QString RecordDifference(const SettingsRecord& a, const SettingsRecord& b);
