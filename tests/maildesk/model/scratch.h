// A scratch folder per test and small file helpers for the mail-desk model tests.
#pragma once

#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "copyfile.h"
#include "tempdir.h"

namespace scratch {

namespace fs = std::filesystem;

struct TempDir : testsupport::TempDir {
  ~TempDir() { maildesk::fileio::setFaultHook({}); }
  fs::path operator/(const std::string& name) const { return path / name; }
  // Names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(path)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
};

inline void writeBytes(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}
inline std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream o;
  o << in.rdbuf();
  return o.str();
}

// Runs a Python program (Debian's python3) and answers what it printed.
inline std::string python(const std::string& program) {
  const std::string cmd = "/usr/bin/python3 -c '" + program + "' 2>&1";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// A small file system of its own on `dir`, when this machine lets a test mount one.
struct SmallDisk {
  fs::path dir;
  bool mounted = false;
  SmallDisk(fs::path d, const char* size) : dir(std::move(d)) {
    fs::create_directories(dir);
    mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
  }
};

}  // namespace scratch
