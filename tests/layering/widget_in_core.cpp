// Must not build: a core file that includes a Widgets header.
#include "settings/SettingsRecord.h"

#include <QtWidgets/QWidget>
