/*
 * Runs a step-by-step tour over the window that holds the AI button and lets a coroutine wait for
 * its answer. showAiTour scrolls the button into view, counts the showing, creates the overlay and
 * waits for its finished signal. The overlay keeps one step index; next and previous change it and
 * call rebuild, which replaces the card's content, while measure and place find the button again
 * and position the card. Painting and clicks derive the lit area from that step and the measured
 * box. close stores the choice not to show the tour again, emits finished and fades out, after
 * which gone lets the overlay be deleted.
 */
#include "app/home/ai_intro_tour.h"

#include "app/ai/service/ai_credits_service.h"
#include "app/ai/studio/ai_credit_chips.h"
#include "app/ai/studio/ai_look_blend.h"
#include "app/ai/studio/before_after_slider.h"
#include "app/core/completion.h"
#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "app/shell/app_theme.h"
#include "app/shell/spotlight_overlay_painter.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace tv {

// The disabling flag wins over the count. Missing preferences read as not disabled and shown zero
// times, so the tour is offered until the count reaches kAiTourMaxShows.
bool shouldShowAiTour(Preferences &preferences)
{
    if (preferences.getBool(QString::fromLatin1(kAiTourDisabledKey)).value_or(false))
        return false;
    return preferences.getInt(QString::fromLatin1(kAiTourShownCountKey)).value_or(0) < kAiTourMaxShows;
}

// Reads the count, adds one and writes it back; a missing count becomes 1.
void countAiTourShown(Preferences &preferences)
{
    const QString key = QString::fromLatin1(kAiTourShownCountKey);
    preferences.setInt(key, preferences.getInt(key).value_or(0) + 1);
}

// The count can stay as it is, since shouldShowAiTour tests this flag first.
void disableAiTour(Preferences &preferences)
{
    preferences.setBool(QString::fromLatin1(kAiTourDisabledKey), true);
}

// Only the door and go steps point at the button. For the others the empty result centres the card
// and leaves nothing on the dim layer to click. A button that could not be measured gives the same
// empty result on the two pointing steps.
std::optional<QRectF> aiTourTarget(AiTourStep step, std::optional<QRectF> buttonBox)
{
    if (step == AiTourStep::door || step == AiTourStep::go)
        return buttonBox;
    return std::nullopt;
}

// Puts the card below the target, or in the middle of the window without one. Example for the door
// step in a window of 1280 by 800, with a button centred at x 1140 and ending at y 60: the width
// is 440, the wanted left edge 920 is held back to 824, the card starts at y 82, and the arrow's
// box starts at 1131, 74.
AiTourCardPlace placeAiTourCard(AiTourStep step, QSizeF window, std::optional<QRectF> target, double contentHeight)
{
    const bool narrowStep = step == AiTourStep::door || step == AiTourStep::go;
    const double width = std::min(narrowStep ? 440.0 : 700.0, window.width() - 32);
    // Below a target, the 40 covers the gap of 22 above the card and leaves 18 under it; a centred
    // card keeps 24 above and below. The floor of 260 wins in a low window.
    const double maxHeight = std::max(260.0, window.height() - (target ? target->bottom() + 40 : 48.0));
    const double height = std::min(contentHeight, maxHeight);
    AiTourCardPlace place;
    if (!target) {
        place.card = QRectF((window.width() - width) / 2, (window.height() - height) / 2, width, height);
        return place;
    }
    const double centre = target->center().x();
    // The inner max keeps the upper bound from dropping below 16, because std::clamp needs its
    // bounds in order. In a window too narrow for both margins the left one is kept.
    const double left = std::clamp(centre - width / 2, 16.0, std::max(16.0, window.width() - width - 16));
    place.card = QRectF(left, target->bottom() + 22, width, height);
    // The arrow follows the button's centre and not the card's, so it still points at the button
    // when the card was pushed sideways.
    place.arrow = QRectF(centre - 9, target->bottom() + 14, 18, 18);
    return place;
}

namespace {

QColor accentColour()
{
    return currentAppTheme().colors.secondary;
}

// The pictures are read from disk beside the program, so a caller has to cope with a file that
// does not load.
QString assetPath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + u"/data/assets/ai_tour/"_s + name;
}

QLabel *text(const QString &value, QWidget *parent, const QString &name = {})
{
    auto *label = new QLabel(value, parent);
    // Plain text keeps characters such as < in a translation from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

QLabel *bold(const QString &value, QWidget *parent, int pixelSize, const QString &name = {})
{
    QLabel *label = text(value, parent, name);
    QFont font = label->font();
    font.setBold(true);
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

// A photo tile of the pictures: w wide, 1.5 w high, an image or a faded
// mark, an accent frame and check when selected, a caption below.
QWidget *photoTile(int w, const QString &image, const QString &caption, bool selected, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *picture = new QLabel(box);
    picture->setFixedSize(w, int(1.5 * w));
    picture->setAlignment(Qt::AlignCenter);
    const QColor accent = accentColour();
    picture->setStyleSheet(selected ? u"QLabel { border: 3px solid %1; border-radius: 9px; }"_s.arg(accent.name())
                                    : u"QLabel { border: 1px solid rgba(128,128,128,90); border-radius: 9px; }"_s);
    if (!image.isEmpty()) {
        // An image that fails to load leaves an empty frame; the faded mark is used only when no
        // name was given.
        const QImage loaded(assetPath(image));
        if (!loaded.isNull())
            picture->setPixmap(QPixmap::fromImage(
                loaded.scaled(picture->size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)));
    } else {
        QFont font = picture->font();
        font.setPixelSize(int(0.34 * w));
        picture->setFont(font);
        picture->setText(u"🖼"_s);
    }
    column->addWidget(picture, 0, Qt::AlignHCenter);
    if (selected) {
        // The check is a child of the picture and in no layout, so it has to be sized and placed
        // by hand. It goes to the trailing top corner, 4 px in: the left one when the interface
        // runs right to left.
        QLabel *check = text(u"✔"_s, picture);
        check->setStyleSheet(
            u"QLabel { background: %1; color: white; border-radius: 8px; padding: 0 3px; }"_s.arg(accent.name()));
        check->adjustSize();
        check->move(picture->layoutDirection() == Qt::RightToLeft ? 4 : w - check->width() - 4, 4);
    }
    if (!caption.isEmpty()) {
        QLabel *label = text(caption, box);
        label->setAlignment(Qt::AlignCenter);
        QFont font = label->font();
        font.setPixelSize(12);
        font.setBold(selected);
        label->setFont(font);
        column->addWidget(label);
    }
    return box;
}

QLabel *aiButtonMark(QWidget *parent)
{
    QLabel *mark = text(u"✦ AI"_s, parent);
    // Keeps the star to the left of the letters in a right-to-left interface too.
    mark->setLayoutDirection(Qt::LeftToRight);
    mark->setStyleSheet(u"QLabel { background: %1; color: white; border-radius: 8px; padding: 4px 10px;"
                        " font-weight: bold; }"_s.arg(accentColour().name()));
    return mark;
}

// Centres a picture in a frame of fixed size, so the card does not change shape between the steps
// that use it. The pictures are built without a parent; the box becomes the owner of the one
// passed in.
QWidget *pictureBox(QWidget *inside, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(u"aiTourPicture"_s);
    box->setFixedSize(340, 330);
    QColor ground = currentAppTheme().colors.surfaceVariant;
    ground.setAlphaF(0.45);
    QColor border = currentAppTheme().colors.outline;
    border.setAlphaF(0.2);
    // The selector names this one frame, so the frames inside the picture keep their own borders.
    // HexArgb carries the alpha values set above, which the default colour name would drop.
    box->setStyleSheet(u"QFrame#aiTourPicture { background: %1; border: 1px solid %2; border-radius: 14px; }"_s.arg(
        ground.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(14, 14, 14, 14);
    column->addStretch(1);
    inside->setParent(box);
    column->addWidget(inside, 0, Qt::AlignCenter);
    column->addStretch(1);
    return box;
}

QWidget *pickPicture()
{
    auto *w = new QWidget;
    auto *column = new QVBoxLayout(w);
    auto *row = new QHBoxLayout;
    row->addWidget(aiButtonMark(w));
    row->addWidget(text(u"👆"_s, w));
    QLabel *here = bold(tv::tr(u"2. לוחצים כאן"_s), w, 13);
    here->setStyleSheet(u"color: %1;"_s.arg(accentColour().name()));
    row->addWidget(here);
    row->addStretch(1);
    column->addLayout(row);
    column->addSpacing(16);
    auto *tiles = new QHBoxLayout;
    tiles->addWidget(photoTile(92, u"before.jpg"_s, tv::tr(u"1. מסמנים"_s), true, w));
    tiles->addWidget(photoTile(92, QString(), QString(), false, w));
    tiles->addWidget(photoTile(92, QString(), QString(), false, w));
    column->addLayout(tiles);
    return w;
}

QWidget *stylePicture()
{
    auto *w = new QWidget;
    auto *column = new QVBoxLayout(w);
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    tiles->addWidget(photoTile(70, u"after.jpg"_s, tv::tr(u"קאובויים"_s), true, w));
    tiles->addWidget(photoTile(70, QString(), tv::tr(u"פיראטים"_s), false, w));
    tiles->addWidget(photoTile(70, QString(), tv::tr(u"גיבורי על"_s), false, w));
    tiles->addWidget(photoTile(70, QString(), tv::tr(u"חוף בשקיעה"_s), false, w));
    column->addLayout(tiles);
    column->addSpacing(16);
    auto *line = new QFrame(w);
    line->setStyleSheet(u"QFrame { border: 1px solid rgba(128,128,128,90); border-radius: 8px; }"_s);
    auto *lineRow = new QHBoxLayout(line);
    lineRow->addWidget(text(u"✎"_s, line));
    QLabel *example = text(QString(), line);
    example->setWordWrap(false);
    // With wrapping off, the sentence is cut to 270 px here, which fits the 312 px the picture box
    // has between its margins.
    const QString full = tv::tr(u"או כותבים: \"קאובויים בעיירה במערב הפרוע\""_s);
    example->setText(example->fontMetrics().elidedText(full, Qt::ElideRight, 270));
    // QLabel is a QFrame, so the border rule of the surrounding line would otherwise be drawn
    // around the text as well.
    example->setStyleSheet(u"border: none;"_s);
    lineRow->addWidget(example, 1);
    column->addWidget(line);
    return w;
}

QWidget *createPicture()
{
    auto *w = new QWidget;
    auto *column = new QVBoxLayout(w);
    auto *row = new QHBoxLayout;
    row->addWidget(photoTile(56, u"before.jpg"_s, QString(), false, w));
    auto *side = new QVBoxLayout;
    QLabel *chip = text(tv::tr(u"סגנון: קאובויים"_s), w);
    chip->setStyleSheet(
        u"QLabel { border: 1px solid rgba(128,128,128,90); border-radius: 12px; padding: 3px 10px; }"_s);
    side->addWidget(chip);
    QLabel *create = text(tv::tr(u"צור · קרדיט 1"_s), w);
    create->setStyleSheet(u"QLabel { background: %1; color: white; border-radius: 10px; padding: 6px 12px;"
                          " font-weight: bold; }"_s.arg(accentColour().name()));
    side->addWidget(create);
    row->addLayout(side);
    row->addStretch(1);
    column->addLayout(row);
    column->addSpacing(18);
    auto *job = new QFrame(w);
    job->setFixedWidth(270);
    job->setStyleSheet(u"QFrame { border: 1px solid rgba(128,128,128,90); border-radius: 10px; }"_s);
    auto *jobColumn = new QVBoxLayout(job);
    auto *jobRow = new QHBoxLayout;
    jobRow->addWidget(text(u"✦"_s, job));
    jobRow->addWidget(bold(tv::tr(u"קאובויים"_s), job, 13), 1);
    jobRow->addWidget(text(tv::tr(u"בתהליך…"_s), job));
    jobColumn->addLayout(jobRow);
    auto *bar = new QProgressBar(job);
    // Equal minimum and maximum make the bar show a busy state instead of a percentage.
    bar->setRange(0, 0);
    bar->setFixedHeight(6);
    bar->setTextVisible(false);
    jobColumn->addWidget(bar);
    jobColumn->addWidget(text(tv::tr(u"אפשר להמשיך לעבוד בינתיים"_s), job));
    // The frame's border rule also matches the labels in it, because QLabel derives from QFrame,
    // so each label has to switch it off.
    for (QLabel *label : job->findChildren<QLabel *>())
        label->setStyleSheet(u"border: none;"_s);
    column->addWidget(job);
    return w;
}

} // namespace

// The overlay becomes a child of the button's window, fills it and follows its size through the
// event filter. The child widgets and both blends must exist before the rebuild at the end, which
// uses them. preferences is held for the overlay's whole life, because close may still write to
// it.
AiIntroTour::AiIntroTour(QWidget *aiButton, Preferences &preferences, AiCreditsService *credits)
    : QWidget(aiButton ? aiButton->window() : nullptr)
    , m_button(aiButton)
    , m_preferences(preferences)
    , m_credits(credits)
{
    setObjectName(u"aiIntroTour"_s);
    setLayoutDirection(appTextDirection());
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    if (parentWidget()) {
        setGeometry(parentWidget()->rect());
        parentWidget()->installEventFilter(this);
    }

    m_ring = new QVariantAnimation(this);
    m_ring->setStartValue(0.0);
    m_ring->setEndValue(1.0);
    m_ring->setDuration(1400);
    // A count of -1 repeats the pulse until close stops it.
    m_ring->setLoopCount(-1);
    connect(m_ring, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_pulse = value.toDouble();
        update();
    });
    m_ring->start();

    // Fades the whole overlay. It starts at 0; fadeIn moves it to 1 and close moves it back to 0.
    m_presence = new AiLookBlend(
        0, 280,
        [this](double t) {
            // At full opacity the layer paints directly, as without the fade.
            if (t >= 1) {
                setGraphicsEffect(nullptr);
                return;
            }
            // One effect is kept and reused during a fade. Clearing it at full opacity deletes it,
            // so the fade out has to create a new one.
            auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
            if (!effect) {
                effect = new QGraphicsOpacityEffect(this);
                setGraphicsEffect(effect);
            }
            effect->setOpacity(t);
        },
        this);
    connect(m_presence, &AiLookBlend::arrived, this, [this](double t) {
        // Arriving at 1 ends the fade in and needs nothing more. Only an arrival at 0 after close
        // hides the overlay and tells the owner that it may be deleted.
        if (t > 0 || !m_closed)
            return;
        hide();
        emit gone();
    });
    // Follows the step index as a fractional value, so the dots can be drawn between two steps.
    m_dotsLook = new AiLookBlend(
        0, 200,
        [this](double) {
            if (m_dots)
                m_dots->update();
        },
        this);

    m_card = new QFrame(this);
    m_card->setObjectName(u"aiTourCard"_s);
    m_card->setStyleSheet(u"QFrame#aiTourCard { background: %1; border-radius: 16px; }"_s.arg(
        currentAppTheme().colors.surfaceContainerHigh.name()));
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(6);
    auto *scroll = new QScrollArea(m_card);
    scroll->setObjectName(u"aiTourScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    column->addWidget(scroll, 1);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(22, 0, 22, 0);
    footer->setSpacing(6);
    m_dots = new QWidget(m_card);
    m_dots->setObjectName(u"aiTourDots"_s);
    // Room for six dots of 7, the 11 by which the current one is longer, and five gaps of 5: 78
    // px. This has to agree with the sizes used in eventFilter and with the number of steps.
    m_dots->setFixedSize(6 * 7 + 11 + 5 * 5, 7);
    footer->addWidget(m_dots);
    footer->addStretch(1);
    m_skip = new QPushButton(m_card);
    m_skip->setObjectName(u"aiTourSkip"_s);
    m_skip->setFlat(true);
    m_previous = new QPushButton(m_card);
    m_previous->setObjectName(u"aiTourPrevious"_s);
    m_previous->setFlat(true);
    m_next = new QPushButton(m_card);
    m_next->setObjectName(u"aiTourNext"_s);
    m_finish = new QPushButton(m_card);
    m_finish->setObjectName(u"aiTourFinish"_s);
    m_finish->setFlat(true);
    m_openNow = new QPushButton(m_card);
    m_openNow->setObjectName(u"aiTourOpenNow"_s);
    for (QPushButton *button : {m_skip, m_previous, m_next, m_finish, m_openNow}) {
        button->setCursor(Qt::PointingHandCursor);
        footer->addWidget(button);
    }
    const QString filled = u"QPushButton { background: %1; color: white; border-radius: 8px; padding: 6px 14px;"
                           " font-weight: bold; }"_s.arg(accentColour().name());
    m_next->setStyleSheet(filled);
    m_openNow->setStyleSheet(filled);
    connect(m_skip, &QPushButton::clicked, this, [this] { close(false); });
    connect(m_previous, &QPushButton::clicked, this, &AiIntroTour::previous);
    connect(m_next, &QPushButton::clicked, this, &AiIntroTour::next);
    connect(m_finish, &QPushButton::clicked, this, [this] { close(false); });
    connect(m_openNow, &QPushButton::clicked, this, [this] { close(true); });
    column->addLayout(footer);

    auto *checkRow = new QHBoxLayout;
    checkRow->setContentsMargins(22, 0, 22, 0);
    m_check = new QCheckBox(m_card);
    m_check->setObjectName(u"aiTourDoNotShow"_s);
    connect(m_check, &QCheckBox::toggled, this, [this](bool on) { m_doNotShowAgain = on; });
    // A check box does not wrap its text, so the words are a separate label that wraps, and the
    // event filter makes a click on them toggle the box.
    m_checkText = text(QString(), m_card, u"aiTourDoNotShowText"_s);
    m_checkText->setStyleSheet(u"font-size: 12px; color: palette(placeholder-text);"_s);
    m_checkText->installEventFilter(this);
    checkRow->addWidget(m_check);
    checkRow->addWidget(m_checkText, 1);
    column->addLayout(checkRow);
    m_dots->installEventFilter(this);

    // The last step shows the balance: ask once when nothing is held.
    if (m_credits) {
        // Connected before the request below, so a change reported during that call is not missed.
        // Only the go step shows the balance, so the other steps are not rebuilt.
        connect(m_credits, &AiCreditsService::changed, this, [this] {
            if (step() == AiTourStep::go)
                rebuild();
        });
        if (!m_credits->status() && !m_credits->isLoading()) {
            // The task is not awaited, because the constructor cannot wait; the card is drawn
            // again when the service reports a change.
            QCoro::Task<AiCreditsService::StatusOutcome> asked = m_credits->fetchStatus();
            Q_UNUSED(asked);
        }
    }
    rebuild();
}

AiIntroTour::~AiIntroTour() = default;

// Builds the content of one step and returns it without a parent; rebuild passes it to the scroll
// area, which then owns it. The door and go steps have only a title and a line of text, and return
// early. The others get a number, a heading, a text and a picture.
QWidget *AiIntroTour::buildContent(AiTourStep s)
{
    auto *content = new QWidget;
    content->setObjectName(u"aiTourStep"_s + QString::number(int(s)));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(22, 20, 22, 8);
    column->setSpacing(10);
    const QColor accent = accentColour();

    struct Numbered
    {
        QString title;
        QString body;
    };
    auto body = [content](const QString &value) {
        QLabel *label = text(value, content, u"aiTourText"_s);
        QFont font = label->font();
        font.setPixelSize(16);
        label->setFont(font);
        QPalette colours = label->palette();
        QColor ink = colours.color(QPalette::WindowText);
        // Softens the text to 85 percent of its own colour, so it follows the palette.
        ink.setAlphaF(0.85);
        colours.setColor(QPalette::WindowText, ink);
        label->setPalette(colours);
        return label;
    };
    if (s == AiTourStep::door || s == AiTourStep::go) {
        if (s == AiTourStep::door) {
            auto *chip = new AiLabelChip(tv::tr(u"חדש"_s), content);
            chip->setObjectName(u"aiTourBadge"_s);
            column->addWidget(chip, 0, Qt::AlignLeading);
        }
        column->addWidget(
            bold(s == AiTourStep::door ? tv::tr(u"חדש: יצירה ב-⁨AI⁩"_s) : tv::tr(u"תורכם!"_s), content, 20,
                 u"aiTourTitle"_s));
        QString line;
        if (s == AiTourStep::door) {
            line = tv::tr(u"כל ה-⁨AI⁩ נמצא כאן, בכפתור המסומן."_s);
        } else {
            // The status may be absent because there is no service or no answer yet. That case,
            // and a balance below 1, falls back to the line that names no number.
            const auto *status = m_credits && m_credits->status() ? &*m_credits->status() : nullptr;
            line = status && status->balance >= 1
                ? tv::tr(u"יש לכם {0} קרדיטים לנסות."_s, {QString::number(status->balance)})
                : tv::tr(u"לחצו על ⁨AI⁩ כדי להתחיל."_s);
        }
        column->addWidget(body(line));
        column->addStretch(1);
        return content;
    }
    const int number = int(s);
    // The blank first entry lets the step's value index the table directly and also serve as the
    // number in the circle. Steps that get here therefore need values from 1 to 4, with an entry
    // for each.
    const Numbered numbered[] = {
        {},
        {tv::tr(u"בוחרים תמונה"_s), tv::tr(u"מסמנים תמונה ולוחצים ⁨AI⁩."_s)},
        {tv::tr(u"בוחרים סגנון"_s), tv::tr(u"לוחצים על דוגמה — או כותבים מה רוצים."_s)},
        {tv::tr(u"לוחצים \"צור\""_s), tv::tr(u"קרדיט 1. פחות מדקה. ממשיכים לעבוד בינתיים."_s)},
        {tv::tr(u"מקבלים תמונה חדשה"_s), tv::tr(u"המקור נשמר, והחדשה נוספת לידו. גררו את החץ."_s)},
    };
    auto *textColumn = new QVBoxLayout;
    auto *heading = new QHBoxLayout;
    heading->setSpacing(12);
    QLabel *circle = text(QString::number(number), content, u"aiTourNumber"_s);
    circle->setFixedSize(34, 34);
    circle->setAlignment(Qt::AlignCenter);
    circle->setStyleSheet(u"QLabel { background: %1; color: white; border-radius: 17px; font-size: 17px;"
                          " font-weight: 900; }"_s.arg(accent.name()));
    heading->addWidget(circle);
    heading->addWidget(bold(numbered[number].title, content, 20, u"aiTourTitle"_s), 1);
    textColumn->addLayout(heading);
    textColumn->addWidget(body(numbered[number].body));
    textColumn->addStretch(1);

    QWidget *picture = nullptr;
    if (s == AiTourStep::result) {
        BeforeAfterSlider::Look look;
        look.before = QImage(assetPath(u"before.jpg"_s));
        look.after = QImage(assetPath(u"after.jpg"_s));
        // The slider is the one picture that is not put in a picture box: it has a size of its
        // own, 300 by 450.
        look.introSweep = true;
        look.compact = false;
        look.cornerRadius = 12;
        auto *slider = new BeforeAfterSlider(look, content);
        slider->setObjectName(u"aiTourSlider"_s);
        slider->setFixedSize(300, 450);
        picture = slider;
    } else if (s == AiTourStep::pick) {
        picture = pictureBox(pickPicture(), content);
    } else if (s == AiTourStep::style) {
        picture = pictureBox(stylePicture(), content);
    } else {
        picture = pictureBox(createPicture(), content);
    }
    // Only the width is read from this placement, so the missing target and a height of 0 do not
    // matter.
    const double cardWidth = placeAiTourCard(s, size(), std::nullopt, 0).card.width();
    // The 44 is the content's two side margins of 22. The card has to be 664 wide for text and
    // picture to sit side by side, which takes a window of at least 696; a narrower one stacks
    // them.
    if (cardWidth - 44 >= 620) {
        auto *row = new QHBoxLayout;
        row->setSpacing(22);
        row->addLayout(textColumn, 1);
        row->addWidget(picture, 0, Qt::AlignTop);
        column->addLayout(row);
    } else {
        column->addLayout(textColumn);
        column->addSpacing(14);
        column->addWidget(picture, 0, Qt::AlignHCenter);
    }
    return content;
}

// Brings the whole card in line with the current step: content, button texts, visible buttons,
// fade, dots and position. It has to run after each change of the step index, and it also runs on
// the go step when the credits change.
void AiIntroTour::rebuild()
{
    const AiTourStep s = step();
    auto *scroll = m_card->findChild<QScrollArea *>(u"aiTourScroll"_s);
    // takeWidget gives the old step back to the caller, so it has to be deleted here. Left in
    // place, it would be deleted at once by setWidget; deleteLater waits for the event loop.
    QWidget *old = scroll->takeWidget();
    if (old)
        old->deleteLater();
    m_content = buildContent(s);
    scroll->setWidget(m_content);
    m_content->setLayoutDirection(layoutDirection());

    m_skip->setText(tv::tr(u"דלגו"_s));
    m_previous->setText(tv::tr(u"הקודם"_s));
    m_next->setText(tv::tr(u"הבא"_s));
    m_finish->setText(tv::tr(u"סיום"_s));
    m_openNow->setText(u"✦ "_s + tv::tr(u"פתחו את ה-⁨AI⁩ עכשיו"_s));
    m_checkText->setText(tv::tr(u"לא להציג את הסיור שוב"_s));
    // The go step swaps skip and next for finish and open now; the door step has no previous.
    m_skip->setVisible(s != AiTourStep::go);
    m_previous->setVisible(s != AiTourStep::door);
    m_next->setVisible(s != AiTourStep::go);
    m_finish->setVisible(s == AiTourStep::go);
    m_openNow->setVisible(s == AiTourStep::go);

    // The new card fades in.
    auto *fade = new QGraphicsOpacityEffect(m_card);
    fade->setOpacity(0);
    // The card takes ownership of the effect and deletes the one it held before.
    m_card->setGraphicsEffect(fade);
    auto *fadeIn = new QVariantAnimation(m_card);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    fadeIn->setDuration(220);
    // The effect is the context of this connection, so once it is deleted the animation no longer
    // writes to it.
    connect(fadeIn, &QVariantAnimation::valueChanged, fade,
            [fade](const QVariant &v) { fade->setOpacity(v.toDouble()); });
    // Drops the effect after the fade, so the card is painted directly again.
    connect(fadeIn, &QVariantAnimation::finished, m_card, [this] { m_card->setGraphicsEffect(nullptr); });
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);

    // The first build puts the long dot straight on its step; later ones slide it there.
    if (m_dotsSet)
        m_dotsLook->moveTo(m_step);
    else
        m_dotsLook->jumpTo(m_step);
    m_dotsSet = true;

    measure();
    place();
    update();
    // Measured again once the frame is drawn: the button may move.
    QTimer::singleShot(0, this, [this] {
        measure();
        place();
    });
}

// Finds the button's box in the overlay's coordinates by mapping both to the shared window and
// subtracting. A button that is deleted, hidden or empty gives no box, so the spotlight goes out
// and the card moves to the middle. It only stores the box; callers run place afterwards to move
// the card.
void AiIntroTour::measure()
{
    std::optional<QRectF> box;
    if (m_button && m_button->isVisible() && !m_button->size().isEmpty())
        box = QRectF(m_button->mapTo(window(), QPoint(0, 0)) - mapTo(window(), QPoint(0, 0)), m_button->size());
    if (box != m_target) {
        m_target = box;
        update();
    }
}

void AiIntroTour::place()
{
    const std::optional<QRectF> target = aiTourTarget(step(), m_target);
    m_card->adjustSize();
    // The 90 stands for what the card needs besides the content, namely the footer, the check row
    // and the spacing. placeAiTourCard may grant less, and the content then scrolls.
    const double wanted = m_content ? m_content->sizeHint().height() + 90 : 300;
    const AiTourCardPlace at = placeAiTourCard(step(), size(), target, wanted);
    m_card->setGeometry(at.card.toAlignedRect());
    m_card->raise();
    update();
}

QRect AiIntroTour::cardRect() const
{
    return m_card->geometry();
}

// The area that reacts to a click is the button's box grown by 6 on each side, so a near miss
// still counts. It is empty on the steps without a target.
std::optional<QRectF> AiIntroTour::tapArea() const
{
    const std::optional<QRectF> target = aiTourTarget(step(), m_target);
    if (!target)
        return std::nullopt;
    return target->adjusted(-6, -6, 6, 6);
}

// On the last step there is nothing to advance to, so it closes without starting. The index thus
// stays within the steps.
void AiIntroTour::next()
{
    if (step() == AiTourStep::go) {
        close(false);
        return;
    }
    ++m_step;
    rebuild();
}

void AiIntroTour::previous()
{
    if (step() == AiTourStep::door)
        return;
    --m_step;
    rebuild();
}

void AiIntroTour::setDoNotShowAgain(bool value)
{
    // A change of the box already stores the value through its toggled signal; the assignment
    // below also covers a box that had this state before.
    m_check->setChecked(value);
    m_doNotShowAgain = value;
}

// Does nothing after close, since it would otherwise turn the fade out around and the overlay
// would stay.
void AiIntroTour::fadeIn()
{
    if (!m_closed)
        m_presence->moveTo(1);
}

// Ends the tour once; later calls return at the guard, so finished is emitted a single time. start
// tells the waiting caller whether to open the AI studio. The preference is written before the
// signal, so whoever handles it finds the choice already stored.
void AiIntroTour::close(bool start)
{
    if (m_closed)
        return;
    if (m_doNotShowAgain)
        disableAiTour(m_preferences);
    m_closed = true;
    m_ring->stop();
    emit finished(start);
    // The fade out is set to 200 ms, shorter than the 280 of the fade in. Its arrival at 0 is what
    // hides the overlay and emits gone.
    m_presence->setDurationMs(200);
    m_presence->moveTo(0);
}

void AiIntroTour::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    SpotlightOverlayPainter spotlight;
    spotlight.target = aiTourTarget(step(), m_target);
    spotlight.pulse = m_pulse;
    spotlight.accent = accentColour();
    spotlight.paint(p, size());
    // Only the arrow is used, and it depends on the target alone, so the card's present height can
    // stand in for the content height.
    const AiTourCardPlace at = placeAiTourCard(step(), size(), spotlight.target, m_card->height());
    if (at.arrow) {
        p.save();
        p.translate(at.arrow->center());
        // A square turned by 45 degrees in the card's colour. Its centre lies 1 px below the
        // card's top edge, and the card is painted over it as a child, so just the upper corner
        // shows, about 12 px high.
        p.rotate(45);
        p.setPen(Qt::NoPen);
        p.setBrush(currentAppTheme().colors.surfaceContainerHigh);
        p.drawRect(QRectF(-9, -9, 18, 18));
        p.restore();
    }
    if (m_step >= 0) {
        // The step dots sit in the card's footer; painted there by the
        // event filter.
    }
}

// Watches three widgets: the window for its size, the label beside the check box for clicks, and
// the dots for painting. Returning true ends the handling of the click and the dots' paint event;
// the window's resize goes on to the window as usual.
bool AiIntroTour::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // The new size brings on resizeEvent, which measures and places again.
        setGeometry(parentWidget()->rect());
    } else if (watched == m_checkText && event->type() == QEvent::MouseButtonRelease) {
        setDoNotShowAgain(!m_doNotShowAgain);
        return true;
    } else if (watched == m_dots && event->type() == QEvent::Paint) {
        QPainter p(m_dots);
        p.setRenderHint(QPainter::Antialiasing);
        QColor muted = currentAppTheme().colors.onSurfaceVariant;
        muted.setAlphaF(0.35);
        double x = 0;
        const bool rtl = m_dots->layoutDirection() == Qt::RightToLeft;
        // Between two steps the long dot shrinks on one and grows on the
        // other, so the row keeps its width.
        const double at = m_dotsLook->value();
        for (int i = 0; i < kAiTourStepCount; ++i) {
            // Nearness to the animated position, from 0 to 1. Halfway between steps 1 and 2, at
            // 1.5, both get 0.5 and are 12.5 wide, together the same 25 as a long dot of 18 and a
            // short one of 7.
            const double current = std::max(0.0, 1 - std::abs(at - i));
            const double w = 7 + 11 * current;
            // x runs from the leading edge, so right to left it is mirrored by measuring from the
            // other side.
            const double left = rtl ? m_dots->width() - x - w : x;
            p.setPen(Qt::NoPen);
            p.setBrush(blendColour(muted, accentColour(), current));
            p.drawRoundedRect(QRectF(left, 0, w, 7), 4, 4);
            x += w + 5;
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void AiIntroTour::mousePressEvent(QMouseEvent *event)
{
    // The dim layer takes every click; only the spotlight's area acts.
    event->accept();
    const std::optional<QRectF> area = tapArea();
    if (!area || !area->contains(event->position()))
        return;
    // On the go step a click on the lit button starts the studio, as the open now button does; on
    // the door step it just moves on.
    if (step() == AiTourStep::go)
        close(true);
    else
        next();
}

// Relies on the mouse tracking switched on in the constructor; without it moves would arrive only
// while a button is held, and the hand cursor would not show on hovering.
void AiIntroTour::mouseMoveEvent(QMouseEvent *event)
{
    const std::optional<QRectF> area = tapArea();
    setCursor(area && area->contains(event->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void AiIntroTour::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close(false);
        return;
    }
    // Other keys are accepted so they do not travel up to the window under the overlay.
    event->accept();
}

// Both the button's place and the room for the card may have changed, so the box is measured
// before the card is placed.
void AiIntroTour::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    measure();
    place();
}

namespace {

// Brings the button into its scroll view, if it sits in one, over 200 ms.
QCoro::Task<> scrollIntoView(QPointer<QWidget> button)
{
    // The caller has checked that the button exists. The pointer is taken by value, so it stays
    // valid in the coroutine while it is suspended.
    QScrollArea *area = nullptr;
    for (QWidget *w = button->parentWidget(); w && !area; w = w->parentWidget())
        area = qobject_cast<QScrollArea *>(w);
    // The nearest scroll area may hold the button outside its scrolled content, and scrolling
    // would then not move it.
    if (!area || !area->widget() || !area->widget()->isAncestorOf(button))
        co_return;
    QScrollBar *h = area->horizontalScrollBar();
    QScrollBar *v = area->verticalScrollBar();
    const QPoint from(h->value(), v->value());
    // Jumps to the end position just to learn it. If nothing moved, or motion is off, the jump is
    // the result; otherwise the bars are set back and the way is animated.
    area->ensureWidgetVisible(button, 0, 0);
    const QPoint to(h->value(), v->value());
    if (from == to || !aiLookMotion())
        co_return;
    h->setValue(from.x());
    v->setValue(from.y());
    QPointer<QScrollBar> hp(h);
    QPointer<QScrollBar> vp(v);
    auto *move = new AiLookBlend(
        0, 200,
        [hp, vp, from, to](double t) {
            // Going from 0 to 120, t at 0.25 sets 30. The bars may be deleted during the
            // animation, so each is checked first.
            if (hp)
                hp->setValue(qRound(from.x() + (to.x() - from.x()) * t));
            if (vp)
                vp->setValue(qRound(from.y() + (to.y() - from.y()) * t));
        },
        area);
    Completion<bool> done;
    QObject::connect(move, &AiLookBlend::arrived, move, [done, move](double) mutable {
        done.complete(true);
        move->deleteLater();
    });
    // The animation belongs to the scroll area and dies with it; this connection ends the wait in
    // that case.
    QObject::connect(move, &QObject::destroyed, [done]() mutable { done.complete(false); });
    move->moveTo(1);
    co_await done;
}

} // namespace

// Shows the tour and returns true when the user chose to start, false when the tour was closed
// otherwise or could not be shown. preferences and credits have to stay alive until the task is
// done, since the overlay goes on using them.
QCoro::Task<bool> showAiTour(QWidget *aiButton, Preferences &preferences, AiCreditsService *credits)
{
    QPointer<QWidget> button(aiButton);
    if (!button || !button->isVisible())
        co_return false;
    co_await scrollIntoView(button);
    // Checked again, because the button may have been deleted or hidden while the scrolling was
    // awaited.
    if (!button || !button->isVisible())
        co_return false;
    // Counted only now, so a showing given up above does not use up one of the allowed times.
    countAiTourShown(preferences);
    auto *tour = new AiIntroTour(button, preferences, credits);
    Completion<bool> closed;
    QObject::connect(tour, &AiIntroTour::finished, tour, [closed](bool start) mutable { closed.complete(start); });
    // If the window is destroyed with the tour still open, finished is never emitted; this ends
    // the wait with false.
    QObject::connect(tour, &QObject::destroyed, [closed]() mutable { closed.complete(false); });
    // The layer stays through its fade out and goes once it is hidden.
    QObject::connect(tour, &AiIntroTour::gone, tour, &QObject::deleteLater);
    tour->show();
    tour->raise();
    // The overlay needs the focus to receive Escape.
    tour->setFocus(Qt::OtherFocusReason);
    tour->fadeIn();
    co_return co_await closed;
}

} // namespace tv
