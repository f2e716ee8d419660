// A common file that reaches the driver: the layering check must refuse it.
#pragma once
#include <string>
#include "app/modZorvik.h"
