#include "app/looks/lr_look_service.h"

namespace tv {

Result<DevelopSettings> LrPreset::settings() const
{
    if (m_settings)
        return ResultSuccess(*m_settings);
    auto parsed = DevelopSettings::fromXmp(m_xmp);
    if (parsed.isSuccess())
        m_settings = parsed.value();
    return parsed;
}

void LrLookService::setPresets(LrPresetList presets)
{
    m_presets = std::move(presets);
    emit changed();
}

std::shared_ptr<const LrPreset> LrLookService::presetById(const std::optional<QString> &id) const
{
    if (!id)
        return nullptr;
    for (const auto &preset : m_presets)
        if (preset->id() == *id)
            return preset;
    return nullptr;
}

QCoro::Task<bool> awaitLookProcessing(QWidget *, QString)
{
    co_return true;
}

} // namespace tv
