// cat: one member of an archive to standard output, as its file would hold it.

#include <vector>

#include "app/archive_reader.h"
#include "cli/commands.h"
#include "cli/standard_output.h"
#include "cli/members.h"

namespace zorvik::cli {

int RunCat(const CatOptions& options) {
  RefuseTerminalOutput(options.force, "a member");
  ArchiveReader reader(options.archive, options.threads);
  const std::size_t i = SelectOneMember(options.member, NamesOf(options.archive), reader.size());
  std::vector<ByteArray> member(1);
  reader.Decode(i, member);
  WriteStdout(member[0]);
  return 0;
}

}  // namespace zorvik::cli
