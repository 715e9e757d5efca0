// The Digitiser: the one object through which a program drives the video
// digitiser on a printer port. It owns the sample and picture buffers,
// prepares the port and captures one field per Grab, cycling through the
// four phases.
//
// One source, two builds: grabvga and grabtext differ only in the settings
// of DigitiserBuild below.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <type_traits>

#include "digitiser/decode.h"
#include "digitiser/intensity_table.h"
#include "pc/pc_services.h"

namespace digitiser {

// What differs between the two builds.
struct DigitiserBuild {
  bool movie;                  // a Frame buffer, MovieNumber and FrameCount (grabvga)
  std::uint16_t width;         // samples kept per image line
  std::uint16_t decode_start;  // raw byte where Decode begins
};

inline constexpr DigitiserBuild kGrabVgaBuild{.movie = true, .width = 70, .decode_start = 500};
inline constexpr DigitiserBuild kGrabTextBuild{.movie = false, .width = 40, .decode_start = 0};

inline constexpr std::uint16_t kBufferBytes = 30001;  // every buffer
inline constexpr std::uint16_t kSamplesPerCapture = 20000;
// Port reads the sync wait may start; the wait itself spends at most one fewer.
inline constexpr std::uint16_t kSyncBudget = 17000;
inline constexpr int kSyncRun = 8;  // consecutive samples that make a run

// A field that one build does not have.
struct Absent {};
template <bool Present, typename T>
using OnlyIf = std::conditional_t<Present, T, Absent>;

template <DigitiserBuild Build>
struct Digitiser {
  static constexpr DigitiserBuild kBuild = Build;

  // RawBuffer[p]: the raw samples of the last capture made at phase p.
  std::array<std::uint8_t*, kPhases> RawBuffer{};
  // A copy of IntensityTable in bytes 0..255, then the image lines (see decode.h).
  std::uint8_t* Image = nullptr;
  // The movie frame buffer; starts with a table copy that the recorder and player overwrite.
  [[no_unique_address]] OnlyIf<Build.movie, std::uint8_t*> Frame{};
  std::uint16_t StatusPort = 0;  // DataPort + 1
  std::uint16_t DataPort = 0;    // the port's base, 0 before Setup
  std::uint16_t PortIndex = 0;   // 0..3 for printer ports 1 to 4
  std::uint16_t SampleCount = 0;
  std::uint8_t Phase = 0;  // phase of the last capture, 0..3
  std::uint16_t Width = 0;
  std::uint16_t ImageSize = 0;                                             // kImageLines * Width
  [[no_unique_address]] OnlyIf<Build.movie, std::uint16_t> MovieNumber{};  // the next movie file
  [[no_unique_address]] OnlyIf<Build.movie, std::uint16_t> FrameCount{};   // frames recorded
};

using VgaDigitiser = Digitiser<kGrabVgaBuild>;
using TextDigitiser = Digitiser<kGrabTextBuild>;

// Obtains the buffers (four raw, Image, and Frame in grabvga) of kBufferBytes each, clears
// them, and copies IntensityTable to the start of Image and Frame. Out of memory ends the
// program with exit code 203. Call once, before Setup.
template <DigitiserBuild Build>
void Init(Digitiser<Build>& d, pc::Services& services);

// The printer port (0..3) that `port_name` chooses: by its first character, '2' to '4' the
// second to fourth, anything else or nothing the first.
std::uint16_t PortIndexOf(std::string_view port_name);

// Chooses the printer port by PortIndexOf(`port_name`), writes the control and data registers and
// sets the capture defaults. A port the BIOS does not list is never touched: `before_stop`
// runs, "Printer port N not present" is written, and the program ends with exit code 1.
template <DigitiserBuild Build>
void Setup(Digitiser<Build>& d, pc::Services& services, std::string_view port_name,
           const std::function<void()>& before_stop = {});

// One capture at the next phase into RawBuffer[Phase], with interrupts disabled for the
// field read. True when a field was read; false when no sync was found (RawBuffer untouched).
template <DigitiserBuild Build>
bool Grab(Digitiser<Build>& d, pc::Services& services);

// The sync wait and block read of a capture: waits for 8 picture samples in a row, then 8
// sync samples in a row, spending fewer than kSyncBudget status reads on both, then reads
// `count` samples into buffer[0..count-1] in one block. False, with `buffer` untouched, when
// the budget runs out.
bool ReadField(pc::Services& services, std::uint16_t port, std::uint16_t count,
               std::uint8_t* buffer);

// Decode (decode.h) of the last capture, at the build's decoding start.
template <DigitiserBuild Build>
void Decode(Digitiser<Build>& d);

}  // namespace digitiser
