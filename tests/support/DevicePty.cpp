/*
 * Opens a pseudo-terminal master, writes test bytes to it and can close it from a second thread.
 */
#include "tests/support/DevicePty.h"

#include <gtest/gtest.h>

#include <cstring>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

DevicePty::DevicePty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    if (master >= 0) path_ = QString::fromLatin1(ptsname(master));
}

DevicePty::~DevicePty() {
    if (master >= 0) ::close(master);
}

QString DevicePty::Path() const { return path_; }

void DevicePty::Send(const char* bytes) {
    EXPECT_EQ(::write(master, bytes, std::strlen(bytes)), ssize_t(std::strlen(bytes)));
}

std::thread DevicePty::HangUpAfter(std::chrono::milliseconds ms) {
    const int fd = master;
    // Given up before the thread starts, so the destructor cannot close a descriptor number that
    // may by then belong to another file.
    master = -1;
    return std::thread([fd, ms] {
        std::this_thread::sleep_for(ms);
        ::close(fd);
    });
}
