// The simulated video digitiser: a PAL field of status samples made from a
// grey picture source, answering the printer-port protocol of the real one.
//
// A field is 20 ms = 24 375 sample periods: a vertical sync of 273 sync
// samples, then 309 lines of 78 samples (6 of line sync, then picture). The
// source picture fills kPictureLines lines from field line 3, kPictureSamples
// samples from line position 7; the rest of the picture is black. That is
// where both programs' decoding finds it after their sync wait.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/picture_source.h"
#include "devices/port_device.h"
#include "devices/port_latches.h"

namespace devices {

// Field layout, in samples.
inline constexpr int kFieldSamples = 24375;
inline constexpr int kVerticalSyncSamples = 273;
inline constexpr int kLineSamples = 78;
inline constexpr int kLineSyncSamples = 6;
inline constexpr int kFieldLines = 309;
inline constexpr int kPictureFirstLine = 3;      // field line of picture line 0
inline constexpr int kPictureFirstPosition = 7;  // line position of picture sample 0
static_assert(kVerticalSyncSamples + kFieldLines * kLineSamples == kFieldSamples);
static_assert(kFieldSamples * pc::kSamplePeriod == 20 * pc::kTicksPerMs);
// Field 0 begins this long after machine time 0, so that a program's first capture finds
// a vertical sync at once instead of missing the one it starts in.
inline constexpr pc::Ticks kFirstFieldStart = 100 * pc::kSamplePeriod;
static_assert(kPictureFirstLine + kPictureLines <= kFieldLines);
static_assert(kPictureFirstPosition + kPictureSamples <= kLineSamples);

// Brightness steps of the signal: a source luma gives brightness 0..kBrightnessSteps - 1.
inline constexpr int kBrightnessSteps = 13;
constexpr unsigned BrightnessOfLuma(std::uint8_t luma) {
  return luma * kBrightnessSteps / 256u;
}

// Level 0..3 that brightness `g` (0..12) reads at `phase` (0..3): how many of the
// thresholds 4(L-1) + phase + 1, L = 1..3, it reaches.
constexpr unsigned LevelAtPhase(unsigned g, unsigned phase) {
  unsigned level = 0;
  for (unsigned l = 1; l <= 3; ++l) level += g >= 4 * (l - 1) + (phase & 3u) + 1 ? 1u : 0u;
  return level;
}

// Asks its source for the picture once per field, at that field's first status read, so a
// field never shows two pictures.
class SimulatedDigitiser final : public PortDevice {
 public:
  // `name` is what Name() gives (the --lptN= device, such as "pattern").
  SimulatedDigitiser(std::string name, std::unique_ptr<PictureSource> source);

  std::string Name() const override { return name_; }
  // Status: the field sample under machine time `now` at the phase on the data register.
  // Data and control: the last value written (the port's latches).
  std::uint8_t Read(PortRegister reg, Ticks now) override;
  void Write(PortRegister reg, std::uint8_t value, Ticks now) override;
  void ReadBlock(PortRegister reg, std::uint8_t* dest, std::size_t count, Ticks start) override;
  // The field under `now` at the current phase.
  StatusRun StatusRunAt(Ticks now) override;

 private:
  // Makes sure the picture of field number `field` is the one in use; asks the source
  // once per field, at `now`.
  void UsePictureOf(std::int64_t field, Ticks now);
  // UsePictureOf the field under `now`; gives the time that field begins.
  Ticks UseFieldUnder(Ticks now);
  // The status bytes of a whole field at the current phase, drawn on first use.
  const std::uint8_t* FieldAtPhase();
  // Makes the run under `now` the one Read answers from: outside the picture area, the
  // blank field (the same at every phase); inside it, the field at the current phase.
  void UseRunUnder(Ticks now);
  // Field samples [at, at + count) at the current phase into `dest`.
  void CopySamples(std::size_t at, std::size_t count, std::uint8_t* dest);

  std::string name_;
  std::unique_ptr<PictureSource> source_;
  PortLatches latches_;

  bool have_picture_ = false;
  std::int64_t field_ = 0;              // field whose picture is in use
  std::uint64_t serial_ = 0;            // serial of that picture
  const std::uint8_t* luma_ = nullptr;  // that picture's luma, the source's own
  // The picture of a source that gave fewer samples than the area has.
  std::array<std::uint8_t, kPictureSamples * kPictureLines> short_picture_{};
  // Per phase, the lowest luma that reaches each of the three level thresholds.
  std::array<std::array<std::uint8_t, 3>, 4> thresholds_{};
  // Status bytes of a field per phase, for reads inside the picture area; drawn when
  // `drawn_` is false.
  std::array<std::vector<std::uint8_t>, 4> fields_;
  std::array<bool, 4> drawn_{};

  // The run Read answers from.
  StatusRun run_;
};

}  // namespace devices
