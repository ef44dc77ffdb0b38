/*
 * Passes an error's code, message and details straight on to the given reply.
 */
#include "answer_error.h"

namespace tv::host {

void answerError(channels::Reply &reply, const std::string &code, const std::string &message,
                 const channels::EncodableValue &details)
{
    reply.error(code, message, details);
}

} // namespace tv::host
