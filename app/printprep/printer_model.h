#pragma once

// One printer as the printing channel reports it (the print screens keep
// the list and the chosen one). toMap writes back the ten
// keys of the channel's printer map in their order, nulls included.

#include "app/core/result.h"
#include "channels/encodable_value.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace tv {

struct PrinterModel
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

    friend bool operator==(const PrinterModel &a, const PrinterModel &b) = default;

    static Result<PrinterModel> fromMap(const channels::EncodableMap &map);
    // Key order kept (the channel's map type sorts its keys, so the order is
    // given as a list of pairs).
    std::vector<std::pair<QString, channels::EncodableValue>> toEntries() const;
    channels::EncodableMap toMap() const;

    // "PrinterModel(name: …, displayName: …, isDefault: true, isOnline: …)",
    // for the log.
    QString toString() const;
};

} // namespace tv
