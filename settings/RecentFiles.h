#pragma once
// The recently used settings files, kept in the preferences file, section "履歴",
// keys "FILE0" (most recent) to "FILE9".
#include <QString>
#include <QStringList>

inline constexpr int kMaxRecentFiles = 10;

// FILE0, FILE1, ... up to the first key that is missing or empty; at most ten paths.
QStringList LoadRecentFiles();
// Writes the paths (at most ten, empty ones skipped) as FILE0 onwards, removes FILE keys past
// them up to FILE9 and saves the file; everything else stays in place. False when the file could
// not be written, or exists but could not be read (it is then left alone).
bool SaveRecentFiles(const QStringList& files);
// Moves or inserts path at the front; an equal entry is removed first and the list is cut to ten.
// An empty path changes nothing.
void AddRecentFile(QStringList& files, const QString& path);
