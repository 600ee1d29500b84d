// Terminal devices through termios on their descriptor: serial ports (ttyS, ttyUSB, ttyACM and
// their persistent links) and pseudo-terminals, which have no modem lines: CTS counts as on
// while the other side holds the master open.
#include "serial/LinkBackend.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

class TerminalBackend : public LinkBackend {
public:
    explicit TerminalBackend(int fd) : fd_(fd) {
        int bits = 0;
        lines_ = ::ioctl(fd_, TIOCMGET, &bits) == 0;
    }
    ~TerminalBackend() override {
        ::ioctl(fd_, TIOCNXCL);
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    int Read(uint8_t* buf, size_t max, size_t* got) override {
        *got = 0;
        if (max == 0 || down_) return 0;
        const ssize_t n = ::read(fd_, buf, max);
        if (n > 0) *got = static_cast<size_t>(n);
        if (n >= 0 || errno == EAGAIN || errno == EINTR) return 0;
        return Failed(errno);
    }
    int Write(const uint8_t* data, size_t size, size_t* written) override {
        *written = 0;
        if (down_) {  // into the void, as on a port without a cable
            *written = size;
            return 0;
        }
        const ssize_t n = ::write(fd_, data, size);
        if (n >= 0) *written = static_cast<size_t>(n);
        if (n >= 0 || errno == EAGAIN || errno == EINTR) return 0;
        const int err = Failed(errno);
        if (err == 0) *written = size;
        return err;
    }
    int Waiting(size_t* count) override {
        *count = 0;
        if (down_) return 0;
        int n = 0;
        if (::ioctl(fd_, FIONREAD, &n) != 0) return Failed(errno);
        *count = n > 0 ? static_cast<size_t>(n) : 0;
        return 0;
    }
    int Cts(bool* on) override {
        *on = false;
        if (!down_) {
            pollfd p{fd_, 0, 0};
            if (::poll(&p, 1, 0) > 0) Polled(p.revents);
        }
        if (down_) return 0;
        if (!lines_) {
            *on = true;
            return 0;
        }
        int bits = 0;
        if (::ioctl(fd_, TIOCMGET, &bits) != 0) return Failed(errno);
        *on = (bits & TIOCM_CTS) != 0;
        return 0;
    }
    int SetRts(bool on) override {
        if (down_ || !lines_) return 0;
        int bit = TIOCM_RTS;
        return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0 ? 0 : Failed(errno);
    }
    int Descriptor() const override { return fd_; }
    void Polled(short revents) override {
        if (revents & (POLLHUP | POLLERR | POLLNVAL)) down_ = true;
    }
    bool Down() const override { return down_; }

private:
    // EIO, ENXIO, ENODEV: the other side has gone (a pulled adapter, a closed master), which the
    // waits tell as a dropped line.
    int Failed(int err) {
        if (err != EIO && err != ENXIO && err != ENODEV) return err;
        down_ = true;
        return 0;
    }

    int fd_;
    bool lines_ = false;  // the device has modem lines (not a pseudo-terminal)
    bool down_ = false;
};

int RawLine(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return errno;
    ::cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetspeed(&t, B9600);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) return errno;
    ::tcflush(fd, TCIOFLUSH);
    return 0;
}

}  // namespace

std::unique_ptr<LinkBackend> OpenTerminal(const QByteArray& path, int* err) {
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return nullptr;
    }
    // One holder at a time, this program's other links included: the lock for every user, the
    // terminal's exclusive mode for other programs that do not lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *err = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return nullptr;
    }
    if (!::isatty(fd)) {
        *err = ENOTTY;
        ::close(fd);
        return nullptr;
    }
    ::ioctl(fd, TIOCEXCL);
    if (const int e = RawLine(fd); e != 0) {
        *err = e;
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return nullptr;
    }
    auto backend = std::make_unique<TerminalBackend>(fd);
    backend->SetRts(true);
    *err = 0;
    return backend;
}
