#include "tests/support/logging_services.h"

#include <cstdlib>

namespace test_support {

void LoggingServices::SetVideoMode(std::uint8_t mode) {
  transcript_ += "[mode " + std::to_string(mode) + "]";
  inner_.SetVideoMode(mode);
}

void LoggingServices::GotoXY(std::uint8_t column, std::uint8_t row) {
  transcript_ += "@" + std::to_string(column) + "," + std::to_string(row) + ";";
  inner_.GotoXY(column, row);
}

void LoggingServices::Write(std::string_view text) {
  inner_.Write(text);  // first: Ctrl+Break may end the program here
  transcript_ += text;
}

void LoggingServices::WriteNumber(std::uint32_t value) {
  inner_.WriteNumber(value);
  transcript_ += std::to_string(value);
}

void LoggingServices::Delay(std::uint16_t milliseconds) {
  transcript_ += "[delay " + std::to_string(milliseconds) + "]";
  inner_.Delay(milliseconds);
}

void LoggingServices::Assign(pc::FileVar& file, std::string_view name) {
  transcript_ += "[assign " + std::string(name) + "]";
  inner_.Assign(file, name);
}

void LoggingServices::Rewrite(pc::FileVar& file) {
  transcript_ += "[rewrite]";
  inner_.Rewrite(file);
}

void LoggingServices::Reset(pc::FileVar& file) {
  transcript_ += "[reset]";
  inner_.Reset(file);
}

std::uint16_t LoggingServices::BlockRead(pc::FileVar& file, std::uint8_t* buffer,
                                         std::uint16_t count) {
  const std::uint16_t got = inner_.BlockRead(file, buffer, count);
  transcript_ += "[read " + std::to_string(count) + "/" + std::to_string(got) + "]";
  return got;
}

void LoggingServices::BlockWrite(pc::FileVar& file, const std::uint8_t* buffer,
                                 std::uint16_t count) {
  transcript_ += "[write " + std::to_string(count) + "]";
  inner_.BlockWrite(file, buffer, count);
}

void LoggingServices::Close(pc::FileVar& file) {
  transcript_ += "[close]";
  inner_.Close(file);
}

void LoggingServices::Halt(std::uint8_t code) {
  inner_.Halt(code);
  std::abort();  // Halt does not return
}

}  // namespace test_support
