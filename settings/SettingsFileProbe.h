#pragma once
// Which text a file offered as a settings file is: CP932 as the program writes it, or UTF-8 as
// Linux editors leave it, decided on its bytes before it is read as settings.
#include "util/IniFile.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct SettingsTextProbe {
    std::optional<IniEncoding> encoding;  // nullopt: the bytes hold no settings text
    QString problem;                      // why not (a Japanese sentence), else empty
};

// CP932 when a "[設定]" section line is there in CP932 and no section or key line is UTF-8 of
// its own; UTF-8 after a byte-order mark, or when the bytes are valid UTF-8 with non-ASCII
// characters and CP932 finds no such section. Refused: an empty or binary file, UTF-16, a BOM
// followed by invalid UTF-8, a mix of the two encodings, bytes CP932 cannot read in a section or
// key line of a CP932 file, and a file in which neither encoding finds the section.
SettingsTextProbe ProbeSettingsText(const QByteArray& bytes);
