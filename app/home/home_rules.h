#pragma once

// The home screen's decisions that need no screen: which frame chips the
// control bar shows, the magnet size label, the price typed by the user,
// the lines of the photo details, where the keyboard cursor goes, and the
// scroll position estimated for a card that is not built yet. Kept apart
// from the widgets so that each rule is checked on its own.

#include "app/home/side_toolbar.h"
#include "app/model/image_item.h"
#include "app/model/magnet_size.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tv {

// The chips of the "frames" group for the type every photo has (none when
// the photos differ or there are none).
QList<FrameTypeButtonSpec> frameTypeButtons(std::optional<FrameType> commonType,
                                            const std::function<bool(FrameType)> &hasFrameFile);

// "10x15 ס״מ" for a built-in size (its name), "7.5x10 ס״מ" for a custom one.
QString magnetSizeLabel(const MagnetSize &size);
// One decimal, without a trailing ".0": 7.5 -> "7.5", 10.0 -> "10".
QString centimetresText(double value);

// The price per page as typed: a comma counts as a decimal point; none for
// a negative number or a text that is not a number.
std::optional<double> parsePricePerPage(const QString &text);
// Two decimals, for the cost chip and the price field.
QString moneyText(double value);

// The lines of the photo details dialog, in the current language.
QStringList photoDetailsLines(const ImageItem &photo);

// The photo the cursor moves to along the visible photos: the first one
// when none (or one no longer visible) is highlighted, else the neighbour
// delta away, kept within the list. -1 when there are no photos.
int stepHighlight(int count, int highlightedIndex, int delta);

// The photo in the next row (down) or the row before (up) whose centre is
// nearest the highlighted card's horizontally, from the rectangles of the
// laid-out cards (none for a card that is not built); -1 when there is no
// such row. Ties go to the earlier photo.
int nearestInNextRow(const QList<std::optional<QRectF>> &rects, int highlightedIndex, bool down);

// Where to jump to show the card of photo index in a grid of count photos
// with this many columns, when the card is not built: its row's share of
// the scroll range. None when there is only one row.
std::optional<double> estimatedScrollFor(int index, int count, int columns, double maxExtent);

} // namespace tv
