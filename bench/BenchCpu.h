#pragma once
// CPU time (user + system) of this process (RUSAGE_SELF) or of its ended children
// (RUSAGE_CHILDREN), in seconds.
#include <sys/resource.h>

inline double RusageSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
inline double CpuSeconds() { return RusageSeconds(RUSAGE_SELF); }
inline double ChildCpuSeconds() { return RusageSeconds(RUSAGE_CHILDREN); }
