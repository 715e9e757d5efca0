#include "machine/emulated_pc.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <thread>

#include "machine/break_request.h"
#include "machine/console_text.h"
#include "machine/default_palette.h"
#include "render/font.h"
#include "render/png_file.h"
#include "render/screen_render.h"

namespace pc {
namespace {

// Unwinds a program to its end: the machine's stand-in for DOS terminating a process.
struct ProgramEnd {
  int code;
};

constexpr std::uint8_t kBlankAttr = 0x07;
constexpr Ticks kMaxTicks = std::numeric_limits<Ticks>::max();
constexpr auto kPresentInterval = std::chrono::microseconds(1'000'000 / 60);
constexpr auto kPollInterval = std::chrono::milliseconds(1);
// Paced runs sleep only once the clock is this far ahead, so that a capture costs one sleep.
constexpr Ticks kSleepThreshold = 2 * kTicksPerMs;

bool IsTextMode(std::uint8_t mode) {
  return mode <= 3 || mode == kModeMono;
}

int ColumnsOfMode(std::uint8_t mode) {
  return mode <= 1 ? 40 : kTextColumns;
}

}  // namespace

struct EmulatedPc::OpenFile {
  int fd = -1;
  explicit OpenFile(int descriptor) : fd(descriptor) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

EmulatedPc::EmulatedPc(MachineConfig config)
    : config_(std::move(config)), messages_(config_.messages ? *config_.messages : std::cerr) {
  for (int i = 0; i < kPrinterPorts; ++i) {
    if (config_.ports[i]) ports_[i] = Port{kPrinterPortBases[i], config_.ports[i].get()};
  }
  SetVideoMode(config_.initial_mode);
  wall_start_ = std::chrono::steady_clock::now();
}

EmulatedPc::~EmulatedPc() = default;

int EmulatedPc::Run(const std::function<void(Services&)>& program) {
  wall_start_ = std::chrono::steady_clock::now();
  int code = 0;
  try {
    program(*this);
  } catch (const ProgramEnd& end) {
    code = end.code;
  }
  if (code != 0 && code != 255 && code != kStoppedExitCode && !error_line_.empty()) {
    // The program's last words would vanish with the window: keep them on standard error.
    messages_ << error_line_ << std::endl;
  }
  if (config_.trace) config_.trace->Flush();
  files_.clear();
  MaybePresent(true);
  stats_.machine_time = clock_;
  return code;
}

// ---- BIOS data area and video ----

std::uint16_t EmulatedPc::PrinterPortBase(unsigned index) const {
  return index < ports_.size() ? ports_[index].base : 0;
}

void EmulatedPc::SetVideoMode(std::uint8_t mode) {
  mode_ = mode;
  std::fill(graphics_.begin(), graphics_.end(), 0);
  for (std::size_t i = 0; i < text_.size(); i += 2) {
    text_[i] = ' ';
    text_[i + 1] = kBlankAttr;
  }
  palette_ = DefaultPalette();
  cursor_column_ = cursor_row_ = 0;
  ClearConsoleGrid();
  error_line_.clear();
}

void EmulatedPc::SetColourRegister(std::uint8_t index, std::uint8_t red, std::uint8_t green,
                                   std::uint8_t blue) {
  palette_[index] =
      Colour6{static_cast<std::uint8_t>(red & 63), static_cast<std::uint8_t>(green & 63),
              static_cast<std::uint8_t>(blue & 63)};
}

ScreenSnapshot EmulatedPc::Snapshot() const {
  ScreenSnapshot s;
  s.mode = mode_;
  if (mode_ == kMode13h) {
    s.kind = ScreenKind::kGraphics;
  } else if (IsTextMode(mode_) && mode_ != kModeMono) {
    s.kind = ScreenKind::kText;
  } else {
    s.kind = ScreenKind::kBlank;
  }
  s.text_columns = ColumnsOfMode(mode_);
  std::copy_n(graphics_.begin(), kGraphicsScreenBytes, s.pixels.begin());
  s.palette = palette_;
  std::copy(text_.begin(), text_.end(), s.cells.begin());
  s.console_columns = ConsoleColumns();
  s.console_chars = console_chars_;
  s.console_attrs = console_attrs_;
  return s;
}

std::vector<std::string> EmulatedPc::ConsoleLines() const {
  return ConsoleTextLines(Snapshot());
}

// ---- Port I/O ----

EmulatedPc::Port* EmulatedPc::PortAt(std::uint16_t address, PortRegister& reg) {
  for (auto& port : ports_) {
    const unsigned offset = static_cast<unsigned>(address - port.base);
    if (port.device != nullptr && offset <= kControlOffset) {
      reg = static_cast<PortRegister>(offset);
      return &port;
    }
  }
  return nullptr;
}

void EmulatedPc::PortWrite(std::uint16_t port, std::uint8_t value) {
  if (config_.trace) config_.trace->Out(port, value);
  PortRegister reg;
  if (Port* p = PortAt(port, reg)) p->device->Write(reg, value, clock_);
}

std::uint8_t EmulatedPc::PortRead(std::uint16_t port) {
  if (config_.trace) config_.trace->In(port);
  const Ticks at = clock_;
  clock_ += kSamplePeriod;
  PortRegister reg;
  if (Port* p = PortAt(port, reg)) return p->device->Read(reg, at);
  return 0xFF;  // nothing answers: the bus floats high
}

void EmulatedPc::PortReadBlock(std::uint16_t port, std::uint8_t* dest, std::uint16_t count) {
  if (config_.trace) config_.trace->InBlock(port, count);
  PortRegister reg;
  if (Port* p = PortAt(port, reg)) {
    p->device->ReadBlock(reg, dest, count, clock_);
  } else {
    std::fill_n(dest, count, 0xFF);
  }
  clock_ += static_cast<Ticks>(count) * kSamplePeriod;
  ++stats_.captures;
  block_read_in_span_ = true;
}

void EmulatedPc::DisableInterrupts() {
  interrupts_disabled_ = true;
  block_read_in_span_ = false;
}

void EmulatedPc::EnableInterrupts() {
  if (interrupts_disabled_ && !block_read_in_span_) ++stats_.failed_captures;
  interrupts_disabled_ = false;
  Pace();
}

// ---- Console ----

void EmulatedPc::ConsoleStart() {
  if (mode_ > 3 && mode_ != kModeMono) SetVideoMode(kModeText80);
  const std::size_t cell =
      static_cast<std::size_t>(cursor_row_ * ColumnsOfMode(mode_) + cursor_column_);
  text_attr_ = static_cast<std::uint8_t>(text_[2 * cell + 1] & 0x7F);
}

int EmulatedPc::ConsoleColumns() const {
  return mode_ == kMode13h ? 40 : ColumnsOfMode(mode_);
}

void EmulatedPc::ClearConsoleGrid() {
  console_chars_.fill(' ');
  console_attrs_.fill(kBlankAttr);
}

void EmulatedPc::GotoXY(std::uint8_t column, std::uint8_t row) {
  if (column < 1 || column > ConsoleColumns() || row < 1 || row > kTextRows) return;
  cursor_column_ = column - 1;
  cursor_row_ = row - 1;
  error_line_.clear();
}

void EmulatedPc::Write(std::string_view text) {
  CheckBreak();
  for (const char c : text) PutChar(static_cast<std::uint8_t>(c));
}

void EmulatedPc::WriteNumber(std::uint32_t value) {
  Write(std::to_string(value));
}

void EmulatedPc::PutChar(std::uint8_t code) {
  const int columns = ConsoleColumns();
  if (code == '\r') {
    cursor_column_ = 0;
    return;
  }
  if (code == '\n') {
    error_line_.clear();
    ++cursor_row_;
  } else if (code == '\b') {
    cursor_column_ = std::max(0, cursor_column_ - 1);
    return;
  } else if (code == 7) {
    return;  // the bell
  } else {
    error_line_.push_back(static_cast<char>(code));
    const std::size_t cell = static_cast<std::size_t>(cursor_row_ * columns + cursor_column_);
    console_chars_[cell] = code;
    console_attrs_[cell] = text_attr_;
    if (mode_ == kMode13h) {
      const Glyph8x8& glyph = GlyphOf(code);
      std::uint8_t* origin = &graphics_[static_cast<std::size_t>(cursor_row_ * 8 * kGraphicsWidth +
                                                                 cursor_column_ * 8)];
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          origin[y * kGraphicsWidth + x] = (glyph[y] & (0x80 >> x)) ? text_attr_ : 0;
        }
      }
    } else if (IsTextMode(mode_)) {
      text_[2 * cell] = code;
      text_[2 * cell + 1] = text_attr_;
    }
    if (++cursor_column_ < columns) return;
    cursor_column_ = 0;
    ++cursor_row_;
  }
  if (cursor_row_ < kTextRows) return;
  // Past the bottom row: scroll the screen up one row.
  cursor_row_ = kTextRows - 1;
  const std::size_t row_cells = static_cast<std::size_t>(columns);
  std::copy(console_chars_.begin() + row_cells, console_chars_.begin() + kTextRows * row_cells,
            console_chars_.begin());
  std::copy(console_attrs_.begin() + row_cells, console_attrs_.begin() + kTextRows * row_cells,
            console_attrs_.begin());
  std::fill_n(console_chars_.begin() + (kTextRows - 1) * row_cells, row_cells, ' ');
  std::fill_n(console_attrs_.begin() + (kTextRows - 1) * row_cells, row_cells, kBlankAttr);
  if (mode_ == kMode13h) {
    constexpr std::size_t kRowBytes = 8 * kGraphicsWidth;
    std::copy(graphics_.begin() + kRowBytes, graphics_.begin() + kGraphicsScreenBytes,
              graphics_.begin());
    std::fill_n(graphics_.begin() + (kGraphicsScreenBytes - kRowBytes), kRowBytes, 0);
  } else if (IsTextMode(mode_)) {
    const std::size_t row_bytes = 2 * row_cells;
    std::copy(text_.begin() + row_bytes, text_.begin() + kTextRows * row_bytes, text_.begin());
    for (std::size_t i = (kTextRows - 1) * row_bytes; i < kTextRows * row_bytes; i += 2) {
      text_[i] = ' ';
      text_[i + 1] = text_attr_;
    }
  }
}

// ---- Keyboard and time ----

void EmulatedPc::Type(Key key) {
  switch (key.kind) {
    case Key::Kind::kChar:
      return TypeChar(key.code);
    case Key::Kind::kExtended:
      return TypeExtended(key.code);
    case Key::Kind::kCtrlBreak:
      return TypeCtrlBreak();
  }
}

void EmulatedPc::TypeChar(std::uint8_t code) {
  key_queue_.push_back(code);
}

void EmulatedPc::TypeExtended(std::uint8_t scan_code) {
  key_queue_.push_back(0);
  key_queue_.push_back(scan_code);
}

void EmulatedPc::TypeCtrlBreak() {
  // The BIOS leaves a null key in the buffer; DOS ends the program at its next console call.
  break_pending_ = true;
  key_queue_.push_back(0);
}

void EmulatedPc::CheckBreak() {
  if (TakeCtrlBreakRequest()) TypeCtrlBreak();
  if (break_pending_) throw ProgramEnd{255};
}

bool EmulatedPc::KeyPressed() {
  ++stats_.key_tests;
  Service(Occasion::kKeyTest);
  return !key_queue_.empty();
}

std::uint8_t EmulatedPc::ReadKey() {
  CheckBreak();
  while (key_queue_.empty()) {
    Service(Occasion::kKeyWait);
    if (!key_queue_.empty()) break;
    if (script_pos_ < config_.keys.size()) {
      clock_ += kTicksPerMs;  // the script waits on machine time: let it pass
      continue;
    }
    if (config_.front_end) {
      config_.front_end->WaitInput(*this, std::chrono::milliseconds(10));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  CheckBreak();
  const std::uint8_t key = key_queue_.front();
  key_queue_.pop_front();
  return key;
}

void EmulatedPc::Delay(std::uint16_t milliseconds) {
  clock_ += static_cast<Ticks>(milliseconds) * kTicksPerMs;
  Service(Occasion::kDelay);
}

void EmulatedPc::Service(Occasion occasion) {
  if (TakeCtrlBreakRequest()) TypeCtrlBreak();
  // The script acts at key tests only; a delay just keeps the front end alive.
  if (occasion != Occasion::kDelay) RunScript();
  const bool script_done = script_pos_ >= config_.keys.size();
  if (script_done && config_.front_end) {
    const auto now = std::chrono::steady_clock::now();
    if (occasion == Occasion::kKeyWait || now - last_poll_ >= kPollInterval) {
      last_poll_ = now;
      config_.front_end->PollInput(*this);
    }
  }
  if (occasion != Occasion::kDelay && script_done && key_queue_.empty() &&
      config_.stop_after_idle_key_tests && ++idle_key_tests_ > *config_.stop_after_idle_key_tests) {
    throw ProgramEnd{kStoppedExitCode};
  }
  Pace();
  MaybePresent(false);
}

void EmulatedPc::RunScript() {
  using Kind = KeyToken::Kind;
  while (script_pos_ < config_.keys.size()) {
    const KeyToken& token = config_.keys[script_pos_];
    switch (token.kind) {
      case Kind::kShot:
      case Kind::kDump:
      case Kind::kText:
        ScriptAction(token);
        ++script_pos_;
        continue;
      case Kind::kKey:
        // One key at a time: the next waits until the program has taken this one.
        if (!key_queue_.empty()) return;
        Type(token.key);
        ++script_pos_;
        return;
      case Kind::kIdleTests:
        if (!idle_tests_left_) idle_tests_left_ = token.count;
        if (*idle_tests_left_ > 0) {
          --*idle_tests_left_;
          return;
        }
        idle_tests_left_.reset();
        ++script_pos_;
        continue;
      case Kind::kIdleMs:
        if (!script_deadline_) {
          // A wait past the clock's range lasts for ever, rather than wrapping to none.
          const auto room = static_cast<std::uint64_t>((kMaxTicks - clock_) / kTicksPerMs);
          script_deadline_ = token.count > room
                                 ? kMaxTicks
                                 : clock_ + static_cast<Ticks>(token.count) * kTicksPerMs;
        }
        if (clock_ < *script_deadline_) return;
        script_deadline_.reset();
        ++script_pos_;
        continue;
    }
  }
}

void EmulatedPc::ScriptAction(const KeyToken& token) {
  using Kind = KeyToken::Kind;
  std::string error;
  if (token.kind == Kind::kShot) {
    MaybePresent(true);
    std::optional<RgbImage> shown;
    if (config_.front_end) shown = config_.front_end->CaptureShown();
    error = WritePng(token.path, shown ? *shown : RenderScreen(Snapshot()));
  } else {
    std::ofstream out(token.path, std::ios::binary | std::ios::trunc);
    if (token.kind == Kind::kDump) {
      if (mode_ == kMode13h) {
        out.write(reinterpret_cast<const char*>(graphics_.data()), kGraphicsScreenBytes);
      } else {
        out.write(reinterpret_cast<const char*>(text_.data()),
                  static_cast<std::streamsize>(text_.size()));
      }
    } else {
      for (const std::string& line : ConsoleLines()) out << line << '\n';
    }
    out.close();
    if (!out) error = std::strerror(errno);
  }
  if (!error.empty()) Message(KeyTokenName(token) + ": " + error);
}

void EmulatedPc::Message(const std::string& line) {
  messages_ << config_.program_name << ": " << line << std::endl;
}

Ticks EmulatedPc::WallTicks() const {
  const auto elapsed = std::chrono::steady_clock::now() - wall_start_;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() * kTicksPerNs;
}

void EmulatedPc::Pace() {
  if (!config_.paced) return;
  const Ticks wall = WallTicks();
  if (clock_ < wall) {
    clock_ = wall;  // never behind the wall clock
  } else if (clock_ - wall > kSleepThreshold) {
    std::this_thread::sleep_for(std::chrono::nanoseconds((clock_ - wall) / kTicksPerNs));
  }
}

void EmulatedPc::MaybePresent(bool force) {
  if (!config_.front_end) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_present_ < kPresentInterval) return;
  last_present_ = now;
  ScreenSnapshot screen = Snapshot();
  if (shown_ && *shown_ == screen) return;
  config_.front_end->Present(screen);
  shown_ = std::move(screen);
}

// ---- Command line ----

int EmulatedPc::ParamCount() const {
  return static_cast<int>(config_.program_args.size());
}

std::string EmulatedPc::FirstParam() const {
  return config_.program_args.empty() ? std::string() : config_.program_args.front();
}

// ---- Files ----

EmulatedPc::OpenFile* EmulatedPc::OpenOf(const FileVar& file) {
  if (file.handle < 0 || static_cast<std::size_t>(file.handle) >= files_.size()) return nullptr;
  return files_[static_cast<std::size_t>(file.handle)].get();
}

void EmulatedPc::CloseHandle(FileVar& file) {
  if (OpenOf(file) != nullptr) files_[static_cast<std::size_t>(file.handle)].reset();
  file.handle = -1;
}

int EmulatedPc::TakeHandle(int fd) {
  // A free slot first: a player reopening its movie every pass must not grow the table.
  auto free = std::find(files_.begin(), files_.end(), nullptr);
  if (free == files_.end()) free = files_.insert(free, nullptr);
  *free = std::make_unique<OpenFile>(fd);
  return static_cast<int>(free - files_.begin());
}

void EmulatedPc::Assign(FileVar& file, std::string_view name) {
  file.name = std::string(name);
}

namespace {

int OpenIn(const std::filesystem::path& dir, const std::string& name, int flags) {
  if (name.empty()) return -1;
  return ::open((dir / name).c_str(), flags | O_CLOEXEC, 0666);
}

}  // namespace

void EmulatedPc::Rewrite(FileVar& file) {
  CloseHandle(file);
  const int fd = OpenIn(config_.work_dir, file.name, O_RDWR | O_CREAT | O_TRUNC);
  if (fd >= 0) file.handle = TakeHandle(fd);
}

void EmulatedPc::Reset(FileVar& file) {
  CloseHandle(file);
  int fd = OpenIn(config_.work_dir, file.name, O_RDWR);
  // A file we may not write can still be read: its writes then fail silently.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = OpenIn(config_.work_dir, file.name, O_RDONLY);
  }
  if (fd >= 0) file.handle = TakeHandle(fd);
}

namespace {

// Moves up to `count` bytes with read() or write(), through interruptions and short
// transfers; gives how many moved before the end of the file or an error.
template <typename Buffer, typename Transfer>
std::uint16_t TransferAll(int fd, Buffer buffer, std::uint16_t count, Transfer transfer) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = transfer(fd, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::uint16_t>(done);
}

}  // namespace

std::uint16_t EmulatedPc::BlockRead(FileVar& file, std::uint8_t* buffer, std::uint16_t count) {
  OpenFile* open = OpenOf(file);
  return open == nullptr ? 0 : TransferAll(open->fd, buffer, count, ::read);
}

void EmulatedPc::BlockWrite(FileVar& file, const std::uint8_t* buffer, std::uint16_t count) {
  if (OpenFile* open = OpenOf(file)) TransferAll(open->fd, buffer, count, ::write);
}

void EmulatedPc::Close(FileVar& file) {
  CloseHandle(file);
}

// ---- Memory and program end ----

std::uint8_t* EmulatedPc::GetMem(std::uint16_t size, std::source_location caller) {
  if (config_.memory_limit && memory_used_ + size > *config_.memory_limit) {
    // There is no DOS code address here: the caller's file and line stand in for it.
    const std::uint16_t segment =
        static_cast<std::uint16_t>(std::hash<std::string_view>{}(caller.file_name()) & 0xFFFF);
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error 203 at %04X:%04X.", segment,
                  static_cast<unsigned>(caller.line() & 0xFFFF));
    GotoXY(1, static_cast<std::uint8_t>(cursor_row_ + 1));
    Write(line);
    Halt(203);
  }
  memory_used_ += size;
  blocks_.push_back(std::make_unique<std::uint8_t[]>(size));
  return blocks_.back().get();
}

void EmulatedPc::Halt(std::uint8_t code) {
  throw ProgramEnd{code};
}

}  // namespace pc
