// Shared by the benchmarks: the command line of the table benchmarks, bench_x [RECORDS
// [DIRECTORY]], and where the build put the engine modules.
#pragma once
#include <cstdlib>
#include <string>

#include <stdlib.h>
#include <unistd.h>

namespace benchutil {

// The record count (argument 1, default 1,000,000).
inline long RecordCount(int argc, char** argv) {
    return argc > 1 ? std::atol(argv[1]) : 1000000;
}

// The directory for the generated files (argument 2, else a new one under /tmp named after
// the benchmark).
inline std::string WorkDir(int argc, char** argv, const std::string& name) {
    if (argc > 2) return argv[2];
    std::string tmpl = "/tmp/bench-" + name + "-XXXXXX";
    char* d = mkdtemp(tmpl.data());
    return d ? std::string(d) : std::string("/tmp");
}

// The build's library directory (lib/ beside bin/, where the running benchmark lives).
inline std::string ModuleDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe(buf, size_t(n > 0 ? n : 0));
    std::string bin = exe.substr(0, exe.rfind('/'));
    return bin.substr(0, bin.rfind('/')) + "/lib";
}

}  // namespace benchutil
