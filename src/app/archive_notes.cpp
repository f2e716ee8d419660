#include "app/archive_notes.h"

#include <algorithm>

#include "app/console.h"

namespace zorvik::cli {
namespace {

// Header, dictionary and the four bytes that end the entry table.
constexpr std::uint64_t kFixedBytes = 16 + 256 + 4;
constexpr std::uint64_t kEntryBytes = 12;

std::uint64_t TableEnd(const ArchiveHeader& header) { return kFixedBytes + kEntryBytes * header.size(); }

}  // namespace

bool RunsPastTheEnd(const PosEntry& e, std::uint64_t fileSize) {
  return e.EncSize > 0 && std::uint64_t(e.Offset) + std::uint64_t(e.EncSize) > fileSize;
}

std::uint64_t BytesAfterTheStreams(ByteSpan archive, const ArchiveHeader& header) {
  std::uint64_t end = TableEnd(header);
  for (const PosEntry& e : header)
    if (e.EncSize > 0) end = std::max(end, std::uint64_t(e.Offset) + std::uint64_t(e.EncSize));
  return archive.size() > end ? archive.size() - end : 0;
}

std::string LayoutNotKept(const std::string& basePath, ByteSpan base, const ArchiveHeader& header) {
  if (clsLS11::HasOrdinaryLayout(base, header)) return {};
  const std::string head = "layout of " + basePath + " not kept: ";
  // Back to back from the table's end, the table ended by zero: only the
  // bytes after the last stream differ from the layout a rebuild writes.
  std::uint64_t at = TableEnd(header);
  bool backToBack = at <= base.size();
  for (std::size_t k = 0; backToBack && k < 4; ++k) backToBack = base[at - 4 + k] == 0;
  for (const PosEntry& e : header) {
    if (!backToBack) break;
    backToBack = std::uint64_t(e.Offset) == at;
    at += std::uint64_t(e.EncSize);
  }
  if (backToBack && at < base.size())
    return head + BytesText(base.size() - at) + (base.size() - at == 1 ? " after the last stream was" : " after the last stream were") + " not kept";
  return head + "its streams are not back to back in table order; the kept ones are copied as they are";
}

}  // namespace zorvik::cli
