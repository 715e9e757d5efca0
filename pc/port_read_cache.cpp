#include "pc/port_read_cache.h"

namespace pc {

std::uint8_t PortReadCache::Refill(std::uint16_t port) {
  const ReadAnswer answer = refill_.Refill(port, now_);
  run_ = answer.run;
  port_ = port;
  now_ += kSamplePeriod;
  return answer.value;
}

}  // namespace pc
