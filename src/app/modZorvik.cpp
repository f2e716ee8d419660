#include "app/modZorvik.h"

namespace zorvik {

std::string GStr_InFile;
std::string GStr_OutFile;
std::int32_t GNum_ProcMode = 0;
std::unique_ptr<clsLS11> GObj_LS11;

}  // namespace zorvik
