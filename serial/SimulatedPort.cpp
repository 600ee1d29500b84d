// Simulated devices registered in the process, by device path.
#include "serial/SimulatedPort.h"

#include <QHash>

namespace {

QHash<QString, std::shared_ptr<SimulatedPeer>>& Registry() {
    // Built at the first call, so a registration made during static initialization finds a
    // finished map.
    static QHash<QString, std::shared_ptr<SimulatedPeer>> registry;
    return registry;
}

}  // namespace

void RegisterSimulatedPort(const QString& path, std::shared_ptr<SimulatedPeer> peer) {
    if (peer)
        Registry().insert(path, std::move(peer));
    else
        Registry().remove(path);
}

std::shared_ptr<SimulatedPeer> FindSimulatedPort(const QString& path) {
    // An unknown path gives a null pointer; a found peer is shared and outlives its removal here.
    return Registry().value(path);
}
