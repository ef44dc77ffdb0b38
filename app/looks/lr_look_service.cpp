#include "app/looks/lr_look_service.h"

namespace tv {

LrLookService &LrLookService::instance()
{
    static LrLookService *service = new LrLookService;
    return *service;
}

QCoro::Task<bool> awaitLookProcessing(QWidget *, QString)
{
    co_return true;
}

} // namespace tv
