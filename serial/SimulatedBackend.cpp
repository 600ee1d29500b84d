// Devices registered in this process (serial/SimulatedPort.h) behind a link.
#include "serial/LinkBackend.h"

#include <cerrno>
#include <mutex>
#include <set>

namespace {

std::mutex g_heldMutex;
// Holds the address of each peer that has an open link. The backend owns a shared_ptr to its peer
// until after the erase, so an address in the set cannot be reused by another peer.
std::set<const SimulatedPeer*> g_held;

class SimulatedBackend : public LinkBackend {
public:
    explicit SimulatedBackend(std::shared_ptr<SimulatedPeer> peer) : peer_(std::move(peer)) { peer_->HostOpened(); }
    ~SimulatedBackend() override {
        // The peer hears of the close before it is released; the other way round, a new link could
        // open it and then see its HostClosed.
        peer_->HostClosed();
        const std::lock_guard lock(g_heldMutex);
        g_held.erase(peer_.get());
    }
    int Read(uint8_t* buf, size_t max, size_t* got) override {
        *got = 0;
        if (peer_->Vanished()) return ENODEV;
        // The clamp keeps the count within the buffer even if a peer returns more than max.
        if (max > 0) *got = std::min(peer_->HostRead(buf, max), max);
        return 0;
    }
    int Write(const uint8_t* data, size_t size, size_t* written) override {
        *written = 0;
        if (peer_->Vanished()) return ENODEV;
        if (size > 0) peer_->HostWrite(data, size);
        *written = size;
        return 0;
    }
    int Waiting(size_t* count) override {
        *count = 0;
        if (peer_->Vanished()) return ENODEV;
        *count = peer_->HostAvailable();
        return 0;
    }
    int Cts(bool* on) override {
        *on = false;
        if (peer_->Vanished()) return ENODEV;
        *on = peer_->Lines().cts;
        return 0;
    }
    int SetRts(bool on) override {
        if (peer_->Vanished()) return ENODEV;
        peer_->HostSetRts(on);
        return 0;
    }
    // Waiting bytes give 0, so the caller reads at once; otherwise the peer's estimate passes
    // through, -1 when nothing is coming.
    int MsUntilInput() override { return peer_->HostAvailable() > 0 ? 0 : peer_->MsUntilNextByte(); }
    bool Down() const override { return peer_->Vanished(); }

private:
    std::shared_ptr<SimulatedPeer> peer_;
};

}  // namespace

bool SimulatedHeld(const SimulatedPeer* peer) {
    const std::lock_guard lock(g_heldMutex);
    return g_held.count(peer) != 0;
}

std::unique_ptr<LinkBackend> OpenSimulated(const std::shared_ptr<SimulatedPeer>& peer, int* err) {
    if (peer->Vanished()) {
        *err = ENOENT;
        return nullptr;
    }
    {
        const std::lock_guard lock(g_heldMutex);
        // Claiming comes before draining, so a refused second open never eats bytes meant for the
        // link that holds the peer.
        if (!g_held.insert(peer.get()).second) {
            *err = EBUSY;
            return nullptr;
        }
    }
    // Whatever the device sent before the open is not this link's.
    uint8_t sink[256];
    // With 300 bytes waiting, two rounds take 256 and 44; a read of 0 ends the loop although bytes
    // are still announced.
    while (peer->HostAvailable() > 0)
        if (peer->HostRead(sink, sizeof sink) == 0) break;
    auto backend = std::make_unique<SimulatedBackend>(peer);
    backend->SetRts(true);
    *err = 0;
    return backend;
}
