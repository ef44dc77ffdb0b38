/*
 * Shows the colour presets as a flow of tiles and runs what the user asks of them: apply, remove,
 * save, import, rename, export and delete. The state object chooses the target photos and runs the
 * work as coroutines against the look service; the panel draws the service's data and forwards
 * clicks. Changes come back through the service's changed signal, relayed as storeChanged, which
 * makes a visible panel rebuild. A coroutine can outlive its panel, so after a wait it checks a
 * guarded pointer before it touches members. Tiles are pooled and tied to presets by position, so
 * the id list and the tiles must be filled together.
 */
#include "app/adjust/lr_presets_panel.h"

#include "app/adjust/user_effect_presets.h"

#include "app/core/completion.h"
#include "app/core/durable_file.h"
#include "app/core/host_link.h"
#include "app/core/snack_bar.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/looks/lr_look_service.h"
#include "app/looks/presets/lr_preset_library.h"
#include "app/photos/image_store.h"
#include "app/shell/app_dialogs.h"
#include "app/shell/app_theme.h"
#include "app/shell/chrome_button.h"
#include "app/shell/flow_layout.h"
#include "app/shell/material_icons.h"
#include "platform/plugins.h"

#include <QAction>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

constexpr char32_t kPresetsGlyph = 0xE41D; // style
constexpr char32_t kSaveGlyph = 0xE161; // save
constexpr char32_t kImportGlyph = 0xE2C6; // file upload
constexpr char32_t kCheckGlyph = 0xE5CA; // check

constexpr int kTileGap = 5;

// Asked for at the moment of use, since the host may offer no plugins. Null means there is no file
// dialog, and import and export then end without a notice.
platform::FilePicker *hostPicker()
{
    return hostLink().plugins ? hostLink().plugins->filePicker() : nullptr;
}

} // namespace

// Replaces the nine characters that Windows forbids in file names with an underscore, then adds
// the extension. "B/W: soft" becomes "B_W_ soft.xmp". The result is only the name suggested in the
// save dialog.
QString presetExportFileName(const QString &presetName)
{
    QString name = presetName;
    for (const QChar c : QStringView(u"\\/:*?\"<>|"))
        name.replace(c, u'_');
    return name + u".xmp"_s;
}

// ---- state

LrPresetsPanelState::LrPresetsPanelState(LrLookService &looks, ImageStore &images, platform::FilePicker *picker,
                                         QObject *parent)
    : QObject(parent)
    , m_looks(looks)
    , m_images(images)
    , m_picker(picker)
{
    // Relayed as a signal of the state, so the panel listens to one object and a change made
    // through another user of the service reaches it too.
    connect(&m_looks, &LrLookService::changed, this, &LrPresetsPanelState::storeChanged);
}

// Without a photo id the targets are all images of the store; with one, a list of that single
// photo. An id the store no longer knows gives an empty list, not the whole event, so an action on
// a vanished photo cannot spill over to the others.
QList<ImageItem> LrPresetsPanelState::targetPhotos() const
{
    if (!photoId)
        return m_images.images();
    const std::optional<ImageItem> photo = m_images.findById(*photoId);
    return photo ? QList<ImageItem> {*photo} : QList<ImageItem> {};
}

// Asks the service instead of keeping a flag here, so a batch this panel did not start also blocks
// a new apply.
bool LrPresetsPanelState::busy() const
{
    return m_looks.runningBatches() > 0;
}

// Collects the distinct preset ids among the targets. With 10 photos on preset A, 2 on B and 3
// whose look names no preset, the set is {A, B}: both tiles are marked, and the last three photos
// add nothing.
QSet<QString> LrPresetsPanelState::usedPresetIds() const
{
    QSet<QString> used;
    for (const ImageItem &photo : targetPhotos())
        if (const LookAssignment *look = m_looks.lookFor(photo); look && look->presetId)
            used.insert(*look->presetId);
    return used;
}

// A widget counts as visible only when its ancestors are shown as well, so a closed surrounding
// panel makes this false too.
bool LrPresetsPanelState::isShown() const
{
    return view && view->isVisible();
}

// The one way to the snack bar for all the operations below. A text that arrives when the panel is
// hidden is dropped, not kept for later.
void LrPresetsPanelState::notice(const QString &text)
{
    if (isShown() && showNotice)
        showNotice(text);
}

// The id is taken by value because the coroutine's frame must own it: the panel's id list may be
// refilled while this one waits. The targets are likewise fixed at the start, so the number in the
// question is the number handed to the batch.
QCoro::Task<void> LrPresetsPanelState::apply(QString presetId)
{
    QPointer<LrPresetsPanelState> self(this);
    const QList<ImageItem> targets = targetPhotos();
    if (targets.isEmpty()) {
        notice(tv::tr(QStringLiteral("אין תמונות להחלה")));
        co_return;
    }
    // Holding the shared pointer keeps the preset alive through the awaits, even if the library
    // lets go of it meanwhile.
    const std::shared_ptr<const LrPreset> preset = m_looks.presetById(presetId);
    if (!preset)
        co_return;
    // Only a change to several photos at once is confirmed. A chosen photo, or an event with a
    // single one, goes straight to the batch.
    if (!photoId && targets.size() > 1) {
        // Made before the await: the compiler cannot keep literals across it.
        const QString title = tv::tr(QStringLiteral("להחיל את \"{0}\" על כל התמונות?"), {preset->name()});
        const QString text = tv::tr(QStringLiteral("הפריסט יוחל על {0} תמונות. אפשר להסיר אותו בכל שלב."),
                                    {QString::number(targets.size())});
        const QString cancel = tv::tr(QStringLiteral("ביטול"));
        const QString action = tv::tr(QStringLiteral("החלה"));
        const bool yes = co_await showConfirmDialog(view, title, text, cancel, action);
        if (!self || !yes)
            co_return;
    }
    // A batch that started while the question was open.
    if (busy())
        co_return;
    // Read just before the batch starts and compared when it ends: an unchanged number tells a
    // batch that ran to its end from one that was stopped.
    const qint64 generation = m_looks.batchGeneration();
    const QString label = tv::tr(QStringLiteral("מחיל פריסט: {0}"), {preset->name()});
    const int done = co_await m_looks.applyPresetToPhotos(targets, preset, label);
    // If the panel was hidden during the batch, both onChanged and the notice are skipped.
    if (!self || !isShown())
        co_return;
    if (onChanged)
        onChanged();
    // A stopped batch did fewer on purpose: no notice for that.
    if (m_looks.batchGeneration() == generation && done < targets.size())
        notice(tv::tr(QStringLiteral("{0} תמונות לא עובדו"), {QString::number(targets.size() - done)}));
}

// Runs at once, without a question or a wait, so no guard is needed. onChanged is called even when
// no look was removed; the notice needs at least one.
void LrPresetsPanelState::remove()
{
    const int n = m_looks.removeLooks(targetPhotos());
    if (onChanged)
        onChanged();
    if (n > 0)
        notice(tv::tr(u"הפריסט הוסר מ-{0} תמונות"_s, {QString::number(n)}));
}

// Stores the look of the first target as a new preset. The targets are read before the dialog
// opens, so the photo used is the one that was first at the click, even if the store changes while
// the name is typed.
QCoro::Task<void> LrPresetsPanelState::saveAsPreset()
{
    QPointer<LrPresetsPanelState> self(this);
    const QList<ImageItem> targets = targetPhotos();
    if (targets.isEmpty())
        co_return;
    const QString title = tv::tr(QStringLiteral("שמירת פריסט"));
    const QString initial = tv::tr(QStringLiteral("הפריסט שלי"));
    const QString hint = tv::tr(QStringLiteral("שם הפריסט..."));
    // Tells the user that only the first photo counts. For a single target there is nothing to
    // choose between, and the note stays empty.
    const QString note
        = !photoId && targets.size() > 1 ? tv::tr(QStringLiteral("נשמרת העריכה של התמונה הראשונה")) : QString();
    const QString cancel = tv::tr(QStringLiteral("ביטול"));
    const QString ok = tv::tr(QStringLiteral("שמירה"));
    // Named, not a braced temporary inside the co_await: GCC 12 destroys
    // such temporaries twice.
    const PresetTextQuestion question {.dialogName = u"savePresetDialog"_s,
                                       .fieldName = u"presetTextField"_s,
                                       .title = title,
                                       .initial = initial,
                                       .hint = hint,
                                       .note = note,
                                       .cancelText = cancel,
                                       .okText = ok,
                                       .fieldMinimumWidth = 260};
    // An empty optional means that no name was given, and nothing is saved.
    const std::optional<QString> name = co_await askPresetText(view, question);
    if (!self || !name)
        co_return;
    const Result<std::shared_ptr<const LrPreset>> saved
        = co_await m_looks.createPresetFromPhoto(targets.first(), *name);
    if (!self)
        co_return;
    if (!saved.isSuccess()) {
        notice(tv::tr(QStringLiteral("לא ניתן לשמור את הפריסטים")));
        co_return;
    }
    notice(tv::tr(QStringLiteral("הפריסט \"{0}\" נשמר"), {*name}));
}

// Imports the chosen files one after another and counts the results, so one bad file does not stop
// the rest.
QCoro::Task<void> LrPresetsPanelState::import()
{
    QPointer<LrPresetsPanelState> self(this);
    // A picker passed to the constructor goes before the host's.
    platform::FilePicker *picker = m_picker ? m_picker : hostPicker();
    if (!picker)
        co_return;
    platform::FilePickerOptions options;
    options.title = tv::tr(QStringLiteral("ייבוא פריסטים (XMP)"));
    options.extensions = {u"xmp"_s};
    options.multiple = true;
    // The call returns only once the user has answered, and the state may be destroyed in that
    // time; hence the check of self although nothing is awaited here.
    const QStringList paths = picker->pickFiles(view, options);
    if (paths.isEmpty() || !self)
        co_return;
    int imported = 0;
    int failed = 0;
    for (const QString &path : paths) {
        QString name = QFileInfo(path).fileName();
        // The bare file name goes to the service along with the text. The ending is cut whatever
        // its case: "Warm.XMP" gives "Warm".
        if (name.endsWith(QStringLiteral(".xmp"), Qt::CaseInsensitive))
            name.chop(4);
        // A file that cannot be read is counted together with those that are not valid presets,
        // and the loop goes on.
        const Result<QString> text = readPresetFile(path);
        if (!text.isSuccess()) {
            ++failed;
            continue;
        }
        const Result<std::shared_ptr<const LrPreset>> preset = co_await m_looks.importPresetXmp(text.value(), name);
        if (!self)
            co_return;
        if (preset.isSuccess())
            ++imported;
        else
            ++failed;
    }
    // Both notices may follow one run: three good files and one bad give "3 imported" and then "1
    // invalid".
    if (imported > 0)
        notice(tv::tr(QStringLiteral("יובאו {0} פריסטים"), {QString::number(imported)}));
    if (failed > 0)
        notice(tv::tr(QStringLiteral("{0} קבצים אינם פריסט XMP תקין"), {QString::number(failed)}));
}

// The dialog starts from the current name. Success is silent; only a failure to store the change
// is reported.
QCoro::Task<void> LrPresetsPanelState::rename(QString presetId)
{
    QPointer<LrPresetsPanelState> self(this);
    const std::shared_ptr<const LrPreset> preset = m_looks.presetById(presetId);
    if (!preset)
        co_return;
    const QString title = tv::tr(QStringLiteral("שינוי שם"));
    const QString cancel = tv::tr(QStringLiteral("ביטול"));
    const QString ok = tv::tr(QStringLiteral("שמירה"));
    // Named, not a braced temporary inside the co_await: GCC 12 destroys
    // such temporaries twice.
    const PresetTextQuestion question {.dialogName = u"renamePresetDialog"_s,
                                       .fieldName = u"presetTextField"_s,
                                       .title = title,
                                       .initial = preset->name(),
                                       .cancelText = cancel,
                                       .okText = ok,
                                       .fieldMinimumWidth = 260};
    const std::optional<QString> name = co_await askPresetText(view, question);
    if (!self || !name)
        co_return;
    // The service has put the old name back; the section stays usable.
    const Result<void> renamed = co_await m_looks.renamePreset(presetId, *name);
    if (self && !renamed.isSuccess())
        notice(tv::tr(QStringLiteral("לא ניתן לשמור את הפריסטים")));
}

// Contains no await and so runs to its end within the call. It is a task all the same, so that the
// menu can await it like rename and delete.
QCoro::Task<void> LrPresetsPanelState::exportPreset(QString presetId)
{
    QPointer<LrPresetsPanelState> self(this);
    const std::shared_ptr<const LrPreset> preset = m_looks.presetById(presetId);
    platform::FilePicker *picker = m_picker ? m_picker : hostPicker();
    if (!preset || !picker)
        co_return;
    platform::FilePickerOptions options;
    options.title = tv::tr(QStringLiteral("ייצוא פריסט"));
    options.extensions = {u"xmp"_s};
    const QString path = picker->pickSaveFile(view, options, presetExportFileName(preset->name()));
    if (path.isEmpty() || !self)
        co_return;
    // Through a temporary file: a failed write leaves the file that was
    // there as it was.
    QString error;
    // The preset is still held by the shared pointer here, so its text can be written even if it
    // left the library while the dialog was open.
    if (!writeFileDurably(path, preset->xmp().toUtf8(), &error)) {
        notice(tv::tr(QStringLiteral("לא ניתן לשמור את הקובץ")));
        co_return;
    }
    notice(tv::tr(QStringLiteral("הפריסט יוצא")));
}

QCoro::Task<void> LrPresetsPanelState::deletePreset(QString presetId)
{
    QPointer<LrPresetsPanelState> self(this);
    // The service has put the preset back in its place.
    const Result<void> deleted = co_await m_looks.deletePreset(presetId);
    if (self && !deleted.isSuccess())
        notice(tv::tr(QStringLiteral("לא ניתן לשמור את הפריסטים")));
}

// ---- tile

LrPresetTile::LrPresetTile(QWidget *parent)
    : QAbstractButton(parent)
    , m_longPress(new QTimer(this))
{
    setCursor(Qt::PointingHandCursor);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(kLongPressMs);
    // Fires while the button is still held. The flag makes the coming release skip the click, and
    // the pressed look is taken back because the menu takes over. A timer brings no mouse event,
    // so the position is read from the cursor.
    connect(m_longPress, &QTimer::timeout, this, [this] {
        m_longPressed = true;
        setDown(false);
        emit menuRequested(QCursor::pos());
    });
}

// The panel calls this for each preset at every rebuild, so an equal look returns early and spares
// a layout pass and a repaint. Otherwise both are requested: the name and the mark alter the size,
// the busy state only the drawing.
void LrPresetTile::setLook(const LrPresetTileLook &look)
{
    if (look == m_look)
        return;
    m_look = look;
    setText(look.name);
    setToolTip(look.hoverText);
    updateGeometry();
    update();
}

// Used for measuring and for drawing alike. If the two differed, the bold name of a selected tile
// would not fit the width computed for it.
QFont LrPresetTile::nameFont() const
{
    QFont f = font();
    if (m_look.selected)
        f.setWeight(QFont::Bold);
    return f;
}

QSize LrPresetTile::sizeHint() const
{
    const QFontMetricsF metrics(nameFont());
    // Rounded up with a pixel to spare: shaped Hebrew measures a fraction
    // wider when drawn than the whole-pixel advance, and the name would lose
    // its last letter to an ellipsis.
    int width = std::min(int(std::ceil(metrics.horizontalAdvance(m_look.name))) + 1, 240) + 24;
    if (m_look.selected)
        width += 18;
    return QSize(width, std::max(28, int(std::ceil(metrics.height())) + 12));
}

void LrPresetTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so that the box, the mark and the name all fade.
    if (m_look.busy)
        p.setOpacity(0.5);
    const AppColorScheme &c = currentAppTheme().colors;
    // The half-pixel inset puts the one-pixel outline on pixel centres, inside the widget; without
    // it half of the line would be cut off at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(m_look.selected ? c.primary : c.outlineVariant, 1));
    p.setBrush(m_look.selected ? c.primary : (isDown() ? c.surfaceVariant : c.surface));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const QColor ink = m_look.selected ? c.onPrimary : c.onSurface;
    QRect inner = rect().adjusted(12, 0, -12, 0);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (m_look.selected) {
        p.setPen(ink);
        p.setFont(materialIconFont(14));
        // The mark stands where reading starts, on the right in a right-to-left layout, and the
        // name's area shrinks by 18 on that same side.
        const QRect mark = rtl ? QRect(inner.right() - 14, 0, 16, height()) : QRect(inner.left(), 0, 16, height());
        p.drawText(mark, Qt::AlignCenter, materialIcon(kCheckGlyph));
        inner = rtl ? inner.adjusted(0, 0, -18, 0) : inner.adjusted(18, 0, 0, 0);
    }
    p.setPen(ink);
    p.setFont(nameFont());
    const QString name = QFontMetrics(nameFont()).elidedText(m_look.name, Qt::ElideRight, inner.width());
    p.drawText(inner, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), name);
}

void LrPresetTile::mousePressEvent(QMouseEvent *event)
{
    // Cleared at each press, so a long press whose release never reached the tile cannot swallow
    // the next click.
    m_longPressed = false;
    // Kept from the base class and accepted, so it does not go on to the parent; its menu opens on
    // release.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    // Started even for a busy tile: a running batch blocks the click, not the menu.
    if (event->button() == Qt::LeftButton)
        m_longPress->start();
    QAbstractButton::mousePressEvent(event);
}

void LrPresetTile::mouseReleaseEvent(QMouseEvent *event)
{
    // Stopped first, so that a short click does not open the menu afterwards.
    m_longPress->stop();
    if (event->button() == Qt::RightButton) {
        event->accept();
        // Dragging off the tile before letting go cancels the menu, as it does for an ordinary
        // click.
        if (rect().contains(event->position().toPoint()))
            emit menuRequested(event->globalPosition().toPoint());
        return;
    }
    // The base class is bypassed here, since its release handler is what emits clicked. The
    // pressed state must therefore be reset by hand.
    if (m_longPressed || (event->button() == Qt::LeftButton && m_look.busy)) {
        // The press opened the menu, or a batch runs: no click.
        m_longPressed = false;
        setDown(false);
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

// ---- section

LrPresetsPanel::LrPresetsPanel(LrLookService &looks, ImageStore &images, std::optional<QString> photoId,
                               QWidget *parent, Clock &clock, platform::FilePicker *picker)
    : QWidget(parent)
    , m_state(new LrPresetsPanelState(looks, images, picker, this))
    , m_clock(clock)
{
    setObjectName(u"lrPresetsPanel"_s);
    // The state must have its photo, view and callbacks before the first rebuild at the end of
    // this constructor reads it.
    m_state->photoId = std::move(photoId);
    m_state->view = this;
    m_state->showNotice
        = [this](const QString &text) { showAppSnackBar(this, text, SnackStyle::normal, m_clock, kAppSnackDuration); };
    m_state->onChanged = [this] { emit onChanged(); };

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(4);
    m_titleIcon = new QLabel(materialIcon(kPresetsGlyph), this);
    m_titleIcon->setFont(materialIconFont(18));
    header->addWidget(m_titleIcon);
    m_title = new TextLabel(this);
    m_title->setObjectName(u"lrPresetsTitle"_s);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    header->addWidget(m_title, 1);
    auto *remove = new QPushButton(this);
    remove->setObjectName(u"lrPresetsRemove"_s);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setFlat(true);
    m_remove = remove;
    header->addWidget(remove);
    m_save = new ChromeButton(ChromeButton::Kind::icon, kSaveGlyph, 18, QString(), this);
    m_save->setObjectName(u"lrPresetsSave"_s);
    header->addWidget(m_save);
    m_import = new ChromeButton(ChromeButton::Kind::icon, kImportGlyph, 18, QString(), this);
    m_import->setObjectName(u"lrPresetsImport"_s);
    header->addWidget(m_import);
    column->addLayout(header);

    m_tiles = new QWidget(this);
    m_tiles->setObjectName(u"lrPresetTiles"_s);
    new FlowLayout(kTileGap, kTileGap, m_tiles);
    column->addWidget(m_tiles);

    m_empty = new QWidget(this);
    m_empty->setObjectName(u"lrPresetsEmpty"_s);
    // One above the other: side by side, the two texts are wider than the
    // panel's column.
    auto *emptyRow = new QVBoxLayout(m_empty);
    emptyRow->setContentsMargins(0, 0, 0, 0);
    auto *emptyImport = new QPushButton(m_empty);
    emptyImport->setObjectName(u"lrPresetsEmptyImport"_s);
    auto *emptySave = new QPushButton(m_empty);
    emptySave->setObjectName(u"lrPresetsEmptySave"_s);
    for (QPushButton *button : {emptyImport, emptySave}) {
        button->setCursor(Qt::PointingHandCursor);
        emptyRow->addWidget(button, 1);
    }
    m_emptyImport = emptyImport;
    m_emptySave = emptySave;
    column->addWidget(m_empty);

    LrPresetsPanelState *s = m_state;
    // With the state as the context object, these connections end when it does, so the captured
    // pointer is not used after that.
    connect(m_remove, &QAbstractButton::clicked, s, [s] { s->remove(); });
    const auto save = [s] {
        // The task is dropped on purpose: the coroutine keeps running without its handle and
        // guards itself against the state's destruction.
        QCoro::Task<void> running = s->saveAsPreset();
        Q_UNUSED(running);
    };
    const auto import = [s] {
        QCoro::Task<void> running = s->import();
        Q_UNUSED(running);
    };
    connect(m_save, &QAbstractButton::clicked, s, save);
    connect(m_emptySave, &QAbstractButton::clicked, s, save);
    connect(m_import, &QAbstractButton::clicked, s, import);
    connect(m_emptyImport, &QAbstractButton::clicked, s, import);
    // A hidden panel skips the work; showEvent catches up when it appears.
    connect(s, &LrPresetsPanelState::storeChanged, this, [this] {
        if (isVisible())
            rebuild();
    });
    // The texts are set in rebuild and not here, so a change of language needs nothing more than
    // this call.
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &LrPresetsPanel::rebuild);

    // The first build shows whatever the service already holds, which may be nothing. Loading is
    // started afterwards and not awaited, so the panel appears without waiting for it.
    rebuild();
    QCoro::Task<void> load = looks.loadPresets();
    Q_UNUSED(load);
}

LrPresetsPanel::~LrPresetsPanel() = default;

// Brings in the store changes that were ignored while the panel was hidden.
void LrPresetsPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    rebuild();
}

void LrPresetsPanel::setPhotoId(const std::optional<QString> &photoId)
{
    if (m_state->photoId == photoId)
        return;
    m_state->photoId = photoId;
    rebuild();
}

// Grows the pool until it holds the index and never shrinks it. The handlers are connected once
// per tile and keep its position, not a preset id, so the same tile can stand for another preset
// after a rebuild. The index must not be negative.
LrPresetTile *LrPresetsPanel::tileAt(int index)
{
    while (int(m_tilePool.size()) <= index) {
        auto *tile = new LrPresetTile(m_tiles);
        // Taken before the tile is appended, so it equals the tile's own index in the pool.
        const int at = int(m_tilePool.size());
        tile->setObjectName(u"lrPresetTile"_s);
        connect(tile, &QAbstractButton::clicked, this, [this, at] {
            // The position is checked against the current ids, which may be fewer than the tiles.
            // Busy is asked again because a click from the keyboard does not pass through the
            // tile's mouse handlers.
            if (at >= int(m_tileIds.size()) || m_state->busy())
                return;
            QCoro::Task<void> running = m_state->apply(m_tileIds[at]);
            Q_UNUSED(running);
        });
        connect(tile, &LrPresetTile::menuRequested, this, [this, at](QPoint globalPos) {
            if (at >= int(m_tileIds.size()))
                return;
            // The id is copied into the coroutine, so a rebuild while the menu is open cannot make
            // it act on the preset that moved into this position.
            QCoro::Task<void> running = openPresetMenu(m_tileIds[at], globalPos);
            Q_UNUSED(running);
        });
        m_tiles->layout()->addWidget(tile);
        m_tilePool.push_back(tile);
    }
    return m_tilePool[index];
}

// Brings texts, buttons and tiles in line with the current data, keeping nothing from the previous
// state, so it may be called at any time and repeatedly.
void LrPresetsPanel::rebuild()
{
    LrLookService &looks = m_state->looks();
    const bool one = m_state->photoId.has_value();
    const bool busy = m_state->busy();
    const QSet<QString> used = m_state->usedPresetIds();
    const bool anyTarget = !m_state->targetPhotos().isEmpty();

    m_title->setText(tv::tr(u"פריסטים"_s));
    m_title->setToolTip(tv::tr(u"תואם לפריסטים של Lightroom® (XMP)"_s));
    m_titleIcon->setToolTip(m_title->toolTip());
    m_remove->setText(tv::tr(u"הסרה"_s));
    m_remove->setToolTip(one ? tv::tr(u"הסרת הפריסט מהתמונה"_s) : tv::tr(u"הסרת הפריסט מכל התמונות"_s));
    // Shown only when a target's look names a preset; a look with slider changes alone does not
    // bring the button up.
    m_remove->setVisible(!busy && !used.isEmpty());
    m_save->setToolTip(tv::tr(u"שמירת העריכה הנוכחית כפריסט"_s));
    m_save->setEnabled(!busy && anyTarget);
    m_import->setToolTip(tv::tr(u"ייבוא פריסט (XMP)"_s));
    m_import->setEnabled(!busy);

    const LrPresetList &presets = looks.presets();
    const QString hover = (one ? tv::tr(u"לחיצה מחילה על התמונה שנבחרה"_s) : tv::tr(u"לחיצה מחילה על כל התמונות"_s))
        + u'\n' + tv::tr(u"קליק ימני: שינוי שם, ייצוא, מחיקה"_s);
    // Refilled in the same order as the tiles: entry i must be the preset shown by tile i, because
    // the click handlers look it up by position.
    m_tileIds.clear();
    for (size_t i = 0; i < presets.size(); ++i) {
        LrPresetTile *tile = tileAt(int(i));
        // Several tiles can be selected at once when the event's photos use different presets.
        tile->setLook({.name = presets[i]->name(),
                       .selected = used.contains(presets[i]->id()),
                       .busy = busy,
                       .hoverText = hover});
        tile->setVisible(true);
        m_tileIds.push_back(presets[i]->id());
    }
    // After a drop from five presets to three, tiles 3 and 4 are hidden and wait in the pool for
    // reuse.
    for (size_t i = presets.size(); i < m_tilePool.size(); ++i)
        m_tilePool[i]->setVisible(false);
    m_tiles->setVisible(!presets.empty());
    // Makes the layout drop its cached sizes, as tiles may have been shown, hidden or resized
    // above.
    m_tiles->layout()->invalidate();

    // The two import and save buttons take the place of the tiles when there is no preset.
    m_empty->setVisible(presets.empty());
    m_emptyImport->setText(tv::tr(u"ייבוא פריסט (XMP)"_s));
    m_emptySave->setText(tv::tr(u"שמירת העריכה כפריסט"_s));
    m_emptySave->setEnabled(anyTarget);
}

// Opens the menu, waits for its answer without blocking the event loop and passes the choice to
// the state.
QCoro::Task<void> LrPresetsPanel::openPresetMenu(QString presetId, QPoint globalPos)
{
    QPointer<LrPresetsPanel> self(this);
    auto *menu = new QMenu(this);
    menu->setObjectName(u"lrPresetMenu"_s);
    // Each opening creates a new menu; without this they would pile up as children of the panel.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setLayoutDirection(appTextDirection());
    // The order matters: the position in this list is the number the switch below acts on.
    const QList<QAction *> actions {menu->addAction(tv::tr(QStringLiteral("שינוי שם"))),
                                    menu->addAction(tv::tr(QStringLiteral("ייצוא לקובץ XMP"))),
                                    menu->addAction(tv::tr(QStringLiteral("מחיקת הפריסט")))};
    actions[0]->setObjectName(u"lrPresetMenuRename"_s);
    actions[1]->setObjectName(u"lrPresetMenuExport"_s);
    actions[2]->setObjectName(u"lrPresetMenuDelete"_s);
    Completion<int> chosen;
    connect(menu, &QMenu::triggered, menu, [chosen, actions, menu](QAction *action) mutable {
        chosen.complete(int(actions.indexOf(action)));
        menu->close();
    });
    // The menu hides before it reports its choice; a menu closed without
    // one answers after that.
    connect(menu, &QMenu::aboutToHide, this,
            [chosen] { QTimer::singleShot(0, [chosen]() mutable { chosen.complete(-1); }); });
    // Returns at once, unlike exec; the coroutine is suspended at the next line until one of the
    // two handlers above answers.
    menu->popup(globalPos);
    const int choice = co_await chosen;
    // The state is a child of the panel, so this check covers the use of m_state as well.
    if (!self)
        co_return;
    switch (choice) {
    case 0:
        co_await m_state->rename(presetId);
        break;
    case 1:
        co_await m_state->exportPreset(presetId);
        break;
    case 2:
        co_await m_state->deletePreset(presetId);
        break;
    // Reached with -1, when the menu was closed without a choice.
    default:
        break;
    }
}

} // namespace tv
