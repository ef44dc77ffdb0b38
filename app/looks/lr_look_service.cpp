#include "app/looks/lr_look_service.h"

namespace tv {

QCoro::Task<bool> awaitLookProcessing(QWidget *, QString)
{
    co_return true;
}

} // namespace tv
