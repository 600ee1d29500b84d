#pragma once
// Where the program lives. "The program's folder" is the folder of the running executable,
// never the current directory.
#include <QString>
#include <optional>

// Folder of the running executable, without a trailing separator.
QString ProgramFolder();
// File name of the executable without extension ("kv500"); names the preferences file.
QString ProgramBaseName();
// ProgramFolder() + "/" + name.
QString ProgramFile(const QString& name);
// The program data file beside the program: ProgramFile("DEFAULT.CFG").
QString DefaultCfgPath();

// Where the program's own files lie. Shipped data (DEFAULT.CFG, the step pictures) is looked
// for beside the program first, then in ../share/kv500/ relative to it (an installed program).
QString DataFile(const QString& name);

// Files the program writes: the preferences, SYSTEM.LOG, backup.ini, the transfer log. They lie
// beside the program while its folder is writable (portable use) and the program is not an
// installed one (its data in ../share/kv500/ and not beside it); otherwise preferences go to
// $XDG_CONFIG_HOME/kv500/ (default ~/.config/kv500/) and the logs and the backup to
// $XDG_STATE_HOME/kv500/ (default ~/.local/state/kv500/). The folder is created on first use;
// when that fails the path is still returned, and the caller's write reports the failure.
enum class UserFileKind { Config, State };
QString UserFile(UserFileKind kind, const QString& name);
// True when the program's folder takes the files the program writes.
bool IsPortableFolder();
// True for the folder of an installed program: DEFAULT.CFG in ../share/kv500/, not beside it.
bool IsInstalledLayout(const QString& folder);

// Overrides, for tests and for companion programs that share the main program's files.
void SetProgramFolder(const QString& folder);   // empty restores the executable's folder
void SetProgramBaseName(const QString& name);   // empty restores the executable's name
// nullopt: decide by whether the program's folder is writable (the default).
void SetPortableOverride(std::optional<bool> portable);
