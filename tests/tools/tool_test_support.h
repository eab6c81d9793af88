// Helpers for the JSON-load and tool tests: a document holding every registered
// class and every kind of embedded file, in-memory asset folders, temporary
// folders and a way to run saverloom-tool.
#pragma once

#ifdef _WIN32
#include <windows.h>
#undef MessageBox
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/sound_descriptions.h"
#include "document/class_registry.h"
#include "scene/document.h"
#include "scene/json_archive.h"
#include "scene/json_read_archive.h"
#include "support/memory_assets.h"
#include "support/test_env.h"
#include "objects3d/object3d_descriptions.h"
#include "platform/gfx/texture_codecs.h"

#ifndef _WIN32
// POSIX leaves this declaration to the program. RunProgram hands it to posix_spawn so the child
// starts with the test's own environment.
extern char** environ;
#endif

namespace saverloom::test {

// Takes ints so that numbers and character literals can stand in one list. Each value is cut to
// its low eight bits: 0x89 stays 0x89, while 256 would become 0.
inline std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// With the defaults, the record is named by its path alone. A record from a module instead passes
// an empty path together with a number and a module name.
inline ModuleFileData Record(const ds_string& path, std::vector<uint8_t> data, int32_t number = 0,
                             const ds_string& module = u"") {
  ModuleFileData record;
  record.path = path;
  record.data = std::move(data);
  record.number = number;
  record.module = module;
  return record;
}

// A real 2 x 2 picture (pack refuses bytes it cannot decode); the shade tells them apart.
inline std::vector<uint8_t> TinyPng(uint8_t shade) {
  // The multiplication copies the shade into the three low bytes, so shade 7 gives 0xFF070707, an
  // opaque grey. Even 255 stays below the alpha byte. The four equal pixels must match the 2 x 2
  // size passed after them.
  return gfx::EncodePng(std::vector<uint32_t>(4, 0xFF000000u | shade * 0x010101u), 2, 2, false);
}
inline std::vector<uint8_t> TinyJpeg(uint8_t shade) {
  // Same grey pixels as TinyPng. JPEG is lossy, so a decoded pixel need not give back the exact
  // shade.
  return gfx::EncodeJpeg(std::vector<uint32_t>(4, 0xFF000000u | shade * 0x010101u), 2, 2, 90);
}

// Every registered layer class on a slide of its own, every effect class in the first
// slide's lists, and a resource table with every kind of entry and record.
inline Document EveryTagDocument() {
  // The show and the resource table are used straight after this default construction, so a new
  // Document has to own both already.
  Document document;
  document.header = u"Saverloom test scene";
  for (const auto& tag : ClassRegistry<DS_2D_Light>::Instance().Tags()) {
    auto slide = std::make_unique<DS_SlideContainer>();
    slide->name.Ref() = tag;
    // Find gives a factory for the tag, and the trailing call makes the layer.
    slide->layer = ClassRegistry<DS_2D_Light>::Instance().Find(tag)();
    document.show->slides.push_back(std::move(slide));
  }
  // Needs at least one registered layer class, since front() on an empty list is undefined. The
  // slide list does not grow after this point.
  auto& slide = *document.show->slides.front();
  for (const auto& tag : ClassRegistry<DS_ABObj_Constructor>::Instance().Tags()) {
    auto effect = ClassRegistry<DS_ABObj_Constructor>::Instance().Find(tag)();
    effect->name = tag;
    // The casts pick out the effects that embed files and fill those in. The other effects keep
    // the values they were made with.
    if (auto* mp3 = dynamic_cast<DS_MP3_Constructor*>(effect.get())) {
      mp3->mp3File.path = u"C:\\music\\rain.mp3";
      mp3->mp3File.data = Bytes({0x49, 0x44, 0x33, 4, 0});
    }
    // One record is named by number and module with no path, the other by path with number 0, so
    // both ways of naming an embedded file occur in one effect.
    if (auto* leaves = dynamic_cast<DS_3D_in_2D_array_Constructor*>(effect.get())) {
      leaves->meshData = Record(u"", Bytes({'x', 'o', 'f'}), 12, u"common_res.dll");
      leaves->textureData = Record(u"C:\\art\\leaf.png", Bytes({0x89, 'P', 'N', 'G'}));
    }
    // The choice goes by exact tag, so a newly registered sound class lands among the effects
    // until its tag is added here.
    const bool sound = tag == u"DS_MP3_Constructor" || tag == u"DS_WAV_Constructor";
    (sound ? slide.soundDescriptions : slide.effectDescriptions).push_back(std::move(effect));
  }
  auto track = std::make_unique<DS_AudioFile>();
  track->name = u"Theme";
  track->file.path = u"C:\\music\\theme.mp3";
  track->file.data = Bytes({1, 2, 3, 4, 5, 6});
  document.show->audioFiles.push_back(std::move(track));
  // A track with a path but no bytes, next to one that carries its data, covers a sound whose file
  // is not embedded.
  auto silent = std::make_unique<DS_AudioFile>();
  silent->name = u"Silence";
  silent->file.path = u"C:\\music\\silence.mp3";
  document.show->audioFiles.push_back(std::move(silent));

  auto& table = *document.resources;
  // Two different pictures under one key stand for a picture with several frames. The same key
  // appears again in frameDurations with two durations, one for each record.
  table.imageFiles[{u"C:\\art\\dawn.jpg", 1234}] = {Record(u"C:\\art\\dawn.jpg", TinyJpeg(1)),
                                                     Record(u"C:\\art\\dawn.jpg", TinyJpeg(2))};
  // For a picture from a module, the key holds the module name and the number that the record
  // repeats, here 89.
  table.imageFiles[{u"common_res.dll", 89}] = {Record(u"", TinyPng(7), 89, u"common_res.dll")};
  // The first record's path differs from the key's path and the second record has no bytes, so
  // code that takes the two paths as equal or expects data shows up.
  table.imageFiles[{u"C:\\art\\other.png", 5}] = {Record(u"D:\\old\\other.png", TinyPng(8)),
                                                   Record(u"C:\\art\\other.png", {})};
  // Paths a document chooses must never choose where `inspect --extract` writes.
  table.imageFiles[{u"../../../evil/..\\x.jpg", 9}] = {Record(u"../../../evil/..\\x.jpg", TinyPng(6)),
                                                          Record(u"/etc/", TinyPng(66))};
  table.frameDurations[{u"C:\\art\\dawn.jpg", 1234}] = {0.1f, 0.25f};
  // The largest float, the smallest denormal and 1e-7 come back unchanged from a text form only if
  // it keeps enough digits. No picture in the table has this key, and its number is negative.
  table.frameDurations[{u"C:\\art\\odd.gif", -3}] = {std::numeric_limits<float>::max(),
                                                     std::numeric_limits<float>::denorm_min(), 1e-7f};
  table.otherFiles[{u"common_res.dll", 77}] = {Record(u"", Bytes({5, 6}), 77, u"common_res.dll")};
  table.otherFiles[{u"C:\\fx\\glow.fx", 3}] = {Record(u"C:\\fx\\glow.fx", Bytes({'f', 'x'}))};
  table.brushPictures[GuidFromString(u"{ED1266B8-DFA8-4A29-BD1A-5866F4C3D1A0}")] = {
      u"mask", true, FileData{u"C:\\masks\\mask.png", TinyPng(128)}};
  // The counterpart of the mask above: flag false, no path and no bytes.
  table.brushPictures[GuidFromString(u"{00000001-0002-0003-0405-060708090A0B}")] = {
      u"blank", false, FileData{u"", {}}};
  return document;
}


// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    path_ = MakeTempDir("saverloom-tool-test-");
    if (path_.empty()) throw std::runtime_error("no temporary folder");
#else
    const char* base = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/saverloom-tool-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the writable buffer, and the
    // path can be taken from the pattern only afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
  }
  ~TempDir() {
    // The error_code overload reports failure without throwing. An exception leaving a destructor
    // would end the whole test program, so a folder that cannot be removed is left behind instead.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Two copies would both remove the same folder, the first while the other is still in use.
  // Deleting the copies also means there is no move, so pass it by reference.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Makes the parent folders first, so a test can name a nested file directly. An existing file is
// replaced.
inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this one check covers both opening
  // and writing.
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline void WriteText(const std::string& path, const std::string& text) {
  // Goes through the binary writer, so line ends reach the file exactly as given.
  WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // These iterators read raw characters; stream iterators that use >> would skip white space
  // bytes. An empty file gives an empty vector, unlike a missing one, which throws above.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path) {
  const auto bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

struct ToolRun {
  int status = -1;  // exit status, or -1 when the tool did not exit normally
  std::string out;
  std::string err;
};

#ifdef _WIN32
// One argument as the C runtime splits a command line: quoted, its quotes and the backslashes
// before them escaped.
inline std::wstring QuotedArgument(const std::string& utf8) {
  // The first call, with no buffer, returns the length in wide characters. The byte count is
  // passed explicitly, so no terminator is counted. An empty argument gives length 0 and ends up
  // as a bare pair of quotes.
  std::wstring arg(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), arg.data(), static_cast<int>(arg.size()));
  std::wstring out = L"\"";
  size_t backslashes = 0;
  // Backslashes are held back until the next character is known. One backslash before a quote
  // becomes three and then the quote; one before a letter stays one.
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// The TRUE in the attributes lets a child process inherit the handle. An existing file is emptied,
// and the caller must close the handle.
inline HANDLE InheritableFile(const std::string& path) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(std::filesystem::path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

// Runs `program` with `args`, standard output and error caught in files of `scratch`.
inline ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args, const TempDir& scratch) {
  // Counts the runs in the whole test program, so several runs in one folder keep separate files:
  // .out0 and .err0, then .out1 and .err1.
  static int runs = 0;
  const std::string outPath = scratch / (".out" + std::to_string(runs));
  const std::string errPath = scratch / (".err" + std::to_string(runs++));
#ifdef _WIN32
  std::wstring command = QuotedArgument(program);
  for (const std::string& a : args) command += L" " + QuotedArgument(a);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = InheritableFile(outPath);
  startup.hStdError = InheritableFile(errPath);
  PROCESS_INFORMATION process{};
  // No application name is given, so the program is taken from the first quoted argument. The
  // command line must be a writable buffer, and the TRUE passes the inheritable handles on.
  const bool spawned = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  // The child has its own copies by now. Closing these before the check releases them on the
  // failure path too.
  CloseHandle(startup.hStdOutput);
  CloseHandle(startup.hStdError);
  if (!spawned) throw std::runtime_error("cannot start " + program);
  ToolRun run;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(process.hProcess, &code)) run.status = static_cast<int>(code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
#else
  std::vector<std::string> argvText = {program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into argvText, so it must not change until the spawn is done.
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child writes straight to files, so there is no pipe that could fill up and block it while
  // this process waits.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ToolRun run;
  // posix_spawn does not search PATH, so the program must be given as a path. It returns the error
  // number itself.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + argvText[0]);
  int status = 0;
  // A child ended by a signal fails WIFEXITED and leaves the status at -1.
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
#endif
  // Read after the child has ended, when its output is complete.
  run.out = ReadText(outPath);
  run.err = ReadText(errPath);
  return run;
}

inline ToolRun RunTool(const std::vector<std::string>& args, const TempDir& scratch) {
  // SAVERLOOM_TOOL must be defined wherever this header is compiled, as the path of the
  // executable.
  return RunProgram(SAVERLOOM_TOOL, args, scratch);
}

}  // namespace saverloom::test
