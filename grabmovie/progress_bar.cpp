#include "grabmovie/progress_bar.h"

#include <cstdio>

#include "render/terminal_sequences.h"

namespace grabmovie {
namespace {

constexpr auto kQuietFor = std::chrono::seconds(1);  // short work shows no bar
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

}  // namespace

ProgressBar::ProgressBar(std::ostream& err, bool terminal, std::uint64_t total, std::string unit)
    : err_(err), terminal_(terminal), total_(total), unit_(std::move(unit)) {}

ProgressBar::~ProgressBar() {
  if (drawn_) err_ << '\r' << render::terminal::kEraseToLineEnd << std::flush;
}

void ProgressBar::Update(std::uint64_t done) {
  if (!terminal_) return;
  const auto now = Clock::now();
  if (now - start_ < kQuietFor || now - last_draw_ < kRedrawEvery) return;
  last_draw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double share = total_ > 0 ? static_cast<double>(done) / static_cast<double>(total_) : 0;
  const int filled = static_cast<int>(share * kBarWidth);
  char line[160];
  std::snprintf(line, sizeof line, "\r[%-*.*s] %llu/%llu %s, %.0f %s/s", kBarWidth, filled,
                "##############################", static_cast<unsigned long long>(done),
                static_cast<unsigned long long>(total_), unit_.c_str(),
                static_cast<double>(done) / seconds, unit_.c_str());
  err_ << line << render::terminal::kEraseToLineEnd << std::flush;
  drawn_ = true;
}

}  // namespace grabmovie
