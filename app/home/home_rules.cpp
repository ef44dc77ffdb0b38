/*
 * Works out what the home screen's frame buttons, labels, highlight and scrolling should be, as
 * functions that take their input as arguments and keep no state. The index functions answer -1
 * when there is no card to name, and the price and scroll functions return no value when they have
 * no usable answer, so callers must check before using a result.
 */
#include "app/home/home_rules.h"

#include "app/core/text_runs.h"
#include "app/core/texts.h"

#include <algorithm>
#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

QList<FrameTypeButtonSpec> frameTypeButtons(std::optional<FrameType> commonType,
                                            const std::function<bool(FrameType)> &hasFrameFile)
{
    auto spec = [&](FrameType type, bool selected) {
        // The type none has no file by definition, and an empty function counts as no file for the
        // others.
        const bool hasFile = type != FrameType::none && hasFrameFile && hasFrameFile(type);
        return FrameTypeButtonSpec {type, selected, hasFile};
    };
    // An all-polaroid event is a polaroid job: the other kinds would only
    // turn half of it back into plain magnets.
    if (commonType == FrameType::polaroid)
        return {spec(FrameType::polaroid, true), spec(FrameType::none, false)};
    QList<FrameTypeButtonSpec> buttons;
    // Without a common type no comparison holds, so all four buttons come out unselected.
    for (FrameType type : {FrameType::none, FrameType::landscape, FrameType::portrait, FrameType::polaroid})
        buttons << spec(type, commonType == type);
    return buttons;
}

QString centimetresText(double value)
{
    // Rounded to one decimal, and a zero decimal is cut off: 7.25 gives 7.3, while 7.04 gives 7.0
    // and then 7.
    QString text = QString::number(std::round(value * 10) / 10, 'f', 1);
    if (text.endsWith(u".0"_s))
        text.chop(2);
    return text;
}

QString magnetSizeLabel(const MagnetSize &size)
{
    if (!size.isCustom)
        return tv::tr(u"{0} ס״מ"_s, {size.name});
    return tv::tr(u"{0}x{1} ס״מ"_s, {centimetresText(size.widthCm), centimetresText(size.heightCm)});
}

std::optional<double> parsePricePerPage(const QString &text)
{
    QString normal = text.trimmed();
    normal.replace(u',', u'.');
    bool ok = false;
    // QString::toDouble reads the C locale whatever the desktop's is.
    const double value = normal.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

QString moneyText(double value)
{
    return QString::number(value, 'f', 2);
}

QStringList photoDetailsLines(const ImageItem &photo)
{
    QStringList lines;
    const QString direction = photo.orientation() == ImageOrientation::portrait ? tv::tr(u"אורך"_s) : tv::tr(u"רוחב"_s);
    lines << tv::tr(u"כיוון: {0}"_s, {direction});
    // Cut, not rounded: a size of 3999.7 is not 4000 pixels.
    const auto whole = [](double v) { return QString::number(qint64(std::trunc(v))); };
    lines << tv::tr(u"מידות: {0}"_s,
                    {leftToRightRun(whole(photo.dimensions().width()) + u'×' + whole(photo.dimensions().height()))});
    if (!photo.appliedFrame() && photo.frameType() == FrameType::none) {
        lines << tv::tr(u"ללא מסגרת"_s);
    } else {
        QString frame;
        // The frame type wins over the name. When it is none, the test above has made sure that
        // appliedFrame() is set.
        if (photo.frameType() != FrameType::none)
            frame = frameTypeLabel(photo.frameType());
        else if (!photo.appliedFrame()->name.isEmpty())
            frame = photo.appliedFrame()->name;
        else
            frame = tv::tr(u"לא ידוע"_s);
        lines << tv::tr(u"מסגרת: {0}"_s, {frame});
    }
    lines << tv::tr(u"מספר עותקים: {0}"_s, {QString::number(photo.duplicateCount())});
    return lines;
}

int stepHighlight(int count, int highlightedIndex, int delta)
{
    if (count <= 0)
        return -1;
    // Without a valid highlight any step lands on the first card and the delta is not applied.
    // Otherwise the ends hold: index 8 of 10 with a delta of 5 gives 9.
    if (highlightedIndex < 0 || highlightedIndex >= count)
        return 0;
    return std::clamp(highlightedIndex + delta, 0, count - 1);
}

int nearestInNextRow(const QList<std::optional<QRectF>> &rects, int highlightedIndex, bool down)
{
    if (highlightedIndex < 0 || highlightedIndex >= rects.size() || !rects[highlightedIndex])
        return -1;
    const QRectF current = *rects[highlightedIndex];
    const QPointF centre = current.center();
    const double height = current.height();
    // Cards of one row may differ in height (portrait and landscape cells),
    // so rows are told apart by distance from the cursor, not by equal tops.
    struct Candidate
    {
        int index;
        double dy;
        double dx;
    };
    QList<Candidate> candidates;
    for (int i = 0; i < rects.size(); ++i) {
        if (i == highlightedIndex || !rects[i])
            continue;
        const QPointF c = rects[i]->center();
        const double offset = down ? c.y() - centre.y() : centre.y() - c.y();
        // With a current card 100 high, a centre 30 further on still belongs to the same row, and
        // one 110 further on is a candidate.
        if (offset > 0.4 * height)
            candidates.push_back({i, std::abs(c.y() - centre.y()), std::abs(c.x() - centre.x())});
    }
    if (candidates.isEmpty())
        return -1;
    double nearest = candidates.front().dy;
    for (const Candidate &c : candidates)
        nearest = std::min(nearest, c.dy);
    int best = -1;
    double bestDx = 0;
    for (const Candidate &c : candidates) {
        // Keeps the nearest row only: with the nearest centre 110 away and a height of 100, cards
        // 170 or more away are left out, and the smallest sideways distance decides among the
        // rest.
        if (std::abs(c.dy - nearest) >= 0.6 * height)
            continue;
        // Strictly smaller: on a tie the earlier photo, met first, stays.
        if (best < 0 || c.dx < bestDx) {
            best = c.index;
            bestDx = c.dx;
        }
    }
    return best;
}

std::optional<double> estimatedScrollFor(int index, int count, int columns, double maxExtent)
{
    const int c = std::max(1, columns);
    // Rounded up: 10 photos in 4 columns make 3 rows. Index 5 is then in row 1 of 0 to 2 and
    // scrolls to half of maxExtent, index 9 to all of it. A single row needs no scrolling.
    const int rows = (count + c - 1) / c;
    if (rows <= 1 || index < 0)
        return std::nullopt;
    const double share = double(index / c) / double(rows - 1);
    return std::clamp(share * maxExtent, 0.0, std::max(0.0, maxExtent));
}

} // namespace tv
