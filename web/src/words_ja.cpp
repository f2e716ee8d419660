/*
 * Puts an English trouble line into Japanese by looking its reason up in a table of sentence
 * patterns. Japanese tries ever shorter tails of the line against the rows; when Match accepts
 * one, it has cut out the variable parts, and Fill sets them into the row's Japanese text, passing
 * each through Units. Part does the same for a member or line label in front of the reason. A line
 * that no row fits comes back in English, so a missing row shows as untranslated text and not as
 * an error. Nothing is kept between calls.
 */
#include "words_ja.h"

#include <string_view>
#include <vector>

namespace zorvik::web {
namespace {

// One reason as zorvik-cli words it, "{}" standing for a number or a name,
// and the same in Japanese, "{0}", "{1}", ... for those parts in order.
struct Row {
  // Compared byte for byte with the whole reason, so a change to the English wording needs the
  // same change here, or the line stays in English.
  std::string_view english;
  std::string_view japanese;
};
// The first row that matches wins, so a specific row must stand above a general one that also
// fits: "internal error: no archive is open" has to come before "internal error: {}".
constexpr Row kRows[] = {
    {"not an LS11 archive ({}; an archive has at least {})", "LS11 アーカイブではありません ({0}。アーカイブは {1} バイト以上です)"},
    {"not an LS11 archive (it does not start with the LS11 header)",
     "LS11 アーカイブではありません (LS11 のヘッダーで始まっていません)"},
    {"truncated: the file ends at {}; an archive has at least {}",
     "途中で切れています: ファイルは {0} バイトで終わっていますが、アーカイブは {1} バイト以上です"},
    {"truncated: the entry table ({}) runs to byte {}, the file ends at {}",
     "途中で切れています: エントリ表 ({0}) は {1} バイト目まで続きますが、ファイルは {2} バイトで終わっています"},
    {"truncated: member {}'s stream runs to byte {}, the file ends at {}",
     "途中で切れています: メンバー {0} のストリームは {1} バイト目まで続きますが、ファイルは {2} バイトで終わっています"},
    {"broken entry table: entry {}'s offset is {}, but it must be 276 plus 12 for each member (288, 300, 312, ...)",
     "エントリ表が壊れています: エントリ {0} のオフセットは {1} ですが、276 にメンバーごとの 12 を足した値 (288、300、312、…) でなければなりません"},
    {"broken entry table: entry {}'s {} is {}, above {}", "エントリ表が壊れています: エントリ {0} の {1} が {2} で、{3} を超えています"},
    {"broken entry table", "エントリ表が壊れています"},
    {"this looks like an index file (text lines); to rebuild an archive from it use `zorvik-cli build`",
     "インデックスファイル (テキスト行) のようです。これからアーカイブを作るには「ファイルから作成」を使ってください"},
    {"an archive, not an index file; to extract it use `zorvik-cli extract`",
     "インデックスファイルではなくアーカイブです。開くには「アーカイブを開く」を使ってください"},
    {"out of memory reading the entry table", "エントリ表を読むためのメモリが足りません"},
    {"out of memory for member {} ({})", "メンバー {0} ({1}) のためのメモリが足りません"},
    {"member {} has no stream but should decode to {}", "メンバー {0} にはストリームがありませんが、{1} に展開されるはずです"},
    {"member {} is damaged: its stream of {} holds no whole code, but it should decode to {}",
     "メンバー {0} が壊れています: {1} のストリームに完全な符号がひとつもありませんが、{2} に展開されるはずです"},
    {"member {} is damaged: a copy reaches back before its first byte",
     "メンバー {0} が壊れています: コピーが先頭のバイトより前を指しています"},
    {"member {} is damaged: a code's prefix is longer than 31 bits",
     "メンバー {0} が壊れています: 符号の接頭部が 31 ビットより長くなっています"},
    {"member {} is damaged: it decodes to more than {}", "メンバー {0} が壊れています: {1} を超えて展開されます"},
    {"member {} is damaged: a code's value is above {}", "メンバー {0} が壊れています: 符号の値が {1} を超えています"},
    {"member {} is damaged: its stream does not decode", "メンバー {0} が壊れています: ストリームを展開できません"},
    {"is empty; line 1 must name the archive", "空です。1 行目にアーカイブの名前が必要です"},
    {"lists no member files; an archive needs at least one",
     "メンバーのファイルがひとつもありません。アーカイブには 1 つ以上必要です"},
    {"empty member name", "メンバーの名前が空です"},
    {"line 1 must be a plain file name (not empty, no '/', not '.' or '..')",
     "1 行目はフォルダを含まないファイル名でなければなりません (空でなく、「/」を含まず、「.」や「..」でないもの)"},
    {"the members add up to {}; level {} can hold at most {}",
     "メンバーの合計は {0} です。レベル {1} で格納できるのは最大 {2} バイトです"},
    {"at level {} the archive would pass {} bytes, the most an archive can hold; a higher level (-l 9) may make it fit",
     "レベル {0} ではアーカイブが最大の {1} バイトを超えます。より高いレベル (9) なら収まるかもしれません"},
    {"at level {} the archive would pass {} bytes, the most an archive can hold",
     "レベル {0} ではアーカイブが最大の {1} バイトを超えます"},
    {"No such file or directory", "ファイルがありません"},
    {"out of memory", "メモリが足りません"},
    // The Worker's own lines.
    {"out of memory ({})", "メモリが足りません ({0})"},
    {"no index file (.ls11) among the chosen files", "選んだファイルの中にインデックスファイル (.ls11) がありません"},
    {"internal error: no archive is open", "内部エラー: アーカイブが開かれていません"},
    {"internal error: {}", "内部エラー: {0}"},
};

// "9,312 bytes" as "9,312 バイト", "5 members" as "5 個のメンバー".
std::string Units(std::string part) {
  const auto replaceTail = [&part](std::string_view tail, std::string_view with) {
    if (part.size() > tail.size() && part.compare(part.size() - tail.size(), tail.size(), tail) == 0) {
      part = part.substr(0, part.size() - tail.size()) + std::string(with);
      return true;
    }
    return false;
  };
  // At most one tail is replaced, as || stops at the first replaceTail that returns true. A plain
  // number passes through unchanged.
  replaceTail(" bytes", " バイト") || replaceTail(" byte", " バイト") || replaceTail(" members", " 個のメンバー") ||
      replaceTail(" member", " 個のメンバー") || replaceTail("stored size", "格納サイズ") ||
      replaceTail("decoded size", "展開サイズ") || replaceTail("offset", "オフセット");
  return part;
}

// Whether text is pattern whole, its "{}" parts (not empty, the shortest
// that fit) going to parts.
bool Match(std::string_view pattern, std::string_view text, std::vector<std::string>& parts) {
  parts.clear();
  std::size_t at = 0;
  while (true) {
    const std::size_t hole = pattern.find("{}");
    const std::string_view literal = pattern.substr(0, hole);
    // compare throws if at is past the end of text; at moves only over matched text, so it can
    // reach the end but not pass it. A text too short for the literal is simply unequal.
    if (text.compare(at, literal.size(), literal) != 0) return false;
    at += literal.size();
    // Text left over is a mismatch, which keeps the bare "broken entry table" row from taking a
    // reason that goes on with an entry's details.
    if (hole == std::string_view::npos) return at == text.size();
    pattern.remove_prefix(hole + 2);
    const std::size_t next = pattern.find("{}");
    const std::string_view after = pattern.substr(0, next);
    // A part ends where the next literal first appears, and no later place is tried if the rest
    // then fails. "out of memory for member 3 (9,312 bytes)" gives "3", ended by " (", and "9,312
    // bytes", ended by ")". Searching from at + 1 leaves each part at least one byte.
    const std::size_t end = after.empty() ? text.size() : text.find(after, at + 1);
    // end equals at when the pattern closes with a hole but text is already used up: an empty
    // part, so no match.
    if (end == std::string_view::npos || end <= at) return false;
    parts.emplace_back(text.substr(at, end - at));
    at = end;
  }
}

std::string Fill(std::string_view japanese, const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < japanese.size(); ++i) {
    // The number is a single digit, so a row can name parts 0 to 9, in whatever order the Japanese
    // sentence needs.
    if (japanese[i] == '{' && i + 2 < japanese.size() && japanese[i + 2] == '}') {
      const std::size_t n = static_cast<std::size_t>(japanese[i + 1] - '0');
      // A number without a part adds nothing, and its placeholder is dropped.
      if (n < parts.size()) out += Units(parts[n]);
      i += 2;
    } else {
      out += japanese[i];
    }
  }
  return out;
}

// "member 3", "line 2" as the part of a line before its reason.
std::string Part(std::string_view part) {
  std::vector<std::string> parts;
  if (Match("member {}", part, parts)) return "メンバー " + parts[0];
  if (Match("line {}", part, parts)) return parts[0] + " 行目";
  return std::string(part);
}

}  // namespace

std::string Japanese(const std::string& line) {
  // "file: [part: ]reason": the reason is the longest tail after a ": " that
  // a row knows.
  std::vector<std::string> parts;
  // The first pass tries the whole line, each later one the text after the next ": ". Going from
  // long to short matters because reasons contain ": " themselves, as in "truncated: the file ends
  // at ...".
  for (std::size_t from = 0; from != std::string::npos; from = line.find(": ", from + 1)) {
    const std::size_t start = from == 0 ? 0 : from + 2;
    const std::string_view reason = std::string_view(line).substr(start);
    for (const Row& row : kRows) {
      if (!Match(row.english, reason, parts)) continue;
      std::string head = line.substr(0, start);
      // The part between the file and the reason, when there is one.
      const std::size_t split = head.size() > 2 ? head.rfind(": ", head.size() - 3) : std::string::npos;
      // split is the separator before head's closing ": ". There is none when only a file name
      // precedes the reason, or nothing does; head then stays as it is.
      if (split != std::string::npos) {
        const std::string part = head.substr(split + 2, head.size() - split - 4);
        const std::string translated = Part(part);
        if (translated != part) head = head.substr(0, split + 2) + translated + ": ";
      }
      return head + Fill(row.japanese, parts);
    }
  }
  return line;
}

}  // namespace zorvik::web
