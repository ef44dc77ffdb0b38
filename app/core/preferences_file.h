#pragma once

// The preferences store's file as text: what a file must be for the store
// to keep it, and what the store writes. Plain JSON and Qt Core, so the
// sanitizer tree tests it without the app.

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <optional>

namespace tv {

// The store writes an object of plain values and lists of strings, two
// levels deep and a few kilobytes. A file nested much deeper was not written
// by it and, kept, would overflow the stack the next time it is written out;
// a file of hundreds of megabytes would be read at every start and rewritten
// whole on every change. Either is refused like a file that does not parse.
inline constexpr int kMaxPreferencesNesting = 64;
inline constexpr qint64 kMaxPreferencesFileBytes = qint64(16) << 20;

// The file's object, or nothing when it does not parse, is no object, or is
// nested deeper than kMaxPreferencesNesting (the size is checked before the
// file is read).
std::optional<nlohmann::json> parsePreferencesFile(const QByteArray &bytes);

// The text the store writes for its values.
QByteArray preferencesFileText(const nlohmann::json &values);

} // namespace tv
