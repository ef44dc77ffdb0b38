#include "app/frames/frame_store.h"

namespace tv {

bool FrameStore::hasFrameFile(FrameType type) const
{
    return !m_frameFiles.value(int(type)).isEmpty();
}

std::optional<AppliedFrame> FrameStore::firstAppliedFrameFor(ImageOrientation orientation) const
{
    const QList<AppliedFrame> &list = orientation == ImageOrientation::portrait ? m_portraitFrames : m_landscapeFrames;
    if (list.isEmpty())
        return std::nullopt;
    return list.first();
}

QCoro::Task<Result<>> FrameStore::setFrameFile(FrameType, QString)
{
    co_return ResultFailure(notAvailableFailure());
}

} // namespace tv
