/*
 * Turns an index's lines into a member list by pulling one line at a time and reading the file it
 * names, until the line source returns false.
 */
#include "app/building.h"

#include "app/archive_files.h"

namespace zorvik::roads {

MemberList ReadMembers(const std::string& indexPath, const MemberLines& lines, const MemberFileReader& read,
                       const std::function<void(std::size_t done)>& step) {
  const std::string folder = files::IndexFolderPart(indexPath);
  MemberList members;
  std::string line;
  while (lines(line)) {
    const std::size_t k = members.size();
    members.emplace_back();
    members.back().Data = read(folder + files::MemberLinePath(line), k);
    if (step) step(k + 1);
  }
  return members;
}

}  // namespace zorvik::roads
