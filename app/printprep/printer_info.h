#pragma once

// One printer as the printing channel reports it. toMap writes back the ten
// keys of the channel's printer map in their order, nulls included.

#include "app/core/result.h"
#include "channels/encodable_value.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace tv {

struct PrinterInfo
{
    QString name;
    QString displayName;
    bool isDefault = false;
    bool isOnline = true;
    std::optional<QString> description;
    QStringList supportedPaperSizes {QStringLiteral("A4"), QStringLiteral("Letter")};
    std::optional<QStringList> supportedQualities;
    std::optional<QStringList> supportedColorModes;
    std::optional<bool> supportsDuplex;
    std::optional<bool> supportsColor;

    friend bool operator==(const PrinterInfo &a, const PrinterInfo &b) = default;

    static Result<PrinterInfo> fromMap(const channels::EncodableMap &map);
    // Key order kept (the channel's map type sorts its keys, so the order is
    // given as a list of pairs).
    std::vector<std::pair<QString, channels::EncodableValue>> toEntries() const;
    channels::EncodableMap toMap() const;
};

} // namespace tv
