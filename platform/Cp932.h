#pragma once
// The code page layer lives in util/; this name stays for code that still includes it here.
#include "util/Cp932.h"
