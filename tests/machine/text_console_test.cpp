// The emulated PC's console in the 40-column text modes (0 and 1), and the
// BIOS backspace: the cursor steps back one column, never past column 1 and
// never onto the row above, and erases nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/emulated_pc.h"

namespace machine {

using pc::Services;

namespace {

MachineConfig InMode(std::uint8_t mode) {
  MachineConfig config;
  config.paced = false;
  config.initial_mode = mode;
  return config;
}

std::uint8_t CharAt(const EmulatedPc& pc, int columns, int row, int column) {
  return pc.Text()[2 * (row * columns + column)];
}

std::uint8_t AttrAt(const EmulatedPc& pc, int columns, int row, int column) {
  return pc.Text()[2 * (row * columns + column) + 1];
}

TEST(FortyColumns, CellsAreFortyARowAndTheCursorStopsAtColumn40) {
  struct Case {
    std::uint8_t mode;
    int columns;
  };
  for (const Case c : {Case{0, 40}, Case{1, 40}, Case{2, 80}, Case{3, 80}}) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    EmulatedPc pc(InMode(c.mode));
    pc.Run([](Services& s) {
      // The attribute comes from the cell under the cursor, counted in this mode's rows.
      s.TextMemory()[2 * (40 * 4 + 9) + 1] = 0x1E;
      s.TextMemory()[2 * (80 * 4 + 9) + 1] = 0x2F;
      s.GotoXY(10, 5);
      s.ConsoleStart();
      s.GotoXY(1, 1);
      s.Write("a");
      s.GotoXY(41, 1);  // past a 40-column row: ignored there
      s.Write("b");
      s.GotoXY(40, 2);
      s.Write("cd");  // the last column, then the next row
    });
    EXPECT_EQ(pc.CurrentVideoMode(), c.mode) << "a text mode is kept";
    EXPECT_EQ(pc.Snapshot().text_columns, c.columns);
    EXPECT_EQ(pc.TextAttribute(), c.columns == 40 ? 0x1E : 0x2F);
    const std::vector<std::string> lines = pc.ConsoleLines();
    ASSERT_EQ(lines.size(), 25u);
    if (c.columns == 40) {
      EXPECT_EQ(lines[0], "ab");
      EXPECT_EQ(lines[1], std::string(39, ' ') + "c");
      EXPECT_EQ(lines[2], "d") << "wrapped after column 40";
      EXPECT_EQ(CharAt(pc, 40, 0, 1), 'b');
      EXPECT_EQ(CharAt(pc, 40, 1, 39), 'c');
      EXPECT_EQ(CharAt(pc, 40, 2, 0), 'd');
      EXPECT_EQ(AttrAt(pc, 40, 2, 0), 0x1E);
    } else {
      EXPECT_EQ(lines[0], "a" + std::string(39, ' ') + "b");
      EXPECT_EQ(lines[1], std::string(39, ' ') + "cd");
      EXPECT_EQ(CharAt(pc, 80, 1, 40), 'd');
    }
  }
}

TEST(FortyColumns, WritingPastRow25ScrollsFortyCellRows) {
  for (const std::uint8_t mode : {0, 1}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    EmulatedPc pc(InMode(mode));
    pc.Run([](Services& s) {
      s.ConsoleStart();
      s.GotoXY(1, 1);
      s.Write("top");
      s.GotoXY(1, 2);
      s.Write("second");
      s.GotoXY(1, 25);
      s.Write(std::string(40, 'x') + "y");  // fills row 25, then scrolls for the 'y'
    });
    const std::vector<std::string> lines = pc.ConsoleLines();
    EXPECT_EQ(lines[0], "second");
    EXPECT_EQ(lines[23], std::string(40, 'x'));
    EXPECT_EQ(lines[24], "y");
    EXPECT_EQ(CharAt(pc, 40, 0, 0), 's');
    EXPECT_EQ(CharAt(pc, 40, 24, 0), 'y');
    EXPECT_EQ(CharAt(pc, 40, 24, 1), ' ');
    EXPECT_EQ(AttrAt(pc, 40, 24, 39), 0x07);
  }
}

TEST(Backspace, StepsBackOneColumnAndErasesNothing) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    int columns;
  };
  for (const Case c : {Case{"80 columns", pc::kModeText80, 80}, Case{"40 columns", 1, 40},
                       Case{"mode 13h", pc::kMode13h, 40}}) {
    SCOPED_TRACE(c.name);
    EmulatedPc pc(InMode(pc::kModeText80));
    pc.Run([&](Services& s) {
      s.ConsoleStart();
      s.SetVideoMode(c.mode);
      s.GotoXY(1, 2);
      s.Write("abc\bX");  // overwrites the c
      s.GotoXY(1, 3);
      s.Write("ab\b");  // the b stays
      s.GotoXY(1, 5);
      s.Write("\b\bZ");  // at column 1 it stays there, not on row 4
      s.GotoXY(static_cast<std::uint8_t>(c.columns), 6);
      s.Write("p\bq");  // after the last column the cursor is on the next row
    });
    const std::vector<std::string> lines = pc.ConsoleLines();
    EXPECT_EQ(lines[1], "abX");
    EXPECT_EQ(lines[2], "ab");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "Z");
    EXPECT_EQ(lines[5], std::string(static_cast<std::size_t>(c.columns) - 1, ' ') + "p");
    EXPECT_EQ(lines[6], "q");
    if (c.mode != pc::kMode13h) {
      EXPECT_EQ(CharAt(pc, c.columns, 1, 2), 'X');
      EXPECT_EQ(CharAt(pc, c.columns, 2, 2), ' ');
      EXPECT_EQ(CharAt(pc, c.columns, 4, 0), 'Z');
    }
  }
}

}  // namespace
}  // namespace machine
