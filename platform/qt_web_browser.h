#pragma once

// The embedded browser on Qt WebEngine and WebChannel.

#include "plugins.h"

namespace tv::platform {

// The engine and its profile (cookies and storage of the site, kept in the
// support folder) start with the first browser it makes.
PLATFORM_EXPORT std::unique_ptr<WebViewFactory> createQtWebViewFactory();

} // namespace tv::platform
