/*
 * Shows the print colour profiles as tiles and keeps the choice in step with the host. The section
 * only draws a ColorProfileLook and signals clicks, while ColorProfileChoice holds the look, asks
 * the PrinterService and opens the file picker. A click goes to the choice, which changes its look
 * and emits changed, and only that brings the new state back to the tiles.
 * connectColorProfileSection ties the two together. On the host a custom profile is one text, a
 * prefix and the file path, which is joined and split here.
 */
#include "color_profile_section.h"

#include "app/core/log.h"
#include "app/core/snack_bar.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/printui/printer_service.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"
#include "platform/plugins.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

constexpr char32_t kRadioOnGlyph = 0xE837; // radio_button_checked
constexpr char32_t kRadioOffGlyph = 0xE836; // radio_button_unchecked
constexpr char32_t kFolderGlyph = 0xE2C8; // folder_open

// Marks a custom profile in the id kept by the host, as in "custom:/p/a.icc".
// pickCustomColorProfile adds it and loadColorProfile cuts it off, so both must use the same text.
const QString kCustomPrefix = u"custom:"_s;

} // namespace

QString colorProfileFileName(const QString &path)
{
    // Takes the later of the two separators, so both path styles work. In "C:\p\a.icc" the last
    // one is at 4 and the name starts at 5. With no separator both searches give -1, and the whole
    // text is the name.
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(slash + 1);
}

// One clickable row that does not select itself: a click only calls onTap, and setSelected draws
// the state it is given. The file name and the pick button show only on the custom tile while it
// is selected.
class ColorProfileTile : public QFrame
{
public:
    ColorProfileTile(const QString &id, const QString &title, const QString &subtitle, QWidget *parent)
        : QFrame(parent)
        , m_id(id)
    {
        setObjectName(u"colorProfileTile"_s);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 8, 10, 8);
        row->setSpacing(10);
        m_radio = new TextLabel(this);
        m_radio->setObjectName(u"tileRadio"_s);
        m_radio->setFont(materialIconFont(20));
        row->addWidget(m_radio, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_title = new TextLabel(title, this);
        m_title->setObjectName(u"tileTitle"_s);
        m_title->setTextFormat(Qt::PlainText);
        texts->addWidget(m_title);
        m_subtitle = new TextLabel(subtitle, this);
        m_subtitle->setObjectName(u"tileFaded"_s);
        m_subtitle->setTextFormat(Qt::PlainText);
        QFont small = m_subtitle->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        m_subtitle->setFont(small);
        texts->addWidget(m_subtitle);
        m_file = new TextLabel(this);
        m_file->setObjectName(u"tileFaded"_s);
        // Plain text, so a file name that looks like markup is shown letter by letter.
        m_file->setTextFormat(Qt::PlainText);
        m_file->setWordWrap(true);
        QFont italic = small;
        italic.setItalic(true);
        m_file->setFont(italic);
        m_file->hide();
        texts->addWidget(m_file);
        row->addLayout(texts, 1);
        // The other tiles have no pick button, so m_pick stays null there and its users must test
        // for it.
        if (id == colorProfileIds::custom) {
            m_pick = new QToolButton(this);
            m_pick->setFont(materialIconFont(18));
            m_pick->setText(materialIcon(kFolderGlyph));
            m_pick->setToolTip(tv::tr(u"בחר קובץ ICC/ICM"_s));
            m_pick->setAutoRaise(true);
            m_pick->hide();
            row->addWidget(m_pick, 0, Qt::AlignVCenter);
        }
        // Gives the tile its first glyph and colours, which are set nowhere else.
        setSelected(false, std::nullopt);
    }

    const QString &id() const { return m_id; }
    bool selected() const { return m_selected; }
    QLabel *fileLabel() const { return m_file; }
    QToolButton *pickButton() const { return m_pick; }
    std::function<void()> onTap;

    void setSelected(bool selected, const std::optional<QString> &customPath)
    {
        m_selected = selected;
        const AppColorScheme &c = currentAppTheme().colors;
        m_radio->setText(materialIcon(selected ? kRadioOnGlyph : kRadioOffGlyph));
        // One style sheet for the tile and its texts: a palette set on a
        // child does not hold under a parent's style sheet.
        const QString accent = selected ? c.primary.name() : c.onSurfaceVariant.name();
        // The selectors match the object names given in the constructor; renaming one there would
        // lose its colours.
        setStyleSheet(u"QFrame#colorProfileTile { background: %1; border: %2px solid %3; border-radius: 8px; }"
                      " QLabel { background: transparent; border: none; }"
                      " QLabel#tileRadio { color: %4; } QLabel#tileTitle { color: %5; }"
                      " QLabel#tileFaded { color: %6; }"_s.arg(
                          selected ? c.primaryContainer.name() : u"transparent"_s, selected ? u"2"_s : u"1"_s,
                          selected ? c.primary.name() : c.outlineVariant.name(), accent,
                          selected ? c.primary.name() : c.onSurface.name(), c.onSurfaceVariant.name()));
        const bool custom = m_id == colorProfileIds::custom;
        // The selected test is needed because the look keeps its custom path while another profile
        // is chosen.
        const bool showFile = custom && selected && customPath.has_value();
        m_fileName = showFile ? colorProfileFileName(*customPath) : QString();
        m_file->setVisible(showFile);
        elideFileName();
        if (m_pick)
            m_pick->setVisible(custom && selected);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release must fall inside the tile, so a press can still be called off by dragging
        // away.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
        QFrame::mouseReleaseEvent(event);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QFrame::resizeEvent(event);
        // The room for the name depends on the width, so it is cut again from the full m_fileName,
        // and a wider tile shows more of it.
        elideFileName();
    }

private:
    // At most two lines: what does not fit ends in an ellipsis.
    void elideFileName()
    {
        if (m_fileName.isEmpty()) {
            m_file->clear();
            return;
        }
        const QFontMetrics metrics(m_file->font());
        // A floor of 40 pixels, for when the label has no useful width yet.
        const int width = std::max(40, m_file->width());
        // The text may fill two lines less one average character, as wrapping seldom fills the
        // first line exactly. At a width of 200 and a character of 6 that is 394 pixels.
        m_file->setText(metrics.elidedText(m_fileName, Qt::ElideRight, 2 * width - metrics.averageCharWidth()));
        // Caps the label at two lines, even if the wrapping would need a third.
        m_file->setMaximumHeight(2 * metrics.lineSpacing() + 2);
    }

    QString m_id;
    QString m_fileName;
    bool m_selected = false;
    TextLabel *m_radio = nullptr;
    TextLabel *m_title = nullptr;
    TextLabel *m_subtitle = nullptr;
    TextLabel *m_file = nullptr;
    QToolButton *m_pick = nullptr;
};

ColorProfileSection::ColorProfileSection(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const struct
    {
        QString id;
        QString title;
        QString subtitle;
    } tiles[] = {
        {colorProfileIds::srgb, tv::tr(u"sRGB (מומלץ)"_s), tv::tr(u"רוב המדפסות"_s)},
        // A name of its own, the same in every language.
        {colorProfileIds::adobeRgb, u"Adobe RGB"_s, tv::tr(u"מדפסות מקצועיות"_s)},
        {colorProfileIds::noConversion, tv::tr(u"צבעים מקוריים"_s), tv::tr(u"ללא המרת צבע"_s)},
        {colorProfileIds::custom, tv::tr(u"פרופיל מותאם"_s), tv::tr(u"טען קובץ ICC/ICM"_s)},
    };
    for (const auto &entry : tiles) {
        // The section is the parent and deletes the tile; m_tiles only points to it.
        auto *tile = new ColorProfileTile(entry.id, entry.title, entry.subtitle, this);
        const QString id = entry.id;
        // The id is captured by value because the table it comes from ends with the constructor.
        tile->onTap = [this, id] { emit profileSelected(id); };
        if (tile->pickButton())
            connect(tile->pickButton(), &QToolButton::clicked, this, &ColorProfileSection::pickFileRequested);
        column->addWidget(tile);
        m_tiles.push_back(tile);
    }
    // Applied once, so the tiles start in the look's state.
    m_look.selectedId.clear();
    // setLook returns early on a look equal to the present one, which is why the id is cleared
    // first.
    setLook(ColorProfileLook {});
}

void ColorProfileSection::setLook(const ColorProfileLook &look)
{
    if (look == m_look)
        return;
    m_look = look;
    // The ids differ, so at most one tile is selected; an id that matches none leaves them all
    // unselected.
    for (auto *tile : m_tiles)
        tile->setSelected(tile->id() == look.selectedId, look.customPath);
}

// Returned as a plain QWidget, since the tile class is defined only in this source; null for an
// unknown id.
QWidget *ColorProfileSection::tile(const QString &id) const
{
    for (auto *tile : m_tiles) {
        if (tile->id() == id)
            return tile;
    }
    return nullptr;
}

bool ColorProfileSection::isTileSelected(const QString &id) const
{
    for (auto *tile : m_tiles) {
        if (tile->id() == id)
            return tile->selected();
    }
    return false;
}

QLabel *ColorProfileSection::customFileLabel() const
{
    // The constructor always makes the custom tile, so the lookup finds it, and the cast holds
    // because m_tiles contains nothing but these tiles.
    return static_cast<ColorProfileTile *>(tile(colorProfileIds::custom))->fileLabel();
}

QToolButton *ColorProfileSection::pickFileButton() const
{
    return static_cast<ColorProfileTile *>(tile(colorProfileIds::custom))->pickButton();
}

// The printer service is held by reference and must outlive this object. The picker may be null,
// which pickCustomColorProfile reports as a failure.
ColorProfileChoice::ColorProfileChoice(PrinterService &printers, platform::FilePicker *picker, QObject *parent)
    : QObject(parent)
    , m_printers(printers)
    , m_picker(picker)
{
}

void ColorProfileChoice::setLook(const ColorProfileLook &look)
{
    // An equal look emits nothing, so listeners hear only of real changes.
    if (look == m_look)
        return;
    m_look = look;
    emit changed();
}

QCoro::Task<> ColorProfileChoice::loadColorProfile()
{
    // This object or the view may be destroyed during the wait. The guarded pointers turn null
    // then, and they are tested before a member is touched. A view must be set before the call, or
    // the answer is dropped.
    QPointer<ColorProfileChoice> self(this);
    const QPointer<QWidget> view = m_view;
    const QString id = co_await m_printers.getSelectedColorProfile();
    if (!self || !view)
        co_return; // the panel closed before the answer came
    ColorProfileLook look;
    // "custom:/p/a.icc" becomes the custom id with the path "/p/a.icc"; any other id is taken as
    // it is.
    if (id.startsWith(kCustomPrefix)) {
        look.selectedId = colorProfileIds::custom;
        look.customPath = id.mid(kCustomPrefix.size());
    } else {
        look.selectedId = id;
    }
    // Only shown, not stored again, as the value has just come from the host.
    setLook(look);
}

// The id is taken by value because the coroutine can outlast the caller's string.
QCoro::Task<> ColorProfileChoice::onColorProfileSelected(QString id)
{
    // Tapping the selected tile does nothing, so another custom file is chosen with the pick
    // button.
    if (id == m_look.selectedId)
        co_return;
    if (id == colorProfileIds::custom) {
        // The custom tile is not selected yet: that waits for a chosen file, so cancelling leaves
        // the old choice in place.
        co_await pickCustomColorProfile();
        co_return;
    }
    // Starting from the present look keeps the custom path while another profile is selected.
    ColorProfileLook look = m_look;
    look.selectedId = id;
    // Shown before the host is asked to store it, so the tile reacts at once.
    setLook(look);
    // A refused store is not shown: the next start shows what the host has.
    co_await m_printers.setSelectedColorProfile(id);
}

QCoro::Task<> ColorProfileChoice::pickCustomColorProfile()
{
    QString path;
    QString failure;
    // A missing picker, an empty path and a thrown exception all end in the failure text and are
    // handled together below, while cancelling returns without a message.
    if (!m_picker) {
        failure = u"no file picker"_s;
    } else {
        platform::FilePickerOptions options;
        options.title = tv::tr(u"בחר פרופיל צבע ICC/ICM"_s);
        options.extensions = {u"icc"_s, u"icm"_s};
        try {
            const QStringList chosen = m_picker->pickFiles(m_view, options);
            if (chosen.isEmpty())
                co_return; // cancelled: nothing changes
            path = chosen.first();
            if (path.isEmpty())
                failure = u"the picker gave an empty path"_s;
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    if (!failure.isEmpty()) {
        logLine(u"ERROR: Failed to pick custom color profile: "_s + failure);
        // The log line is written in any case, but the message needs a view that is still on
        // screen.
        if (m_view && m_view->isVisible())
            showAppSnackBar(m_view, tv::tr(u"שגיאה בטעינת פרופיל צבע"_s), SnackStyle::error);
        co_return;
    }
    // Copied after the dialog has closed, so a look changed meanwhile is not overwritten with an
    // old copy.
    ColorProfileLook look = m_look;
    look.selectedId = colorProfileIds::custom;
    look.customPath = path;
    setLook(look);
    co_await m_printers.setSelectedColorProfile(kCustomPrefix + path);
}

void connectColorProfileSection(ColorProfileSection *section, ColorProfileChoice *choice)
{
    // Needed because changed reports only later changes; the section would otherwise miss the look
    // already loaded.
    section->setLook(choice->look());
    // The section is the context object, so Qt drops the connection when it is destroyed and the
    // captured pointer is not used afterwards. The two connections below do the same with the
    // choice.
    QObject::connect(choice, &ColorProfileChoice::changed, section,
                     [section, choice] { section->setLook(choice->look()); });
    // The returned task is not awaited: a QCoro coroutine starts at once and runs on by itself.
    QObject::connect(section, &ColorProfileSection::profileSelected, choice,
                     [choice](const QString &id) { choice->onColorProfileSelected(id); });
    QObject::connect(section, &ColorProfileSection::pickFileRequested, choice,
                     [choice] { choice->pickCustomColorProfile(); });
}

} // namespace tv
