// Must not build: a file of the editor that asks for the program data of the run instead of
// being handed it.
#include "editor/DestinationLists.h"
#include "app/ProgramDataOfRun.h"
