// Files for the fuzz targets that work on tables on disk: a directory of their own and
// whole-file writes and reads.
#pragma once
#include <stdlib.h>

#include <cstdio>
#include <string>

namespace fuzzutil {

// A new directory /tmp/fuzz-<name>-XXXXXX.
inline std::string MakeTempDir(const std::string& name) {
    std::string tmpl = "/tmp/fuzz-" + name + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) abort();
    return tmpl;
}

inline void PutFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

inline void PutFile(const std::string& path, const std::string& bytes) { PutFile(path, bytes.data(), bytes.size()); }

// The whole file ("" when it cannot be read).
inline std::string ReadFile(const std::string& path) {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

}  // namespace fuzzutil
