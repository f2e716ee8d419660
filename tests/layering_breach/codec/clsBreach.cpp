// A codec file that reaches a file service: the layering check must refuse it.
#include "codec/clsLS11.h"
#include "common/file_io.h"
