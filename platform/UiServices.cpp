/*
 * Keeps one process-wide pointer to services owned elsewhere, which Ui() dereferences or stops the
 * program. ScopedUi puts the previous pointer back, so nested scopes must end in reverse order.
 */
#include "platform/UiServices.h"

#include <QtGlobal>

namespace {
UiServices* g_installed = nullptr;
}

UiServices& Ui() {
    if (!g_installed)
        qFatal("Ui() was called before the program installed its UI services (SetUi or ScopedUi)");
    return *g_installed;
}

bool UiInstalled() { return g_installed != nullptr; }

void SetUi(UiServices* services) { g_installed = services; }

ScopedUi::ScopedUi(UiServices& services) : previous_(g_installed) { g_installed = &services; }
ScopedUi::~ScopedUi() { g_installed = previous_; }
