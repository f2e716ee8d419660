// The CLI's text rules without a terminal: what Printable escapes, how a
// name and a progress line are cut to a width, and how diff lines up two
// archives' members by their bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/diff_align.h"
#include "app/progress_line.h"
#include "app/text_escape.h"

namespace zorvik::cli {
namespace {

const std::string kEllipsis = "\xE2\x80\xA6";

TEST(CliText, PrintableEscapesWhatDoesNotPrintAsItself) {
  const struct {
    std::string in, out;
  } rows[] = {
      {"DATA.000", "DATA.000"},
      {"C:\\games\\DATA.nb6", "C:\\games\\DATA.nb6"},  // a backslash is text
      {"\x1B[31mRED\x1B[0m", "\\x1B[31mRED\\x1B[0m"},
      {std::string("a\0b\tc\r\x7F", 7), "a\\x00b\\x09c\\x0D\\x7F"},
      {"\x83\x66\x81\x5B", "\\x83f\\x81["},                        // Shift JIS: not UTF-8
      {"\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF", "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF"},  // データ
      {"\xC2\x9B" "2J", "\\u009B2J"},                              // C1 CSI
      {"abc\xE2\x80\xAE" "txt.exe", "abc\\u202Etxt.exe"},          // right-to-left override
      {"\xC0\xAF", "\\xC0\\xAF"},                                  // overlong "/"
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                         // a surrogate
      {"\xE3\x83", "\\xE3\\x83"},                                  // cut short
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Printable(row.in), row.out) << row.in;
    EXPECT_EQ(Printable(row.out), row.out) << "twice is once: " << row.out;
  }
}

TEST(CliText, CutMiddleKeepsTheStartAndTheFileName) {
  EXPECT_EQ(CutMiddle("short", 10), "short");
  EXPECT_EQ(CutMiddle("0123456789", 10), "0123456789");
  const std::string path = "mods/a-long-folder-name/another/DATA.ls11";
  const std::string cut = CutMiddle(path, 20);
  EXPECT_EQ(Columns(cut), 20u) << cut;
  EXPECT_EQ(cut, "mods/a" + kEllipsis + "her/DATA.ls11");
  // Never inside a character: wide ones count two columns, escapes four.
  const std::string wide = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.000";  // データデータ.000
  for (std::size_t columns = 1; columns < Columns(wide); ++columns) {
    const std::string c = CutMiddle(wide, columns);
    EXPECT_LE(Columns(c), columns) << c;
    EXPECT_EQ(Printable(c), c) << "whole characters only: " << c;
  }
  EXPECT_EQ(Columns(std::string("\x1B", 1)), 4u);
  EXPECT_EQ(CutMiddle(std::string(1 << 20, 'N'), kShownNameColumns).size(), kShownNameColumns - 1 + kEllipsis.size());
  EXPECT_EQ(CutEnd("0123456789", 5), "0123" + kEllipsis);
}

TEST(CliText, ProgressLineFitsTheTerminal) {
  const ProgressParts parts{"encoding", "mods/a-long-folder-name/another/DATA.ls11", "3/400", "1.2/46.8 MiB", "40%"};
  const std::string full = "zorvik-cli: encoding mods/a-long-folder-name/another/DATA.ls11: 3/400, 1.2/46.8 MiB (40%)";
  EXPECT_EQ(ProgressLine(parts, 200), full);
  EXPECT_EQ(ProgressLine(parts, 0),
            "zorvik-cli: encoding mods/a-lon" + kEllipsis + "me/another/DATA.ls11: 3/400, 1.2/46.8 MiB (40%)")
      << "unknown: 80 columns";
  // Fewer columns than the terminal has, at every width; the percentage
  // stays as long as it can.
  for (std::size_t columns = 1; columns <= full.size() + 2; ++columns) {
    const std::string line = ProgressLine(parts, columns);
    EXPECT_LT(Columns(line), columns) << line;
    if (columns >= 32) {
      EXPECT_NE(line.find("(40%)"), std::string::npos) << columns << ": " << line;
    }
  }
  EXPECT_EQ(ProgressLine(parts, 70), "zorvik-cli: encoding mods/a" + kEllipsis + "ther/DATA.ls11: 3/400, 1.2/46.8 MiB (40%)");
  EXPECT_EQ(ProgressLine(parts, 40), "zorvik-cli: encoding mod" + kEllipsis + "TA.ls11: (40%)");
  // What the path holds is shown escaped.
  EXPECT_EQ(ProgressLine({"testing", "\x1B[2J.nb6", "", "", ""}, 80), "zorvik-cli: testing \\x1B[2J.nb6");
}

using Kind = MemberChange::Kind;

std::vector<ContentKey> Keys(const std::string& letters) {
  std::vector<ContentKey> keys;
  for (char c : letters) keys.push_back({1, static_cast<std::uint64_t>(c)});
  return keys;
}

std::string Shown(const std::vector<MemberChange>& changes) {
  std::string out;
  for (const MemberChange& c : changes) {
    const auto n = [](std::size_t v) { return v == MemberChange::kNone ? std::string("-") : std::to_string(v); };
    static const char* const kNames[] = {"changed", "only-a", "only-b", "inserted", "moved"};
    out += std::string(kNames[static_cast<int>(c.kind)]) + " " + n(c.a) + " " + n(c.b) + "; ";
  }
  return out;
}

TEST(CliText, DiffLinesMembersUpByTheirBytes) {
  const struct {
    const char *a, *b, *changes;
  } rows[] = {
      {"abcdefgh", "abcdefgh", ""},
      {"abcdefgh", "abcXefgh", "changed 3 3; "},
      {"abcdefgh", "abcdefXh", "changed 6 6; "},
      {"abcdefgh", "abcdefghXY", "only-b - 8; only-b - 9; "},
      {"abcdefgh", "abcdef", "only-a 6 -; only-a 7 -; "},
      {"abcdefgh", "abcXdefgh", "inserted - 3; "},
      {"abcdefgh", "abcefgh", "only-a 3 -; "},
      {"abcdefgh", "acdebfgh", "moved 1 4; "},
      {"abcdefgh", "acdebfXh", "moved 1 4; changed 6 6; "},
      {"abcdefgh", "Xabcdefgh", "inserted - 0; "},
      {"abcdefgh", "abcXdeYfgh", "inserted - 3; inserted - 6; "},
      {"ab", "ba", "moved 0 1; "},
      {"aaab", "aab", "only-a 2 -; "},
      {"", "ab", "only-b - 0; only-b - 1; "},
      {"abc", "", "only-a 0 -; only-a 1 -; only-a 2 -; "},
  };
  for (const auto& row : rows) EXPECT_EQ(Shown(AlignMembers(Keys(row.a), Keys(row.b))), row.changes) << row.a << " -> " << row.b;
}

// Past the table's size the middle is compared by position: still every
// change, and in the order of the members.
TEST(CliText, DiffOfManyMembersStaysByPosition) {
  std::vector<ContentKey> a, b;
  for (std::uint64_t k = 0; k < 5000; ++k) {
    a.push_back({8, k});
    b.push_back({8, k % 2 ? k : k + 100000});
  }
  const std::vector<MemberChange> changes = AlignMembers(a, b);
  ASSERT_EQ(changes.size(), 2500u);
  for (std::size_t k = 0; k < changes.size(); ++k) {
    EXPECT_EQ(changes[k].kind, Kind::Changed);
    EXPECT_EQ(changes[k].a, 2 * k);
  }
}

}  // namespace
}  // namespace zorvik::cli
