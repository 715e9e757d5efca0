// The terminal's key bytes to PC keys: one table, each case fed read by read as
// the front end would, with the Escape wait run out only where the case says so.
#include "frontends/terminal/private/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace frontends {

using pc::Key;

namespace {

// Expected key that carries a character code, which need not be printable: C(13) is Enter and
// C(27) is Escape.
Key C(std::uint8_t code) {
  return Key::Char(code);
}
// Expected key known by its scan code instead of a character: E(72) is Up, and Alt with a letter
// also comes this way, so Alt+x is E(45).
Key E(std::uint8_t scan) {
  return Key::Extended(scan);
}

// Joins the keys with single spaces, so that two lists compare as text and a mismatch prints
// readably: a, b and Ctrl+PgUp give "97 98 E132", and no keys give an empty string.
std::string Describe(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& key : keys) text += (text.empty() ? "" : " ") + pc::DescribeKey(key);
  return text;
}

struct KeyCase {
  const char* name;
  std::vector<std::string> reads;  // bytes as they arrive, one string a read
  std::vector<Key> keys;
  bool after_wait = false;  // the keys come only once the Escape wait has run out
};

TEST(TerminalKeys, DecodesEachSequence) {
  // A comma inside the reads starts a new read, while adjacent literals are one read. Those are
  // split because a hex escape takes every hex digit after it: ESC then 5 written in one literal
  // would be the single escape \x1b5. ESC O is both Alt+O and the start of an SS3 sequence, so
  // alone it needs the wait, whereas ESC 5 is settled at once. In the UTF-8 cases e2 96 93 is
  // U+2593, code 178 in code page 437.
  const std::vector<KeyCase> cases = {
      {"printable", {"aZ5 ~"}, {C('a'), C('Z'), C('5'), C(' '), C('~')}},
      {"Enter as CR and as LF", {"\r\n"}, {C(13), C(13)}},
      {"Backspace as DEL and BS", {"\x7f\b"}, {C(8), C(8)}},
      {"Tab", {"\t"}, {C(9)}},
      {"Ctrl+C and Ctrl+Z", {"\x03\x1a"}, {C(3), C(26)}},
      {"Escape alone", {"\x1b"}, {C(27)}, true},
      {"Escape twice", {"\x1b\x1b"}, {C(27), C(27)}, true},
      {"arrows, normal mode", {"\x1b[A\x1b[B\x1b[D\x1b[C"}, {E(72), E(80), E(75), E(77)}},
      {"arrows, application mode", {"\x1bOA\x1bOB\x1bOD\x1bOC"}, {E(72), E(80), E(75), E(77)}},
      {"Home and End, xterm", {"\x1b[H\x1b[F\x1bOH\x1bOF"}, {E(71), E(79), E(71), E(79)}},
      {"Home and End, VT220 and rxvt",
       {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~"},
       {E(71), E(79), E(71), E(79)}},
      {"Ins Del PgUp PgDn", {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}, {E(82), E(83), E(73), E(81)}},
      {"F1..F4, SS3", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {E(59), E(60), E(61), E(62)}},
      {"F1..F5, VT220",
       {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"},
       {E(59), E(60), E(61), E(62), E(63)}},
      {"F1..F5, Linux console",
       {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"},
       {E(59), E(60), E(61), E(62), E(63)}},
      {"F6..F12",
       {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"},
       {E(64), E(65), E(66), E(67), E(68), E(133), E(134)}},
      {"Ctrl+PgUp and Ctrl+PgDn, xterm", {"\x1b[5;5~\x1b[6;5~"}, {E(132), E(118)}},
      {"Ctrl+PgUp and Ctrl+PgDn, rxvt", {"\x1b[5^\x1b[6^"}, {E(132), E(118)}},
      {"Shift+PgUp is PgUp", {"\x1b[5;2~"}, {E(73)}},
      {"Ctrl+Left and Ctrl+Right", {"\x1b[1;5D\x1b[1;5C"}, {E(115), E(116)}},
      {"modified F1, xterm", {"\x1b[1;2P"}, {E(59)}},
      {"Alt+letters",
       {"\x1bx\x1bq\x1bp\x1b"
        "a\x1bl\x1bz\x1bm\x1bQ"},
       {E(45), E(16), E(25), E(30), E(38), E(44), E(50), E(16)}},
      {"Alt+O alone", {"\x1bO"}, {E(24)}, true},
      {"ESC and a digit is Escape then the digit",
       {"\x1b"
        "5"},
       {C(27), C('5')}},
      {"sequence split in two reads", {"\x1b[", "1;5D"}, {E(115)}},
      {"ESC split from its sequence", {"\x1b", "[A"}, {E(72)}},
      {"SS3 split", {"\x1bO", "P"}, {E(59)}},
      {"unknown sequences are dropped whole",
       {"\x1b[99~x\x1b[?1;2cy\x1b[[Zz"},
       {C('x'), C('y'), C('z')}},
      {"partial sequence is dropped at the wait", {"a\x1b[1;"}, {C('a')}, true},
      {"the terminal's answers to the front end's queries are no keys",
       {"a\x1b_Gi=31;OK\x1b\\b\x1b[4;1200;2000tc\x1b[?63;1;2;4;6;9;15;16;22;28;29cd"},
       {C('a'), C('b'), C('c'), C('d')}},
      {"an answer split across reads", {"\x1b_Gi=31;", "OK\x1b", "\\\x1b[?62;", "4c"}, {}},
      {"an answer cut short is dropped at the wait", {"\x1b_Gi=31;O"}, {}, true},
      {"ESC _ typed is Escape and _ at the wait", {"\x1b_"}, {C(27), C('_')}, true},
      {"code page 437 characters from UTF-8",
       {"\xc3\xa9\xe2\x96\x91\xc2\xa0"},
       {C(130), C(176), C(255)}},
      {"UTF-8 split across reads", {"\xe2\x96", "\x93"}, {C(178)}},
      {"characters code page 437 lacks are dropped", {"\xe2\x82\xac!\xf0\x9f\x98\x80"}, {C('!')}},
      {"broken UTF-8 is dropped", {"\xc3(\x80"}, {C('(')}},
  };
  for (const KeyCase& test : cases) {
    SCOPED_TRACE(test.name);
    // A new decoder for each case, since it holds unfinished bytes between reads and they would
    // run into the next case.
    KeyDecoder decoder;
    std::vector<Key> keys;
    for (const std::string& read : test.reads) decoder.Feed(read, keys);
    // Pending is checked before Flush, as it tells that bytes are still held back. The other cases
    // never flush, so all their keys must have come from Feed alone, with nothing left over.
    if (test.after_wait) {
      EXPECT_TRUE(decoder.Pending());
      decoder.Flush(keys);
    } else {
      EXPECT_FALSE(decoder.Pending());
    }
    EXPECT_EQ(Describe(keys), Describe(test.keys));
  }
}

// A sequence still coming must not delay the keys typed before it.
TEST(TerminalKeys, KeysBeforeAPartialSequenceComeAtOnce) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.Feed("ab\x1b[5", keys);
  EXPECT_EQ(Describe(keys), "97 98");
  EXPECT_TRUE(decoder.Pending());
  // Completes the held ESC [ 5 to ESC [ 5;5~, which is Ctrl+PgUp. Feed appends to the list, so 97
  // and 98 stay in front of E132; had the first half been lost, the rest would not decode to that
  // key.
  decoder.Feed(";5~", keys);
  EXPECT_EQ(Describe(keys), "97 98 E132");
  EXPECT_FALSE(decoder.Pending());
}

}  // namespace
}  // namespace frontends
