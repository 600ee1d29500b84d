#pragma once
// Forced into every file of a core library: core code uses QtCore only. Every Qt Gui and Qt
// Widgets header defines one of these names, so including one (directly or through another
// header) stops the build with "attempt to use poisoned".
#pragma GCC poison Q_GUI_EXPORT Q_WIDGETS_EXPORT
