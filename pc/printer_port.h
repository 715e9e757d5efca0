// The PC printer port as the video digitiser uses it: one register sheet for
// the programs, the emulated PC, the devices and the tests.
//
// A port has three registers at its base address:
//   base + 0  data     written by the PC; bits 6 and 7 select the digitiser's
//                      phase, bits 0 to 5 are held at 1 during a capture
//   base + 1  status   read by the PC; one read is one sample:
//                      bit 7  sync (1 = sync, 0 = picture), as the PC reads
//                             it (the port inverts the BUSY line)
//                      bits 6, 5, 4  three level lines; the sample's level
//                             is how many of them read 1
//                      bits 3 to 0  not used by the digitiser
//   base + 2  control  written once: every line at rest, interrupt off
//
// The BIOS keeps the bases of the four ports in its data area, 0 for a port
// that is not fitted.
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine_time.h"

namespace pc {

inline constexpr int kPrinterPorts = 4;

// Standard bases of printer ports 1 to 4.
inline constexpr std::array<std::uint16_t, kPrinterPorts> kPrinterPortBases = {0x378, 0x278, 0x3BC,
                                                                               0x2BC};

enum class PortRegister : std::uint8_t { kData = 0, kStatus = 1, kControl = 2 };
inline constexpr std::uint16_t kStatusOffset = 1;
inline constexpr std::uint16_t kControlOffset = 2;

// Status register bits.
inline constexpr std::uint8_t kSyncBit = 0x80;
inline constexpr std::uint8_t kLevelBits = 0x70;  // bits 6, 5 and 4
inline constexpr int kLevelShift = 4;

// Data register: the phase sits in bits 6 and 7, the rest are held at 1.
inline constexpr int kPhaseShift = 6;
inline constexpr std::uint8_t kDataIdle = 0x3F;        // 63: after each capture
inline constexpr std::uint8_t kDataAtSetup = 0xFF;     // 255
inline constexpr std::uint8_t kControlAtSetup = 0x04;  // lines at rest, interrupt off

// Data register value for a capture at `phase` (0..3): 63, 127, 191, 255.
constexpr std::uint8_t PhaseDataValue(unsigned phase) {
  return static_cast<std::uint8_t>((phase & 3u) << kPhaseShift | kDataIdle);
}

// Phase carried by a data register value.
constexpr unsigned PhaseOfData(std::uint8_t data) {
  return data >> kPhaseShift;
}

// What the status register gives over a stretch of machine time, so that a run of reads can
// be answered without asking the device each time: the read at a time t in [begin, end)
// gives samples[(t - begin) / kSamplePeriod]. The default run holds no time.
struct StatusRun {
  const std::uint8_t* samples = nullptr;  // nullptr: none
  Ticks begin = 0;
  Ticks end = 0;

  bool Holds(Ticks t) const { return t >= begin && t < end; }
  std::uint8_t At(Ticks t) const { return samples[(t - begin) / kSamplePeriod]; }
};

// Level 0 to 3 of a sample: how many of the three level lines read 1.
constexpr unsigned SampleLevel(std::uint8_t sample) {
  const unsigned lines = (sample & kLevelBits) >> kLevelShift;
  return (lines & 1u) + (lines >> 1 & 1u) + (lines >> 2 & 1u);
}

// A picture sample of level 0 to 3, as a status byte (level lines filled from bit 4).
constexpr std::uint8_t PictureSample(unsigned level) {
  constexpr std::array<std::uint8_t, 4> kLines = {0x00, 0x10, 0x30, 0x70};
  return kLines[level & 3u];
}

}  // namespace pc
