/*
 * Holds the process's single ComposerState, built on the first call.
 */
#include "composer_state.h"

namespace loomcell {

ComposerState &composerState()
{
    static ComposerState state;
    return state;
}

} // namespace loomcell
