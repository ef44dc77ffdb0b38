/*
 * Keeps named sets of effect values in one JSON preference and offers them as clickable chips. The
 * store holds the list in memory: load reads it once, while add and remove change it, write the
 * whole list back and raise the revision. The panel listens to that revision and rebuilds its
 * chips from the list. Loading has to come before the first add or remove, because a save replaces
 * the stored value with whatever is in memory; the panel therefore loads in a zero-delay timer
 * right after its first build.
 */
#include "app/adjust/user_effect_presets.h"

#include "app/adjust/edit_controls.h"
#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/shell/app_dialogs.h"
#include "app/shell/app_theme.h"
#include "app/shell/chrome_button.h"
#include "app/shell/flow_layout.h"
#include "app/shell/material_icons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

constexpr char32_t kSaveGlyph = 0xE161; // save
constexpr char32_t kDeleteGlyph = 0xE5CD; // close

QString prefKey()
{
    return QString::fromLatin1(UserEffectPresetStore::kPrefKey);
}

} // namespace

nlohmann::ordered_json UserEffectPreset::toJson() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = id.toStdString();
    out["name"] = name.toStdString();
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    // Values are keyed by the effect's name, so the names are part of the stored format and must
    // keep matching what effectTypeFromName accepts. If a type is listed twice, the later value
    // wins.
    for (const auto &[type, value] : values)
        map[effectTypeName(type).toStdString()] = value;
    out["values"] = std::move(map);
    return out;
}

std::optional<UserEffectPreset> UserEffectPreset::fromJson(const nlohmann::ordered_json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto id = json.find("id");
    const auto name = json.find("name");
    // An id and a name are required, both as strings. Without them the preset is refused, and load
    // then refuses the whole list.
    if (id == json.end() || !id->is_string() || name == json.end() || !name->is_string())
        return std::nullopt;
    UserEffectPreset preset;
    preset.id = QString::fromStdString(id->get<std::string>());
    preset.name = QString::fromStdString(name->get<std::string>());
    const auto values = json.find("values");
    // A preset without a values entry is accepted and simply holds none; an entry that is not an
    // object refuses the preset.
    if (values != json.end()) {
        if (!values->is_object())
            return std::nullopt;
        for (auto it = values->begin(); it != values->end(); ++it) {
            const std::optional<EffectType> type = effectTypeFromName(QString::fromStdString(it.key()));
            // An unknown effect name or a value that is not a number is skipped and the rest still
            // loads. What was skipped is gone from the preference after the next save.
            if (type && it.value().is_number())
                preset.values.emplace_back(*type, it.value().get<double>());
        }
    }
    return preset;
}

UserEffectPresetStore::UserEffectPresetStore(Preferences &prefs, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_clock(clock)
{
}

void UserEffectPresetStore::load()
{
    if (m_loaded)
        return;
    // Set before reading, so a failed load is not repeated and does not put aside a second copy.
    m_loaded = true;
    const std::optional<QString> text = m_prefs.getString(prefKey());
    if (!text)
        return;
    // The ordered parser keeps each preset's values in their stored order.
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(text->toStdString(), nullptr, false);
    // Presets gather in a local list first. If the third of five is bad, m_presets stays as it was
    // instead of holding two. Text that is not valid JSON takes the same failure path, since the
    // parser is told not to throw and returns a value that is no array.
    QList<UserEffectPreset> presets;
    bool ok = json.is_array();
    if (ok) {
        for (const auto &element : json) {
            std::optional<UserEffectPreset> preset = UserEffectPreset::fromJson(element);
            if (!preset) {
                ok = false;
                break;
            }
            presets.append(std::move(*preset));
        }
    }
    if (ok) {
        m_presets = std::move(presets);
        return;
    }
    // Kept aside before the next save replaces it: the photographer's only
    // copy of every preset it held.
    const QString aside
        = prefKey() + u".bad-"_s
        + QString::number(
              std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.wallNow().time_since_epoch()).count());
    // The time in the key keeps a later failure from overwriting a copy put aside earlier.
    if (m_prefs.setString(aside, *text))
        logLine(u"WARNING: the saved effect presets did not load; the stored value was kept under "_s + aside);
    else
        logLine(u"WARNING: the saved effect presets did not load and could not be kept aside"_s);
}

UserEffectPreset UserEffectPresetStore::add(const QString &name, const EffectValueMap &values)
{
    UserEffectPreset preset;
    // The id is the wall-clock time in milliseconds and does not depend on the name, so two
    // presets may bear the same name.
    preset.id = QString::number(
        std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.wallNow().time_since_epoch()).count());
    preset.name = name.trimmed();
    preset.values = values;
    m_presets.append(preset);
    // The revision rises inside this call, so listeners have already rebuilt by the time the
    // caller gets the preset and its id.
    save();
    return preset;
}

void UserEffectPresetStore::remove(const QString &id)
{
    // An id that is not in the list removes nothing, but the list is still written and the
    // revision raised.
    m_presets.removeIf([&id](const UserEffectPreset &p) { return p.id == id; });
    save();
}

void UserEffectPresetStore::save()
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const UserEffectPreset &preset : m_presets)
        list.push_back(preset.toJson());
    // A failed write is logged and no more: the change stays in memory and the revision rises
    // anyway, so screens show the list as it is in this run.
    if (!m_prefs.setString(prefKey(), QString::fromStdString(list.dump())))
        logLine(u"WARNING: the saved effect presets were not stored"_s);
    m_revision.increment();
}

// The question is taken by value so that the coroutine owns its strings; a reference could dangle
// once the dialog is awaited.
QCoro::Task<std::optional<QString>> askPresetText(QWidget *parent, PresetTextQuestion question)
{
    QDialog *dialog = newAppDialog(parent);
    dialog->setObjectName(question.dialogName);
    dialog->setWindowTitle(question.title);
    auto *column = new QVBoxLayout(dialog);
    auto *heading = plainDialogLabel(question.title, dialog);
    QFont headingFont = heading->font();
    headingFont.setWeight(QFont::Bold);
    heading->setFont(headingFont);
    column->addWidget(heading);
    auto *field = new QLineEdit(question.initial, dialog);
    field->setObjectName(question.fieldName);
    field->setPlaceholderText(question.hint);
    field->setLayoutDirection(appTextDirection());
    if (question.fieldMinimumWidth > 0)
        field->setMinimumWidth(question.fieldMinimumWidth);
    field->setStyleSheet(u"QLineEdit { border: 1px solid palette(mid); border-radius: 6px; padding: 6px; }"_s);
    field->selectAll();
    column->addWidget(field);
    if (!question.note.isEmpty()) {
        auto *noteLabel = plainDialogLabel(question.note, dialog);
        noteLabel->setObjectName(u"presetTextNote"_s);
        column->addWidget(noteLabel);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = dialogButton(question.cancelText, kDialogCancelButton, false, dialog);
    auto *ok = dialogButton(question.okText, kDialogActionButton, true, dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    field->setFocus();
    // The field belongs to the dialog. Should it be destroyed during the await, the guard turns
    // null and the answer counts as cancelled.
    QPointer<QLineEdit> guard(field);
    const int code = co_await runDialog(dialog);
    if (code != QDialog::Accepted || !guard)
        co_return std::nullopt;
    const QString text = guard->text().trimmed();
    // A blank answer counts as a cancel, so callers do not have to deal with an empty name: "  "
    // trims to nothing and returns none.
    if (text.isEmpty())
        co_return std::nullopt;
    co_return text;
}

QCoro::Task<std::optional<QString>> askPresetName(QWidget *parent)
{
    // This is a plain function that passes on the inner task. The temporary question is safe to
    // hand over because askPresetText keeps its own copy.
    return askPresetText(parent,
                         {.dialogName = u"presetNameDialog"_s,
                          .fieldName = u"presetNameField"_s,
                          .title = tv::tr(u"שמור פריסט"_s),
                          .hint = tv::tr(u"שם הפריסט..."_s),
                          .cancelText = tv::tr(u"ביטול"_s),
                          .okText = tv::tr(u"שמור"_s)});
}

// The store is held by reference and has to outlive the panel.
UserEffectPresetsPanel::UserEffectPresetsPanel(UserEffectPresetStore &store, CurrentValues current, ApplyValues apply,
                                               QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_current(std::move(current))
    , m_apply(std::move(apply))
{
    setObjectName(u"userEffectPresetsPanel"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *header = new QHBoxLayout;
    m_title = new TextLabel(this);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    header->addWidget(m_title, 1);
    auto *saveLink = new ChromeButton(ChromeButton::Kind::text, kSaveGlyph, 14, tv::tr(u"שמור"_s), this);
    saveLink->setObjectName(u"presetSaveLink"_s);
    saveLink->setCursor(Qt::PointingHandCursor);
    m_saveLink = saveLink;
    header->addWidget(saveLink);
    column->addLayout(header);
    m_progress = new BusyRing(16, 2, this);
    m_progress->setObjectName(u"presetsLoading"_s);
    column->addWidget(m_progress, 0, Qt::AlignHCenter);
    m_empty = new TextLabel(this);
    m_empty->setObjectName(u"presetsEmpty"_s);
    QFont italic = m_empty->font();
    italic.setItalic(true);
    m_empty->setFont(italic);
    column->addWidget(m_empty);
    m_chips = new QWidget(this);
    m_chips->setObjectName(u"presetChips"_s);
    new FlowLayout(6, 6, m_chips);
    column->addWidget(m_chips);
    connect(saveLink, &QAbstractButton::clicked, this, [this] { save(); });
    connect(&m_store.revision(), &IntNotifier::changed, this, &UserEffectPresetsPanel::rebuild);
    // Read after the first build, which shows the progress ring meanwhile.
    QTimer::singleShot(0, this, [this] {
        // The timer is bound to the panel, so it does not fire once the panel is gone. If the
        // store was loaded before, this call returns at once.
        m_store.load();
        m_loaded = true;
        rebuild();
    });
    // With m_loaded still false, this build shows the ring and neither the empty text nor the
    // chips.
    rebuild();
}

void UserEffectPresetsPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Texts and colours are read afresh, so a change of language or theme made while the panel was
    // hidden is picked up here.
    rebuild();
}

void UserEffectPresetsPanel::rebuild()
{
    m_title->setText(tv::tr(u"פריסטים"_s));
    static_cast<QAbstractButton *>(m_saveLink)->setText(tv::tr(u"שמור"_s));
    m_progress->setVisible(!m_loaded);
    const bool any = m_loaded && !m_store.presets().isEmpty();
    m_empty->setText(tv::tr(u"אין פריסטים שמורים"_s));
    m_empty->setVisible(m_loaded && !any);
    m_chips->setVisible(any);
    // The chips follow the list; a chip's own click may be what changed it,
    // so the old ones go after the event.
    QLayout *flow = m_chips->layout();
    // Taking an item out of the layout hands over the item but not its widget, so the two are
    // disposed of separately. Hiding keeps the old chip from being seen until its deferred
    // deletion.
    while (QLayoutItem *item = flow->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (!any)
        return;
    const AppColorScheme &c = currentAppTheme().colors;
    for (const UserEffectPreset &preset : m_store.presets()) {
        auto *chip = new QWidget(m_chips);
        chip->setObjectName(u"presetChip_"_s + preset.id);
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *name = new QPushButton(preset.name, chip);
        name->setObjectName(u"presetChipButton"_s);
        name->setCheckable(true);
        // A checkable button flips its own state when clicked. The rebuild in apply sets it again
        // from the last applied id, so clicking the marked chip a second time leaves it marked.
        name->setChecked(m_lastAppliedId == preset.id);
        name->setCursor(Qt::PointingHandCursor);
        name->setStyleSheet(u"QPushButton { border: 1px solid %1; border-radius: 12px; padding: 3px 12px; }"
                            " QPushButton:checked { background: %2; color: %3; }"_s.arg(
                                c.outlineVariant.name(), c.secondaryContainer.name(), c.onSecondaryContainer.name()));
        row->addWidget(name);
        auto *remove = new QToolButton(chip);
        remove->setObjectName(u"presetChipDelete"_s);
        remove->setAutoRaise(true);
        remove->setFont(materialIconFont(12));
        remove->setText(materialIcon(kDeleteGlyph));
        remove->setFixedSize(18, 18);
        row->addWidget(remove, 0, Qt::AlignTop);
        // The handlers need a copy of the id, because the loop's preset belongs to a list that may
        // change before the click.
        const QString id = preset.id;
        connect(name, &QPushButton::clicked, this, [this, id] { apply(id); });
        connect(remove, &QToolButton::clicked, this, [this, id] { confirmDelete(id); });
        flow->addWidget(chip);
        // A widget created under a parent that is already visible starts hidden, so the chip is
        // shown explicitly.
        chip->show();
    }
    m_chips->updateGeometry();
}

// The id refers to the string held by the clicked chip's handler. It stays valid through the
// rebuild because old chips are deleted later, not at once. An id no longer in the store does
// nothing.
void UserEffectPresetsPanel::apply(const QString &id)
{
    for (const UserEffectPreset &preset : m_store.presets()) {
        if (preset.id != id)
            continue;
        if (m_apply)
            m_apply(preset.values);
        // Set before the rebuild, which reads it to decide which chip is marked.
        m_lastAppliedId = id;
        rebuild();
        emit applied();
        return;
    }
}

QCoro::Task<> UserEffectPresetsPanel::save()
{
    // The panel may be destroyed while the dialog is open, so no member may be touched after the
    // await until this pointer has been checked.
    QPointer<UserEffectPresetsPanel> self(this);
    const std::optional<QString> name = co_await askPresetName(this);
    if (!name || !self)
        co_return;
    // The values are read once the name is confirmed, not when the link was clicked. Without a
    // callback the preset is stored empty.
    const UserEffectPreset preset = m_store.add(*name, m_current ? m_current() : EffectValueMap {});
    m_lastAppliedId = preset.id;
    // The store's signal already caused a rebuild during add, before the new id was known here.
    // This second one marks the new chip.
    rebuild();
}

// The id is a copy because the coroutine outlasts the click, and a rebuild during the question may
// delete the chip that held the original.
QCoro::Task<> UserEffectPresetsPanel::confirmDelete(QString id)
{
    QString name;
    for (const UserEffectPreset &preset : m_store.presets()) {
        if (preset.id == id)
            name = preset.name;
    }
    QPointer<UserEffectPresetsPanel> self(this);
    // Made before the await: the compiler cannot keep literals across it.
    const QString title = tv::tr(QStringLiteral("מחק פריסט"));
    const QString text = tv::tr(QStringLiteral("למחוק את \"{0}\"?"), {name});
    const QString cancel = tv::tr(QStringLiteral("ביטול"));
    const QString action = tv::tr(QStringLiteral("מחק"));
    const bool yes = co_await showConfirmDialog(this, title, text, cancel, action, true);
    if (!yes || !self)
        co_return;
    m_store.remove(id);
    // Deleting another preset leaves the mark where it is; deleting the marked one clears it, so
    // no id without a preset is kept.
    if (m_lastAppliedId == id)
        m_lastAppliedId.reset();
    rebuild();
}

} // namespace tv
