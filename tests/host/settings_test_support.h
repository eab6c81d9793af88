// Helpers for the settings and dialog tests: a private settings file per test, read-back of raw
// values, and a small two-monitor machine.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/settings_values.h"

namespace saverloom::test {

// Gives a test its own temporary directory with a settings file in it, and a ready-made screen
// configuration to go with it. The constructor makes just the directory, so the file does not
// exist until a store writes it, and the destructor removes the whole tree. The read-back methods
// go to the disk anew on every call, so they show what was written and not what a test's own store
// holds.
class SettingsFile {
 public:
  SettingsFile() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/saverloom-host-settings-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and dir_
    // can be set only afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
  }
  ~SettingsFile() {
    std::error_code ec;
    // The error_code overload does not report a failed removal by throwing, which would end the
    // program from a destructor.
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path Dir() const { return dir_; }
  std::filesystem::path Path() const { return dir_ / "settings.ini"; }
  std::string Text() const {
    std::ifstream in(Path(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // What another process would read now.
  bool Dword(std::string_view key, std::string_view name, uint32_t* value) const {
    settings::SettingsStore fresh(Path());
    return fresh.ReadDword(key, name, value);
  }
  uint64_t Inode() const {
    std::error_code ec;
    // 0 stands for a missing file. A different number after a save means that another file has
    // taken the path.
    if (!std::filesystem::exists(Path(), ec)) return 0;
    struct stat st {};
    ::stat(Path().c_str(), &st);
    return st.st_ino;
  }

 private:
  std::filesystem::path dir_;
};

// Monitor 1 on a hardware adapter, monitor 2 on a software-only one, monitor 3 without adapter.
inline host::ScreenConfig ThreeMonitors() {
  host::ScreenConfig config;
  host::ScreenAdapter hardware;
  hardware.identifier = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  hardware.hasHardware = hardware.hardwareUsable = true;
  hardware.hasSoftware = hardware.softwareUsable = true;
  hardware.modes = {{640, 480, 22}, {800, 600, 23}, {1024, 768, 21}, {1280, 1024, 20}};
  host::ScreenAdapter software;
  software.identifier = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
  software.hasSoftware = software.softwareUsable = true;
  software.modes = {{640, 480, 22}, {1920, 1080, 22}};
  config.adapters = {hardware, software};
  // The last field is an index into adapters. -1 means none, so it must be checked before
  // indexing.
  config.monitors = {{"Fast Adapter", "Monitor A", true, 0}, {"Slow Adapter", "Monitor B", true, 1},
                     {"Unused Adapter", "Monitor C", true, -1}};
  return config;
}

}  // namespace saverloom::test
