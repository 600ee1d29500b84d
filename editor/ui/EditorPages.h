#pragma once
// The three pages of the main window: destinations, overall operation, message texts.
#include "editor/ui/EditorPage.h"

#include <array>

// Creates the pages, each filling its container (containers[0] destinations, [1] operation,
// [2] messages). The pages belong to their containers.
std::array<EditorPage*, 3> CreateEditorPages(EditorHost& host, const std::array<QWidget*, 3>& containers);
