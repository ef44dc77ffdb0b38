#pragma once

// How the collage editor's panels report: the editor's message bar, a text
// and at most one action with its label.

#include "app/core/snack_bar.h"

#include <QString>

#include <functional>
#include <optional>

namespace tv {

using CollageShowMessage = std::function<void(const QString &text, std::optional<SnackAction> action)>;

} // namespace tv
