#include "platform/UiServices.h"

#include "platform/ConsoleUi.h"

namespace {
UiServices* g_installed = nullptr;
}

UiServices& Ui() {
    static ConsoleUi console;
    return g_installed ? *g_installed : console;
}

void SetUi(UiServices* services) { g_installed = services; }

ScopedUi::ScopedUi(UiServices& services) : previous_(g_installed) { g_installed = &services; }
ScopedUi::~ScopedUi() { g_installed = previous_; }
