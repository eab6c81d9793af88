// Embedded files kept in memory: the JSON view (inspect --extract) names them and writes
// them here, the JSON load (pack) reads them back. No test framework, so fuzzers use it too.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "scene/json_archive.h"
#include "scene/json_read_archive.h"

namespace saverloom::test {

struct MemoryAssets {
  std::map<std::string, std::vector<uint8_t>> files;
  FileNamer Namer() {
    return [this](const std::string& group, const ds_string&, std::span<const uint8_t> data) {
      const std::string name = group + "/" + std::to_string(files.size());
      files[name].assign(data.begin(), data.end());
      return name;
    };
  }
  AssetReader Reader() const {
    return [this](const std::string& name) {
      auto it = files.find(name);
      if (it == files.end()) throw std::runtime_error("no asset named " + name);
      return it->second;
    };
  }
};

}  // namespace saverloom::test
