// Must not build: a file of the settings layer that includes a header of the serial layer.
#include "settings/SettingsRecord.h"
#include "serial/SystemLog.h"
