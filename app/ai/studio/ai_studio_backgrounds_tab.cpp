/*
 * Shows background pictures in titled sections, offers a button that puts a photo's earlier
 * background back, and carries out what their clicks ask for. Both widgets read AiStudioState and
 * bring themselves up to date in sync() whenever it emits changed. A tapped tile leads to
 * applyBackground(), which has the image store compose a new picture and then finishes the studio.
 * Uploading and deleting change a stored list, load it again into the state and call rebuild().
 * Work that outlasts a click holds the state through a QPointer and tests it before going on.
 */
#include "app/ai/studio/ai_studio_backgrounds_tab.h"

#include "app/ai/ai_studio_dialog.h"
#include "app/ai/jobs/ai_jobs_service.h"
#include "app/ai/ondevice/background_composite_service.h"
#include "app/ai/studio/ai_credit_chips.h"
#include "app/ai/studio/ai_studio_flow.h"
#include "app/ai/studio/ai_studio_tiles.h"
#include "app/ai/studio/ai_veil_dialog.h"
#include "app/core/completion.h"
#include "app/core/snack_bar.h"
#include "app/core/texts.h"
#include "app/core/worker_pool.h"
#include "app/photos/image_store.h"
#include "platform/plugins.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// A background's picture filling its box (cover), decoded 320 wide on a
// worker; the broken-image mark when it cannot be read.
class BackgroundPicture : public QWidget
{
public:
    BackgroundPicture(const QString &path, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"aiBackgroundPicture"_s);
        m_loading = load(QPointer<BackgroundPicture>(this), path);
    }
    bool failed() const { return m_failed; }
    bool loaded() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // A null image means either still loading or failed. Loading paints just the base colour;
        // the mark is added once m_failed is set.
        if (m_image.isNull()) {
            p.fillRect(rect(), palette().color(QPalette::Base));
            if (m_failed) {
                p.setPen(palette().color(QPalette::Mid));
                QFont font = p.font();
                font.setPixelSize(26);
                p.setFont(font);
                p.drawText(rect(), Qt::AlignCenter, u"⊘"_s);
            }
            return;
        }
        // The picture is scaled until it covers the box, then the middle is cut out. A 320x200
        // image in a 100x100 box becomes 160x100, and the part drawn starts at x = (160 - 100) / 2
        // = 30.
        const QSize target = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QImage scaled = m_image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        p.drawImage(QPoint(0, 0), scaled,
                    QRect((target.width() - width()) / 2, (target.height() - height()) / 2, width(), height()));
    }

private:
    // Static, with a QPointer in place of this, because the tile may be deleted while the worker
    // decodes. The job captures only the path, so it never touches the widget from the other
    // thread.
    static QCoro::Task<> load(QPointer<BackgroundPicture> self, QString path)
    {
        auto job = [path] {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            const QSize size = reader.size();
            // Scaling is requested before the read, and only downwards: 1600x900 becomes 320x180,
            // while a 300 wide picture keeps its size. The product is taken in 64 bits so a great
            // height cannot overflow, and the minimum of 1 keeps a very flat picture from getting
            // height 0 (2000x4 would give 0).
            if (size.isValid() && size.width() > 320)
                reader.setScaledSize(QSize(320, std::max(1, int(qint64(size.height()) * 320 / size.width()))));
            return reader.read();
        };
        auto decoded = co_await runInWorker(job);
        if (!self)
            co_return;
        // A failed job and an unreadable file both end as a null image, so one test covers them.
        const QImage image = decoded.isSuccess() ? decoded.value() : QImage();
        self->m_image = image;
        self->m_failed = image.isNull();
        self->update();
    }

    QImage m_image;
    bool m_failed = false;
    std::optional<QCoro::Task<>> m_loading;
};

QLabel *sectionTitle(const QString &text, QWidget *parent, const QString &name)
{
    QLabel *title = aiPlainLabel(text, parent, name);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    title->setWordWrap(true);
    return title;
}

// A yes or no question whose answer is the dialog's result code: accept for yes, reject for no.
// The yes button has the fixed text for deleting and is the default button, so the dialog suits
// questions about deletion only.
class ConfirmDialog : public AiVeilDialog
{
public:
    ConfirmDialog(QWidget *context, const QString &title, const QString &text)
        : AiVeilDialog(context, QColor(0, 0, 0, 110), true, [](QSize window) {
            // At most 420 wide with 24 free on each side, but not under 200: a window of 1000
            // gives 420, one of 400 gives 352, and one of 230 gives 200. The height is fixed, so a
            // long text has to fit in 190.
            const int w = std::min(420, std::max(window.width() - 48, 200));
            return QRect((window.width() - w) / 2, (window.height() - 190) / 2, w, 190);
        })
    {
        setObjectName(u"aiConfirmDialog"_s);
        setLayoutDirection(appTextDirection());
        auto *column = new QVBoxLayout(card());
        column->setContentsMargins(20, 18, 20, 14);
        column->addWidget(sectionTitle(title, card(), u"aiConfirmTitle"_s));
        QLabel *body = aiPlainLabel(text, card(), u"aiConfirmText"_s);
        body->setWordWrap(true);
        column->addWidget(body, 1);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        auto *no = new QPushButton(tv::tr(u"ביטול"_s), card());
        no->setObjectName(u"aiConfirmNo"_s);
        no->setFlat(true);
        auto *yes = new QPushButton(tv::tr(u"מחק"_s), card());
        yes->setObjectName(u"aiConfirmYes"_s);
        yes->setDefault(true);
        connect(no, &QPushButton::clicked, this, &QDialog::reject);
        connect(yes, &QPushButton::clicked, this, &QDialog::accept);
        row->addWidget(no);
        row->addWidget(yes);
        column->addLayout(row);
    }
};

class BackgroundsPanel : public QWidget
{
public:
    BackgroundsPanel(AiStudioState &state, QWidget *parent)
        : QWidget(parent)
        , m_state(state)
    {
        setObjectName(u"studioReadyPanel"_s);
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget;
        m_column = new QVBoxLayout(content);
        m_column->setContentsMargins(0, 0, 8, 0);
        m_column->setSpacing(10);
        auto *uploadRow = new QHBoxLayout;
        uploadRow->addStretch(1);
        m_upload = new QPushButton(content);
        m_upload->setObjectName(u"aiUploadBackground"_s);
        connect(m_upload, &QPushButton::clicked, this, [this] { m_picking = pickUserBackground(m_state, this); });
        uploadRow->addWidget(m_upload);
        m_column->addLayout(uploadRow);
        // The sections have a widget of their own, so sync() can empty and refill it without
        // touching the upload row above.
        m_sections = new QWidget(content);
        m_sectionColumn = new QVBoxLayout(m_sections);
        m_sectionColumn->setContentsMargins(0, 0, 0, 0);
        m_sectionColumn->setSpacing(10);
        m_column->addWidget(m_sections);
        m_column->addStretch(1);
        scroll->setWidget(content);
        outer->addWidget(scroll);

        connect(&state, &AiStudioState::changed, this, &BackgroundsPanel::sync);
        // A language change leaves ids and paths as they were, so the key is cleared to have
        // titles and tile labels built again. A computed key has at least the two list-end entries
        // and can never equal the cleared one.
        connect(&isEnglishNotifier(), &BoolNotifier::changed, this, [this] {
            m_shownKey.clear();
            sync();
        });
        // The signals report later changes only; this call gives the panel its first contents.
        sync();
    }

private:
    // An empty list adds nothing, not even its title. The new tiles are also put in m_tiles,
    // through which sync() reaches them later.
    void addSection(const QString &name, const QString &title, const QList<AiBackground> &backgrounds, bool deletable)
    {
        if (backgrounds.isEmpty())
            return;
        auto *section = new QWidget(m_sections);
        section->setObjectName(name);
        auto *column = new QVBoxLayout(section);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(sectionTitle(title, section, name + u"Title"_s));
        auto *flow = new AiFlowBox(12, section);
        for (const AiBackground &background : backgrounds) {
            QWidget *badge = nullptr;
            // A tile has one badge at most: an AI background that is also black and white shows
            // the AI badge alone.
            if (background.category == BackgroundCategory::ai) {
                badge = new AiLabelChip(u"AI"_s);
                badge->setObjectName(u"aiBackgroundAiBadge"_s);
            } else if (background.blackAndWhite) {
                QLabel *bw = aiPlainLabel(u"B&W"_s, nullptr, u"aiBackgroundBwBadge"_s);
                bw->setStyleSheet(u"QLabel { background: rgba(0,0,0,160); color: white; border-radius: 6px;"
                                  " padding: 1px 6px; font-size: 10px; font-weight: bold; }"_s);
                badge = bw;
            }
            auto *tile = new AiSelectableTile(new BackgroundPicture(backgroundFilePath(background), nullptr),
                                              {.deletable = deletable, .label = tv::tr(background.name)}, badge, flow);
            tile->setObjectName(u"aiBackgroundTile"_s);
            tile->setProperty("backgroundId", background.id);
            // The handlers capture a copy of the background, since the list it came from may be
            // replaced while the tile still exists. The coroutines take it by value as well, so
            // they do not depend on the tile once started.
            connect(tile, &AiSelectableTile::tapped, this,
                    [this, background] { m_applying = applyBackground(m_state, background); });
            connect(tile, &AiSelectableTile::deleteRequested, this,
                    [this, background] { m_deleting = deleteBackground(m_state, background, this); });
            flow->items << tile;
            m_tiles << tile;
        }
        column->addWidget(flow);
        m_sectionColumn->addWidget(section);
    }

    void sync()
    {
        AiStudioState &s = m_state;
        m_upload->setText(u"⇪ "_s + tv::tr(u"העלאת רקע מהמחשב"_s));
        m_upload->setEnabled(!s.busy);
        // The key tells whether the tiles must be built again. Each list ends with an empty entry,
        // so an item that moves between lists counts as a change: a|p in the first list gives
        // (a|p, empty, empty), in the second (empty, a|p, empty). The built-in backgrounds do not
        // come from the state and are left out.
        QStringList key;
        for (const QList<AiBackground> *list : {&s.aiBackgrounds, &s.userBackgrounds}) {
            for (const AiBackground &background : *list)
                key << background.id + u'|' + background.path;
            key << QString();
        }
        if (key != m_shownKey) {
            m_shownKey = key;
            m_tiles.clear();
            // A delete request from one of these tiles can lead back here while its signal is
            // still being handled, so the widgets go through deleteLater() and are hidden until
            // then. takeAt() hands over the layout item, which must be deleted separately.
            while (QLayoutItem *item = m_sectionColumn->takeAt(0)) {
                if (QWidget *w = item->widget()) {
                    w->hide();
                    w->deleteLater();
                }
                delete item;
            }
            addSection(
                u"aiBackgroundsAi"_s,
                tv::tr(u"רקעים שיצרתם ב-⁨AI⁩ — כבר שולמו, שימוש חוזר חינם"_s),
                s.aiBackgrounds, true);
            addSection(u"aiBackgroundsUser"_s, tv::tr(u"הרקעים שלי"_s), s.userBackgrounds, true);
            addSection(u"aiBackgroundsStudio"_s, tv::tr(u"סטודיו"_s), studioBackgrounds(), false);
            addSection(u"aiBackgroundsScenes"_s, tv::tr(u"רקעים"_s), sceneBackgrounds(), false);
        }
        // Busy is passed on at every sync, outside the key test, so a change of busy alone keeps
        // the tiles and their decoded pictures.
        for (AiSelectableTile *tile : m_tiles) {
            AiSelectableTile::Look look = tile->look();
            look.busy = s.busy;
            tile->setLook(look);
        }
    }

    // Held by reference and read on every sync, so the state must outlive the panel.
    AiStudioState &m_state;
    QVBoxLayout *m_column = nullptr;
    QPushButton *m_upload = nullptr;
    QWidget *m_sections = nullptr;
    QVBoxLayout *m_sectionColumn = nullptr;
    QStringList m_shownKey;
    QList<AiSelectableTile *> m_tiles;
    // Each holds the task of the latest click of its kind; the next click replaces it.
    std::optional<QCoro::Task<>> m_picking;
    std::optional<QCoro::Task<>> m_applying;
    std::optional<QCoro::Task<>> m_deleting;
};

class RestoreAction : public QPushButton
{
public:
    RestoreAction(AiStudioState &state, QWidget *parent)
        : QPushButton(parent)
        , m_state(state)
    {
        setObjectName(u"aiRestoreBackground"_s);
        setFlat(true);
        connect(this, &QPushButton::clicked, this, [this] { restoreOriginalBackground(m_state); });
        connect(&state, &AiStudioState::changed, this, &RestoreAction::sync);
        connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &RestoreAction::sync);
        sync();
    }

private:
    void sync()
    {
        // Mirrored with the text: the arrow points back in reading order.
        setText((appTextDirection() == Qt::RightToLeft ? u"↪ "_s : u"↩ "_s) + tv::tr(u"החזר רקע מקורי"_s));
        setEnabled(!m_state.busy);
        // Offered only on the ready tab, outside photo picking, for a selected photo that has a
        // non-empty original background path. Busy does not withdraw the offer, it just disables
        // the button.
        const std::optional<ImageItem> photo = m_state.selectedImage();
        const bool offered = m_state.tab == StudioTab::ready && !m_state.pickingPhoto && photo
            && photo->originalBackgroundPath() && !photo->originalBackgroundPath()->isEmpty();
        // The frame shows the header action on tab ready; whether there is
        // anything to restore is this button's to say.
        setMaximumWidth(offered ? QWIDGETSIZE_MAX : 0);
        setProperty("offered", offered);
        setFlat(true);
        // Without border and padding the button has nothing left to draw at width 0.
        setStyleSheet(offered ? QString() : u"QPushButton { border: none; padding: 0; }"_s);
    }

    AiStudioState &m_state;
};

} // namespace

QList<AiBackground> studioBackgrounds()
{
    QList<AiBackground> out;
    for (const AiBackground &background : AiBackground::builtIns()) {
        if (background.category == BackgroundCategory::studio)
            out << background;
    }
    return out;
}

// The exact complement of studioBackgrounds(): every built-in lands in one of the two lists, and
// any category other than studio shows up here.
QList<AiBackground> sceneBackgrounds()
{
    QList<AiBackground> out;
    for (const AiBackground &background : AiBackground::builtIns()) {
        if (background.category != BackgroundCategory::studio)
            out << background;
    }
    return out;
}

// A background that is no asset already carries its full location, and dataFolder is ignored for
// it. An asset bg/a.jpg with an empty dataFolder and the program in /opt/app gives
// /opt/app/data/bg/a.jpg.
QString backgroundFilePath(const AiBackground &background, const QString &dataFolder)
{
    if (!background.isAsset)
        return background.path;
    const QString root = dataFolder.isEmpty() ? QCoreApplication::applicationDirPath() + u"/data"_s : dataFolder;
    return root + u'/' + background.path;
}

QCoro::Task<> applyBackground(AiStudioState &state, AiBackground background)
{
    if (state.busy || !state.imageId)
        co_return;
    QPointer<AiStudioState> self(&state);
    BackgroundCompositeService *compositor = state.jobs.compositor();
    // Tested before startBusy(), so a missing model file leaves no busy state to undo. Without a
    // compositor the test is skipped and compose below returns no path. A value in missing implies
    // a compositor, which makes the dereferences in the message valid.
    if (const std::optional<QString> missing = compositor ? compositor->matting().missingModelFile() : std::nullopt) {
        state.showFailure(modelNotInstalledText(tv::tr(u"החלפת הרקע"_s), *missing, compositor->matting().folder()));
        co_return;
    }
    state.startBusy(tv::tr(u"מחליף רקע…"_s), 0.0);
    const CompositeBackground on {background.id, backgroundFilePath(background), background.blackAndWhite};
    // Handed to the image store, which calls it with the source picture and gets back the path of
    // the composed one, or nothing. A coroutine lambda reads its captures from the lambda object,
    // so that object has to live until composing ends.
    ImageStore::ComposeBackground compose
        = [compositor, on, self](QString source) -> QCoro::Task<std::optional<QString>> {
        if (!compositor)
            co_return std::nullopt;
        // Progress may still be reported after the studio's state is gone, hence the test on each
        // call.
        BackgroundCompositeService::Progress progress = [self](double fraction, const QString &text) {
            if (self)
                self->setProgress(fraction, text);
        };
        const BackgroundReplaceResult result = co_await compositor->replaceBackground(on, source, progress);
        co_return result.path;
    };
    const std::optional<ImageItem> replaced = co_await state.imageStore.replaceBackground(*state.imageId, compose);
    // From here on only self is used; the state reference may dangle after the wait.
    if (!self)
        co_return;
    if (!replaced) {
        self->showFailure(tv::tr(u"לא הצלחתי להחליף רקע — ייתכן שלא זוהו אנשים בתמונה."_s));
        co_return;
    }
    // The ticker is stopped before the test for an open studio, so it also ends when the user
    // closed the studio during the work. Only an open studio is finished.
    self->cancelBusyTicker();
    if (!self->isOpen())
        co_return;
    self->busy = false;
    self->finish(AiStudioResult {});
}

// Opens the dialog without blocking and waits for its result. Anything but acceptance counts as
// no, including a dialog destroyed before it was answered.
QCoro::Task<bool> askStudioConfirmation(QWidget *context, QString title, QString text)
{
    auto *dialog = new ConfirmDialog(context, title, text);
    QPointer<ConfirmDialog> guard(dialog);
    Completion<int> closed;
    // Queued, so the waiting coroutine resumes after the dialog has finished its own closing code.
    QObject::connect(
        dialog, &QDialog::finished, dialog, [closed](int code) mutable { closed.complete(code); },
        Qt::QueuedConnection);
    // If the context's window takes the dialog down with it, finished may never arrive; this keeps
    // the caller from waiting forever. After a normal close it runs as well, but by then the
    // answer has been read into code.
    QObject::connect(dialog, &QObject::destroyed, [closed]() mutable { closed.complete(QDialog::Rejected); });
    dialog->open();
    const int code = co_await closed;
    // The wait may have ended because the dialog was destroyed, so the pointer is tested first.
    if (guard)
        guard->deleteLater();
    co_return code == QDialog::Accepted;
}

// AI backgrounds are removed only after a confirmation; the user's own go at once, without a
// question.
QCoro::Task<> deleteBackground(AiStudioState &state, AiBackground background, QWidget *context)
{
    QPointer<AiStudioState> self(&state);
    if (background.category == BackgroundCategory::ai) {
        const bool yes = co_await askStudioConfirmation(
            context, tv::tr(u"למחוק את רקע ה-⁨AI⁩?"_s),
            tv::tr(u"הרקע יימחק מהמחשב ולא יהיה אפשר לשחזר אותו. תמונות שכבר הוחל עליהן נשארות כמו שהן."_s));
        // The studio can close or vanish while the question is open, so everything needed is
        // tested again after the answer.
        if (!yes || !self || !self->isOpen() || !self->services.aiBackgrounds)
            co_return;
        self->services.aiBackgrounds->remove(background.id);
        // The list is loaded again instead of dropping the one entry, so the panel shows what the
        // store really holds.
        self->aiBackgrounds = self->services.aiBackgrounds->load();
        self->rebuild();
        co_return;
    }
    // Nothing has been awaited on this path, so the state reference is still valid.
    if (!state.services.userBackgrounds)
        co_return;
    state.services.userBackgrounds->remove(background.id);
    state.userBackgrounds = state.services.userBackgrounds->load();
    state.rebuild();
}

// Takes one picture file into the user's list. Having no picker or no store makes the click do
// nothing, and so does cancelling the file choice.
QCoro::Task<> pickUserBackground(AiStudioState &state, QWidget *context)
{
    if (state.busy || !state.services.picker || !state.services.userBackgrounds)
        co_return;
    QPointer<AiStudioState> self(&state);
    QPointer<QWidget> where(context);
    platform::FilePickerOptions options;
    options.title = tv::tr(u"בחר תמונת רקע"_s);
    options.extensions = {u"jpg"_s, u"jpeg"_s, u"png"_s, u"webp"_s};
    const QStringList picked = state.services.picker->pickFiles(context ? context->window() : nullptr, options);
    // The studio may have closed while the file picker was up, so the state is tested again before
    // use.
    if (!self || !self->isOpen() || picked.isEmpty())
        co_return;
    const std::optional<AiBackground> added = self->services.userBackgrounds->add(picked.front());
    if (!added) {
        // The message needs a widget to appear over: the panel if it still exists, otherwise the
        // state's parent.
        showAppSnackBar(where ? where.data() : qobject_cast<QWidget *>(self->parent()),
                        tv::tr(u"הרקע כבר קיים ברשימה"_s), SnackStyle::normal, self->services.clock);
        co_return;
    }
    self->userBackgrounds = self->services.userBackgrounds->load();
    self->rebuild();
}

// Returns nothing for an unknown id, the photo unchanged when it has no original background, and
// otherwise the restored photo. A returned photo therefore does not prove that anything changed.
std::optional<ImageItem> restoreOriginalBackground(ImageStore &images, const QString &id)
{
    const std::optional<ImageItem> photo = images.findById(id);
    if (!photo)
        return std::nullopt;
    if (!photo->originalBackgroundPath() || photo->originalBackgroundPath()->isEmpty())
        return photo;
    // The thumbnail is emptied because it belongs to the picture being dropped, and the original
    // path is cleared so that the restore is not offered again. With path new.jpg and original
    // old.jpg, the result has path old.jpg and neither of the other two.
    ImageItem::Changes changes;
    changes.path = *photo->originalBackgroundPath();
    changes.thumbnailPath = QString();
    changes.clearOriginalBackgroundPath = true;
    const ImageItem restored = photo->copyWith(changes);
    images.replaceImage(restored);
    return restored;
}

// Finishes the studio whether or not the photo was found or had anything to restore.
void restoreOriginalBackground(AiStudioState &state)
{
    if (state.busy || !state.imageId)
        return;
    restoreOriginalBackground(state.imageStore, *state.imageId);
    state.finish(AiStudioResult {});
}

QWidget *buildBackgroundsPanel(AiStudioState &state, QWidget *parent)
{
    return new BackgroundsPanel(state, parent);
}

QWidget *buildRestoreBackgroundAction(AiStudioState &state, QWidget *parent)
{
    return new RestoreAction(state, parent);
}

} // namespace tv
