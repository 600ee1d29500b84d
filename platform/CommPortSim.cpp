// The port backend of simulated devices registered in the process.
#include "platform/CommPortBackend.h"

#include <algorithm>
#include <vector>

namespace win::detail {
namespace {

// Sleep used when MsUntilNextByte gives a negative answer; a byte that arrives just after the
// sleep began is noticed about this many milliseconds later.
constexpr int kUnknownDueMs = 50;

// Hands the calls to the shared peer and buffers nothing itself, so waiting bytes and line states
// live in the peer. Vanished() is asked afresh in each transfer and status call, since the device
// can go between any two of them; the call then fails with its count or bits already set to zero.
class SimulatedBackend : public CommBackend {
public:
    explicit SimulatedBackend(std::shared_ptr<SimulatedPeer> peer) : peer_(std::move(peer)) {}

    DWORD Open(bool probe) override {
        if (peer_->Vanished()) return ERROR_FILE_NOT_FOUND;
        // Remembered for Close: a probe sends the peer neither HostOpened nor HostClosed, so the
        // device does not react to being merely looked for.
        probe_ = probe;
        if (!probe_) peer_->HostOpened();
        return ERROR_SUCCESS;
    }
    void Close() override {
        if (!probe_) peer_->HostClosed();
    }
    DWORD Read(uint8_t* buf, size_t max, size_t* got) override {
        *got = 0;
        if (peer_->Vanished()) return ERROR_GEN_FAILURE;
        // The cap keeps the reported count within the caller's buffer even if the peer answers
        // with more than max.
        if (max > 0) *got = std::min(peer_->HostRead(buf, max), max);
        return ERROR_SUCCESS;
    }
    DWORD Write(const uint8_t* data, size_t size, size_t* written) override {
        *written = 0;
        if (peer_->Vanished()) return ERROR_GEN_FAILURE;
        // The peer is handed the whole block in one call, so written equals size and OutQueue has
        // nothing to report but 0.
        if (size > 0) peer_->HostWrite(data, size);
        *written = size;
        return ERROR_SUCCESS;
    }
    DWORD InQueue(DWORD* count) override {
        *count = 0;
        if (peer_->Vanished()) return ERROR_GEN_FAILURE;
        *count = static_cast<DWORD>(peer_->HostAvailable());
        return ERROR_SUCCESS;
    }
    DWORD OutQueue(DWORD* count) override {
        *count = 0;
        return peer_->Vanished() ? ERROR_GEN_FAILURE : ERROR_SUCCESS;
    }
    DWORD ModemStatus(DWORD* bits) override {
        *bits = 0;
        if (peer_->Vanished()) return ERROR_GEN_FAILURE;
        ModemLines l = peer_->Lines();
        if (l.cts) *bits |= MS_CTS_ON;
        if (l.dsr) *bits |= MS_DSR_ON;
        if (l.ring) *bits |= MS_RING_ON;
        if (l.rlsd) *bits |= MS_RLSD_ON;
        return ERROR_SUCCESS;
    }
    DWORD Apply(const DCB& dcb) override {
        if (peer_->Vanished()) return ERROR_GEN_FAILURE;
        // Handshake and toggle modes leave RTS as it was, and no other DCB field reaches the peer.
        if (dcb.fRtsControl == RTS_CONTROL_ENABLE) peer_->HostSetRts(true);
        if (dcb.fRtsControl == RTS_CONTROL_DISABLE) peer_->HostSetRts(false);
        return ERROR_SUCCESS;
    }
    DWORD Purge(bool rx, bool) override {
        if (peer_->Vanished()) return ERROR_GEN_FAILURE;
        if (rx) {
            uint8_t sink[256];
            // Discards input in pieces of up to 256 bytes. A read that yields nothing ends the
            // loop, which would otherwise spin if the peer kept announcing bytes it does not hand
            // over.
            while (peer_->HostAvailable() > 0)
                if (peer_->HostRead(sink, sizeof sink) == 0) break;
        }
        return ERROR_SUCCESS;
    }
    DWORD Escape(DWORD function) override {
        if (peer_->Vanished()) return ERROR_GEN_FAILURE;
        if (function == SETRTS) peer_->HostSetRts(true);
        if (function == CLRRTS) peer_->HostSetRts(false);
        return ERROR_SUCCESS;
    }
    bool Wait(int ms, bool forOutput, int wakeFd) override {
        // Output is accepted at once, so waiting for room returns immediately.
        if (ms == 0 || forOutput || peer_->Vanished()) return false;
        if (peer_->HostAvailable() > 0) return false;
        // A device in this process has no descriptor: sleep until its next byte is due. One that
        // tells nothing (a test feeding bytes from another thread) is looked at again now and then.
        const int next = peer_->MsUntilNextByte();
        // A byte due now (0) still sleeps 1 ms, so a caller looping on Wait cannot spin. With next
        // = 200 and ms = 30 the sleep is 30; with next = -1 and ms = -1 it is 50, so even an
        // unlimited wait returns to the caller regularly.
        int sleepMs = next < 0 ? kUnknownDueMs : std::max(next, 1);
        if (ms > 0) sleepMs = std::min(sleepMs, ms);
        return SleepOrWake(sleepMs, wakeFd);
    }
    int MsUntilInput() override { return peer_->HostAvailable() > 0 ? 0 : peer_->MsUntilNextByte(); }
    bool LineDown() override { return peer_->Vanished(); }

private:
    std::shared_ptr<SimulatedPeer> peer_;
    bool probe_ = false;
};

}  // namespace

std::unique_ptr<CommBackend> MakeSimulatedBackend(std::shared_ptr<SimulatedPeer> peer) {
    return std::make_unique<SimulatedBackend>(std::move(peer));
}

}  // namespace win::detail
