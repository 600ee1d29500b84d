#pragma once
// Dial strings live in encoding/; this name stays for code that still includes it here.
#include "encoding/PhoneNumber.h"
