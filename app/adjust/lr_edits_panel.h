#pragma once

// The camera-raw section of the edit side panel in the advanced mode: one
// slider per camera-raw setting, in the catalogue's sections, writing
// overrides into the looks of its photos (one photo, or every photo of the
// event). It adds what the look service does not know: the values shown
// while a slider is dragged, the coupling between sliders, the resets and
// the automatic enhancement.

#include "app/adjust/lr_auto_enhance.h"
#include "app/adjust/lr_slider_spec.h"
#include "app/core/clock.h"
#include "app/looks/lr_look_service.h"
#include "app/model/image_item.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QAbstractButton;
class QLabel;
class QPushButton;
class QSlider;
class QVariantAnimation;

namespace tv {

class AutoEditCard;
class ImageStore;
class TextLabel;

// Shared by every camera-raw panel and kept for the whole run, so closing
// and opening the panel finds it as it was left.
struct LrEditsPanelMemory
{
    std::set<QString> expandedSections {QStringLiteral("basic")};
    int hslTab = 0;
    double strength = 0.75;
};
LrEditsPanelMemory &lrEditsPanelMemory();

// The highest tint allowed at a temperature: 100 from 0 up, falling to 13
// at -100, so a strong cooling never pairs with a strong magenta.
double tintCapForTemperature(double temperature);

class LrEditsPanelState : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kNoticeTime {4000};

    LrEditsPanelState(LrLookService &looks, ImageStore &images, std::optional<QString> photoId, Clock &clock,
                      QObject *parent = nullptr);
    ~LrEditsPanelState() override;

    std::function<void()> redraw;
    std::function<void(const QString &text)> showNotice;

    void setPhotoId(const std::optional<QString> &photoId);
    const std::optional<QString> &photoId() const { return m_photoId; }
    QList<ImageItem> targetPhotos() const;

    double displayValue(const LrSliderSpec &spec) const;
    LrValues coupleSliders(const LrSliderSpec &spec, double value) const;
    bool sectionHasChanges(const LrSliderGroup &group) const;
    bool anyTargetHasLook() const;
    // Busy for the display: the service works, or the panel's own run.
    bool busy() const;
    bool enhancing() const { return m_busy; }
    bool canEnhance() const;
    const LrValues &liveValues() const { return m_liveValues; }

    void sliderChanged(const LrSliderSpec &spec, double value);
    void sliderChangeEnded(const LrSliderSpec &spec, double value);
    void resetSlider(const LrSliderSpec &spec);
    void resetSection(const LrSliderGroup &group);
    void resetAll();
    void toggleSection(const QString &key);
    void selectHslTab(int index);
    void setStrength(double strength);
    QCoro::Task<> runAutoEnhance();
    // Preloads decoded copies of the target photos at the edges a look of
    // them renders at.
    void warmUpSources();

    LrLookService &looks() const { return m_looks; }
    ImageStore &images() const { return m_images; }
    Clock &clock() const { return m_clock; }

private:
    struct Run;
    static QCoro::Task<> autoEnhanceNext(std::shared_ptr<Run> run);
    void doRedraw();

    LrLookService &m_looks;
    ImageStore &m_images;
    Clock &m_clock;
    std::optional<QString> m_photoId;
    bool m_busy = false;
    LrValues m_liveValues;
};

// One slider line: the label and the value text (double-click resets),
// the track in the slider's colours and the slider over it. Identified by
// the setting's key.
class LrSliderRow : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::microseconds kDoubleTapTime {400'000};
    static constexpr double kDoubleTapDistance = 30;
    static constexpr std::chrono::milliseconds kResetDelay {30};

    LrSliderRow(LrSliderSpec spec, Clock &clock, QWidget *parent = nullptr);
    ~LrSliderRow() override;

    const LrSliderSpec &spec() const { return m_spec; }
    void setValue(double value);
    double value() const { return m_value; }
    QSlider *slider() const { return m_slider; }
    QString valueText() const;
    QWidget *labelLine() const { return m_line; }
    bool resetArmed() const { return m_resetArmed; }

signals:
    void changed(double value);
    void changeEnded(double value);
    void resetRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    double valueAt(int position) const;
    int positionOf(double value) const;
    void sync();

    LrSliderSpec m_spec;
    Clock &m_clock;
    double m_value = 0;
    QWidget *m_line = nullptr;
    TextLabel *m_label = nullptr;
    QLabel *m_valueLabel = nullptr;
    QWidget *m_track = nullptr;
    QSlider *m_slider = nullptr;
    std::optional<std::pair<Clock::SteadyTime, QPointF>> m_lastPress;
    bool m_resetArmed = false;
    std::unique_ptr<ClockTimer> m_resetTimer;
};

class LrEditsPanel : public QWidget
{
    Q_OBJECT
public:
    LrEditsPanel(LrLookService &looks, ImageStore &images, std::optional<QString> photoId, Clock &clock,
                 QWidget *parent = nullptr);
    ~LrEditsPanel() override;

    LrEditsPanelState *state() const { return m_state; }
    void setPhotoId(const std::optional<QString> &photoId);
    void rebuild();

    LrSliderRow *row(const QString &key) const;
    AutoEditCard *autoEditCard() const { return m_autoEdit; }
    QPushButton *resetAllButton() const { return m_resetAll; }
    QPushButton *sectionHeader(const QString &key) const;
    QPushButton *sectionReset(const QString &key) const;
    QPushButton *hslTabChip(int index) const;

signals:
    void onChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Section;
    void build();

    LrEditsPanelState *m_state = nullptr;
    TextLabel *m_title = nullptr;
    QPushButton *m_resetAll = nullptr;
    AutoEditCard *m_autoEdit = nullptr;
    std::vector<std::unique_ptr<Section>> m_sections;
    std::map<QString, LrSliderRow *> m_rows;
    bool m_warmed = false;
};

} // namespace tv
