/*
 * Runs the creating side of the AI studio: the user picks a style or types a prompt, or asks for a
 * fix, and the choice is sent as a paid job. Both widgets keep no choice of their own; they write
 * to the shared AiStudioState through the free functions and redraw from it when the state or the
 * credits service reports a change. createBarLook turns state and account status into what the bar
 * shows and permits, and submitCreation makes sure of the credits before it hands an AiJobRequest
 * to the jobs service. A chosen style and typed text exclude each other, so setting one clears the
 * other. Style previews are fetched separately, behind an address check and limits on size and
 * format.
 */
#include "app/ai/studio/ai_studio_creation_tab.h"

#include "app/ai/ai_studio_dialog.h"
#include "app/ai/jobs/ai_jobs_service.h"
#include "app/ai/ondevice/background_composite_service.h"
#include "app/ai/ondevice/person_matting_service.h"
#include "app/ai/studio/ai_credit_chips.h"
#include "app/ai/studio/ai_credits_dialog.h"
#include "app/ai/studio/ai_studio_flow.h"
#include "app/ai/studio/ai_studio_tiles.h"
#include "app/core/clock.h"
#include "app/core/texts.h"

#include <QBuffer>
#include <QEvent>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// Counted in UTF-16 units, as QString::size() does; the prompt field cuts longer text back to this
// length.
constexpr int kPromptMaxChars = 400;
// Compared with the size the picture's header states, before the pixels are decoded.
constexpr int kPreviewMaxEdge = 4096;

QFont iconFont(int pixelSize)
{
    QFont font(u"Material Icons"_s);
    font.setPixelSize(pixelSize);
    return font;
}

// Null when the state's parent is some other kind of object, so callers check before they read the
// dialog's options.
AiStudioDialog *dialogOf(const AiStudioState &state)
{
    return qobject_cast<AiStudioDialog *>(state.parent());
}

// Finds the field by the object name CreateBar gives it, anywhere below the state's parent. Null
// while no such field exists, so callers need a path that works on the state alone. Renaming the
// field there would break the lookup without a compile error.
QPlainTextEdit *promptFieldOf(const AiStudioState &state)
{
    QObject *root = state.parent();
    return root ? root->findChild<QPlainTextEdit *>(u"aiPromptField"_s) : nullptr;
}

// The prompt emptied without the listener: choosing a style must not be
// undone by its own side effect.
void emptyPromptQuietly(AiStudioState &state)
{
    state.promptText.clear();
    if (QPlainTextEdit *field = promptFieldOf(state)) {
        const QSignalBlocker quiet(field);
        field->clear();
    }
}

// One manager shared by the previews, created on first use and kept for the life of the process,
// so a reply never loses its manager when a panel closes.
QNetworkAccessManager &previewNetwork()
{
    static QNetworkAccessManager *network = [] {
        auto *manager = new QNetworkAccessManager;
        // Redirects are not followed: only the first address passed isAllowedPreviewUrl, and a
        // redirect could lead to one it would refuse. A 3xx answer then ends in the status check
        // of the finished handler.
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        return manager;
    }();
    return *network;
}

// The style's preview over its placeholder; the placeholder stays when the
// address is refused or the picture does not come.
class StylePreview : public QWidget
{
public:
    // The placeholder is built first and the download starts last, so a refused or failed preview
    // needs no further handling. A style without a preview address gets an explanatory line under
    // its icon.
    StylePreview(const AiStyle &style, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"aiStylePreview"_s);
        auto *stack = new QStackedLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        m_placeholder = buildStudioPlaceholder(iconText(styleIconFor(style)),
                                               style.preview ? QString() : tv::tr(u"דוגמה בקרוב"_s), this);
        m_placeholder->setObjectName(u"aiStylePlaceholder"_s);
        const QList<QLabel *> labels = m_placeholder->findChildren<QLabel *>();
        // The placeholder's first label is taken to hold the icon. The star is iconText's
        // substitute for a glyph the icon font lacks, so it keeps the normal font; the others need
        // the icon font to be drawn at all.
        if (!labels.isEmpty() && labels.front()->text() != u"✦"_s)
            labels.front()->setFont(iconFont(30));
        stack->addWidget(m_placeholder);
        if (style.preview)
            fetch(QUrl(*style.preview));
    }
    bool hasPicture() const { return !m_image.isNull(); }

protected:
    // Fills the widget without distortion and crops the overhang evenly. A 400x300 picture in a
    // 100x100 widget is scaled to 133x100, and the source rectangle starts at x = (133 - 100) / 2
    // = 16, y = 0.
    void paintEvent(QPaintEvent *) override
    {
        if (m_image.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize target = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect source((target.width() - width()) / 2, (target.height() - height()) / 2, width(), height());
        const QImage scaled = m_image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        p.drawImage(rect(), scaled, source);
    }

private:
    // Downloads the picture and shows it when it arrives. The tile may be deleted meanwhile by a
    // rebuild of the grid, so the handlers hang on the reply and reach the widget only through a
    // QPointer.
    void fetch(const QUrl &url)
    {
        if (!isAllowedPreviewUrl(url))
            return;
        QNetworkRequest request(url);
        request.setTransferTimeout(20000);
        QNetworkReply *reply = previewNetwork().get(request);
        QPointer<StylePreview> self(this);
        auto bytes = std::make_shared<QByteArray>();
        // The size is checked as data arrives, so an endless or huge answer is cut off early
        // instead of being held in memory until it finishes.
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, bytes] {
            bytes->append(reply->readAll());
            if (bytes->size() > kStylePreviewMaxBytes) {
                bytes->clear();
                // Set before abort(), because aborting brings on the finished handler, which reads
                // this mark.
                reply->setProperty("tooBig", true);
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [self, reply, bytes] {
            // Comes before the early returns, so the reply is released on failure and also when
            // the widget is already gone.
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (!self || reply->error() != QNetworkReply::NoError || reply->property("tooBig").toBool()
                || status != 200)
                return;
            // Picks up what was not yet read by the readyRead handler, which is why the limit is
            // tested once more.
            bytes->append(reply->readAll());
            if (bytes->size() > kStylePreviewMaxBytes)
                return;
            const QImage image = decodeStylePreview(*bytes);
            if (image.isNull())
                return;
            self->m_image = image;
            // Child widgets are painted over their parent, so a visible placeholder would cover
            // the picture drawn in paintEvent.
            self->m_placeholder->hide();
            self->update();
        });
    }

    QWidget *m_placeholder = nullptr;
    QImage m_image;
};

QPushButton *chipButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The texts are kept in the source language and pass through tv::tr only where they are shown or
// applied, so this static list stays valid when the language changes. The prompt for removing an
// object ends open, with a trailing space, for the user to name the object.
const QList<CommonFix> &commonFixes()
{
    static const QList<CommonFix> fixes = {
        {0xf4a1, u"פתיחת עיניים עצומות"_s, u"תפתח את העיניים של מי שעוצם עיניים בתמונה"_s},
        {0xe1bb, u"הסרת חפץ מהרקע"_s, u"תמחק מהרקע את "_s},
        {0xf060e, u"הסרת אנשים ברקע"_s, u"תמחק את האנשים שעוברים ברקע — בלי לגעת באנשים הראשיים"_s},
        {0xf4bc, u"תיקון תאורה"_s, u"תתקן את התאורה: תבהיר אזורים חשוכים ותאזן את החשיפה"_s},
        {0xe253, u"הבהרת פנים בצל"_s, u"תבהיר את הפנים שנמצאות בצל"_s},
        {0xf2ff, u"עין אדומה"_s, u"תסיר את האדמומיות מהעיניים"_s},
        {0xef56, u"ניקוי כתמים"_s, u"תנקה כתמים ולכלוך מהבגדים"_s},
        {0xef62, u"שמיים כחולים"_s, u"תהפוך את השמיים לכחולים עם עננים קלים"_s},
    };
    return fixes;
}

// Looks up the style's icon name, or its group when the icon is empty. A name that is not in the
// table gets the default code point, so a style added by the service still has an icon.
char32_t styleIconFor(const AiStyle &style)
{
    static const QHash<QString, char32_t> icons = {
        {u"beach"_s, 0xf5b3},   {u"palm"_s, 0xf004e},   {u"city"_s, 0xf881},    {u"landmark"_s, 0xf51f},
        {u"flower"_s, 0xf86c},  {u"forest"_s, 0xf0322}, {u"party"_s, 0xf625},   {u"neon"_s, 0xf0005},
        {u"space"_s, 0xf0372},  {u"snow"_s, 0xf516},    {u"castle"_s, 0xf02e5}, {u"retro"_s, 0xf554},
        {u"studio"_s, 0xf008d}, {u"desert"_s, 0xf02ae}, {u"water"_s, 0xf0122},  {u"costume"_s, 0xf0229},
        {u"sport"_s, 0xf01c7},  {u"era"_s, 0xf7ee},     {u"art"_s, 0xf0041},
    };
    const QString key = style.icon.isEmpty() ? style.group : style.icon;
    return icons.value(key, 0xf596);
}

QString iconText(char32_t codePoint)
{
    // A code point the icon font lacks would show as an empty box.
    static const QFontMetrics icons(iconFont(18));
    if (!icons.inFontUcs4(codePoint))
        return u"✦"_s;
    // Several of the code points lie above 0xFFFF and take two QChars, so they cannot be built
    // from a single QChar.
    return QString::fromUcs4(&codePoint, 1);
}

// Alternates effects and backgrounds, effect first, and lets the longer list run on alone. Three
// effects and one background give fx0, bg0, fx1, fx2. When backgrounds are not possible their list
// counts as empty and only effects remain.
QList<StyleChoice> styleChoices(const AiAccountStatus &status, bool backgroundsPossible)
{
    QList<StyleChoice> out;
    const QList<AiStyle> &effects = status.fxStyles;
    const QList<AiStyle> backgrounds = backgroundsPossible ? status.styles : QList<AiStyle>();
    const qsizetype n = std::max(effects.size(), backgrounds.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (i < effects.size())
            out << StyleChoice {effects[i], false};
        if (i < backgrounds.size())
            out << StyleChoice {backgrounds[i], true};
    }
    return out;
}

// Empty until the account status is known, since the styles come with it. Backgrounds are included
// only when there is a compositor whose main matting model is loaded, so the list can grow once
// loading ends.
QList<StyleChoice> styleChoices(const AiStudioState &state)
{
    const auto &status = state.credits.status();
    if (!status)
        return {};
    BackgroundCompositeService *compositor = state.jobs.compositor();
    const bool canComposite = compositor && compositor->matting().hasMainModel();
    return styleChoices(*status, canComposite);
}

void clearSelectedStyle(AiStudioState &state)
{
    state.selectedStyle.reset();
    state.rebuild();
}

// Changing the mode drops the style, the error and the text, because a style has no meaning in fix
// mode and a prompt written for one mode does not carry over. The rebuild comes last so that
// listeners see the finished state.
void setFixMode(AiStudioState &state, bool fixMode)
{
    state.fixMode = fixMode;
    state.selectedStyle.reset();
    state.errorText.reset();
    emptyPromptQuietly(state);
    state.rebuild();
}

void selectStyle(AiStudioState &state, const StyleChoice &choice)
{
    state.selectedStyle = choice;
    state.errorText.reset();
    emptyPromptQuietly(state);
    state.rebuild();
}

// Called for each edit of the prompt. Typed text replaces a chosen style, while empty text leaves
// the style alone, so clearing the field does not deselect anything.
void onPromptChanged(AiStudioState &state, const QString &text)
{
    state.promptText = text;
    if (!text.isEmpty())
        state.selectedStyle.reset();
    state.errorText.reset();
    state.rebuild();
}

// Leaves out the current style so that each press brings a visible change. With one style on offer
// and that one already chosen, no candidate is left and nothing happens.
void pickRandomStyle(AiStudioState &state)
{
    QList<StyleChoice> candidates;
    for (const StyleChoice &choice : styleChoices(state)) {
        if (!state.selectedStyle || !(choice == *state.selectedStyle))
            candidates << choice;
    }
    if (candidates.isEmpty())
        return;
    selectStyle(state, candidates[int(state.random.bounded(quint32(candidates.size())))]);
}

// Puts the fix's text in the prompt field with the cursor at its end, so the user can go on typing
// or send it. Nothing is submitted here. Without a field the state is updated directly.
void applyCommonFix(AiStudioState &state, const CommonFix &fix)
{
    const QString text = tv::tr(fix.prompt);
    if (QPlainTextEdit *field = promptFieldOf(state)) {
        field->setPlainText(text); // the listener runs
        QTextCursor cursor = field->textCursor();
        cursor.movePosition(QTextCursor::End);
        field->setTextCursor(cursor);
        field->setFocus(Qt::OtherFocusReason);
    } else {
        onPromptChanged(state, text);
    }
}

// Works out the whole look of the create bar from the state without changing it, so the button,
// the Enter key and the hint follow the same rules. The order of the tests matters: a blocked
// service or account outranks missing credits, which outrank the plain price text.
CreateBarLook createBarLook(const AiStudioState &state)
{
    CreateBarLook look;
    const auto &status = state.credits.status();
    // A style left in the state is ignored in fix mode, as in submitCreation, so the price and the
    // input test concern the prompt alone.
    look.style = state.fixMode ? std::nullopt : state.selectedStyle;
    look.cost = state.creditCost(look.style);
    // Spaces around the prompt do not count: two letters with blanks on both sides are still too
    // short. submitCreation applies the same minimum of three.
    look.hasInput = look.style.has_value() || state.promptText.trimmed().size() >= 3;
    look.shortOfCredits = status && status->balance < look.cost;
    if (status && !status->available)
        look.blockText
            = tv::tr(u"שירות ה-⁨AI⁩ עוד לא הופעל באתר. נסו שוב מאוחר יותר."_s);
    else if (status && !status->canSpend)
        look.blockText = status->accountNotice;
    // Does not look at the balance, so canCreate and buys can both be true: with balance 0, cost 1
    // and a style chosen, both are set. Callers that treat the two differently must test buys
    // first.
    look.canCreate = status && !look.blockText && look.hasInput && !state.busy;
    look.buys = look.shortOfCredits && !look.blockText && look.hasInput;
    const QString cost = QString::number(look.cost);
    if (look.shortOfCredits)
        look.tooltip = tv::tr(u"אין מספיק קרדיטים — לחצו לקנייה"_s);
    else if (look.cost == 1)
        look.tooltip = tv::tr(u"צור · קרדיט 1"_s);
    else
        look.tooltip = tv::tr(u"צור · {0} קרדיטים"_s, {cost});
    if (look.blockText)
        look.hint = *look.blockText;
    else if (look.shortOfCredits)
        look.hint = tv::tr(u"אין מספיק קרדיטים ליצירה — קנו חבילה בכפתור \"קניית קרדיטים\" למעלה."_s);
    else if (look.cost == 1 && state.fixMode)
        look.hint = tv::tr(u"כל תיקון = קרדיט 1 · תיקון שנכשל לא מחויב · רק מה שביקשתם משתנה"_s);
    else if (look.cost == 1)
        look.hint = tv::tr(u"כל יצירה = קרדיט 1 · יצירה שנכשלה לא מחויבת · הפנים המקוריים מוחזרים לתמונה"_s);
    else
        look.hint = tv::tr(u"כל יצירה = {0} קרדיטים · יצירה שנכשלה לא מחויבת · הפנים של האנשים נשמרים"_s, {cost});
    return look;
}

// True when the balance covers the cost after the credits held for running jobs are taken off.
// With balance 5, 4 reserved and cost 2, only 1 is free, so the purchase dialog opens. An unknown
// status counts as no.
QCoro::Task<bool> ensureCredits(AiStudioState &state, int cost, QWidget *context)
{
    const auto &status = state.credits.status();
    if (!status)
        co_return false;
    if (status->balance - state.jobs.reservedCredits() >= cost)
        co_return true;
    // The studio may be closed while the purchase dialog is open, so the state is reached only
    // through this pointer afterwards.
    QPointer<AiStudioState> self(&state);
    AiCreditsService &credits = state.credits;
    const bool bought = co_await showAiCreditsDialog(context, credits,
                                                     tv::tr(u"אין מספיק קרדיטים ליצירה הזו. קנו חבילה כדי להמשיך."_s));
    if (!bought || !self)
        co_return false;
    // Read afresh, since the purchase changes the balance. A small package may still not cover the
    // cost, so buying alone does not count as success.
    const int balance = self->credits.status() ? self->credits.status()->balance : 0;
    co_return balance - self->jobs.reservedCredits() >= cost;
}

// Sends the current choice as a job. The photo, style, prompt, cost and mode are copied before the
// credits question, because the user can change the state while it waits. Without a status, a
// photo or enough input it ends without doing anything.
QCoro::Task<> submitCreation(AiStudioState &state, QWidget *context)
{
    const std::optional<ImageItem> image = state.selectedImage();
    if (!state.credits.status() || !image)
        co_return;
    const std::optional<StyleChoice> style = state.fixMode ? std::nullopt : state.selectedStyle;
    const QString prompt = state.promptText.trimmed();
    if (!style && prompt.size() < 3)
        co_return;
    const int cost = state.creditCost(style);
    const bool fixMode = state.fixMode;
    QPointer<AiStudioState> self(&state);
    const bool enough = co_await ensureCredits(state, cost, context);
    // The state can outlive the open studio, so both are tested: nothing is sent, and nothing
    // charged, for a studio closed during the purchase.
    if (!enough || !self || !self->isOpen())
        co_return;

    const QString title = fixMode ? tv::tr(u"תיקון: {0}"_s, {prompt}) : (style ? style->style.name : prompt);
    AiJobRequest request;
    request.imageId = image->id();
    request.sourcePath = image->path();
    // The photo as it was before its background was changed; a photo with no recorded original, or
    // an empty path, stands in for itself.
    request.originalPath = image->originalBackgroundPath() && !image->originalBackgroundPath()->isEmpty()
        ? *image->originalBackgroundPath()
        : image->path();
    // Falls back to the full picture so that the job has a path to show even when no thumbnail was
    // made.
    request.thumbPath
        = image->thumbnailPath() && !image->thumbnailPath()->isEmpty() ? *image->thumbnailPath() : image->path();
    request.sourceName = image->displayName();
    request.orientation = aiOrientationFor(image->dimensions().width(), image->dimensions().height());
    request.title = title;
    if (style)
        request.style = style->style;
    request.isBackground = style && style->isBackground;
    request.isFix = fixMode;
    // A request carries either a style or a prompt, never both.
    if (!style)
        request.prompt = prompt;
    request.cost = cost;
    self->jobs.submit(std::move(request));

    AiStudioDialog *dialog = dialogOf(*self);
    // In this mode the dialog ends with the title as its result, so the clearing below, meant for
    // a studio that stays open, is skipped.
    if (dialog && dialog->options().closeAfterSubmit) {
        self->finish(AiStudioResult {.title = title});
        co_return;
    }
    self->lastSentTitle = title;
    self->errorText.reset();
    self->selectedStyle.reset();
    // Emptied without the listener, so the state's listeners are served once, by the rebuild
    // below, after the other fields are set.
    emptyPromptQuietly(*self);
    self->pickingPhoto = true;
    self->rebuild();
}

// Accepts https for a named host, and plain http only for localhost or a literal loopback address
// such as one in 127.x. Addresses that carry a user name or password are refused. Other host names
// are not resolved, so a name that happens to point to this computer does not pass over http.
bool isAllowedPreviewUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https"_s)
        return true;
    if (scheme != u"http"_s)
        return false;
    if (url.host().compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

// Returns a null image for whatever it does not accept, which StylePreview takes as a reason to
// keep the placeholder. Type and dimensions are checked from the header before any pixels are
// decoded.
QImage decodeStylePreview(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > kStylePreviewMaxBytes)
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is judged by the bytes themselves, and the list below decides on that result.
    reader.setDecideFormatFromContent(true);
    // Only raster photo formats: no vector or document readers.
    const QByteArray format = reader.format().toLower();
    static const QList<QByteArray> allowed = {"jpeg", "jpg", "png", "webp", "gif", "bmp"};
    if (!allowed.contains(format))
        return {};
    const QSize size = reader.size();
    // A small file can declare enormous dimensions, so the size is tested before memory is needed
    // for the pixels. A format that cannot tell its size in advance is refused too.
    if (!size.isValid() || size.width() > kPreviewMaxEdge || size.height() > kPreviewMaxEdge)
        return {};
    // Wide pictures are reduced while decoding, which saves memory: 1920x1080 becomes 480x270. The
    // product is taken in 64 bits, and a very flat picture such as 4000x5 would come out with
    // height 0, so at least 1 is kept.
    if (size.width() > 480)
        reader.setScaledSize(QSize(480, std::max(1, int(qint64(size.height()) * 480 / size.width()))));
    return reader.read();
}

namespace {

// The studio's content area with three pages in a fixed order: the styles or fixes, a spinner, and
// the offline notice. sync() chooses among them by index, so the order in which they are added
// must match the numbers there. The parts are built once; later changes only update texts,
// visibility and the style tiles.
class CreationPanel : public QWidget
{
public:
    CreationPanel(AiStudioState &state, QWidget *parent)
        : QWidget(parent)
        , m_state(state)
    {
        setObjectName(u"studioAiPanel"_s);
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        m_pages = new QStackedLayout;
        outer->addLayout(m_pages);

        // 0: the tab's content.
        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 8, 0);
        column->setSpacing(14);
        auto *modes = new QHBoxLayout;
        modes->setSpacing(0);
        m_styleMode = chipButton(QString(), content);
        m_styleMode->setObjectName(u"aiModeStyle"_s);
        m_fixMode = chipButton(QString(), content);
        m_fixMode->setObjectName(u"aiModeFix"_s);
        for (QPushButton *mode : {m_styleMode, m_fixMode}) {
            mode->setCheckable(true);
            mode->setMinimumHeight(36);
            modes->addWidget(mode);
        }
        modes->addStretch(1);
        // A checkable button flips its own mark when clicked, so a click on the mode already
        // active would uncheck it. sync() then sets both marks again from the state.
        connect(m_styleMode, &QPushButton::clicked, this, [this] {
            if (m_state.fixMode)
                setFixMode(m_state, false);
            else
                sync();
        });
        connect(m_fixMode, &QPushButton::clicked, this, [this] {
            if (!m_state.fixMode)
                setFixMode(m_state, true);
            else
                sync();
        });
        column->addLayout(modes);

        m_grid = new AiFlowBox(12, content);
        m_grid->setObjectName(u"aiStyleGrid"_s);
        column->addWidget(m_grid);

        m_fixes = new QWidget(content);
        m_fixes->setObjectName(u"aiCommonFixes"_s);
        auto *fixColumn = new QVBoxLayout(m_fixes);
        fixColumn->setContentsMargins(0, 0, 0, 0);
        m_fixesTitle = aiPlainLabel(QString(), m_fixes);
        QFont bold = m_fixesTitle->font();
        bold.setBold(true);
        m_fixesTitle->setFont(bold);
        fixColumn->addWidget(m_fixesTitle);
        m_fixChips = new AiFlowBox(10, m_fixes);
        for (const CommonFix &fix : commonFixes()) {
            auto *chip = new QToolButton(m_fixChips);
            chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            chip->setAutoRaise(true);
            chip->setCursor(Qt::PointingHandCursor);
            // Keeps the untranslated label with the chip, so sync() can translate it again after a
            // language change.
            chip->setProperty("fixLabel", fix.label);
            connect(chip, &QToolButton::clicked, this, [this, fix] { applyCommonFix(m_state, fix); });
            m_fixChips->items << chip;
        }
        fixColumn->addWidget(m_fixChips);
        column->addWidget(m_fixes);
        column->addStretch(1);
        scroll->setWidget(content);
        m_pages->addWidget(scroll);

        // 1: waiting for the account.
        auto *loading = new QWidget(this);
        auto *loadingColumn = new QVBoxLayout(loading);
        loadingColumn->addStretch(1);
        loadingColumn->addWidget(new AiSpinner(40, 4, loading), 0, Qt::AlignHCenter);
        loadingColumn->addStretch(1);
        loading->setObjectName(u"aiStatusLoading"_s);
        m_pages->addWidget(loading);

        // 2: no account status.
        auto *offline = new QWidget(this);
        offline->setObjectName(u"aiOffline"_s);
        auto *offlineOuter = new QHBoxLayout(offline);
        auto *box = new QWidget(offline);
        box->setMaximumWidth(520);
        auto *offlineColumn = new QVBoxLayout(box);
        offlineColumn->addStretch(1);
        m_offlineIcon = aiPlainLabel(QString(), box, u"aiOfflineIcon"_s);
        m_offlineIcon->setAlignment(Qt::AlignCenter);
        m_offlineIcon->setStyleSheet(u"color: #c62828;"_s);
        m_offlineTitle = aiPlainLabel(QString(), box, u"aiOfflineTitle"_s);
        m_offlineTitle->setFont(bold);
        m_offlineText = aiPlainLabel(QString(), box, u"aiOfflineText"_s);
        m_offlineNote = aiPlainLabel(QString(), box, u"aiOfflineNote"_s);
        m_offlineNote->setStyleSheet(u"font-size: 11px; color: palette(placeholder-text);"_s);
        for (QLabel *label : {m_offlineTitle, m_offlineText, m_offlineNote}) {
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignCenter);
        }
        m_checkNow = new QPushButton(box);
        m_checkNow->setObjectName(u"aiOfflineCheckNow"_s);
        // The outcome is not used here; the panel refreshes through the credits service's changed
        // signal.
        connect(m_checkNow, &QPushButton::clicked, this, [this] {
            QCoro::Task<AiCreditsService::StatusOutcome> asked = m_state.credits.fetchStatus();
            Q_UNUSED(asked);
        });
        offlineColumn->addWidget(m_offlineIcon);
        offlineColumn->addWidget(m_offlineTitle);
        offlineColumn->addWidget(m_offlineText);
        offlineColumn->addWidget(m_offlineNote);
        offlineColumn->addWidget(m_checkNow, 0, Qt::AlignHCenter);
        offlineColumn->addStretch(1);
        offlineOuter->addStretch(1);
        offlineOuter->addWidget(box, 10);
        offlineOuter->addStretch(1);
        m_pages->addWidget(offline);

        connect(&state, &AiStudioState::changed, this, &CreationPanel::sync);
        connect(&state.credits, &AiCreditsService::changed, this, &CreationPanel::sync);
        // The ids do not depend on the language, so they are forgotten to make syncGrid() build
        // the tiles again with labels in the new one.
        connect(&isEnglishNotifier(), &BoolNotifier::changed, this, [this] {
            m_choiceIds.clear();
            sync();
        });
        // Background styles are offered once their people can be cut out.
        if (BackgroundCompositeService *compositor = state.jobs.compositor()) {
            if (!compositor->matting().hasMainModel()) {
                QPointer<CreationPanel> self(this);
                // The pointer and the service are parameters, not captures: a coroutine's frame
                // keeps its parameters, while the lambda object is gone by the time loading ends.
                // After the wait the panel is touched only if it still exists.
                auto load = [](QPointer<CreationPanel> self, PersonMattingService *matting) -> QCoro::Task<> {
                    co_await matting->loadModels();
                    if (self)
                        self->sync();
                };
                m_loading = load(self, &compositor->matting());
            }
        }
        sync();
    }

private:
    // Brings the panel in line with the state and may run at any time and as often as needed. The
    // mode buttons and chips are updated even without an account status, so they are right when
    // the first page comes back.
    void sync()
    {
        AiStudioState &s = m_state;
        m_styleMode->setText(tv::tr(u"סגנון חדש"_s));
        m_fixMode->setText(tv::tr(u"תיקון תמונה"_s));
        m_styleMode->setChecked(!s.fixMode);
        m_fixMode->setChecked(s.fixMode);
        m_styleMode->setEnabled(!s.busy);
        m_fixMode->setEnabled(!s.busy);
        m_fixesTitle->setText(tv::tr(u"תיקונים נפוצים"_s));
        for (QWidget *chip : m_fixChips->items) {
            // The chip box holds QWidget pointers, and only QToolButtons are put in it, so the
            // cast holds as long as that stays so.
            auto *button = static_cast<QToolButton *>(chip);
            button->setText(tv::tr(button->property("fixLabel").toString()));
            button->setEnabled(!s.busy);
            // The label's width changes with the language, and the relayout at the end places the
            // chips by their new sizes.
            button->adjustSize();
        }

        const auto &status = s.credits.status();
        if (!status) {
            // Without a status, a running request shows the spinner, and only a finished one
            // without a result shows the offline page.
            if (s.credits.isLoading()) {
                m_pages->setCurrentIndex(1);
            } else {
                syncOffline();
                m_pages->setCurrentIndex(2);
            }
            return;
        }
        m_pages->setCurrentIndex(0);
        m_grid->setVisible(!s.fixMode);
        m_fixes->setVisible(s.fixMode);
        syncGrid();
        m_fixChips->relayout();
    }

    // Fills the offline page and keeps asking for the account in the background, so the studio
    // recovers without a click.
    void syncOffline()
    {
        AiStudioState &s = m_state;
        // This runs on each change while offline. Making a new timer each time would restart the
        // six seconds again and again, so an active one is left running; one that has stopped is
        // replaced.
        if (!s.statusRecheckTimer || !s.statusRecheckTimer->isActive()) {
            s.statusRecheckTimer = s.services.clock.createTimer();
            QPointer<AiStudioState> state(&s);
            // The timer belongs to the state and can go on after this panel is gone, so the
            // callback uses the state and not the panel. It ends itself once a status is there.
            s.statusRecheckTimer->startRepeating(std::chrono::seconds(6), [state] {
                if (!state || !state->isOpen())
                    return;
                if (state->credits.status()) {
                    state->statusRecheckTimer->stop();
                    return;
                }
                // A slow request may take longer than six seconds; a second one is not started
                // beside it.
                if (!state->credits.isLoading()) {
                    QCoro::Task<AiCreditsService::StatusOutcome> asked = state->credits.fetchStatus();
                    Q_UNUSED(asked);
                }
            });
        }
        const std::optional<QString> &code = s.credits.lastErrorCode();
        // These two codes mean the network did not answer and bring the advice to connect. Other
        // errors are put down to the server, whose own message is shown when it gave one.
        const bool network = code && (*code == u"offline"_s || *code == u"timeout"_s);
        m_offlineIcon->setText(network ? u"⚡"_s : u"☁"_s);
        QFont big = m_offlineIcon->font();
        big.setPixelSize(54);
        m_offlineIcon->setFont(big);
        m_offlineIcon->setProperty("network", network);
        m_offlineTitle->setText(network ? tv::tr(u"אין חיבור לאינטרנט"_s) : tv::tr(u"אין חיבור לשרת של TessaVora"_s));
        // clang-format off
        const QString networkText = tv::tr(u"יצירה ב-⁨AI⁩ עובדת רק עם חיבור לאינטרנט. התחברו לרשת (Wi-Fi או כבל) — המסך יתעדכן לבד ברגע שהחיבור יחזור."_s);
        // clang-format on
        if (network)
            m_offlineText->setText(networkText);
        else
            m_offlineText->setText(s.credits.lastError() && !s.credits.lastError()->isEmpty()
                                       ? *s.credits.lastError()
                                       : tv::tr(u"נסו שוב בעוד רגע."_s));
        // The ready backgrounds work offline only with the matting model here.
        BackgroundCompositeService *compositor = s.jobs.compositor();
        const bool backgroundsHere = compositor && !compositor->matting().missingModelFile();
        m_offlineNote->setText(backgroundsHere ? tv::tr(u"הרקעים המוכנים והתמונות שכבר יצרתם זמינים גם בלי אינטרנט."_s)
                                               : tv::tr(u"התמונות שכבר יצרתם זמינות גם בלי אינטרנט."_s));
        m_checkNow->setText(u"⟳ "_s + tv::tr(u"בדיקת חיבור עכשיו"_s));
    }

    // Rebuilds the tiles only when the offered styles or their order change, since each new tile
    // downloads its preview again. Selection and busy marks are refreshed on each call.
    void syncGrid()
    {
        AiStudioState &s = m_state;
        const QList<StyleChoice> choices = styleChoices(s);
        QStringList ids;
        for (const StyleChoice &choice : choices)
            ids << (choice.isBackground ? u"bg:"_s : u"fx:"_s) + choice.style.id;
        if (ids != m_choiceIds) {
            // Deleted later and not at once, because this can run from a signal of one of these
            // very tiles.
            for (QWidget *tile : m_grid->items)
                tile->deleteLater();
            // Deletion waits for the event loop, so the old tiles are hidden now to keep them from
            // showing under the new ones.
            for (QWidget *tile : m_grid->items)
                tile->hide();
            m_grid->items.clear();
            m_tiles.clear();
            // A random choice makes sense only among two or more styles.
            if (choices.size() >= 2) {
                QWidget *dice = buildStudioPlaceholder(u"🎲"_s, tv::tr(u"בחירה אקראית"_s), nullptr);
                auto *random = new AiSelectableTile(dice, {.label = tv::tr(u"רנדומלי"_s)}, nullptr, m_grid);
                random->setObjectName(u"aiRandomStyle"_s);
                connect(random, &AiSelectableTile::tapped, this, [this] { pickRandomStyle(m_state); });
                // A child added to a parent that is already visible stays hidden until it is
                // shown.
                random->show();
                m_grid->items << random;
            }
            for (const StyleChoice &choice : choices) {
                auto *tile = new AiSelectableTile(new StylePreview(choice.style, nullptr), {.label = choice.style.name},
                                                  nullptr, m_grid);
                tile->setObjectName(u"aiStyleTile"_s);
                tile->setProperty("styleId", choice.style.id);
                tile->setProperty("isBackground", choice.isBackground);
                // The choice is captured by value, because the list it comes from ends with this
                // call.
                connect(tile, &AiSelectableTile::tapped, this, [this, choice] { selectStyle(m_state, choice); });
                tile->show();
                m_grid->items << tile;
                m_tiles << std::make_pair(tile, choice);
            }
            m_choiceIds = ids;
        }
        for (auto &[tile, choice] : m_tiles) {
            // Starts from the tile's present look so that its label and other settings survive;
            // only the two marks change.
            AiSelectableTile::Look look = tile->look();
            look.selected = s.selectedStyle && *s.selectedStyle == choice;
            look.busy = s.busy;
            tile->setLook(look);
        }
        m_grid->relayout();
    }

    // Held by reference, so the state must outlive the panel.
    AiStudioState &m_state;
    QStackedLayout *m_pages = nullptr;
    QPushButton *m_styleMode = nullptr;
    QPushButton *m_fixMode = nullptr;
    AiFlowBox *m_grid = nullptr;
    // The prefixed ids the present tiles were built from, in order; an empty list forces a rebuild
    // as soon as there are styles.
    QStringList m_choiceIds;
    // The style tiles without the random one, each with the choice it stands for. The grid owns
    // the widgets, so this list is cleared together with the grid's items.
    QList<std::pair<AiSelectableTile *, StyleChoice>> m_tiles;
    QWidget *m_fixes = nullptr;
    QLabel *m_fixesTitle = nullptr;
    AiFlowBox *m_fixChips = nullptr;
    QLabel *m_offlineIcon = nullptr;
    QLabel *m_offlineTitle = nullptr;
    QLabel *m_offlineText = nullptr;
    QLabel *m_offlineNote = nullptr;
    QPushButton *m_checkNow = nullptr;
    std::optional<QCoro::Task<>> m_loading;
};

// The bar with the prompt, the send button and the hint. The prompt field and the style chip share
// one place in the row, and exactly one of them is shown. What it shows comes from createBarLook,
// so a new rule for sending belongs there and not in the widget.
class CreateBar : public QWidget
{
public:
    CreateBar(AiStudioState &state, QWidget *parent)
        : QWidget(parent)
        , m_state(state)
    {
        setObjectName(u"studioCreateBar"_s);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        m_card = new QFrame(this);
        m_card->setObjectName(u"aiCreateCard"_s);
        auto *row = new QHBoxLayout(m_card);
        row->setContentsMargins(14, 6, 8, 6);
        row->setSpacing(8);
        row->addWidget(aiPlainLabel(u"✦"_s, m_card));

        m_prompt = new QPlainTextEdit(m_card);
        m_prompt->setObjectName(u"aiPromptField"_s);
        m_prompt->setFrameShape(QFrame::NoFrame);
        m_prompt->setTabChangesFocus(true);
        // The field may grow from one line to four, plus 12 pixels: with a line spacing of 16 that
        // is 28 to 76.
        const int line = m_prompt->fontMetrics().lineSpacing();
        m_prompt->setMinimumHeight(line + 12);
        m_prompt->setMaximumHeight(4 * line + 12);
        m_prompt->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Lets eventFilter see focus changes and the Enter key before the field handles them.
        m_prompt->installEventFilter(this);
        connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] {
            QString text = m_prompt->toPlainText();
            if (text.size() > kPromptMaxChars) {
                text.truncate(kPromptMaxChars);
                // Setting the shortened text would fire this same signal again, so it is blocked
                // and the state is told once, below, with the text already cut.
                const QSignalBlocker quiet(m_prompt);
                m_prompt->setPlainText(text);
                m_prompt->moveCursor(QTextCursor::End);
            }
            onPromptChanged(m_state, text);
        });
        row->addWidget(m_prompt, 1);

        m_chip = new QFrame(m_card);
        m_chip->setObjectName(u"aiStyleChip"_s);
        auto *chipRow = new QHBoxLayout(m_chip);
        chipRow->setContentsMargins(10, 2, 2, 2);
        m_chipIcon = aiPlainLabel(QString(), m_chip);
        m_chipIcon->setFont(iconFont(18));
        m_chipText = aiPlainLabel(QString(), m_chip, u"aiStyleChipText"_s);
        m_chipRemove = new QToolButton(m_chip);
        m_chipRemove->setObjectName(u"aiStyleChipRemove"_s);
        m_chipRemove->setText(u"✕"_s);
        m_chipRemove->setAutoRaise(true);
        connect(m_chipRemove, &QToolButton::clicked, this, [this] { clearSelectedStyle(m_state); });
        chipRow->addWidget(m_chipIcon);
        chipRow->addWidget(m_chipText, 1);
        chipRow->addWidget(m_chipRemove);
        row->addWidget(m_chip, 1);

        m_create = new QPushButton(u"➤"_s, m_card);
        m_create->setObjectName(u"aiCreateButton"_s);
        m_create->setFixedSize(44, 44);
        connect(m_create, &QPushButton::clicked, this, &CreateBar::press);
        row->addWidget(m_create);
        column->addWidget(m_card);

        m_hint = aiPlainLabel(QString(), this, u"aiCreateHint"_s);
        m_hint->setAlignment(Qt::AlignCenter);
        m_hint->setWordWrap(true);
        column->addWidget(m_hint);

        connect(&state, &AiStudioState::changed, this, &CreateBar::sync);
        connect(&state.credits, &AiCreditsService::changed, this, &CreateBar::sync);
        // Jobs are listened to as well, so the bar is worked out again when a job starts or ends.
        connect(&state.jobs, &AiJobsService::changed, this, &CreateBar::sync);
        connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &CreateBar::sync);
        sync();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_prompt) {
            if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
                m_state.promptFocused = event->type() == QEvent::FocusIn;
                // Queued, so the bar is restyled after the field has finished handling the focus
                // event and not in the middle of it.
                QMetaObject::invokeMethod(this, &CreateBar::sync, Qt::QueuedConnection);
            }
            if (event->type() == QEvent::KeyPress) {
                // Enter sends, and Shift+Enter passes through to make a new line. Enter is
                // swallowed even when nothing can be sent, so it never adds a line by accident.
                auto *key = static_cast<QKeyEvent *>(event);
                if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                    && !(key->modifiers() & Qt::ShiftModifier)) {
                    // Being short of credits does not stop this path: submitCreation asks for a
                    // purchase and sends the job once the credits suffice.
                    if (createBarLook(m_state).canCreate)
                        startSubmit();
                    return true;
                }
            }
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void press()
    {
        const CreateBarLook look = createBarLook(m_state);
        // Tested first, because canCreate is also true when credits are short. The button then
        // only opens the purchase dialog and sends nothing, so the user presses again afterwards.
        if (look.buys) {
            openAiCreditsDialog(this, m_state.credits);
            return;
        }
        if (look.canCreate)
            startSubmit();
    }

    void startSubmit() { m_submitting = submitCreation(m_state, this); }

    // Redraws the bar from the state. It is called for each change, also while the user types, so
    // it must not disturb the text or the cursor without need.
    void sync()
    {
        AiStudioState &s = m_state;
        const CreateBarLook look = createBarLook(s);
        const bool chip = look.style.has_value();
        m_prompt->setVisible(!chip);
        m_chip->setVisible(chip);
        // While typing, field and state already agree and the text is left alone; writing it
        // anyway would throw the cursor to the end at each key. The signal is blocked because the
        // text comes from the state and need not be reported back.
        if (m_prompt->toPlainText() != s.promptText) {
            const QSignalBlocker quiet(m_prompt);
            m_prompt->setPlainText(s.promptText);
            m_prompt->moveCursor(QTextCursor::End);
        }
        m_prompt->setPlaceholderText(
            s.fixMode
                ? tv::tr(u"מה לתקן בתמונה? למשל: תמחק את הפח שמאחורי האנשים"_s)
                : tv::tr(u"לאיזה סגנון להפוך את התמונה? למשל: מקסיקנים בפיאסטה צבעונית, כדורגלנים באצטדיון מלא…"_s));
        // Typed text decides its own direction, whatever the interface language. An empty field
        // follows the interface, so the placeholder reads right to left unless the language is
        // English.
        const Qt::LayoutDirection direction
            = s.promptText.isRightToLeft() || (s.promptText.isEmpty() && !isEnglishNotifier().value())
            ? Qt::RightToLeft
            : Qt::LeftToRight;
        QTextOption option = m_prompt->document()->defaultTextOption();
        option.setTextDirection(direction);
        m_prompt->document()->setDefaultTextOption(option);
        if (chip) {
            m_chipIcon->setText(iconText(styleIconFor(look.style->style)));
            m_chipText->setText(tv::tr(u"סגנון: {0}"_s, {look.style->style.name}));
            m_chipRemove->setToolTip(tv::tr(u"הסר"_s));
        }
        m_create->setToolTip(look.tooltip);
        // The button stays enabled when credits are short, since pressing it then leads to buying.
        m_create->setEnabled(look.buys || look.canCreate);
        const bool lit = s.promptFocused || chip;
        // The selector names the card, so the border does not spread to the frames inside it, such
        // as the style chip.
        m_card->setStyleSheet(u"QFrame#aiCreateCard { border-radius: 26px; border: 1.5px solid %1; }"_s.arg(
            lit ? u"palette(highlight)"_s : u"rgba(128,128,128,90)"_s));
        m_hint->setText(look.hint);
        m_hint->setStyleSheet(look.blockText ? u"color: #e67e00; font-size: 11px;"_s
                                             : u"font-size: 11px; color: palette(placeholder-text);"_s);
    }

    AiStudioState &m_state;
    QFrame *m_card = nullptr;
    QPlainTextEdit *m_prompt = nullptr;
    QFrame *m_chip = nullptr;
    QLabel *m_chipIcon = nullptr;
    QLabel *m_chipText = nullptr;
    QToolButton *m_chipRemove = nullptr;
    QPushButton *m_create = nullptr;
    QLabel *m_hint = nullptr;
    // Holds the running submission for the life of the bar; the coroutine itself checks whether
    // the state is still there after waiting.
    std::optional<QCoro::Task<>> m_submitting;
};

} // namespace

// The parent owns the returned widget, as Qt children are owned, and the state must live at least
// as long.
QWidget *buildCreationPanel(AiStudioState &state, QWidget *parent)
{
    return new CreationPanel(state, parent);
}

QWidget *buildCreateBar(AiStudioState &state, QWidget *parent)
{
    return new CreateBar(state, parent);
}

} // namespace tv
