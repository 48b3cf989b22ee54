// Wine's wintab.h, with the two macros that Wine's own headers would define.
#pragma once
#include <windows.h>
#define DECL_WINELIB_TYPE_AW(type) typedef type##W type;
#ifndef API
#define API WINAPI
#endif
#include "wine_wintab.h"
