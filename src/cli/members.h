#pragma once
// Naming members on the command line: a number as `list` prints it ("3"), a
// range of them ("3-7", both ends included), or the name an extraction gives
// the member's file ("DATA.003"). A selector that is none of these, or names
// a member past the archive's end, is a usage error.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "app/archive_files.h"
#include "app/extraction.h"
#include "app/archive_reader.h"

namespace zorvik::cli {

// Members first to last, both included.
using MemberRange = roads::MemberRun;
using roads::AllMembers;

// The members that selectors name in an archive of `count` members whose
// extraction names come from `layout`: in table order, each once, as runs of
// consecutive members. Throws UsageFailure for a selector that names no
// member of the archive.
std::vector<MemberRange> SelectMembers(const std::vector<std::string>& selectors,
                                       const files::ExtractionLayout& layout, std::size_t count);

// Calls body(first, n) for the reader's batches of the runs' members in
// order; no batch reaches past the end of its run.
template <class Body>
void ForEachBatch(const ArchiveReader& reader, const std::vector<MemberRange>& runs, files::BatchUse use,
                  Body&& body) {
  for (const MemberRange& run : runs) {
    for (std::size_t i = run.first; i <= run.last;) {
      const std::size_t n = std::min(reader.BatchFrom(i, use), run.last + 1 - i);
      body(i, n);
      i += n;
    }
  }
}

// The one member that a number or an extraction name names (no range).
std::size_t SelectOneMember(const std::string& selector, const files::ExtractionLayout& layout, std::size_t count);

// The names of an archive's extraction, for commands that write no
// extraction: its file name without the extension (the whole name when it
// has none) names the members.
files::ExtractionLayout NamesOf(const std::string& archivePath);

}  // namespace zorvik::cli
