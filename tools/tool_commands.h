// The subcommands of saverloom-tool.
#pragma once

#include <string>
#include <vector>

namespace saverloom::tool {

int Inspect(const std::vector<std::string>& args);
int MakeSample(const std::vector<std::string>& args);

// Reads a whole file; false (with a message on standard error) when it cannot.
bool ReadFileBytes(const std::string& path, std::vector<unsigned char>& out);

}  // namespace saverloom::tool
