#pragma once

// What the print sidebar's progress overlay shows at one moment: a new
// value replaces the old one.

#include <QString>

#include <optional>

namespace tv {

struct PrintOverlayStatus
{
    std::optional<double> progress; // 0..1; none while the amount of work is open
    QString message;
    std::optional<QString> detail; // a short counter under the bar

    friend bool operator==(const PrintOverlayStatus &, const PrintOverlayStatus &) = default;
};

} // namespace tv
