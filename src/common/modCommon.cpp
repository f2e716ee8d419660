#include "common/modCommon.h"

namespace zorvik {

std::string GStr_ProcName;

double GFnc_GetDword(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  GStr_ProcName = "GFnc_GetDword";
  return b0 + b1 * 256.0 + b2 * 65536.0 + b3 * 16777216.0;
}

}  // namespace zorvik
