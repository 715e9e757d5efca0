#include "digitiser/digitiser.h"

#include <algorithm>

#include "pc/printer_port.h"

namespace digitiser {
namespace {

std::uint8_t* ClearedBuffer(pc::Services& services) {
  std::uint8_t* buffer = services.GetMem(kBufferBytes);
  std::fill_n(buffer, kBufferBytes, 0);
  return buffer;
}

std::uint8_t* TableBuffer(pc::Services& services) {
  std::uint8_t* buffer = ClearedBuffer(services);
  std::copy(IntensityTable.begin(), IntensityTable.end(), buffer);
  return buffer;
}

}  // namespace

template <DigitiserBuild Build>
void Init(Digitiser<Build>& d, pc::Services& services) {
  for (std::uint8_t*& raw : d.RawBuffer) raw = ClearedBuffer(services);
  d.Image = TableBuffer(services);
  if constexpr (Build.movie) d.Frame = TableBuffer(services);
}

std::uint16_t PortIndexOf(std::string_view port_name) {
  if (!port_name.empty() && port_name[0] >= '2' && port_name[0] <= '4') {
    return static_cast<std::uint16_t>(port_name[0] - '1');
  }
  return 0;
}

template <DigitiserBuild Build>
void Setup(Digitiser<Build>& d, pc::Services& services, std::string_view port_name,
           const std::function<void()>& before_stop) {
  d.PortIndex = PortIndexOf(port_name);
  d.DataPort = services.PrinterPortBase(d.PortIndex);
  d.StatusPort = static_cast<std::uint16_t>(d.DataPort + pc::kStatusOffset);
  if (d.DataPort == 0) {
    // No such port: its registers would be I/O addresses 0 to 2, which belong to others.
    if (before_stop) before_stop();
    services.Write("Printer port ");
    services.WriteNumber(d.PortIndex + 1u);
    services.Write(" not present");
    services.Halt(1);
  }
  services.PortWrite(static_cast<std::uint16_t>(d.DataPort + pc::kControlOffset),
                     pc::kControlAtSetup);
  services.PortWrite(d.DataPort, pc::kDataAtSetup);

  d.SampleCount = kSamplesPerCapture;
  d.Phase = 0;
  d.Width = Build.width;
  d.ImageSize = static_cast<std::uint16_t>(kImageLines * d.Width);
  if constexpr (Build.movie) d.FrameCount = 0;
}

template <DigitiserBuild Build>
bool Grab(Digitiser<Build>& d, pc::Services& services) {
  d.Phase = static_cast<std::uint8_t>((d.Phase + 1) % kPhases);
  if (d.DataPort == 0) return false;  // before Setup there is no port to read
  services.PortWrite(d.DataPort, pc::PhaseDataValue(d.Phase));
  services.DisableInterrupts();
  const bool ok = ReadField(services, d.StatusPort, d.SampleCount, d.RawBuffer[d.Phase]);
  services.EnableInterrupts();
  services.PortWrite(d.DataPort, pc::kDataIdle);
  return ok;
}

template <DigitiserBuild Build>
void Decode(Digitiser<Build>& d) {
  const std::uint8_t phase = d.Phase & 3u;
  Decode(phase, d.SampleCount, d.Width, d.ImageSize, {d.Image, kBufferBytes},
         {d.RawBuffer[phase] + Build.decode_start, kBufferBytes - Build.decode_start});
}

template void Init(VgaDigitiser&, pc::Services&);
template void Setup(VgaDigitiser&, pc::Services&, std::string_view, const std::function<void()>&);
template bool Grab(VgaDigitiser&, pc::Services&);
template void Decode(VgaDigitiser&);
template void Init(TextDigitiser&, pc::Services&);
template void Setup(TextDigitiser&, pc::Services&, std::string_view, const std::function<void()>&);
template bool Grab(TextDigitiser&, pc::Services&);
template void Decode(TextDigitiser&);

}  // namespace digitiser
