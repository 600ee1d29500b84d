#pragma once
// Text from outside (a value of a settings file, a file name, bytes from a device) as a terminal,
// a tab-separated line or a log shows it: every control character as "<XX>" in hexadecimal, as
// the line monitor shows the bytes it cannot print, so that a tab, line break, ESC or BEL can
// neither break a field or line nor reach the terminal raw.
#include <QString>

// Control characters (U+0000-U+001F, U+007F-U+009F) as <XX>; with keepLineBreaks a LF stays a
// line break (a message of several lines).
QString ControlsShown(const QString& text, bool keepLineBreaks = false);
