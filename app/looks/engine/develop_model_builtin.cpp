/*
 * Decodes the index and block texts linked into the program into one shared, read-only model, and
 * turns a decoding error into a failure that joins its message and offending text.
 */
#include "app/looks/engine/develop_model_builtin.h"

#include "app/looks/engine/develop_model_texts.h"

namespace tv {

Result<std::shared_ptr<const develop::DevelopModel>> loadBuiltInDevelopModel()
{
    develop::DevelopModelError error;
    auto model = develop::DevelopModel::decode({develop::developModelIndex, develop::developModelIndexSize},
                                               {develop::developModelBlock, develop::developModelBlockSize}, &error);
    if (!model)
        return ResultFailure(GeneralFailure(QString::fromStdString(error.message + " " + error.source)));
    return ResultSuccess(std::move(model));
}

} // namespace tv
