#pragma once
// The LZ archive encoder behind clsLS11::EncodeLS11Level, open to a search
// of any depth for tools that measure how far the levels are from the
// format's limit.

#include "codec/clsLS11.h"
#include "codec/engine/lz_parse.h"

namespace zorvik::lz {

// An archive of the members with the given search, on up to threads threads.
ByteArray EncodeArchive(const MemberList& members, const LevelParams& params, unsigned threads);

}  // namespace zorvik::lz
