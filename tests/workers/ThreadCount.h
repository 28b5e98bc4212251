// The threads of this process, for tests that check no worker outlives a
// run. The first call starts and joins one thread of its own first: a
// sanitizer runtime starts its helper thread when the process makes its
// first thread, and that one must be there before the counts are compared.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <thread>

inline size_t ThreadsAlive() {
    static const bool runtimeThreadsStarted = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)runtimeThreadsStarted;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    size_t count = 0;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
    return count;
}
