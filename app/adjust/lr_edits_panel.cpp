/*
 * Shows the camera-raw sliders and writes their moves to the look service. LrEditsPanelState holds
 * the logic and the values of a drag in progress, LrSliderRow turns slider steps into values, and
 * LrEditsPanel builds its widgets once and refreshes them in rebuild. A move travels from row to
 * state, is coupled with related sliders, goes to the service, and comes back to the rows through
 * redraw. Open sections, the chosen tab and the strength live in one memory shared by all panels.
 * Automatic enhancement runs as coroutines that may outlast the panel, so they keep their data in
 * a shared Run.
 */
#include "app/adjust/lr_edits_panel.h"

#include "app/adjust/auto_edit_card.h"
#include "app/core/snack_bar.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/core/worker_pool.h"
#include "app/looks/workers/lr_worker_pool.h"
#include "app/photos/image_store.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>

namespace tv {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kTemperature = u"IncrementalTemperature"_s;
const QString kTint = u"IncrementalTint"_s;
// Ordered from dark to bright; coupleSliders takes the index as the position on the tone scale, so
// the order matters.
const std::array<QString, 3> kSplits
    = {u"ParametricShadowSplit"_s, u"ParametricMidtoneSplit"_s, u"ParametricHighlightSplit"_s};

constexpr char32_t kTuneGlyph = 0xE429; // tune
constexpr char32_t kChevronGlyph = 0xE5CC; // chevron right

// (temperature, highest tint) measured along the cooling side; between two
// points the cap is interpolated.
constexpr std::array<std::pair<double, double>, 21> kTintCaps = {{
    {-100, 13}, {-95, 17}, {-90, 21}, {-85, 26}, {-80, 30}, {-75, 35}, {-70, 40},
    {-65, 46},  {-60, 51}, {-55, 56}, {-50, 62}, {-45, 68}, {-40, 75}, {-35, 82},
    {-30, 89},  {-25, 97}, {-20, 98}, {-15, 98}, {-10, 98}, {-5, 98},  {0, 98},
}};

// The pointer leads into the shared table, so it needs no release. Unknown keys give null, which
// callers must check.
const LrSliderSpec *specOf(const QString &key)
{
    const QHash<QString, LrSliderSpec> &specs = lrSliderSpecsByKey();
    const auto found = specs.constFind(key);
    return found == specs.constEnd() ? nullptr : &*found;
}

} // namespace

// One instance for the whole process: a panel that is closed and opened again finds its sections,
// tab and strength as they were, and two panels would share them.
LrEditsPanelMemory &lrEditsPanelMemory()
{
    static LrEditsPanelMemory memory;
    return memory;
}

// The highest tint allowed at a temperature. At -47 the neighbours are (-50, 62) and (-45, 68), so
// the cap is 62 + 6 * 3 / 5 = 65.6. From 0 upwards it is 100, a small step up from the 98 just
// below zero.
double tintCapForTemperature(double t)
{
    if (t >= 0)
        return 100;
    if (t <= -100)
        return 13;
    // The points must stay sorted by temperature: the first one at or above t closes the interval,
    // and the one before it opens it. Starting at 1 keeps i - 1 valid.
    for (size_t i = 1; i < kTintCaps.size(); ++i) {
        const auto [t1, c1] = kTintCaps[i];
        if (t <= t1) {
            const auto [t0, c0] = kTintCaps[i - 1];
            return c0 + (c1 - c0) * (t - t0) / (t1 - t0);
        }
    }
    return 98;
}

// ---- state

struct LrEditsPanelState::Run
{
    Run(LrLookService &l, ImageStore &i)
        : looks(l)
        , images(i)
    {
    }

    // References, not owners: the service and the store must outlive the run, even when the panel
    // does not.
    LrLookService &looks;
    ImageStore &images;
    std::deque<ImageItem> queue;
    int total = 0;
    // Photos whose values were handed over, and in a single-photo run also baked. done counts
    // every photo finished with, failures included, and drives the progress.
    int applied = 0;
    int done = 0;
    bool bakeFailed = false;
    qint64 generation = 0;
    // Copied from the panel memory at the start, so moving the strength control during a run does
    // not give later photos another strength.
    double strength = 0.75;

    // A run remembers the batch generation it started with. Once the service reports another
    // number, the loops see it at their next check and leave without applying more.
    bool stopped() const { return looks.batchGeneration() != generation; }
};

LrEditsPanelState::LrEditsPanelState(LrLookService &looks, ImageStore &images, std::optional<QString> photoId,
                                     Clock &clock, QObject *parent)
    : QObject(parent)
    , m_looks(looks)
    , m_images(images)
    , m_clock(clock)
    , m_photoId(std::move(photoId))
{
}

LrEditsPanelState::~LrEditsPanelState() = default;

void LrEditsPanelState::doRedraw()
{
    if (redraw)
        redraw();
}

// No id means that all photos are targets. The live values belong to the previous target's drag,
// so they are dropped before the redraw; otherwise the new photo would show them as its own.
void LrEditsPanelState::setPhotoId(const std::optional<QString> &photoId)
{
    if (photoId == m_photoId)
        return;
    m_photoId = photoId;
    m_liveValues.clear();
    warmUpSources();
    doRedraw();
}

// An id that is no longer in the store gives an empty list and not the whole store, so an edit
// can't spread to all photos when its photo disappears.
QList<ImageItem> LrEditsPanelState::targetPhotos() const
{
    if (!m_photoId)
        return m_images.images();
    const std::optional<ImageItem> photo = m_images.findById(*m_photoId);
    return photo ? QList<ImageItem> {*photo} : QList<ImageItem> {};
}

// A value being dragged wins over the stored one, which keeps the rows in step with the hand while
// the service works. With several targets the first photo speaks for all, even where the others
// differ.
double LrEditsPanelState::displayValue(const LrSliderSpec &spec) const
{
    if (const auto live = m_liveValues.find(spec.key); live != m_liveValues.end())
        return live->second;
    const QList<ImageItem> targets = targetPhotos();
    if (targets.isEmpty())
        return spec.defaultValue;
    return m_looks.currentValue(targets.first(), spec.key);
}

// Returns every key that must be written together with the moved one. It reads the partners
// through displayValue, so live values count, and it changes nothing itself; both the drag and its
// end call it and so follow the same rules.
LrValues LrEditsPanelState::coupleSliders(const LrSliderSpec &spec, double v) const
{
    auto shown = [this](const QString &key) {
        const LrSliderSpec *s = specOf(key);
        return s ? displayValue(*s) : 0.0;
    };
    if (spec.key == kTemperature || spec.key == kTint) {
        const bool isTint = spec.key == kTint;
        const double t = isTint ? shown(kTemperature) : v;
        const double n = isTint ? v : shown(kTint);
        // Rounded down so that a fractional cap is not exceeded: 65.6 allows 65. With tint at 70,
        // moving temperature to -60 returns both keys, with tint at 51. Moving temperature back up
        // does not bring the 70 back.
        const double cap = std::floor(tintCapForTemperature(t));
        if (isTint && n > cap)
            v = cap;
        LrValues out {{spec.key, v}};
        if (n > cap)
            out[kTint] = cap;
        return out;
    }
    const auto split = std::find(kSplits.begin(), kSplits.end(), spec.key);
    if (split != kSplits.end()) {
        // With splits at 25, 50 and 75, moving the middle one to 70 pushes the last to 80 and
        // leaves the first. All three are returned, moved or not.
        const int j = int(split - kSplits.begin());
        std::array<double, 3> s {};
        for (int i = 0; i < 3; ++i)
            s[size_t(i)] = i == j ? v : shown(kSplits[size_t(i)]);
        // The three points keep at least 10 between them: the moved one
        // pushes its neighbours away.
        for (int i = j + 1; i <= 2; ++i)
            if (s[size_t(i)] < s[size_t(i - 1)] + 10)
                s[size_t(i)] = s[size_t(i - 1)] + 10;
        // Goes outwards from the moved point, so a push carries on down the chain: moving the last
        // of 25, 50, 75 to 30 puts the middle at 20, and that puts the first at 10.
        for (int i = j - 1; i >= 0; --i)
            if (s[size_t(i)] > s[size_t(i + 1)] - 10)
                s[size_t(i)] = s[size_t(i + 1)] - 10;
        LrValues out;
        for (int i = 0; i < 3; ++i)
            out[kSplits[size_t(i)]] = s[size_t(i)];
        return out;
    }
    return {{spec.key, v}};
}

bool LrEditsPanelState::sectionHasChanges(const LrSliderGroup &group) const
{
    return std::any_of(group.sliders.begin(), group.sliders.end(),
                       [this](const LrSliderSpec &spec) { return displayValue(spec) != spec.defaultValue; });
}

bool LrEditsPanelState::anyTargetHasLook() const
{
    const QList<ImageItem> targets = targetPhotos();
    return std::any_of(targets.begin(), targets.end(),
                       [this](const ImageItem &photo) { return m_looks.lookFor(photo) != nullptr; });
}

// Wider than canEnhance: renders still pending count too. A pending render therefore hides the
// reset-all button but does not disable the automatic edit.
bool LrEditsPanelState::busy() const
{
    return m_busy || m_looks.runningBatches() > 0 || m_looks.pendingCount() > 0;
}

bool LrEditsPanelState::canEnhance() const
{
    return !targetPhotos().isEmpty() && m_looks.runningBatches() == 0;
}

// One step of a drag. The coupled values are stored as live before the redraw, so a partner slider
// that was pushed moves on screen at once, ahead of the preview asked of the service.
void LrEditsPanelState::sliderChanged(const LrSliderSpec &spec, double value)
{
    const LrValues coupled = coupleSliders(spec, spec.snap(value));
    for (const auto &[key, v] : coupled)
        m_liveValues[key] = v;
    const QList<ImageItem> targets = targetPhotos();
    doRedraw();
    if (!targets.isEmpty())
        m_looks.applyValues(targets, coupled, {.preview = true, .interactive = true});
}

// The lasting write at the end of a move. Coupling runs while the live values still exist, because
// it reads the partners from them; they are erased after the write, and from then on the rows show
// what the service holds.
void LrEditsPanelState::sliderChangeEnded(const LrSliderSpec &spec, double value)
{
    const LrValues coupled = coupleSliders(spec, spec.snap(value));
    const QList<ImageItem> targets = targetPhotos();
    if (!targets.isEmpty())
        m_looks.applyValues(targets, coupled);
    for (const auto &[key, v] : coupled)
        m_liveValues.erase(key);
    doRedraw();
}

// Writes the default of this one key without coupling. The live value goes first, or displayValue
// would keep showing it in place of the default.
void LrEditsPanelState::resetSlider(const LrSliderSpec &spec)
{
    const QList<ImageItem> targets = targetPhotos();
    if (targets.isEmpty())
        return;
    m_liveValues.erase(spec.key);
    m_looks.applyValues(targets, {{spec.key, spec.defaultValue}});
    doRedraw();
}

// All defaults go out in one call, so the service gets a section reset as a single change and not
// one per slider.
void LrEditsPanelState::resetSection(const LrSliderGroup &group)
{
    const QList<ImageItem> targets = targetPhotos();
    if (targets.isEmpty())
        return;
    m_liveValues.clear();
    LrValues defaults;
    for (const LrSliderSpec &spec : group.sliders)
        defaults[spec.key] = spec.defaultValue;
    m_looks.applyValues(targets, defaults);
    doRedraw();
}

// Removes the looks altogether where the smaller resets write default values. That is why rebuild
// offers this button by anyTargetHasLook and not by comparing values.
void LrEditsPanelState::resetAll()
{
    const QList<ImageItem> targets = targetPhotos();
    if (targets.isEmpty())
        return;
    m_liveValues.clear();
    m_looks.removeLooks(targets);
    doRedraw();
}

// erase returns how many entries it removed, so 0 means the section was closed and is now opened.
// The state is in the shared memory, and the redraw shows it.
void LrEditsPanelState::toggleSection(const QString &key)
{
    std::set<QString> &expanded = lrEditsPanelMemory().expandedSections;
    if (!expanded.erase(key))
        expanded.insert(key);
    doRedraw();
}

void LrEditsPanelState::selectHslTab(int index)
{
    lrEditsPanelMemory().hslTab = index;
    doRedraw();
}

// Only remembered: no photo changes until the next automatic run reads it.
void LrEditsPanelState::setStrength(double strength)
{
    lrEditsPanelMemory().strength = strength;
    doRedraw();
}

// Decodes the targets ahead of the first slider move. A photo with a look is warmed from the
// look's source path, the same choice autoEnhanceNext makes.
void LrEditsPanelState::warmUpSources()
{
    LrWorkerPool *workers = m_looks.workers();
    if (!workers)
        return;
    QStringList paths;
    for (const ImageItem &photo : targetPhotos()) {
        const LookAssignment *look = m_looks.lookFor(photo);
        paths << (look ? look->sourcePath : photo.path());
    }
    if (paths.isEmpty())
        return;
    const bool low = m_looks.lowResource();
    std::vector<int> edges;
    // A single photo is warmed at two edge lengths, a list at one smaller length, which keeps the
    // work per photo down when there are many.
    if (paths.size() == 1)
        edges = low ? std::vector<int> {480, 900} : std::vector<int> {720, 1200};
    else
        edges = {low ? 480 : 640};
    // Failures are passed over: a photo that does not decode now is simply
    // decoded when it is rendered.
    QCoro::Task<Result<void>> warm = workers->warmUp(paths, edges);
    // The task is not awaited. A QCoro task starts when it is called and goes on after its handle
    // is dropped, so this method returns without waiting for the decodes.
    Q_UNUSED(warm);
}

// Runs the automatic edit over the targets and reports on it at the end. The checks at the top
// allow one run at a time, and beginProcessing must be matched by endProcessing, so nothing
// between the two may return early.
QCoro::Task<> LrEditsPanelState::runAutoEnhance()
{
    const QList<ImageItem> targets = targetPhotos();
    if (targets.isEmpty() || m_busy || m_looks.runningBatches() > 0)
        co_return;
    auto run = std::make_shared<Run>(m_looks, m_images);
    run->queue.assign(targets.begin(), targets.end());
    run->total = int(targets.size());
    run->generation = m_looks.batchGeneration();
    run->strength = lrEditsPanelMemory().strength;
    // The panel can be destroyed during any co_await below. After that point only locals are used
    // until self has been checked.
    QPointer<LrEditsPanelState> self(this);
    m_busy = true;
    doRedraw();
    // Taken as a local because m_looks can't be read once this object is gone, while endProcessing
    // still has to be called.
    LrLookService &looks = m_looks;
    looks.beginProcessing(tv::tr(u"עריכה אוטומטית"_s));
    if (run->total >= 2)
        looks.reportProgress(0, run->total);
    if (run->total == 1) {
        co_await autoEnhanceNext(run);
    } else {
        // Two loops share the queue; each waits for its own decode, so one
        // photo's reading overlaps the other's analysis.
        QCoro::Task<> first = autoEnhanceNext(run);
        // Both loops are already under way before the first co_await, so awaiting them one after
        // the other does not put them in sequence.
        QCoro::Task<> second = autoEnhanceNext(run);
        co_await first;
        co_await second;
    }
    // Comes before the check of self: the service must leave its processing state even when the
    // panel has been closed.
    looks.endProcessing();
    if (!self)
        co_return;
    // Leftover drag values would hide the new settings, since displayValue prefers them.
    self->m_liveValues.clear();
    self->m_busy = false;
    self->doRedraw();
    if (run->stopped() || !self->showNotice)
        co_return;
    // Asked first because a failed bake also leaves applied at 0, and the second message would
    // then blame the analysis. A stopped run says nothing, and a list with at least one success
    // stays quiet too.
    if (run->bakeFailed)
        self->showNotice(tv::tr(u"לא ניתן לשמור את העריכה האוטומטית"_s));
    else if (run->applied == 0)
        self->showNotice(tv::tr(u"לא ניתן לנתח את התמונה"_s));
}

// One loop of a run: takes photos from the shared queue until it is empty or the run is stopped.
// It touches run and its own locals but no member of this object, so it can finish after the panel
// is gone; keep it that way when adding code.
QCoro::Task<> LrEditsPanelState::autoEnhanceNext(std::shared_ptr<Run> run)
{
    while (!run->queue.empty() && !run->stopped()) {
        const ImageItem queued = run->queue.front();
        // Removed before the first co_await, so the other loop can't pick up the same photo.
        run->queue.pop_front();
        const std::optional<ImageItem> photo = run->images.findById(queued.id());
        if (photo) {
            const LookAssignment *look = run->looks.lookFor(*photo);
            // A photo that already has a look is analysed from that look's source, so a second run
            // reads the same file as the first and does not build on a finished result.
            const QString source = look ? look->sourcePath : photo->path();
            const double strength = run->strength;
            // The job captures plain copies. The worker therefore shares nothing with the run,
            // whose fields change while it works.
            auto job = [source, strength] { return autoEnhanceFile(source, strength); };
            const Result<std::optional<LrEnhanceValues>> result = co_await runInWorker(job);
            if (run->stopped())
                co_return;
            // Looked up again: the photo may have left the event meanwhile.
            const std::optional<ImageItem> now = run->images.findById(queued.id());
            // Three things can be missing: the photo, a successful job, or values from the decode.
            // Each leaves the photo untouched and lets the loop go on.
            if (now && result.isSuccess() && result.value()) {
                LrValues values;
                for (const auto &[key, value] : *result.value())
                    values[key] = value;
                const bool single = run->total == 1;
                // A single photo is applied as a preview and its bake awaited, so success can be
                // judged. In a list the values are handed over as batch work and counted without
                // waiting for the render.
                run->looks.applyValues({*now}, values, {.preview = single, .batch = !single});
                if (single) {
                    // A bake that fails leaves the photo as it was: that is
                    // no enhancement, whatever the analysis found.
                    const bool baked = co_await run->looks.ensureBaked(now->id());
                    if (run->stopped())
                        co_return;
                    if (baked)
                        ++run->applied;
                    else
                        run->bakeFailed = true;
                } else {
                    ++run->applied;
                }
            }
        }
        // Reached for skipped and failed photos too, so the progress arrives at its end: 5 photos
        // with 2 failures report 5 of 5, while applied is 3.
        if (run->total >= 2) {
            ++run->done;
            run->looks.reportProgress(run->done, run->total);
        }
    }
}

// ---- slider row

namespace {

// The track under the slider: the setting's colours from min to max.
class LrTrack : public QWidget
{
public:
    LrTrack(std::optional<std::vector<QRgb>> colours, QWidget *parent)
        : QWidget(parent)
        , m_colours(std::move(colours))
    {
        setLayoutDirection(Qt::LeftToRight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The handle's half width on either side: the colours line up with
        // the values under the handle's centre.
        const QRectF bar(8, height() / 2.0 - 2, width() - 16, 4);
        QBrush brush;
        if (!m_colours || m_colours->empty()) {
            QColor flat = currentAppTheme().colors.onSurface;
            flat.setAlphaF(0.18);
            brush = flat;
        } else if (m_colours->size() == 1) {
            brush = QColor::fromRgba(m_colours->front());
        } else {
            QLinearGradient gradient(bar.topLeft(), bar.topRight());
            // Colours are spread evenly, three of them at 0, 0.5 and 1. A single colour is handled
            // apart because n - 1 would be a division by zero.
            const size_t n = m_colours->size();
            for (size_t i = 0; i < n; ++i)
                gradient.setColorAt(double(i) / double(n - 1), QColor::fromRgba((*m_colours)[i]));
            brush = gradient;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(brush);
        p.drawRoundedRect(bar, 2, 2);
    }

private:
    std::optional<std::vector<QRgb>> m_colours;
};

// A chevron that turns a quarter turn, towards the section's body, while
// the section is open.
class Chevron : public QWidget
{
public:
    explicit Chevron(QWidget *parent)
        : QWidget(parent)
        , m_turn(new QVariantAnimation(this))
    {
        setFixedSize(20, 20);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_turn->setDuration(150);
        connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_angle = v.toDouble();
            update();
        });
    }
    // Rebuild calls this on every refresh, also in the middle of a turn, so a repeated target must
    // return early or the animation would begin again each time.
    void setOpen(bool open)
    {
        const double target = open ? 90.0 : 0.0;
        if (m_turn->endValue().isValid() && m_turn->endValue().toDouble() == target)
            return;
        m_turn->stop();
        // Starts from the angle now shown: closing at 60 degrees turns back from 60 without a
        // jump.
        m_turn->setStartValue(m_angle);
        m_turn->setEndValue(target);
        // While hidden nothing would be seen of the turn, so the angle is set directly and is
        // right at the next show.
        if (isVisible())
            m_turn->start();
        else
            m_angle = target;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        // Points to where the reading goes: left in Hebrew, right in
        // English; open, it points down in both.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Closed is 0 in left-to-right and 180 in right-to-left; open is 90 in both, since 180 -
        // 90 is 90 again.
        p.rotate(rtl ? 180.0 - m_angle : m_angle);
        p.setFont(materialIconFont(18));
        p.setPen(currentAppTheme().colors.onSurfaceVariant);
        p.drawText(QRectF(-10, -10, 20, 20), Qt::AlignCenter, materialIcon(kChevronGlyph));
    }

private:
    QVariantAnimation *m_turn;
    double m_angle = 0;
};

QWidget *thinDivider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(u"background: %1;"_s.arg(currentAppTheme().colors.outlineVariant.name()));
    return line;
}

} // namespace

// Builds one setting's row: label and value above, slider over its coloured track below. The
// QSlider counts whole steps from 0 to divisions, and valueAt and positionOf translate between
// steps and values.
LrSliderRow::LrSliderRow(LrSliderSpec spec, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_spec(std::move(spec))
    , m_clock(clock)
    , m_value(m_spec.defaultValue)
{
    setObjectName(u"lrSlider_"_s + m_spec.key);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(0);
    m_line = new QWidget(this);
    m_line->setObjectName(u"lrSliderLine"_s);
    // Lets eventFilter see a double-click on the label line, which resets the setting.
    m_line->installEventFilter(this);
    auto *line = new QHBoxLayout(m_line);
    line->setContentsMargins(0, 0, 0, 0);
    m_label = new TextLabel(m_line);
    // A long label is cut rather than widening the panel.
    m_label->setMinimumWidth(0);
    // Ignored makes the layout disregard the text's own width, so the stretch factor alone decides
    // how much room the label gets.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(m_label, 1);
    m_valueLabel = new QLabel(m_line);
    m_valueLabel->setObjectName(u"lrSliderValue"_s);
    // The UI fonts' figures are all of one width, so the value does not
    // jitter while it changes.
    QFont figures = font();
    m_valueLabel->setFont(figures);
    m_valueLabel->setLayoutDirection(Qt::LeftToRight);
    m_valueLabel->setTextFormat(Qt::PlainText);
    line->addWidget(m_valueLabel);
    column->addWidget(m_line);

    m_track = new LrTrack(m_spec.gradient, this);
    m_track->setFixedHeight(24);
    auto *trackLayout = new QHBoxLayout(m_track);
    trackLayout->setContentsMargins(0, 0, 0, 0);
    m_slider = new QSlider(Qt::Horizontal, m_track);
    m_slider->setObjectName(u"lrSliderControl"_s);
    // Minimum on the left in both languages, like the track's colours.
    m_slider->setLayoutDirection(Qt::LeftToRight);
    m_slider->setRange(0, m_spec.divisions());
    // The handle is 14 wide plus a border of 1 on each side, 16 in all. Half of that is the inset
    // of 8 in LrTrack, so the two must change together. Groove and pages are transparent to let
    // the track show through.
    m_slider->setStyleSheet(
        u"QSlider::groove:horizontal { background: transparent; height: 4px; }"
        "QSlider::handle:horizontal { background: white; border: 1px solid %1; width: 14px; height: 14px;"
        " margin: -6px 0; border-radius: 8px; }"
        "QSlider::sub-page:horizontal, QSlider::add-page:horizontal { background: transparent; }"_s.arg(
            currentAppTheme().colors.outline.name()));
    m_slider->installEventFilter(this);
    trackLayout->addWidget(m_slider);
    column->addWidget(m_track);

    // Reached by moves of the user, since setValue blocks signals. In a drag each step emits
    // changed, and the release below emits changeEnded once.
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        m_value = valueAt(position);
        sync();
        emit changed(m_value);
        // A click on the track or a key moves without a drag: that move is
        // its own end.
        if (!m_slider->isSliderDown())
            emit changeEnded(m_value);
    });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { emit changeEnded(valueAt(m_slider->value())); });
    sync();
}

LrSliderRow::~LrSliderRow() = default;

// On a range of -5 to 5 with 100 divisions, position 60 gives -5 + 10 * 60 / 100 = 1. Snapping
// removes the rounding noise of the division, and at least one division is assumed so that it
// can't divide by zero.
double LrSliderRow::valueAt(int position) const
{
    const int divisions = std::max(1, m_spec.divisions());
    return m_spec.snap(m_spec.min + (m_spec.max - m_spec.min) * position / divisions);
}

// The way back from valueAt: 1 on that range gives position 60. Values outside the range are held
// at its ends, so the handle stays on the track.
int LrSliderRow::positionOf(double value) const
{
    const int divisions = std::max(1, m_spec.divisions());
    const double clamped = std::clamp(value, m_spec.min, m_spec.max);
    return int(std::lround((clamped - m_spec.min) / (m_spec.max - m_spec.min) * divisions));
}

// Takes a value from the panel, not from the user. The text follows even during a drag: with
// temperature at -60, a tint dragged to 70 reads 51 while the handle stays at 70, and it settles
// at 51 after the release.
void LrSliderRow::setValue(double value)
{
    m_value = value;
    // Not under the user's finger: the handle stays where it is dragged.
    if (!m_slider->isSliderDown()) {
        // Without the blocker, moving the handle here would emit valueChanged, and a mere refresh
        // would be written to the photos as an edit.
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(positionOf(value));
    }
    sync();
}

QString LrSliderRow::valueText() const
{
    return m_valueLabel->text();
}

// Brings text, weight and colour in line with m_value. The label is bold exactly when the value
// differs from its default, which relies on both being snapped to the same steps.
void LrSliderRow::sync()
{
    const bool changed = m_value != m_spec.defaultValue;
    m_label->setText(tv::tr(m_spec.label));
    QFont labelFont = font();
    labelFont.setBold(changed);
    m_label->setFont(labelFont);
    const AppColorScheme &c = currentAppTheme().colors;
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, changed ? c.onSurface : c.onSurfaceVariant);
    m_label->setPalette(palette);
    m_valueLabel->setText(m_spec.formatValue(m_value));
}

// Watches the label line and the slider. A double-click on the line is consumed; events of the
// slider are noted and passed on, so it still handles its own presses and releases.
bool LrSliderRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_line && event->type() == QEvent::MouseButtonDblClick) {
        emit resetRequested();
        return true;
    }
    if (watched != m_slider)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const QPointF at = static_cast<QMouseEvent *>(event)->position();
        const Clock::SteadyTime now = m_clock.steadyNow();
        if (m_lastPress && now - m_lastPress->first < kDoubleTapTime) {
            const QPointF d = at - m_lastPress->second;
            if (std::hypot(d.x(), d.y()) < kDoubleTapDistance) {
                m_resetArmed = true;
                // Forgotten once the pair is complete, so a third press starts a new pair and does
                // not arm a second reset.
                m_lastPress.reset();
                break;
            }
        }
        m_lastPress = std::make_pair(now, at);
        break;
    }
    case QEvent::MouseButtonRelease:
        if (m_resetArmed) {
            m_resetArmed = false;
            if (!m_resetTimer)
                m_resetTimer = m_clock.createTimer();
            // After the slider has taken its own release, so the reset is
            // the last word. The timer dies with the row.
            m_resetTimer->startSingleShot(kResetDelay, [this] { emit resetRequested(); });
        }
        break;
    case QEvent::TouchCancel:
        m_resetArmed = false;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- panel

struct LrEditsPanel::Section
{
    // A copy owned by the section. The reset button's handler keeps a pointer to it, so it must
    // not move while the panel lives.
    LrSliderGroup group;
    QPushButton *header = nullptr;
    Chevron *chevron = nullptr;
    TextLabel *label = nullptr;
    QLabel *dot = nullptr;
    QPushButton *reset = nullptr;
    QWidget *body = nullptr;
    QWidget *tabs = nullptr;
    std::vector<QPushButton *> chips;
    // For the HSL section: the tab each row belongs to.
    std::vector<std::pair<int, LrSliderRow *>> rows;
};

// The callbacks are set before build and rebuild, so the state can already ask for a redraw when
// the first signals arrive. The state is a child of the panel and goes with it.
LrEditsPanel::LrEditsPanel(LrLookService &looks, ImageStore &images, std::optional<QString> photoId, Clock &clock,
                           QWidget *parent)
    : QWidget(parent)
    , m_state(new LrEditsPanelState(looks, images, std::move(photoId), clock, this))
{
    setObjectName(u"lrEditsPanel"_s);
    m_state->redraw = [this] { rebuild(); };
    m_state->showNotice = [this](const QString &text) {
        showAppSnackBar(this, text, SnackStyle::normal, m_state->clock(), LrEditsPanelState::kNoticeTime);
    };
    build();
    // A hidden panel skips the refresh; showEvent makes up for it.
    connect(&looks, &LrLookService::changed, this, [this] {
        if (isVisible())
            rebuild();
    });
    rebuild();
}

// Defined here because destroying m_sections needs the full Section, which is known in this file
// alone.
LrEditsPanel::~LrEditsPanel() = default;

void LrEditsPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first show pays for the decoding, so a panel that is never opened costs none. Later
    // changes of photo warm up through setPhotoId.
    if (!m_warmed) {
        m_warmed = true;
        m_state->warmUpSources();
    }
    rebuild();
}

void LrEditsPanel::setPhotoId(const std::optional<QString> &photoId)
{
    m_state->setPhotoId(photoId);
}

LrSliderRow *LrEditsPanel::row(const QString &key) const
{
    const auto found = m_rows.find(key);
    return found == m_rows.end() ? nullptr : found->second;
}

QPushButton *LrEditsPanel::sectionHeader(const QString &key) const
{
    for (const auto &section : m_sections)
        if (section->group.key == key)
            return section->header;
    return nullptr;
}

QPushButton *LrEditsPanel::sectionReset(const QString &key) const
{
    for (const auto &section : m_sections)
        if (section->group.key == key)
            return section->reset;
    return nullptr;
}

// Finds the section that has tabs and checks the index against its chips; null when either is
// missing.
QPushButton *LrEditsPanel::hslTabChip(int index) const
{
    for (const auto &section : m_sections)
        if (section->group.tabs && index >= 0 && size_t(index) < section->chips.size())
            return section->chips[size_t(index)];
    return nullptr;
}

// Creates all widgets once. Texts, visibility and values are left to rebuild, which also means a
// new language needs no new widgets.
void LrEditsPanel::build()
{
    const AppColorScheme &c = currentAppTheme().colors;
    LrEditsPanelState *s = m_state;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setFont(materialIconFont(18));
    icon->setText(materialIcon(kTuneGlyph));
    header->addWidget(icon);
    m_title = new TextLabel(this);
    m_title->setObjectName(u"lrEditsTitle"_s);
    QFont bold = font();
    bold.setBold(true);
    m_title->setFont(bold);
    header->addWidget(m_title, 1);
    m_resetAll = new QPushButton(this);
    m_resetAll->setObjectName(u"lrEditsResetAll"_s);
    m_resetAll->setFlat(true);
    connect(m_resetAll, &QPushButton::clicked, this, [this] {
        m_state->resetAll();
        emit onChanged();
    });
    header->addWidget(m_resetAll);
    column->addLayout(header);

    m_autoEdit = new AutoEditCard({}, this);
    m_autoEdit->setObjectName(u"lrAutoEditCard"_s);
    connect(m_autoEdit, &AutoEditCard::runRequested, this, [this] {
        // Dropped like the warm-up task: the run goes on by itself, and runAutoEnhance refuses a
        // second start.
        QCoro::Task<> run = m_state->runAutoEnhance();
        Q_UNUSED(run);
    });
    connect(m_autoEdit, &AutoEditCard::strengthChanged, s, &LrEditsPanelState::setStrength);
    column->addSpacing(8);
    column->addWidget(m_autoEdit);
    column->addSpacing(8);
    column->addWidget(thinDivider(this));

    for (const LrSliderGroup &group : lrSliderSpecs()) {
        auto section = std::make_unique<Section>();
        Section &sec = *section;
        sec.group = group;
        sec.header = new QPushButton(this);
        sec.header->setObjectName(u"lrSection_"_s + group.key);
        sec.header->setFlat(true);
        sec.header->setCursor(Qt::PointingHandCursor);
        sec.header->setMinimumHeight(36);
        auto *line = new QHBoxLayout(sec.header);
        line->setContentsMargins(2, 0, 2, 0);
        sec.chevron = new Chevron(sec.header);
        line->addWidget(sec.chevron);
        sec.label = new TextLabel(sec.header);
        // The label lies on top of the header button, so it must let clicks through for the
        // section to open. The reset button takes its own clicks and does not toggle the section.
        sec.label->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(sec.label);
        sec.dot = new QLabel(sec.header);
        sec.dot->setFixedSize(6, 6);
        sec.dot->setStyleSheet(u"background: %1; border-radius: 3px;"_s.arg(c.primary.name()));
        line->addWidget(sec.dot);
        line->addStretch(1);
        sec.reset = new QPushButton(sec.header);
        sec.reset->setObjectName(u"lrSectionReset"_s);
        sec.reset->setFlat(true);
        line->addWidget(sec.reset);
        // Copied for the handler, because group is a reference that belongs to the loop.
        const QString key = group.key;
        connect(sec.header, &QPushButton::clicked, s, [s, key] { s->toggleSection(key); });
        // Points into the heap-allocated Section. Moving the unique_ptr into m_sections, or
        // growing that list, leaves the address valid.
        const LrSliderGroup *groupPtr = &sec.group;
        connect(sec.reset, &QPushButton::clicked, this, [this, groupPtr] {
            m_state->resetSection(*groupPtr);
            emit onChanged();
        });
        column->addWidget(sec.header);

        sec.body = new QWidget(this);
        auto *body = new QVBoxLayout(sec.body);
        body->setContentsMargins(4, 0, 4, 4);
        body->setSpacing(2);
        auto addRow = [&](const LrSliderSpec &spec, int tab) {
            auto *row = new LrSliderRow(spec, s->clock(), sec.body);
            // Refers to the row's own copy of the spec. The handlers below are called by signals
            // of that row, so the pointer is valid whenever they run.
            const LrSliderSpec *specPtr = &row->spec();
            connect(row, &LrSliderRow::changed, s, [s, specPtr](double v) { s->sliderChanged(*specPtr, v); });
            // onChanged is emitted at the end of a move and on a reset but not for each step of a
            // drag, so listeners hear of finished edits only.
            connect(row, &LrSliderRow::changeEnded, this, [this, specPtr](double v) {
                m_state->sliderChangeEnded(*specPtr, v);
                emit onChanged();
            });
            connect(row, &LrSliderRow::resetRequested, this, [this, specPtr] {
                m_state->resetSlider(*specPtr);
                emit onChanged();
            });
            m_rows[spec.key] = row;
            sec.rows.emplace_back(tab, row);
            body->addWidget(row);
        };
        if (group.tabs) {
            sec.tabs = new QWidget(sec.body);
            auto *chips = new QHBoxLayout(sec.tabs);
            chips->setContentsMargins(0, 2, 0, 4);
            for (int i = 0; i < int(group.tabs->size()); ++i) {
                auto *chip = new QPushButton(sec.tabs);
                chip->setObjectName(u"lrHslTab%1"_s.arg(i));
                chip->setCheckable(true);
                chip->setCursor(Qt::PointingHandCursor);
                connect(chip, &QPushButton::clicked, s, [s, i] { s->selectHslTab(i); });
                sec.chips.push_back(chip);
                chips->addWidget(chip);
            }
            body->addWidget(sec.tabs);
            // Rows for every tab are made up front and numbered by tab; rebuild shows those of the
            // chosen one. Sections without tabs use -1, which rebuild shows whatever tab is
            // chosen.
            for (int i = 0; i < int(group.tabs->size()); ++i)
                for (const LrSliderSpec &spec : (*group.tabs)[i].second)
                    addRow(spec, i);
        } else {
            for (const LrSliderSpec &spec : group.sliders)
                addRow(spec, -1);
        }
        column->addWidget(sec.body);
        column->addWidget(thinDivider(this));
        m_sections.push_back(std::move(section));
    }
}

// Brings the existing widgets in line with state and memory. It runs on every slider step and must
// not cause edits itself, which holds because the rows take their values with signals blocked.
void LrEditsPanel::rebuild()
{
    LrEditsPanelState &s = *m_state;
    const LrEditsPanelMemory &memory = lrEditsPanelMemory();
    m_title->setText(tv::tr(u"עריכת התמונות"_s));
    m_resetAll->setText(tv::tr(u"איפוס"_s));
    // Hidden while work is running or pending, so looks can't be removed under a render from here.
    m_resetAll->setVisible(!s.busy() && s.anyTargetHasLook());
    m_autoEdit->setLook({.running = s.enhancing(), .enabled = s.canEnhance(), .strength = memory.strength});
    const AppColorScheme &c = currentAppTheme().colors;
    for (const auto &section : m_sections) {
        Section &sec = *section;
        const bool expanded = memory.expandedSections.contains(sec.group.key);
        const bool changed = s.sectionHasChanges(sec.group);
        sec.chevron->setOpen(expanded);
        sec.label->setText(tv::tr(sec.group.label));
        sec.dot->setVisible(changed);
        sec.reset->setText(tv::tr(u"איפוס"_s));
        // The dot marks a changed section even when it is closed; the reset button needs it open
        // as well, so the sliders it affects are in view.
        sec.reset->setVisible(changed && expanded);
        sec.body->setVisible(expanded);
        // Rows of a closed section may hold old values. Opening one goes through toggleSection and
        // its redraw, which fills them in.
        if (!expanded)
            continue;
        for (size_t i = 0; i < sec.chips.size(); ++i) {
            const bool selected = int(i) == memory.hslTab;
            QPushButton *chip = sec.chips[i];
            chip->setText(tv::tr((*sec.group.tabs)[qsizetype(i)].first));
            chip->setChecked(selected);
            QColor fill = c.primary;
            fill.setAlphaF(0.15);
            chip->setStyleSheet(selected ? u"QPushButton { background: %1; font-weight: bold; border-radius: 12px; "
                                           "padding: 3px 10px; }"_s.arg(fill.name(QColor::HexArgb))
                                         : u"QPushButton { border-radius: 12px; padding: 3px 10px; }"_s);
        }
        for (const auto &[tab, row] : sec.rows) {
            // Rows of the other tabs are not refreshed either; selectHslTab redraws, and they get
            // their values as they appear.
            const bool shown = tab < 0 || tab == memory.hslTab;
            row->setVisible(shown);
            if (shown)
                row->setValue(s.displayValue(row->spec()));
        }
    }
}

} // namespace tv
