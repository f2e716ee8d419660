#pragma once
// Resource identifiers shared by zorvik.rc and the window.

#define IDI_ZORVIK 1
