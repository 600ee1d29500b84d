#include "serial/DeviceWatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr uint32_t kEvents = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

DeviceWatch::DeviceWatch(QString path) : path_(std::move(path)), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) { Arm(); }

DeviceWatch::~DeviceWatch() {
    if (fd_ >= 0) ::close(fd_);
}

void DeviceWatch::Arm() {
    watches_.clear();
    if (fd_ < 0 || !path_.startsWith(QLatin1Char('/'))) return;
    // Each existing folder from the path's own up to (not including) the root; adding a watch
    // again gives the one there is.
    for (QString dir = QFileInfo(path_).absolutePath(); dir.size() > 1; dir = QFileInfo(dir).absolutePath()) {
        if (!QFileInfo(dir).isDir()) continue;
        const int wd = ::inotify_add_watch(fd_, QFile::encodeName(dir).constData(), kEvents);
        if (wd >= 0) watches_.push_back(wd);
    }
}

void DeviceWatch::Drain() {
    if (fd_ < 0) return;
    alignas(inotify_event) char buf[4096];
    while (::read(fd_, buf, sizeof buf) > 0) {
    }
    Arm();
}
