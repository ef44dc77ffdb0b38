#pragma once

// The sheet a frame type's badge opens: replace its frame file, delete it
// (after the caller's confirmation), or cancel. The sheet closes before the
// chosen action runs, so the action works on the screen below.

#include "app/model/image_item.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace tv {

struct FrameOptionsSheet
{
    FrameType type = FrameType::none;
    std::function<void()> onReplace;
    std::function<void()> onDelete;
    std::function<void()> onCancel;
};

// Completes when the sheet has closed and its action (if any) was called.
QCoro::Task<> showFrameOptionsSheet(QWidget *parent, FrameOptionsSheet sheet);

} // namespace tv
