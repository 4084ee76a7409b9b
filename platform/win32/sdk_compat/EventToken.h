// The WebView2 SDK's header includes "EventToken.h" as spelled on Windows; MinGW-w64 ships
// the same header in lower case, which a case-sensitive file system does not find.
#pragma once

#include <eventtoken.h>
