// Must not build: a file of the settings layer that asks a question through the UI services.
#include "settings/SettingsRecord.h"
#include "platform/UiServices.h"
