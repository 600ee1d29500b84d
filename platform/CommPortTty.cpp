// Port backends on tty devices: pseudo-terminals through termios, serial devices through
// libserialport.
#include "platform/CommPortBackend.h"
#include "platform/PortAccess.h"

#include <libserialport.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace win::detail {

namespace {

// Recovers the name from the descriptor through /proc, since ClaimExclusive is given no path.
// readlink adds no terminating zero, so the string is built from the returned length; on failure
// the name is "?".
QByteArray PathOf(int fd) {
    char buf[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
    return n > 0 ? QByteArray(buf, static_cast<int>(n)) : QByteArray("?");
}

}  // namespace

// Uses two locks because each covers a different rival: flock is advisory and stops programs that
// also take it, while TIOCEXCL makes later opens of the tty fail with EBUSY unless the opener is
// privileged. Only flock decides the result. It is tried without waiting, and it conflicts even
// with another open of the same device in this process.
DWORD ClaimExclusive(int fd) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);  // sp_open leaves it inheritable
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return OpenFailed(errno == EWOULDBLOCK ? EBUSY : errno, PathOf(fd));
    ::ioctl(fd, TIOCEXCL);
    return ERROR_SUCCESS;
}

// Call it only after a successful claim and before the descriptor is closed. The TIOCEXCL mark
// belongs to the tty and not to the descriptor, so it can outlive the close while something else
// keeps the tty open.
void ReleaseExclusive(int fd) {
    ::ioctl(fd, TIOCNXCL);
    ::flock(fd, LOCK_UN);
}

bool SleepOrWake(int ms, int wakeFd) {
    // A zero wait returns false without looking at wakeFd, so a wake-up already pending stays
    // unreported here. An interrupted poll also gives false, possibly before ms has passed.
    if (ms == 0) return false;
    pollfd p{wakeFd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0 && (p.revents & POLLIN);  // a negative fd is only slept on
}

namespace {

// poll reports these conditions whether or not they were asked for, so they never need to be added
// to the requested events.
constexpr short kDown = POLLHUP | POLLERR | POLLNVAL;

// Sleeps on fd (events) and wakeFd; returns fd's events and whether wakeFd woke it.
short PollWith(int fd, short events, int ms, int wakeFd, bool* woken) {
    pollfd p[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    *woken = false;
    // A timeout and a failed or interrupted poll look alike to the caller: no events and not
    // woken.
    if (::poll(p, 2, ms) <= 0) return 0;
    *woken = (p[1].revents & POLLIN) != 0;
    return p[0].revents;
}

// Events on the descriptor now, without waiting.
short PollNow(int fd, short events) {
    // With events = 0 this still reports a hang-up or an error, which is how ModemStatus uses it.
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, 0) > 0 ? p.revents : 0;
}

// termios takes rate constants, not numbers, so a rate outside this list cannot be expressed and
// gives B0. Callers must treat B0 as "not in the table": set as a real speed it would mean hang
// up.
speed_t SpeedOf(DWORD baud) {
    switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
    }
}

// ---- pseudo-terminal ---------------------------------------------------------------------

class PtyBackend : public CommBackend {
public:
    // Only stores the path; the device is touched first in Open. A closed master is treated as an
    // unplugged cable and not as an error, so after it reads find nothing, writes are swallowed
    // and the calls still succeed.
    explicit PtyBackend(QByteArray path) : path_(std::move(path)) {}
    ~PtyBackend() override { Close(); }

    DWORD Open(bool probe) override {
        // O_NONBLOCK keeps the open and all later reads and writes from blocking; O_NOCTTY keeps
        // the tty from becoming the controlling terminal of this process.
        fd_ = ::open(path_.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return OpenFailed(errno, path_);
        DWORD err = ClaimExclusive(fd_);
        // Noted before any later step can fail, so that Close gives back a claim that was won and
        // leaves alone one that another holder has.
        claimed_ = err == ERROR_SUCCESS;
        termios t{};
        // Also made for a probe: it fails on anything that is not a terminal, while changing
        // nothing.
        if (err == ERROR_SUCCESS && ::tcgetattr(fd_, &t) != 0) err = ErrorFromErrno(errno, true);
        if (err == ERROR_SUCCESS && !probe) {
            ::cfmakeraw(&t);
            // CLOCAL ignores the carrier line and CREAD enables the receiver. With VMIN and VTIME
            // at 0 a read returns what is there without waiting for a minimum count or a timer.
            t.c_cflag |= CLOCAL | CREAD;
            t.c_cc[VMIN] = 0;
            t.c_cc[VTIME] = 0;
            if (::tcsetattr(fd_, TCSANOW, &t) != 0) err = ErrorFromErrno(errno, true);
        }
        if (err != ERROR_SUCCESS) Close();
        return err;
    }
    // Can be called repeatedly: fd_ = -1 marks the closed state, so the destructor may follow an
    // explicit Close or a failed Open. The claim is released while the descriptor is still valid.
    void Close() override {
        if (fd_ < 0) return;
        if (claimed_) ReleaseExclusive(fd_);
        claimed_ = false;
        ::close(fd_);
        fd_ = -1;
    }
    // The other side has closed the master: the cable is out. Learned from the waits' polls
    // and from reads and writes that fail with EIO; reading the modem lines asks the line.
    bool HungUp() const { return hungUp_; }
    bool LineDown() override { return hungUp_; }
    int Descriptor() const override { return fd_; }
    void Polled(short revents) override {
        // Sticky: nothing sets the flag back, so one hang-up seen by any poll decides the answers
        // of all later calls.
        if (revents & POLLHUP) hungUp_ = true;
    }
    DWORD Read(uint8_t* buf, size_t max, size_t* got) override {
        *got = 0;
        if (max == 0 || HungUp()) return ERROR_SUCCESS;
        ssize_t n = ::read(fd_, buf, max);
        if (n > 0) {
            *got = static_cast<size_t>(n);
            return ERROR_SUCCESS;
        }
        // An empty line may show as 0 or as EAGAIN; neither counts as a hang-up. The caller gets
        // success with *got = 0 and has to wait before trying again.
        if (n == 0 || errno == EAGAIN || errno == EINTR) return ERROR_SUCCESS;
        if (errno == EIO) {
            hungUp_ = true;
            return ERROR_SUCCESS;
        }
        return ErrorFromErrno(errno);
    }
    DWORD Write(const uint8_t* data, size_t size, size_t* written) override {
        *written = 0;
        if (size == 0) return ERROR_SUCCESS;
        if (HungUp()) {  // into the void, as on a port without a cable
            *written = size;
            return ERROR_SUCCESS;
        }
        // May take only part of the block: if 100 of 300 bytes fit, *written is 100 and the caller
        // must offer the other 200 again. With a full buffer the result is success with 0 written.
        ssize_t n = ::write(fd_, data, size);
        if (n >= 0) {
            *written = static_cast<size_t>(n);
            return ERROR_SUCCESS;
        }
        if (errno == EAGAIN || errno == EINTR) return ERROR_SUCCESS;
        // The write that discovers the hang-up reports the whole block as written, just as later
        // ones do, so a sender does not keep retrying bytes that can no longer go anywhere.
        if (errno == EIO) {
            hungUp_ = true;
            *written = size;
            return ERROR_SUCCESS;
        }
        return ErrorFromErrno(errno);
    }
    DWORD InQueue(DWORD* count) override {
        *count = 0;
        if (HungUp()) return ERROR_SUCCESS;
        int n = 0;
        if (::ioctl(fd_, FIONREAD, &n) != 0) return Failed(errno);
        *count = static_cast<DWORD>(n > 0 ? n : 0);
        return ERROR_SUCCESS;
    }
    DWORD OutQueue(DWORD* count) override {
        *count = 0;
        if (HungUp()) return ERROR_SUCCESS;
        int n = 0;
        // A failed query counts as an empty queue, so waiting for output to drain cannot get stuck
        // on it.
        if (::ioctl(fd_, TIOCOUTQ, &n) == 0 && n > 0) *count = static_cast<DWORD>(n);
        return ERROR_SUCCESS;
    }
    DWORD ModemStatus(DWORD* bits) override {
        // The one status call that polls by itself: without it a hang-up would stay unnoticed by a
        // caller that only watches the modem lines. A live master shows as CTS and DSR on, a
        // closed one as all lines off.
        if (!hungUp_) Polled(PollNow(fd_, 0));
        *bits = HungUp() ? 0 : (MS_CTS_ON | MS_DSR_ON);
        return ERROR_SUCCESS;
    }
    DWORD Apply(const DCB& dcb) override {
        if (HungUp()) return ERROR_SUCCESS;
        termios t{};
        // Starts from the current settings so that fields not named below survive. cfmakeraw
        // already switches off echo, line editing and character translation; the lines after it
        // must follow, since it also resets size and parity.
        if (::tcgetattr(fd_, &t) != 0) return Failed(errno);
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        speed_t s = SpeedOf(dcb.BaudRate);
        if (s != B0) ::cfsetspeed(&t, s);  // a pty has no line speed: others are accepted as they are
        // Clears every field that is about to be set, because the lines below only add bits and
        // would otherwise mix with the previous configuration.
        t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
        // Sizes other than 5, 6 and 7 become 8 bits. As an example, 7 data bits, odd parity and 2
        // stop bits end up as CS7, PARENB, PARODD and CSTOPB.
        t.c_cflag |= dcb.ByteSize == 5 ? CS5 : dcb.ByteSize == 6 ? CS6 : dcb.ByteSize == 7 ? CS7 : CS8;
        if (dcb.Parity != NOPARITY) t.c_cflag |= PARENB;
        if (dcb.Parity == ODDPARITY || dcb.Parity == MARKPARITY) t.c_cflag |= PARODD;
        // CMSPAR turns the parity bit into a constant, and PARODD then picks its value: set for
        // mark (1), clear for space (0).
        if (dcb.Parity == MARKPARITY || dcb.Parity == SPACEPARITY) t.c_cflag |= CMSPAR;
        if (dcb.StopBits != ONESTOPBIT) t.c_cflag |= CSTOPB;
        if (dcb.fOutxCtsFlow) t.c_cflag |= CRTSCTS;
        t.c_iflag &= ~(IXON | IXOFF);
        if (dcb.fOutX) t.c_iflag |= IXON;
        if (dcb.fInX) t.c_iflag |= IXOFF;
        // A zero in the DCB means no character was chosen, so the usual XON (0x11) and XOFF (0x13)
        // are used; a zero here would switch the character off.
        t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar ? dcb.XonChar : 0x11);
        t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar ? dcb.XoffChar : 0x13);
        if (::tcsetattr(fd_, TCSANOW, &t) != 0) return Failed(errno);
        return ERROR_SUCCESS;
    }
    DWORD Purge(bool rx, bool tx) override {
        if (HungUp()) return ERROR_SUCCESS;
        if ((rx || tx) && ::tcflush(fd_, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH) != 0)
            return ErrorFromErrno(errno);
        return ERROR_SUCCESS;
    }
    DWORD Escape(DWORD function) override {
        if (HungUp()) return ERROR_SUCCESS;
        // Stops and resumes this side's output inside the tty, as if the character had been
        // received; nothing is sent to the other side.
        if (function == SETXOFF) ::tcflow(fd_, TCOOFF);
        if (function == SETXON) ::tcflow(fd_, TCOON);
        return ERROR_SUCCESS;  // no modem lines to drive
    }
    bool Wait(int ms, bool forOutput, int wakeFd) override {
        // Polling a hung-up descriptor would return at once each time and turn the caller's loop
        // into a busy one, so only wakeFd and the time limit count from here on.
        if (HungUp()) return SleepOrWake(ms, wakeFd);  // nothing comes any more
        bool woken = false;
        Polled(PollWith(fd_, static_cast<short>(forOutput ? POLLOUT : POLLIN), ms, wakeFd, &woken));
        return woken;
    }

private:
    // EIO: the other side has gone, which is no failure of the call.
    DWORD Failed(int err) {
        // Lets the query that first meets the hang-up succeed with the values its caller has
        // already prepared, such as a count of 0.
        if (err != EIO) return ErrorFromErrno(err);
        hungUp_ = true;
        return ERROR_SUCCESS;
    }

    QByteArray path_;
    int fd_ = -1;
    bool claimed_ = false;
    bool hungUp_ = false;
};

// ---- serial device -----------------------------------------------------------------------

class SerialBackend : public CommBackend {
public:
    // Only stores the path. Unlike on a pseudo-terminal, a lost device is an error here: once
    // gone_ is set, transfers and settings fail with ERROR_GEN_FAILURE without touching the port
    // again.
    explicit SerialBackend(QByteArray path) : path_(std::move(path)) {}
    ~SerialBackend() override { Close(); }

    DWORD Open(bool probe) override {
        if (probe) {  // take it and let it go, without reconfiguring the line
            // A probe leaves port_ null and owns a bare descriptor, so only Close, Descriptor and
            // waiting have something to work on afterwards.
            fd_ = ::open(path_.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (fd_ < 0) return OpenFailed(errno, path_);
            DWORD err = ClaimExclusive(fd_);
            claimed_ = err == ERROR_SUCCESS;
            // A path that opens but is no terminal, such as /dev/null, is refused as not being a
            // serial device.
            if (err == ERROR_SUCCESS && !::isatty(fd_)) err = ERROR_INVALID_FUNCTION;
            if (err != ERROR_SUCCESS) Close();
            return err;
        }
        sp_return r = sp_get_port_by_name(path_.constData(), &port_);
        if (r != SP_OK) {
            port_ = nullptr;
            // SP_ERR_FAIL is the one result backed by a system error number; for the others
            // sp_last_error_code has nothing to say and a fixed code is returned.
            return r == SP_ERR_FAIL ? OpenFailed(sp_last_error_code(), path_) : ERROR_FILE_NOT_FOUND;
        }
        r = sp_open(port_, SP_MODE_READ_WRITE);
        if (r != SP_OK) {
            // The error number is fetched before sp_free_port, which could overwrite it. The port
            // was never opened, so it is freed without sp_close.
            DWORD err = r == SP_ERR_FAIL ? OpenFailed(sp_last_error_code(), path_) : ERROR_INVALID_FUNCTION;
            sp_free_port(port_);
            port_ = nullptr;
            return err;
        }
        opened_ = true;
        // Borrowed from libserialport for locking, polling and tcflow. It still belongs to port_,
        // which is why Close must not close it separately.
        sp_get_port_handle(port_, &fd_);
        DWORD err = ClaimExclusive(fd_);
        claimed_ = err == ERROR_SUCCESS;
        if (err != ERROR_SUCCESS) Close();
        return err;
    }
    // Handles each stage at which Open can stop. With port_ set, sp_close closes the descriptor
    // and a further close could hit an unrelated file that had received the same number; without
    // port_, the descriptor came from a probe and is closed directly. The claim goes first, while
    // fd_ is still valid.
    void Close() override {
        if (fd_ >= 0 && claimed_) ReleaseExclusive(fd_);
        claimed_ = false;
        if (port_) {
            if (opened_) sp_close(port_);
            sp_free_port(port_);
            port_ = nullptr;
        } else if (fd_ >= 0) {
            ::close(fd_);
        }
        opened_ = false;
        fd_ = -1;
    }
    DWORD Read(uint8_t* buf, size_t max, size_t* got) override {
        *got = 0;
        if (Gone()) return ERROR_GEN_FAILURE;
        if (max == 0) return ERROR_SUCCESS;
        // Returns 0 when nothing is waiting, which is passed on as success; only negative results
        // are errors.
        int n = sp_nonblocking_read(port_, buf, max);
        if (n < 0) return Failed();
        *got = static_cast<size_t>(n);
        return ERROR_SUCCESS;
    }
    DWORD Write(const uint8_t* data, size_t size, size_t* written) override {
        *written = 0;
        if (Gone()) return ERROR_GEN_FAILURE;
        if (size == 0) return ERROR_SUCCESS;
        // May accept fewer bytes than offered, so the caller has to continue from *written.
        int n = sp_nonblocking_write(port_, data, size);
        if (n < 0) return Failed();
        *written = static_cast<size_t>(n);
        return ERROR_SUCCESS;
    }
    DWORD InQueue(DWORD* count) override {
        *count = 0;
        if (Gone()) return ERROR_GEN_FAILURE;
        int n = sp_input_waiting(port_);
        if (n < 0) return Failed();
        *count = static_cast<DWORD>(n);
        return ERROR_SUCCESS;
    }
    DWORD OutQueue(DWORD* count) override {
        *count = 0;
        if (Gone()) return ERROR_GEN_FAILURE;
        int n = sp_output_waiting(port_);
        if (n < 0) return Failed();
        *count = static_cast<DWORD>(n);
        return ERROR_SUCCESS;
    }
    DWORD ModemStatus(DWORD* bits) override {
        *bits = 0;
        if (Gone()) return ERROR_GEN_FAILURE;
        sp_signal s{};
        if (sp_get_signals(port_, &s) != SP_OK) return Failed();
        if (s & SP_SIG_CTS) *bits |= MS_CTS_ON;
        if (s & SP_SIG_DSR) *bits |= MS_DSR_ON;
        if (s & SP_SIG_RI) *bits |= MS_RING_ON;
        if (s & SP_SIG_DCD) *bits |= MS_RLSD_ON;
        return ERROR_SUCCESS;
    }
    DWORD Apply(const DCB& dcb) override {
        if (Gone()) return ERROR_GEN_FAILURE;
        // A fresh config marks each setting as "leave unchanged", so only what is set below
        // reaches the device. It is owned here and must be freed on both outcomes.
        sp_port_config* c = nullptr;
        if (sp_new_config(&c) != SP_OK) return ERROR_NOT_ENOUGH_MEMORY;
        sp_set_config_baudrate(c, static_cast<int>(dcb.BaudRate));
        sp_set_config_bits(c, dcb.ByteSize);
        // Indexed by the DCB parity values 0 to 4 (none, odd, even, mark, space), so the order
        // must not change. A value above SPACEPARITY falls back to index 0, no parity.
        static constexpr sp_parity kParity[] = {SP_PARITY_NONE, SP_PARITY_ODD, SP_PARITY_EVEN,
                                                SP_PARITY_MARK, SP_PARITY_SPACE};
        sp_set_config_parity(c, kParity[dcb.Parity <= SPACEPARITY ? dcb.Parity : 0]);
        sp_set_config_stopbits(c, dcb.StopBits == ONESTOPBIT ? 1 : 2);  // 1.5 with 5 bits is CSTOPB
        // RTS modes other than handshake and disable, toggle included, simply switch the line on.
        sp_set_config_rts(c, dcb.fRtsControl == RTS_CONTROL_HANDSHAKE ? SP_RTS_FLOW_CONTROL
                             : dcb.fRtsControl == RTS_CONTROL_DISABLE ? SP_RTS_OFF : SP_RTS_ON);
        sp_set_config_cts(c, dcb.fOutxCtsFlow ? SP_CTS_FLOW_CONTROL : SP_CTS_IGNORE);
        sp_set_config_dtr(c, dcb.fDtrControl == DTR_CONTROL_HANDSHAKE ? SP_DTR_FLOW_CONTROL
                             : dcb.fDtrControl == DTR_CONTROL_DISABLE ? SP_DTR_OFF : SP_DTR_ON);
        sp_set_config_dsr(c, SP_DSR_IGNORE);  // DSR flow control has no Linux form
        sp_set_config_xon_xoff(c, dcb.fOutX && dcb.fInX ? SP_XONXOFF_INOUT
                                  : dcb.fOutX ? SP_XONXOFF_OUT : dcb.fInX ? SP_XONXOFF_IN
                                                                          : SP_XONXOFF_DISABLED);
        sp_return r = sp_set_config(port_, c);
        sp_free_config(c);
        if (r == SP_OK) return ERROR_SUCCESS;
        // SP_ERR_FAIL comes from the system and may reveal a lost device, so it goes through
        // Failed; other results mean that the port cannot take such a setting.
        return r == SP_ERR_FAIL ? Failed() : ERROR_INVALID_PARAMETER;
    }
    DWORD Purge(bool rx, bool tx) override {
        if (Gone()) return ERROR_GEN_FAILURE;
        if (!rx && !tx) return ERROR_SUCCESS;
        if (sp_flush(port_, rx && tx ? SP_BUF_BOTH : rx ? SP_BUF_INPUT : SP_BUF_OUTPUT) != SP_OK)
            return Failed();
        return ERROR_SUCCESS;
    }
    DWORD Escape(DWORD function) override {
        if (Gone()) return ERROR_GEN_FAILURE;
        sp_return r = SP_OK;
        // r stays SP_OK for SETXOFF, SETXON and functions not listed, so these report success.
        switch (function) {
        case SETRTS: r = sp_set_rts(port_, SP_RTS_ON); break;
        case CLRRTS: r = sp_set_rts(port_, SP_RTS_OFF); break;
        case SETDTR: r = sp_set_dtr(port_, SP_DTR_ON); break;
        case CLRDTR: r = sp_set_dtr(port_, SP_DTR_OFF); break;
        case SETBREAK: r = sp_start_break(port_); break;
        case CLRBREAK: r = sp_end_break(port_); break;
        case SETXOFF: ::tcflow(fd_, TCOOFF); break;
        case SETXON: ::tcflow(fd_, TCOON); break;
        default: break;
        }
        if (r == SP_OK) return ERROR_SUCCESS;
        return r == SP_ERR_FAIL ? Failed() : ERROR_INVALID_PARAMETER;
    }
    bool Wait(int ms, bool forOutput, int wakeFd) override {
        if (Gone()) return false;  // every call fails from now on: nothing to wait for
        bool woken = false;
        Polled(PollWith(fd_, static_cast<short>(forOutput ? POLLOUT : POLLIN), ms, wakeFd, &woken));
        return woken;
    }
    int Descriptor() const override { return fd_; }
    void Polled(short revents) override {
        // Wider than on a pseudo-terminal: an error or an invalid descriptor also counts as the
        // device being gone, and nothing sets the flag back.
        if (revents & kDown) gone_ = true;
    }
    bool LineDown() override { return gone_; }

private:
    // The tty was hung up under us (the adapter was pulled out), as a poll or a failed call
    // has shown.
    bool Gone() const { return gone_; }
    // Must be called straight after the failing library call, before another one replaces the
    // error number. EIO, ENXIO and ENODEV mean that the device itself has gone, so they set gone_
    // and later calls fail early; other errors are reported and leave the port in use.
    DWORD Failed() {
        int err = sp_last_error_code();
        if (err == EIO || err == ENXIO || err == ENODEV) {
            gone_ = true;
            return ERROR_GEN_FAILURE;
        }
        return ErrorFromErrno(err);
    }

    QByteArray path_;
    sp_port* port_ = nullptr;
    // Tells a port that is merely allocated from one that sp_open has opened; only the latter may
    // be passed to sp_close.
    bool opened_ = false;
    int fd_ = -1;
    // True only while this object holds the lock. Releasing without it would remove the exclusive
    // mark set by another holder.
    bool claimed_ = false;
    bool gone_ = false;
};

}  // namespace

std::unique_ptr<CommBackend> MakePtyBackend(const QByteArray& path) {
    return std::make_unique<PtyBackend>(path);
}

std::unique_ptr<CommBackend> MakeSerialBackend(const QByteArray& path) {
    return std::make_unique<SerialBackend>(path);
}

}  // namespace win::detail
