#include "devices/source_module.h"

#include <dlfcn.h>

#include <atomic>
#include <utility>

#include "devices/module_loader.h"

namespace devices {
namespace {

std::atomic<StopCheck> g_stop_check{nullptr};

// A dlopen handle, closed with the last source from the module.
class ModuleHandle {
 public:
  explicit ModuleHandle(void* handle) : handle_(handle) {}
  ~ModuleHandle() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  ModuleHandle(const ModuleHandle&) = delete;
  ModuleHandle& operator=(const ModuleHandle&) = delete;
  void* get() const { return handle_; }

 private:
  void* handle_;
};

// A source from the module, holding the module open for as long as it lives.
class ModuleSource final : public PictureSource {
 public:
  ModuleSource(std::unique_ptr<ModuleHandle> module, std::unique_ptr<PictureSource> source)
      : module_(std::move(module)), source_(std::move(source)) {}
  std::string Name() const override { return source_->Name(); }
  const GreyPicture& PictureAt(pc::Ticks now) override { return source_->PictureAt(now); }
  std::int64_t LengthUs() const override { return source_->LengthUs(); }

 private:
  std::unique_ptr<ModuleHandle> module_;  // first: closed after the source is gone
  std::unique_ptr<PictureSource> source_;
};

}  // namespace

void SetSourceStopCheck(StopCheck check) {
  g_stop_check.store(check);
}

std::unique_ptr<PictureSource> OpenModuleSource(std::string_view kind, const std::string& arg,
                                                bool paced, std::string& error) {
  void* const handle = LoadModule(kSourceModuleFile, error);
  if (!handle) {
    error = std::string(kind) + ":" + arg + ": " + error;
    return nullptr;
  }
  auto module = std::make_unique<ModuleHandle>(handle);
  using Entry = const SourceModuleTable* (*)();
  const auto entry = reinterpret_cast<Entry>(dlsym(module->get(), kSourceModuleEntry));
  if (entry == nullptr) {
    error =
        std::string(kind) + ":" + arg + ": " + kSourceModuleFile + " has no " + kSourceModuleEntry;
    return nullptr;
  }
  const SourceModuleTable* const checked = CheckedTable(entry(), kSourceModuleFile, error);
  if (checked == nullptr) {
    error = std::string(kind) + ":" + arg + ": " + error;
    return nullptr;
  }
  const SourceModuleTable& table = *checked;
  table.set_stop_check(g_stop_check.load());
  std::unique_ptr<PictureSource> source;
  if (kind == "image") source = table.open_image(arg, error);
  if (kind == "video") source = table.open_video(arg, paced, error);
  if (kind == "camera") source = table.open_camera(arg, error);
  if (!source) return nullptr;
  return std::make_unique<ModuleSource>(std::move(module), std::move(source));
}

}  // namespace devices
