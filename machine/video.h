// The video state of the emulated PC and the BIOS console drawn on it: the video mode,
// graphics and text memory, the colour registers, the text attribute and the cursor, the
// console's own grid of the characters it wrote, and the snapshot of it all.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/pc_services.h"
#include "pc/screen_snapshot.h"

namespace machine {

class Video {
 public:
  explicit Video(std::uint8_t initial_mode);

  // INT 10h AH=00h: the mode, with the screen cleared, the default colour registers, the
  // cursor home and the console grid blank.
  void SetMode(std::uint8_t mode);
  std::uint8_t Mode() const { return mode_; }
  void SetColourRegister(std::uint8_t index, std::uint8_t red, std::uint8_t green,
                         std::uint8_t blue);
  pc::Colour6 ColourRegister(std::uint8_t index) const { return palette_[index]; }
  std::uint8_t* Graphics() { return graphics_.data(); }
  const std::uint8_t* Graphics() const { return graphics_.data(); }
  std::uint8_t* Text() { return text_.data(); }
  const std::uint8_t* Text() const { return text_.data(); }
  std::uint8_t TextAttribute() const { return text_attr_; }
  pc::ScreenSnapshot Snapshot() const;
  void SnapshotInto(pc::ScreenSnapshot& snapshot) const;  // Snapshot, into one already made

  // The console (Services::ConsoleStart, GotoXY and Write, less the break check).
  void ConsoleStart();
  void GotoXY(std::uint8_t column, std::uint8_t row);
  void Write(std::string_view text);
  int CursorRow() const { return cursor_row_; }  // from 0
  // The console text since the last cursor move or line feed: the program's last words.
  const std::string& ErrorLine() const { return error_line_; }

 private:
  int ConsoleColumns() const;
  void ClearConsoleGrid();
  void PutChar(std::uint8_t code);
  void DrawCell(std::uint8_t code, std::size_t cell);
  void ScrollUp();

  std::uint8_t mode_ = pc::kModeText80;
  std::vector<std::uint8_t> graphics_ = std::vector<std::uint8_t>(pc::kGraphicsWindowBytes);
  std::vector<std::uint8_t> text_ = std::vector<std::uint8_t>(pc::kTextMemoryBytes);
  std::array<pc::Colour6, 256> palette_{};
  std::uint8_t text_attr_ = 0x07;
  int cursor_column_ = 0, cursor_row_ = 0;  // from 0
  std::array<std::uint8_t, pc::kTextColumns * pc::kTextRows> console_chars_{};
  std::array<std::uint8_t, pc::kTextColumns * pc::kTextRows> console_attrs_{};
  std::string error_line_;  // console text since the last cursor move, for standard error
};

}  // namespace machine
