/*
 * Keeps the run's program data behind one shared pointer. Setting replaces the whole object, so
 * references to the previous one end there.
 */
#include "app/ProgramDataOfRun.h"

#include <memory>
#include <utility>

namespace {

std::shared_ptr<const ProgramData>& Installed() {
    static std::shared_ptr<const ProgramData> data = std::make_shared<const ProgramData>();
    return data;
}

}  // namespace

const ProgramData& TheProgramData() { return *Installed(); }

void SetProgramData(ProgramData data) { Installed() = std::make_shared<const ProgramData>(std::move(data)); }

void LoadProgramData(const QString& path) { SetProgramData(ReadProgramData(path)); }
