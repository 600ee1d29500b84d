// Must not build: a file of the encoding layer that includes a header of the settings layer,
// which stands on it (the codecs are handed their code tables instead).
#include "encoding/MessageCoding.h"
#include "settings/ProgramData.h"
