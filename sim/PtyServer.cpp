/*
 * Offers the simulated device on a pseudo-terminal, which a program opens like a serial port. A
 * loop repeats one pass under the mutex: advance the device, make the terminal follow the cable,
 * notice the port being opened or closed, and move bytes both ways. It then releases the lock,
 * runs the callbacks and sleeps until a device event, terminal traffic, a command or a wake-up.
 * Commands and stop requests cut the sleep short through a pipe. Open has to precede the loop,
 * which recreates a terminal after replugging only if one existed at its start.
 */
#include "sim/PtyServer.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// The monotonic clock is not moved by changes of the system time, which the device needs since its
// times may not go backwards. 2 s and 500000 ns give 2000500.
int64_t MonotonicUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

QString ErrnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// How long the loop sleeps between looks for the program opening the terminal.
constexpr int64_t kOpenPollUs = 20000;

}  // namespace

PtyDeviceServer::PtyDeviceServer(kvsim::DeviceConfig config) : device_(std::move(config))
{
    // Both ends are non-blocking: waking must not stall on a full pipe, and draining must stop at
    // an empty one. A failure is kept as -1 and reported by Open.
    if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe_[0] = wakePipe_[1] = -1;
    startNs_ = MonotonicUs();
}

PtyDeviceServer::~PtyDeviceServer()
{
    // The thread is joined before the lock is taken. The loop locks the mutex in each pass, so
    // joining while holding it could wait forever.
    Stop();
    std::lock_guard lock(mutex_);
    CloseTerminal();
    RemoveLink();
    for (int& fd : wakePipe_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

int64_t PtyDeviceServer::Now() const
{
    return MonotonicUs() - startNs_;
}

void PtyDeviceServer::LoadMemory(const QByteArray& image)
{
    std::lock_guard lock(mutex_);
    device_.LoadMemory(image);
}

bool PtyDeviceServer::Open(QString* error)
{
    std::lock_guard lock(mutex_);
    if (wakePipe_[0] < 0) {
        if (error) *error = QStringLiteral("内部のパイプを作れません");
        return false;
    }
    if (!linkPath_.isEmpty()) {
        struct stat st{};
        const QByteArray link = QFile::encodeName(linkPath_);
        // lstat looks at the name itself, not at a link's target. An old symbolic link may be
        // replaced, but anything else is refused, because the rename in UpdateLink could overwrite
        // a file.
        if (lstat(link.constData(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            if (error)
                *error = QStringLiteral("リンク %1 と同じ名前のファイルがあります。別の名前を指定してください。")
                             .arg(linkPath_);
            return false;
        }
    }
    return OpenTerminal(error);
}

bool PtyDeviceServer::OpenTerminal(QString* error)
{
    const int fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0) {
        if (error) *error = QStringLiteral("疑似端末を作れません: %1").arg(ErrnoText(errno));
        return false;
    }
    char name[PATH_MAX] = {};
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
        // Saved first, because close may change errno.
        const int err = errno;
        close(fd);
        if (error) *error = QStringLiteral("疑似端末を準備できません: %1").arg(ErrnoText(err));
        return false;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    // The read loops in Step run until nothing is left; on a blocking descriptor they would hang
    // there with the lock held.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Open the terminal once: raw 8N1 from the start (nothing is echoed back before the program
    // sets the port up), and after this close the master reports a hang-up until a program
    // opens the terminal, which is how the program's arrival is seen.
    const int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        const int err = errno;
        close(fd);
        if (error) *error = QStringLiteral("疑似端末を準備できません: %1").arg(ErrnoText(err));
        return false;
    }
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        // CLOCAL ignores modem control lines, which a pseudo-terminal lacks, and CREAD enables
        // receiving.
        tio.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&tio, B9600);
        cfsetospeed(&tio, B9600);
        tcsetattr(slave, TCSANOW, &tio);
    }
    close(slave);
    master_ = fd;
    slavePath_ = QFile::decodeName(name);
    hostOpen_ = false;
    pendingWrite_.clear();
    if (!UpdateLink(error)) {
        CloseTerminal();
        return false;
    }
    return true;
}

void PtyDeviceServer::CloseTerminal()
{
    if (master_ >= 0) close(master_);
    // slavePath_ keeps the old name on purpose: the destructor calls RemoveLink after this, and
    // that compares the link with it.
    master_ = -1;
    hostOpen_ = false;
    pendingWrite_.clear();
}

bool PtyDeviceServer::UpdateLink(QString* error)
{
    if (linkPath_.isEmpty()) return true;
    const QByteArray link = QFile::encodeName(linkPath_);
    // symlink fails on an existing name, so the link is made under a temporary one and renamed
    // over the old in a single step. The process id keeps two running servers from sharing that
    // name.
    const QByteArray tmp = link + ".tmp" + QByteArray::number(getpid());
    unlink(tmp.constData());
    if (symlink(QFile::encodeName(slavePath_).constData(), tmp.constData()) != 0
        || rename(tmp.constData(), link.constData()) != 0) {
        const int err = errno;
        unlink(tmp.constData());
        if (error) *error = QStringLiteral("リンク %1 を作れません: %2").arg(linkPath_, ErrnoText(err));
        return false;
    }
    return true;
}

void PtyDeviceServer::RemoveLink()
{
    if (linkPath_.isEmpty()) return;
    const QByteArray link = QFile::encodeName(linkPath_);
    char target[PATH_MAX] = {};
    // readlink adds no terminator, so the returned length sets the end of the target. The link is
    // removed only while it still points to this terminal, as another server may have taken it
    // over.
    const ssize_t n = readlink(link.constData(), target, sizeof target - 1);
    if (n > 0 && QFile::decodeName(QByteArray(target, int(n))) == slavePath_) unlink(link.constData());
}

QString PtyDeviceServer::SlavePath() const
{
    std::lock_guard lock(mutex_);
    return slavePath_;
}

void PtyDeviceServer::Wake() noexcept
{
    if (wakePipe_[1] >= 0) {
        const char c = 1;
        // The result is ignored because a full pipe already holds bytes that wake the loop.
        [[maybe_unused]] const ssize_t n = write(wakePipe_[1], &c, 1);
    }
}

void PtyDeviceServer::RequestStop() noexcept
{
    // The flag is set before waking. The other way round, the loop could drain the byte, find the
    // flag still false and sleep again.
    stop_.store(true);
    Wake();
}

void PtyDeviceServer::Start()
{
    if (thread_.joinable()) return;
    // An earlier Stop leaves the flag true, which would end the new loop before its first pass.
    stop_.store(false);
    thread_ = std::thread([this] { Run(-1); });
}

void PtyDeviceServer::Stop()
{
    RequestStop();
    // A callback runs on the loop's own thread and may call this; a thread cannot join itself, so
    // then only the request is made.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// The cable was pulled: the terminal goes, and with it the program's connection.
void PtyDeviceServer::Hangup(int64_t now, QStringList* notes)
{
    // Remembered because CloseTerminal clears hostOpen_, and the device should hear of a close
    // only if the port was open.
    const bool wasOpen = hostOpen_;
    RemoveLink();   // a freed terminal number soon belongs to someone else
    CloseTerminal();
    if (wasOpen) device_.HostClosed(now);
    notes->append(QStringLiteral("通信ケーブルを抜きました (CTS OFF)。"));
}

// One pass: notices the program opening or closing the terminal, moves bytes both ways and
// follows the cable. Called with the lock held.
void PtyDeviceServer::Step(int64_t now, QStringList* notes, QStringList* terminals)
{
    device_.Advance(now);
    // Plugging and unplugging change only the device; comparing its cable with the terminal here
    // is what closes or recreates the terminal.
    if (master_ >= 0 && !device_.IsPlugged()) {
        Hangup(now, notes);
    } else if (master_ < 0 && device_.IsPlugged() && opened_) {
        QString error;
        if (OpenTerminal(&error)) {
            terminals->append(slavePath_);
            notes->append(QStringLiteral("通信ケーブルを接続しました: %1").arg(slavePath_));
        } else {
            notes->append(error);
            // Marks the cable as pulled again, so a failed attempt is not repeated in each pass
            // but waits for the next plug command.
            device_.Unplug(now);
        }
    }
    if (master_ < 0) {
        device_.Take(now);   // nobody on the line
        return;
    }

    // The master reports a hang-up while no program holds the terminal open.
    pollfd p{master_, POLLIN, 0};
    // A timeout of 0 only samples the state, as the lock is held here.
    poll(&p, 1, 0);
    const bool hangUp = (p.revents & POLLHUP) != 0;
    if (!hostOpen_ && !hangUp) {
        hostOpen_ = true;
        device_.HostOpened(now);
        notes->append(QStringLiteral("ポートが開かれました。"));
    } else if (hostOpen_ && hangUp) {
        // Bytes the program wrote just before closing still count.
        char buf[512];
        ssize_t n;
        while ((n = read(master_, buf, sizeof buf)) > 0)
            device_.Receive(reinterpret_cast<const uint8_t*>(buf), size_t(n), now);
        hostOpen_ = false;
        // Replies the closed program never read are not passed on to the next one.
        pendingWrite_.clear();
        // Follows the reads, because in automatic mode it switches the device off, and a device
        // that is off ignores input.
        device_.HostClosed(now);
        notes->append(QStringLiteral("ポートが閉じられました。"));
    }
    if (!hostOpen_) {
        device_.Take(now);   // sent into the void, as on a line nobody listens to
        return;
    }

    char buf[512];
    for (;;) {
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;
        device_.Receive(reinterpret_cast<const uint8_t*>(buf), size_t(n), now);
    }
    if (!device_.IsPlugged()) {   // a frame pulled the cable
        Hangup(now, notes);
        return;
    }
    // A program that does not read leaves the replies in the device's queue, which is capped.
    if (size_t(pendingWrite_.size()) < kvsim::kMaxOutgoing)
        pendingWrite_ += device_.Take(now, kvsim::kMaxOutgoing - size_t(pendingWrite_.size()));
    while (!pendingWrite_.isEmpty()) {
        const ssize_t n = write(master_, pendingWrite_.constData(), size_t(pendingWrite_.size()));
        // A full terminal buffer ends the loop. The rest stays in pendingWrite_, for which Run
        // waits with POLLOUT.
        if (n <= 0) break;
        pendingWrite_.remove(0, int(n));
    }
    notes->append(device_.TakeNotes());
}

void PtyDeviceServer::Run(int commandFd)
{
    {
        std::lock_guard lock(mutex_);
        opened_ = master_ >= 0;
    }
    QByteArray commandLine;
    while (!stop_.load()) {
        QStringList notes, terminals;
        pollfd fds[3];
        nfds_t count = 0;
        int64_t timeoutUs = -1;
        {
            std::lock_guard lock(mutex_);
            const int64_t now = Now();
            Step(now, &notes, &terminals);
            const int64_t next = device_.NextWakeUs(now);
            // A moment already past becomes a timeout of 0, while -1 stays and means sleeping
            // without a limit.
            if (next >= 0) timeoutUs = std::max<int64_t>(next - now, 0);
            fds[count++] = {wakePipe_[0], POLLIN, 0};
            if (master_ >= 0) {
                if (hostOpen_) {
                    // POLLOUT is requested only with output pending; a terminal ready for writing
                    // would otherwise end every sleep at once.
                    fds[count++] = {master_, short(POLLIN | (pendingWrite_.isEmpty() ? 0 : POLLOUT)), 0};
                } else if (timeoutUs < 0 || timeoutUs > kOpenPollUs) {
                    // A closed terminal is left out of the poll set, since its constant hang-up
                    // would keep the loop spinning. It is looked at every 20 ms instead.
                    timeoutUs = kOpenPollUs;
                }
            }
        }
        // Added last, so fds[count - 1] below is this entry whether or not the terminal is in the
        // set.
        if (commandFd >= 0) fds[count++] = {commandFd, POLLIN, 0};
        // Callbacks run without the lock, so they can call methods such as SlavePath that take it
        // themselves.
        for (const QString& t : terminals) {
            if (terminal_) terminal_(t);
        }
        for (const QString& n : notes) {
            if (status_) status_(n);
        }

        timespec ts{};
        timespec* tsp = nullptr;
        if (timeoutUs >= 0) {
            ts.tv_sec = timeoutUs / 1000000;
            // Nanoseconds keep the byte times exact: 1042 us becomes 1042000 ns, where a timeout
            // in whole milliseconds would have to round.
            ts.tv_nsec = long(timeoutUs % 1000000) * 1000;
            tsp = &ts;
        }
        if (ppoll(fds, count, tsp, nullptr) < 0 && errno != EINTR) break;

        char drain[64];
        while (read(wakePipe_[0], drain, sizeof drain) > 0) {
        }
        if (commandFd >= 0 && (fds[count - 1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[256];
            const ssize_t n = read(commandFd, buf, sizeof buf);
            if (n <= 0) {
                commandFd = -1;   // end of the commands, not of the service
            } else {
                commandLine.append(buf, int(n));
                int nl;
                // One read may bring several commands or only part of one; an unfinished line
                // stays for the next read.
                while ((nl = commandLine.indexOf('\n')) >= 0) {
                    const QString command = QString::fromUtf8(commandLine.left(nl)).trimmed();
                    commandLine.remove(0, nl + 1);
                    if (command.isEmpty()) continue;
                    const QString reply = Execute(command);
                    if (!reply.isEmpty() && status_) status_(reply);
                }
                // Bounds what input without a line feed can pile up.
                if (commandLine.size() > 4096) commandLine.clear();
            }
        }
    }
}

QString PtyDeviceServer::Execute(const QString& command)
{
    const QString word = command.section(QLatin1Char(' '), 0, 0).toLower();
    // Everything after the first space stays together, so an event text keeps its inner spaces.
    const QString rest = command.section(QLatin1Char(' '), 1);
    QString reply;
    {
        std::lock_guard lock(mutex_);
        const int64_t now = Now();
        if (word == QLatin1String("on")) {
            // The reply is chosen before switching, while IsOn still tells the earlier state.
            reply = device_.IsOn() ? QStringLiteral("電源は既にONです。")
                                   : QStringLiteral("電源をONにしました。");
            device_.SwitchOn(now);
        } else if (word == QLatin1String("off")) {
            device_.SwitchOff(now);
            reply = QStringLiteral("電源をOFFにしました。");
        } else if (word == QLatin1String("unplug")) {
            if (!device_.IsPlugged()) reply = QStringLiteral("通信ケーブルは既に抜けています。");
            // A cable that was plugged gets no reply here; with a terminal open, the next Step
            // reports the change as a note.
            device_.Unplug(now);
        } else if (word == QLatin1String("plug")) {
            if (device_.IsPlugged()) reply = QStringLiteral("通信ケーブルは既に接続されています。");
            device_.Plug(now);
        } else if (word == QLatin1String("event")) {
            QByteArray bytes;
            QString error;
            if (!kvsim::ParseEventLine(rest.toUtf8(), &bytes, &error)) {
                reply = QStringLiteral("イベントを送れません: %1").arg(error);
            } else if (!device_.IsOn() || !device_.IsPlugged() || !hostOpen_) {
                reply = QStringLiteral("電源OFF、ケーブル未接続、またはポートが開かれていないため送りません。");
            } else {
                device_.SendRaw(bytes, now);
            }
        } else if (word == QLatin1String("status")) {
            reply = QStringLiteral("電源: %1  ケーブル: %2  ポート: %3  端末: %4  受信フレーム数: %5")
                        .arg(device_.IsOn() ? QStringLiteral("ON") : QStringLiteral("OFF"),
                             device_.IsPlugged() ? QStringLiteral("接続") : QStringLiteral("未接続"),
                             hostOpen_ ? QStringLiteral("開") : QStringLiteral("閉"),
                             master_ >= 0 ? slavePath_ : QStringLiteral("なし"))
                        .arg(device_.Frames().size());
        } else if (word == QLatin1String("quit") || word == QLatin1String("exit")) {
            stop_.store(true);
            reply = QStringLiteral("終了します。");
        } else if (word == QLatin1String("help")) {
            reply = QStringLiteral(
                "コマンド: on (電源ON) / off (電源OFF) / unplug (ケーブルを抜く) / plug (ケーブルを挿す) / "
                "event テキスト (イベント行を送る) / status (状態) / quit (終了)");
        } else {
            reply = QStringLiteral("不明なコマンドです: %1 (help で一覧)").arg(command);
        }
    }
    // Makes the loop act on the change now instead of after its old timeout. The lock is already
    // released, so the woken loop does not have to wait for it.
    Wake();
    return reply;
}

QByteArray PtyDeviceServer::Memory() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so the caller can use it while the loop goes on
    // writing.
    return device_.Memory();
}

QStringList PtyDeviceServer::FrameNames() const
{
    std::lock_guard lock(mutex_);
    return device_.FrameNames();
}

bool PtyDeviceServer::HostIsOpen() const
{
    std::lock_guard lock(mutex_);
    return hostOpen_;
}

bool PtyDeviceServer::IsPlugged() const
{
    std::lock_guard lock(mutex_);
    return device_.IsPlugged();
}
