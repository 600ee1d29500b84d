#pragma once
// The settings files under folders, read in one pass for the list of sites: model,
// identification code, destinations, the check's verdict. Folders are walked recursively;
// a folder reached again through a link is skipped, and pipes, devices, unreadable files and
// link loops are listed with their reason, never opened.
#include "settings/SettingsRecord.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class ProgramData;

struct SiteDestination {
    int index = 0;      // 1-6
    int16_t kind = 0;
    QString number;     // as the file holds it
};

struct SiteEntry {
    QString path;       // as reached from the folder given
    QString problem;    // not empty: the file did not load, and why
    int16_t model = 0;
    QString idCode;
    std::vector<SiteDestination> destinations;   // the set ones
    enum class Check { Clean, Warnings, Errors };
    Check check = Check::Clean;
    QStringList checkLines;   // the check's error lines, or the warning (keys the file lacked)
};

struct SiteScan {
    std::vector<SiteEntry> entries;   // sorted by path
    QStringList notes;                // folders that could not be read, with the reason
};

// Reads every *.ini file (any case) under the folders; data holds the check's code tables and
// the numbers that cannot be registered.
SiteScan ScanSites(const QStringList& folders, const ProgramData& data);
// True when one of the entry's set destinations dials digits (DialledDigits on both sides).
bool SiteCallsNumber(const SiteEntry& entry, const QString& number);
// "エラー 2", "警告", "正常".
QString SiteCheckText(const SiteEntry& entry);
