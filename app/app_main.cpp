// The app's entry. Until the start-up sequence lands it proves the boundary:
// it asks the host for the machine over the channel and logs the answer.

#include "channels/channel_client.h"
#include "platform/host_context.h"

#include <QCoroTask>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

QCoro::Task<> reportSystemInfo(tv::channels::Messenger *messenger)
{
    tv::channels::ChannelClient media(messenger, "media_info_channel");
    auto reply = co_await media.invoke("getSystemInfo");
    std::fprintf(stderr, "[device] host answered: %s\n",
                 reply.isValue() ? tv::channels::debugString(reply.value).c_str() : "no value");
}

} // namespace

extern "C" __attribute__((visibility("default"))) int tessavora_app_main(const TvHostContext *context)
{
    if (!context || context->abiVersion != TV_HOST_CONTEXT_ABI || !context->container)
        return 1;
    auto *layout = new QVBoxLayout(context->container);
    layout->addWidget(new QLabel(QStringLiteral("Tessavora"), context->container));
    reportSystemInfo(context->messenger);
    return 0;
}
