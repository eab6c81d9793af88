// The saver's entry point: reads the command line, finds the scene and the program's pictures,
// opens the window system and the graphics system, and runs the screen saver. With no display
// the windowed mode says so and renders one frame headless instead.
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#undef MessageBox  // dialogs::MessageBox
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "audio/background_music.h"
#include "host/command_line.h"
#include "host/gl_graphics_system.h"
#include "host/screen_config_bridge.h"
#include "host/settings_dialog_model.h"
#include "host/settings_values.h"
#include "platform/resources/string_table.h"
#include "host/music_lease.h"
#include "host/saver_application.h"
#include "platform/dialogs/dialog_views.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/texture_codecs.h"
#include "platform/resources/module_resources.h"
#include "platform/resources/regular_file.h"
#include "platform/settings/settings_store.h"
#include "platform/sound/sound.h"
#include "platform/window/sdl2/sdl_window_system.h"
#include "scene/scene_player.h"

namespace {

using namespace saverloom;

// A missing resource gives an empty vector, not an error, and the caller goes on with it.
// Everything is looked up under the type "DDS", the scene document 107 as well as the loading
// picture 5.
std::vector<uint8_t> ProgramResource(int number) {
  auto bytes = resources::ProgramModule().Find("DDS", number);
  if (!bytes) return {};
  return {bytes->begin(), bytes->end()};
}


// The program icon: resource "ICON" 101 of the program's own module.
bool LoadProgramIcon(std::vector<uint32_t>* argb, uint32_t* width, uint32_t* height) {
  const auto icon = resources::ProgramModule().Find("ICON", 101);
  if (!icon) return false;
  const std::vector<uint8_t> bytes(icon->begin(), icon->end());
  gfx::DecodedPicture picture;
  // Nothing is written to the outputs before these tests pass, so a false result leaves them as
  // they were.
  if (!gfx::DecodePicture(bytes.data(), bytes.size(), &picture) || picture.levels.empty() ||
      picture.format != gfx::Format::A8R8G8B8)
    return false;
  const gfx::PixelBytes& level = picture.levels[0];
  // Widened before multiplying, so that a large picture does not overflow 32 bits.
  argb->resize(static_cast<size_t>(picture.width) * picture.height);
  // The second condition stops at the end of a level shorter than the picture's size says; pixels
  // it does not reach keep the value resize left. Bytes are stored blue, green, red, alpha: 10 20
  // 30 FF in hexadecimal become FF302010.
  for (size_t i = 0; i < argb->size() && i * 4 + 3 < level.size(); ++i)
    (*argb)[i] = uint32_t{level[i * 4]} | uint32_t{level[i * 4 + 1]} << 8 | uint32_t{level[i * 4 + 2]} << 16 |
                 uint32_t{level[i * 4 + 3]} << 24;
  *width = picture.width;
  *height = picture.height;
  return true;
}

// No display: three frames of the scene headless (loading picture, load, the show at `at`
// seconds), written as a PNG file whose name is printed.
int RenderHeadlessFrame(const SharedBytes& document, const std::string& scene, const std::vector<uint8_t>& loading,
                        const PictureFolder* folder, float at) {
  gfx::PresentParams params;
  params.back_buffer_width = 600;
  params.back_buffer_height = 400;
  std::string error;
  std::unique_ptr<gfx::Device> device = gfx::CreateHeadlessDevice(params, &error);
  if (!device) {
    std::fprintf(stderr, "saverloom: no headless rendering either: %s\n", error.c_str());
    return 1;
  }
  ScenePlayer::Options playerOptions;
  // Borrowed, and null when a document plays, so the caller's folder must live until this function
  // returns.
  playerOptions.folder = folder;
  ScenePlayer player(*device, document, loading, playerOptions);
  player.Select();
  for (int frame = 0; frame < 3; ++frame) {
    player.DrawHeldFrame(at, false);
    device->Present();
  }
  // Asked after the frames, because the scene is loaded while they are drawn.
  if (player.phase() == ScenePlayer::Phase::Failed) {
    std::fprintf(stderr, "saverloom: %s\n%s: %s\n", strings::Load(2108).data(), scene.c_str(), player.errorText().c_str());
    return 1;
  }
  // Slides that could not be used are reported but do not make the run fail.
  for (const std::string& line : player.skippedSlides()) std::fprintf(stderr, "saverloom: %s: %s\n", scene.c_str(), line.c_str());
  std::vector<uint32_t> pixels;
  device->ReadSurface(*device->GetBackBuffer(), &pixels);
  std::vector<uint8_t> png = gfx::EncodePng(pixels, params.back_buffer_width, params.back_buffer_height, false);
#ifdef _WIN32
  // The process id keeps runs at the same time from writing to one file.
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("saverloom-frame-" + std::to_string(GetCurrentProcessId()) + ".png");
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // The flush brings out write errors that buffering would hide. A file that could not be opened
  // fails here too, as the stream is already in its failed state.
  if (png.empty() || !out.flush()) {
    std::fprintf(stderr, "saverloom: cannot write the frame\n");
    return 1;
  }
  const std::string pattern = file.string();
#else
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/saverloom-frame-XXXXXX.png";
  // Replaces the six X in place, so pattern afterwards holds the real name, which is printed
  // below. The 4 is the length of ".png", which mkstemps leaves alone. The file is created new,
  // never an existing one.
  int fd = mkstemps(pattern.data(), 4);
  // The descriptor is tested first, so nothing is written without a file. A short write counts as
  // a failure.
  if (fd < 0 || png.empty() || write(fd, png.data(), png.size()) != static_cast<ssize_t>(png.size())) {
    if (fd >= 0) close(fd);
    std::fprintf(stderr, "saverloom: cannot write the frame\n");
    return 1;
  }
  close(fd);
#endif
  std::printf("saverloom: rendered one frame headless: %s\n", pattern.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace saverloom;
  using namespace saverloom::host;

#ifdef _WIN32
  // The arguments as Windows hands them over, in UTF-8 whatever the code page.
  (void)argc;
  (void)argv;
  std::vector<std::string> args;
  int count = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    // Starts at 1 to leave out the program name, as the other branch does with argv + 1.
    for (int i = 1; i < count; ++i) {
      // With a length of -1 the count includes the closing zero: "abc" gives 4, and the string is
      // made 3 long. The second call writes that zero onto the string's own terminator. A failed
      // conversion gives 0 and so an empty argument, which keeps the others in their places.
      const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
      std::string arg(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
      WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
      args.push_back(std::move(arg));
    }
    // The pointer array and its strings are one block, freed by this one call.
    LocalFree(wide);
  }
#else
  std::vector<std::string> args(argv + 1, argv + argc);
#endif
  LaunchOptions options = ParseLaunchOptions(args, std::getenv("XSCREENSAVER_WINDOW"));
  // Tested before help and version, so a malformed option is reported even beside --help. Status 2
  // means a bad command line; failures later on give 1.
  if (!options.error.empty()) {
    std::fprintf(stderr, "saverloom: %s\n\n%s", options.error.c_str(), UsageText().c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::puts("saverloom 0.1.0");
    return 0;
  }

  // Several of the functions handed to the saver below hold this store by reference, so it is
  // declared before the saver and outlives it.
  settings::SettingsStore store;
  // The folder chosen in the settings dialog plays unless this run names a scene or a folder.
  const bool storedFolder = options.pictureFolder.empty() && options.sceneFile.empty() &&
                            options.mode != StartMode::SettingsMode;
  // With no folder saved this stays empty, and the built-in document plays.
  if (storedFolder) options.pictureFolder = ReadPictureFolderSetting(store);
  AppServices services;
  // The default, replaced below only once a named scene has been read in full. With a folder it
  // stays set beside it.
  services.document = ProgramResource(107);
  if (!options.pictureFolder.empty()) {
    // Both may be set in XScreenSaver's settings: the folder, chosen last, wins.
    if (!options.sceneFile.empty()) std::fputs("saverloom: --folder given: --scene is not played\n", stderr);
    auto folder = std::make_shared<PictureFolder>();
    std::string why;
    // The saved order is used only when the command line names none.
    const bool nameOrder = options.folderInNameOrder.value_or(ReadPictureNameOrderSetting(store));
    const FolderOrder order = nameOrder ? FolderOrder::ByName : FolderOrder::Shuffled;
    // A fresh seed on each run, so a shuffled folder does not repeat its order.
    if (!ListPictureFolder(options.pictureFolder, order, std::random_device{}(), folder.get(), &why)) {
      std::fprintf(stderr, "saverloom: %s%s\n", why.c_str(), storedFolder ? "; the built-in scene plays" : "");
      // A folder named for this run must work, or the run ends. A saved one that has gone, on a
      // drive not connected for instance, falls back to the built-in scene.
      if (!storedFolder) return 1;
    } else {
      services.folder = std::move(folder);
      services.sceneName = options.pictureFolder;
    }
  } else if (!options.sceneFile.empty()) {
    std::string why;
    std::vector<uint8_t> document;
    // A named scene has no fallback: if it is not a regular file, is over the size limit or cannot
    // be read, the run ends with the reason.
    if (!resources::ReadRegularFile(options.sceneFile, resources::kMaxDocumentBytes, &document, &why)) {
      std::fprintf(stderr, "saverloom: cannot read %s: %s\n", options.sceneFile.c_str(), why.c_str());
      return 1;
    }
    services.document = std::move(document);
    services.sceneName = options.sceneFile;
  }
  services.loadingPicture = ProgramResource(5);

  std::string why;
  std::unique_ptr<window::WindowSystem> windows = window::CreateSdlWindowSystem(&why);
  // The saver yields the processor to everything else. Only this thread and those it starts
  // from here on: the watch that ends the process after an end signal, started with the window
  // system, keeps its priority and so ends it in time on a busy machine.
#ifdef _WIN32
  SetPriorityClass(GetCurrentProcess(), IDLE_PRIORITY_CLASS);
#else
  setpriority(PRIO_PROCESS, 0, 19);
#endif
  if (!windows) {
    // Only the windowed mode can do something useful without a display. The quiet, notice and
    // password modes count as done; settings, preview and full screen report failure.
    switch (options.mode) {
      case StartMode::QuietMode:
      case StartMode::NoticeMode:
      case StartMode::PasswordMode:
        return 0;  // nothing to show anyway
      case StartMode::WindowedMode:
        std::fprintf(stderr, "saverloom: no display available (%s); rendering one frame headless instead\n",
                     why.c_str());
        // Without --at the frame shows the scene at 2 seconds.
        return RenderHeadlessFrame(services.document, services.sceneName, services.loadingPicture, services.folder.get(), options.heldShowTime.value_or(2.0f));
      default:
        std::fprintf(stderr, "saverloom: no display available (%s)\n", why.c_str());
        return 1;
    }
  }
  std::vector<uint32_t> icon;
  uint32_t iconWidth = 0, iconHeight = 0;
  // Without a usable icon the saver runs on and no icon is set.
  if (LoadProgramIcon(&icon, &iconWidth, &iconHeight)) windows->SetProgramIcon(icon, iconWidth, iconHeight);

  // The run's own option comes first, then the saved value, then nullopt, which lets the saver
  // tell a missing setting from a saved 0. Both store and options are held by reference.
  services.readSetting = [&store, &options](std::string_view name) -> std::optional<uint32_t> {
    if (auto overridden = OverriddenSetting(options, name)) return overridden;
    uint32_t value = 0;
    if (!ReadSetting(store, name, &value)) return std::nullopt;
    return value;
  };
  services.loadScreenSettings = [&store](CD3DScreensaver& saver) {
    // The settings are loaded into a separate configuration made from the saver's state, so the
    // last step is needed to carry them back; without it they would be lost with this local.
    ScreenConfig config = MakeScreenConfig(saver);
    LoadScreenSettings(store, kSettingsKey, config);
    ApplyScreenConfig(config, saver);
  };
  services.showSettingsDialog = [&store](CD3DScreensaver& saver) {
    // The dialogs are initialised only when the settings are asked for, so other modes do not
    // depend on them. A failure is printed and the function simply returns.
    if (!dialogs::InitDialogs()) {
      std::fprintf(stderr, "saverloom: the settings dialog cannot be shown: %s\n", dialogs::LastDialogError().c_str());
      return;
    }
    ScreenConfig config = MakeScreenConfig(saver);
    SettingsDialogModel model(store, config, ProcessPicturePosition(), saver.windowTitle());
    if (dialogs::RunSettingsDialog(model) == dialogs::DialogResult::Failed)
      std::fprintf(stderr, "saverloom: the settings dialog cannot be shown: %s\n", dialogs::LastDialogError().c_str());
  };
  services.rememberMode = [&store](uint32_t monitor, const AdapterRecord& adapter) {
    std::string key = ScreenSubkey(kSettingsKey, monitor);
    const auto& id = adapter.identifier.deviceIdentifier;
    // Size, format and adapter identifier go to the store in one call, so that the mode is kept
    // together with the adapter it was chosen for.
    store.Save({{key, "Width", settings::Value::Dword(adapter.desiredWidth)},
                {key, "Height", settings::Value::Dword(adapter.desiredHeight)},
                {key, "Format", settings::Value::Dword(static_cast<uint32_t>(adapter.desiredFormat))},
                {key, "Adapter ID", settings::Value::Binary({id.begin(), id.end()})}});
  };
  // These are functions, so no audio device or music player is opened until the saver calls them.
  services.openAudio = [] { return sound::OpenAudio(); };
  services.openMusicPlayer = [] { return BackgroundMusic::OpenPlayer(); };
  services.releaseMusicPlayer = [] { BackgroundMusic::ReleasePlayer(); };
  services.nextMusicEvent = [] { return sound::Music().NextEvent(); };
  services.musicEventWaiting = [] { return sound::Music().HasEvent(); };
  // DISPLAY may be unset, and a null pointer must not become a string, hence the empty text in its
  // place.
  const char* display = std::getenv("DISPLAY");
  // Built outside the saver's block, because takeMusic refers to it: the lease object lasts until
  // the saver is gone. The lock is tried only when the saver calls takeMusic.
  MusicLease musicLease(MusicLease::LockPath(display ? display : "", std::getenv("XDG_RUNTIME_DIR")));
  services.takeMusic = [&musicLease] { return musicLease.TryTake(); };

  window::WindowSystem& ws = *windows;
  // The saver calls this when it wants the graphics system. Null is a possible answer, with the
  // reason already printed.
  GraphicsFactory graphics = [&ws]() -> std::unique_ptr<GraphicsSystem> {
    std::string error;
    std::unique_ptr<GraphicsSystem> system = CreateGlGraphicsSystem(ws, &error);
    if (!system) std::fprintf(stderr, "saverloom: no OpenGL 3.3: %s\n", error.c_str());
    return system;
  };

  // Kept outside the block, so that the saver is destroyed before main returns the value and while
  // the window system, store and lease it uses still exist.
  int result = 0;
  {
    // The services are moved away here and must not be used afterwards.
    CVivuzScreensaver saver(ws, graphics, std::move(services));
    // Start takes in the launch options, so it comes before Execute, whose result becomes the exit
    // status unless the preview test below changes it.
    saver.Start(options);
    result = saver.Execute();
    // A preview target that is not a window: the reason went to standard error.
    if (saver.mode() == StartMode::PreviewMode && saver.errorMode() && !saver.mainWindow()) result = 1;
  }
  return result;
}
