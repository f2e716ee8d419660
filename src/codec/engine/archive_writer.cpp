// The one archive writer. Contract in archive_writer.h.

#include "codec/engine/archive_writer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/endian.h"
#include "base/failure.h"
#include "codec/engine/parallel.h"

namespace zorvik::ls11 {

bool LayOut(std::span<const ArchiveEntry> entries, std::vector<std::int64_t>& offsets) {
  offsets.resize(entries.size() + 1);
  std::int64_t at = DataStart(entries.size());
  if (at > kMaxField) return false;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    offsets[k] = at;
    at += entries[k].encSize;
    if (at > kMaxField) return false;
  }
  offsets[entries.size()] = at;
  return true;
}

ByteArray WriteArchive(const Dictionary& dictionary, std::span<const ArchiveEntry> entries,
                       StreamSource& streams, unsigned threads, const char* overflowName,
                       const HeaderString& header) {
  std::vector<std::int64_t> offsets;
  if (!LayOut(entries, offsets)) throw Failure(FailureKind::Overflow, overflowName, FailureCause::TooLarge);
  const std::int64_t total = offsets.back();
  // Every byte is written below, once: no zero-fill first, and on huge pages.
  ByteArray archive(static_cast<std::size_t>(total));
  AdviseLargePages(archive);
  std::uint8_t* p = archive.data();
  std::memcpy(p, header.data(), header.size());
  std::memcpy(p + kDictOffset, dictionary.data(), dictionary.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    std::uint8_t* entry = p + kTableOffset + kEntryBytes * k;
    StoreBigEndian32(entry + kEncSizeAt, static_cast<std::uint32_t>(entries[k].encSize));
    StoreBigEndian32(entry + kDecSizeAt, static_cast<std::uint32_t>(entries[k].decSize));
    StoreBigEndian32(entry + kOffsetAt, static_cast<std::uint32_t>(offsets[k]));
  }
  std::memset(p + DataStart(entries.size()) - kTableEndBytes, 0, kTableEndBytes);
  streams.Place(offsets);
  const std::size_t units = streams.UnitCount();
  ParallelFor(units, ThreadsFor(total, units, threads), [&](std::size_t u) { streams.WriteUnit(u, p, offsets); });
  return archive;
}

KeptAndCoded::KeptAndCoded(std::vector<ByteSpan> kept, std::vector<std::size_t> codedMembers, StreamSource* coded)
    : kept_(std::move(kept)), codedMembers_(std::move(codedMembers)), coded_(coded) {
  // The kept streams are copied in runs of members of about a mebibyte.
  constexpr std::size_t kRunBytes = std::size_t{1} << 20;
  std::vector<bool> isCoded(kept_.size());
  for (const std::size_t k : codedMembers_) isCoded[k] = true;
  std::size_t fill = kRunBytes;
  for (std::size_t k = 0; k < kept_.size(); ++k) {
    if (isCoded[k]) continue;
    if (fill >= kRunBytes) keptUnits_.push_back(k), fill = 0;
    fill += kept_[k].size() + 64;
  }
  keptUnits_.push_back(kept_.size());
  for (const std::size_t k : codedMembers_) kept_[k] = {};
}

void KeptAndCoded::Place(std::span<const std::int64_t> offsets) {
  codedOffsets_.resize(codedMembers_.size() + 1);
  for (std::size_t j = 0; j < codedMembers_.size(); ++j) codedOffsets_[j] = offsets[codedMembers_[j]];
  codedOffsets_.back() = offsets.back();
  if (coded_ != nullptr) coded_->Place(codedOffsets_);
}

std::size_t KeptAndCoded::UnitCount() const {
  return keptUnits_.size() - 1 + (coded_ != nullptr ? coded_->UnitCount() : 0);
}

void KeptAndCoded::WriteUnit(std::size_t u, std::uint8_t* archive, std::span<const std::int64_t> offsets) {
  const std::size_t keptUnits = keptUnits_.size() - 1;
  if (u >= keptUnits) return coded_->WriteUnit(u - keptUnits, archive, codedOffsets_);
  for (std::size_t k = keptUnits_[u]; k < keptUnits_[u + 1]; ++k)
    if (!kept_[k].empty()) std::memcpy(archive + offsets[k], kept_[k].data(), kept_[k].size());
}

}  // namespace zorvik::ls11
